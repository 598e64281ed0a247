// The drawing's time texts: an instant is a date only within the years 1 to
// 9999; NaN, the infinities and the numbers beyond show the language's
// "unreadable", never a wrapped-around date, and a duration as long as no
// two dates are apart is unreadable too.
#include "halvexdl/texts.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Runs the placeholder filling, the date form and the duration form over tables of rows. Qt Test
// calls each slot ending in _data first, then the slot of the same name once per row, where QFETCH
// reads the columns by name and type. The expected dates and units come from the language
// resources, so these must be built into the test program; without them get returns the key
// between question marks. No state passes between rows, as each time check makes its own Texts.
class TextsTest : public QObject
{
    Q_OBJECT

private slots:
    void fillPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("filled");
        QTest::newRow("two, out of order") << "###1### of ###0###" << QStringList{"a", "b"} << "b of a";
        QTest::newRow("the same twice") << "###0###/###0###" << QStringList{"x"} << "x/x";
        // The first argument goes straight to the output and the search goes on in the text, so
        // its ###1### is not filled with y.
        QTest::newRow("an argument holding a placeholder")
            << "###0### ###1###" << QStringList{"###1###", "y"} << "###1### y";
        QTest::newRow("no argument for it") << "###0### ###2###" << QStringList{"a"} << "a ###2###";
        // At 0 the fourth character is a mark, not a digit, so the search moves on by one and
        // finds the placeholder at 1; a step of three would miss it.
        QTest::newRow("a mark before the placeholder") << "####0###" << QStringList{"a"} << "#a";
        // The first placeholder takes characters 0 to 6, closing marks included, so only 1### is
        // left, which opens none.
        QTest::newRow("placeholders sharing marks") << "###0###1###" << QStringList{"a", "b"} << "a1###";
        QTest::newRow("cut at the end") << "x ###0##" << QStringList{"a"} << "x ###0##";
        QTest::newRow("not a digit") << "###a### ###9###"
                                     << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"} << "###a### 9";
    }
    void fillPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, arguments);
        // The leading :: is needed because the slot of the same name hides the free function here.
        QTEST(::fillPlaceholders(text, arguments), "filled");
    }

    void utcTime_data()
    {
        QTest::addColumn<double>("instant");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        const QString en = QStringLiteral("unreadable");
        const QString ru = QString::fromUtf8("не читается");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("NaN") << std::nan("") << en << ru;
        QTest::newRow("+inf") << inf << en << ru;
        QTest::newRow("-inf") << -inf << en << ru;
        QTest::newRow("1e300") << 1e300 << en << ru;
        QTest::newRow("-1e300") << -1e300 << en << ru;
        // Past the milliseconds qint64 holds, where the drawing once wrapped.
        QTest::newRow("1e17") << 1e17 << en << ru;
        QTest::newRow("last second of the year 0") << -62135596801.0 << en << ru;
        // Floor gives -62135596801, one below the first shown second; cutting off the fraction
        // would give -62135596800, a date.
        QTest::newRow("within the last second of the year 0") << -62135596800.5 << en << ru;
        QTest::newRow("first second of the year 1") << -62135596800.0 << "0001-01-01 00:00" << "01.01.0001 00:00";
        QTest::newRow("epoch") << 0.0 << "1970-01-01 00:00" << "01.01.1970 00:00";
        QTest::newRow("within the last second of the year 9999")
            << 253402300799.75 << "9999-12-31 23:59" << "31.12.9999 23:59";
        QTest::newRow("first second of the year 10000") << 253402300800.0 << en << ru;
    }
    void utcTime()
    {
        QFETCH(double, instant);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        QCOMPARE(Texts(Language::English).utcTime(instant, "dateTime"), english);
        QCOMPARE(Texts(Language::Russian).utcTime(instant, "dateTime"), russian);
        // The English column doubles as the expected flag: a row with other text there must be
        // readable.
        QCOMPARE(readableInstant(instant), english != QLatin1String("unreadable"));
    }

    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        const QString unreadable = QStringLiteral("unreadable");
        QTest::newRow("NaN") << std::nan("") << unreadable;
        QTest::newRow("+inf") << inf << unreadable;
        QTest::newRow("-inf") << -inf << unreadable;
        QTest::newRow("1e300") << 1e300 << unreadable;
        QTest::newRow("-1e300") << -1e300 << unreadable;
        QTest::newRow("longer than the years 1 to 9999") << 315537897600.0 << unreadable;
        // One second short of 3652059 days; the 59 min 59 s left over are dropped, not rounded up.
        QTest::newRow("from the first to the last shown second")
            << 315537897599.0 << QString::fromUtf8("3652058\u00a0d 23\u00a0h");
        // The sign is dropped, and 90061 = 86400 + 3600 + 61, whose last 61 s do not show.
        QTest::newRow("a day and an hour, ahead") << -90061.0 << QString::fromUtf8("1\u00a0d 1\u00a0h");
    }
    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(Texts(Language::English).duration(seconds), expected);
    }
};

QTEST_GUILESS_MAIN(TextsTest)
#include "texts_test.moc"
