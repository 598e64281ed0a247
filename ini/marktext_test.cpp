// Mark texts: the digits kept, no exponent at any size, and the number read
// back from the text.
#include "ini/marktext.h"

#include <QLocale>
#include <QtTest>

#include <limits>

class MarkTextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A locale whose decimal point is a comma must not leak into the file.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void text_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");

        QTest::newRow("present-day mark, 17 digits in") << 1226930607.1234567 << "1226930607.12346";
        QTest::newRow("millisecond clock") << 1700000000.123 << "1700000000.123";
        QTest::newRow("whole seconds, no exponent") << 1700000000.0 << "1700000000";
        QTest::newRow("fraction below the 15th digit dropped") << 1226930607.0000001 << "1226930607";
        QTest::newRow("rounding carries into the whole part") << 1226930607.999999999 << "1226930608";
        QTest::newRow("negative") << -1226930607.1234567 << "-1226930607.12346";
        QTest::newRow("negative below one") << -0.25 << "-0.25";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("one half") << 0.5 << "0.5";
        QTest::newRow("binary fraction noise") << 0.1 + 0.2 << "0.3";
        QTest::newRow("small, no exponent") << 0.000000123 << "0.000000123";
        QTest::newRow("15 nines stay") << 999999999999999.0 << "999999999999999";
        QTest::newRow("16th digit rounds up") << 999999999999999.9 << "1000000000000000";
        QTest::newRow("1e15") << 1e15 << "1000000000000000";
        QTest::newRow("beyond 15 digits: zeros") << 123456789012345678.0 << "123456789012346000";
        QTest::newRow("1e20") << 1.5e20 << "150000000000000000000";
    }
    void text()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        const QString text = markText(seconds);
        QCOMPARE(text, expected);
        bool ok = false;
        const double back = text.toDouble(&ok);
        QVERIFY(ok);
        // Every 15-digit decimal survives a trip through a double, so the
        // number read back rounds to the very same digits.
        QCOMPARE(QString::number(back, 'e', 14), QString::number(seconds == 0 ? 0.0 : seconds, 'e', 14));
    }

    void notFinite()
    {
        QCOMPARE(markText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
        QCOMPARE(markText(std::numeric_limits<double>::infinity()), QStringLiteral("inf"));
        QCOMPARE(markText(-std::numeric_limits<double>::infinity()), QStringLiteral("-inf"));
    }
};

QTEST_GUILESS_MAIN(MarkTextTest)
#include "marktext_test.moc"
