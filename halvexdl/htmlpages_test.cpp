// The site's pages: station file names that hold only safe characters and
// stay distinct, codes from the database escaped wherever they appear, no
// script or outside reference, the availability figures (cut, never rounded
// up to 100), and the page language.
#include "halvexdl/htmlpages.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// The clock is fixed, so every age and window in these tests comes out the same on whatever day
// they run.
constexpr double now = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr double historyStart = now - 30 * 86400.0;

}  // namespace

class HtmlPagesTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a code and the whole file name it must produce. Codes are taken as text of
    // any kind, because they come from the database and may hold path characters.
    void stationFileNames_data()
    {
        QTest::addColumn<QString>("sta");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "OBN"
                               << "sta_OBN.html";
        QTest::newRow("dash escaped") << "A-B"
                                      << "sta_A-2DB.html";
        // This code looks like the escaped form of the row above. Its own dash becomes -2D, giving
        // A, -2D, 2, D, B; if dashes passed through unescaped, "A-B" and "A-2DB" would share one
        // file and one page would overwrite the other.
        QTest::newRow("escape lookalike") << "A-2DB"
                                          << "sta_A-2D2DB.html";
        QTest::newRow("path") << "../x"
                              << "sta_-2E-2E-2Fx.html";
        // Escaping goes by UTF-8 byte, not by character: the two letters are the bytes D0 9E and
        // D0 91, so they give four groups.
        QTest::newRow("cyrillic") << QString::fromUtf8("ОБ") << "sta_-D0-9E-D0-91.html";
        QTest::newRow("blank and dot") << "a .b"
                                       << "sta_a-20-2Eb.html";
        QTest::newRow("empty") << ""
                               << "sta_.html";
    }
    void stationFileNames()
    {
        QFETCH(QString, sta);
        QTEST(stationFileName(sta), "expected");
    }

    // Each slash would take three characters when escaped, so 300 of them make 900, more than
    // common file systems allow in a name. The two codes differ only in their last character,
    // which a plain cut would drop, so the hash has to depend on the part cut away.
    void longCodesStayDistinctAndShort()
    {
        const QString a = QString(300, QLatin1Char('/')) + QLatin1Char('a');
        const QString b = QString(300, QLatin1Char('/')) + QLatin1Char('b');
        const QString nameA = stationFileName(a), nameB = stationFileName(b);
        QVERIFY(nameA != nameB);
        QVERIFY(nameA.size() <= 120);
        QVERIFY(QRegularExpression(QStringLiteral("^sta_[A-Za-z0-9-]+\\.html$")).match(nameA).hasMatch());
    }

    // The station code carries all five characters that HTML escaping must replace, and the
    // channel, location and title carry markup of their own, so a field written out raw on either
    // page shows up.
    void codesAreEscapedEverywhere()
    {
        ChannelTable table(now, historyStart);
        const QString hostile = QStringLiteral("<script>x</script>\"'&");
        Channel &channel = table.channel(hostile, QStringLiteral("B<i>Z"), QStringLiteral("\"0"));
        // The arguments are the time of the check, the state it found, whether the channel had
        // data, and the time of its latest data. Here the check finds nothing new, though older
        // data is known.
        channel.history.addCheck(now - 7200, NoData, true, now - 9000);
        channel.history.addCheck(now - 3600, Data, true, now - 3600);
        // The tests call finish() after the last check is added and before they read stations().
        table.finish();
        const QVector<Station> stations = table.stations();
        // PageContext keeps a reference to the texts, not a copy, so this object has to outlive
        // the context.
        const Texts texts;
        const PageContext context{texts, QStringLiteral("Net <b>A</b>"), now, historyStart};

        for (const QByteArray &bytes : {indexPage(context, stations), stationPage(context, stations[0])}) {
            const QString page = QString::fromUtf8(bytes);
            QVERIFY(!page.contains(QLatin1String("<script")));
            QVERIFY(!page.contains(QLatin1String("<i>")));
            // This and the check before it also bind the pages' own markup, which cannot use bare
            // b or i tags.
            QVERIFY(!page.contains(QLatin1String("<b>")));
            // The exact form also shows that escaping happens once: a second pass would turn
            // "&lt;" into "&amp;lt;".
            QVERIFY(page.contains(QLatin1String("&lt;script&gt;x&lt;/script&gt;&quot;&#39;&amp;")));
            QVERIFY(page.contains(QLatin1String("Net &lt;b&gt;A&lt;/b&gt;")));
            // Nothing that a browser would fetch from elsewhere.
            QVERIFY(!page.contains(QLatin1String("http:")));
            QVERIFY(!page.contains(QLatin1String("https:")));
            QVERIFY(!page.contains(QLatin1String("src=")));
            // Catches addresses without a scheme as well, and so bars a double slash anywhere in
            // the page.
            QVERIFY(!page.contains(QLatin1String("//")));
        }
        // The link must use the same function that names the file, or the index would point to a
        // page that does not exist.
        const QString index = QString::fromUtf8(indexPage(context, stations));
        QVERIFY(index.contains(QStringLiteral("href=\"%1\"").arg(stationFileName(hostile))));
    }

    // The checks run from 80000 to 80 seconds before now, so all 1000 lie within the day, and the
    // week and month hold the same ones. 999 of 1000 is 99.9 per cent in each window, which is why
    // 100.0 may not appear anywhere on the page.
    void availabilityIsCutNotRounded()
    {
        ChannelTable table(now, historyStart);
        Channel &channel = table.channel(QStringLiteral("OBN"), QStringLiteral("BHZ"), QString());
        // 999 checks with data and one without within the last day.
        for (int i = 0; i < 1000; ++i)
            channel.history.addCheck(now - 80000 + i * 80, i == 500 ? NoData : Data, true, now - 100);
        table.finish();
        const Texts texts;
        const QString index =
            QString::fromUtf8(indexPage(PageContext{texts, QStringLiteral("t"), now, historyStart}, table.stations()));
        QVERIFY(index.contains(QLatin1String(">99.9&nbsp;%")));
        QVERIFY(!index.contains(QLatin1String("100.0&nbsp;%")));
    }

    // With no stations the index shows a sentence in place of the table, in English, the language
    // of a default Texts.
    void noChecksAtAll()
    {
        const Texts texts;
        const QString index =
            QString::fromUtf8(indexPage(PageContext{texts, QStringLiteral("t"), now, historyStart}, {}));
        QVERIFY(index.contains(QLatin1String("STATIS holds no checks in the history span.")));
        QVERIFY(!index.contains(QLatin1String("<table")));
    }

    void russianPages()
    {
        ChannelTable table(now, historyStart);
        // The data lies 600 seconds after now, and the page must say 10 minutes ahead. Counted
        // from the check, a minute earlier, it would be 11.
        table.channel(QStringLiteral("OBN"), QStringLiteral("BHZ"), QString())
            .history.addCheck(now - 60, Future, true, now + 600);
        table.finish();
        const Texts texts(Language::Russian);
        const PageContext context{texts, texts.get("title"), now, historyStart};
        const QString index = QString::fromUtf8(indexPage(context, table.stations()));
        QVERIFY(index.contains(QLatin1String("<html lang=\"ru\">")));
        QVERIFY(index.contains(QString::fromUtf8("Статистика Halvex")));
        QVERIFY(index.contains(QString::fromUtf8("данные в будущем")));
        QVERIFY(index.contains(QString::fromUtf8("на 10\u00A0мин вперёд")));
        QVERIFY(!index.contains(QLatin1Char('?') + QLatin1String("state")));
    }

    // The channel goes from never having had data to having data in the future, so the pages need
    // the texts for both states. Index and station page are joined so that one search covers them.
    void everyTextKeyInBothLanguages()
    {
        for (Language language : {Language::English, Language::Russian}) {
            const Texts texts(language);
            ChannelTable table(now, historyStart);
            Channel &channel = table.channel(QStringLiteral("OBN"), QStringLiteral("BHZ"), QStringLiteral("00"));
            channel.history.addCheck(now - 7200, NoData, false, 0);
            channel.history.addCheck(now - 3600, Future, true, now + 60);
            table.finish();
            const PageContext context{texts, texts.get("title"), now, historyStart};
            const QVector<Station> stations = table.stations();
            const QString pages = QString::fromUtf8(indexPage(context, stations) + stationPage(context, stations[0]));
            // A key without its text shows as ?key?.
            QVERIFY2(!QRegularExpression(QStringLiteral("\\?[a-zA-Z]+\\?")).match(pages).hasMatch(),
                     qPrintable(QRegularExpression(QStringLiteral("\\?[a-zA-Z]+\\?")).match(pages).captured()));
        }
    }
};

// The tests need no application object or event loop. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(HtmlPagesTest)
#include "htmlpages_test.moc"
