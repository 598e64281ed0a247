// The site's pages: station file names that hold only safe characters and
// stay distinct, codes from the database escaped wherever they appear, no
// script or outside reference, the availability figures (cut, never rounded
// up to 100), and the page language.
#include "halvexdl/htmlpages.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr double now = 1767225600;  // 2026-01-01 00:00:00 UTC
// Thirty days before now, so the oldest check in these tests, two days old, still falls inside the
// history span.
constexpr double historyStart = now - 30 * 86400.0;

// A network of stations "S0000", "S0001", ... of four channels each, the
// channel of number i checked an hour ago with the state that stateOf gives.
template <typename StateOf>
QVector<Station> network(ChannelTable &table, int channels, StateOf stateOf)
{
    static const char *const codes[] = {"BHE", "BHN", "BHZ", "HHZ"};
    for (int i = 0; i < channels; ++i) {
        // Four consecutive numbers share a station: i = 100 gives S0025 BHE, and 1,001 channels
        // give 251 stations, the last with BHE alone. The padding to four digits keeps the order
        // of the codes the same as the order of the numbers.
        Channel &channel = table.channel(QStringLiteral("S%1").arg(i / 4, 4, 10, QLatin1Char('0')),
                                         QString::fromLatin1(codes[i % 4]), QStringLiteral("00"));
        const int state = stateOf(i);
        // A channel in state Future gets a data time ten minutes after now; for NoData the third
        // argument is false, so the time passed after it is not meant to count.
        channel.history.addCheck(now - 3600, state, state != NoData, state == Future ? now + 600 : now - 3600);
    }
    table.finish();
    return table.stations();
}

// Returns the first group of each match, in the order of the text; a pattern without a group would
// yield null strings.
QStringList captures(const QString &text, const QString &pattern)
{
    QStringList found;
    for (auto it = QRegularExpression(pattern).globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

// The station and channel codes of the index's channel rows.
QStringList channelRows(const QString &index)
{
    QStringList rows;
    // The dot does not match a line break, so a row is found only when it stands on one line up to
    // its channel code. The classes r0 to r2 set channel rows apart from station rows, which carry
    // class "p" or none.
    static const QRegularExpression row(
        QStringLiteral("<tr class=\"r[0-2]\">.*?href=\"[^\"]*\">([^<]*)</a>.*?<span class=\"code\">([^<]*)</span>"));
    for (auto it = row.globalMatch(index); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        rows << match.captured(1) + QLatin1Char(' ') + match.captured(2);
    }
    return rows;
}

}  // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once per row.
class HtmlPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void stationFileNames_data()
    {
        QTest::addColumn<QString>("sta");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "OBN"
                               << "sta_OBN.html";
        // The dash introduces an escape, so it must be escaped itself: its byte is 2D in hex,
        // which turns "A-B" into "A-2DB".
        QTest::newRow("dash escaped") << "A-B"
                                      << "sta_A-2DB.html";
        // This code spells out what "A-B" becomes. If a dash were passed through, both stations
        // would share one page; escaping it again keeps them apart.
        QTest::newRow("escape lookalike") << "A-2DB"
                                          << "sta_A-2D2DB.html";
        // Dots and slashes become -2E and -2F, so a code cannot lead out of the site's directory.
        QTest::newRow("path") << "../x"
                              << "sta_-2E-2E-2Fx.html";
        // Each of the two letters is two bytes in UTF-8, D0 9E and D0 91, and every byte gets its
        // own escape.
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

    void longCodesStayDistinctAndShort()
    {
        // Each slash escapes to three characters, so the full name would have 910. The codes
        // differ only in their last letter, which a mere cut would drop; the hash has to keep the
        // names distinct.
        const QString a = QString(300, QLatin1Char('/')) + QLatin1Char('a');
        const QString b = QString(300, QLatin1Char('/')) + QLatin1Char('b');
        const QString nameA = stationFileName(a), nameB = stationFileName(b);
        QVERIFY(nameA != nameB);
        QVERIFY(nameA.size() <= 120);
        // The shortened name must obey the same character set as an ordinary one, its hash part
        // included.
        QVERIFY(QRegularExpression(QStringLiteral("^sta_[A-Za-z0-9-]+\\.html$")).match(nameA).hasMatch());
    }

    void codesAreEscapedEverywhere()
    {
        ChannelTable table(now, historyStart);
        // Holds a tag, both kinds of quote and an ampersand, so it could break out of element text
        // as well as out of an attribute in either quoting style.
        const QString hostile = QStringLiteral("<script>x</script>\"'&");
        Channel &channel = table.channel(hostile, QStringLiteral("B<i>Z"), QStringLiteral("\"0"));
        // A check without data followed by one with data gives the station page an absence that
        // has ended, besides the latest state.
        channel.history.addCheck(now - 7200, NoData, true, now - 9000);
        channel.history.addCheck(now - 3600, Data, true, now - 3600);
        table.finish();
        const QVector<Station> stations = table.stations();
        const Texts texts;
        // The context holds a reference to the texts, so they must be an object that outlives it.
        const PageContext context{texts, QStringLiteral("Net <b>A</b>"), now, historyStart};

        for (const QByteArray &bytes : {indexPage(context, stations), stationPage(context, stations[0])}) {
            const QString page = QString::fromUtf8(bytes);
            // Looks for the opening of the tag in the whole page, so it would also fail on a
            // script of the page's own.
            QVERIFY(!page.contains(QLatin1String("<script")));
            QVERIFY(!page.contains(QLatin1String("<i>")));
            QVERIFY(!page.contains(QLatin1String("<b>")));
            QVERIFY(page.contains(QLatin1String("&lt;script&gt;x&lt;/script&gt;&quot;&#39;&amp;")));
            QVERIFY(page.contains(QLatin1String("Net &lt;b&gt;A&lt;/b&gt;")));
            // Nothing that a browser would fetch from elsewhere.
            QVERIFY(!page.contains(QLatin1String("http:")));
            QVERIFY(!page.contains(QLatin1String("https:")));
            QVERIFY(!page.contains(QLatin1String("src=")));
            // Also excludes addresses that leave out the scheme and begin with two slashes.
            QVERIFY(!page.contains(QLatin1String("//")));
        }
        const QString index = QString::fromUtf8(indexPage(context, stations));
        // The link must use the file name made from the code, not the escaped code itself, or it
        // would miss the station's page.
        QVERIFY(index.contains(QStringLiteral("href=\"%1\"").arg(stationFileName(hostile))));
    }

    // The checks run from 80,000 to 80 seconds before now, all within the day's 86,400 seconds.
    // Number 500 is the one without data, so 999 of 1,000 give 99.9 percent.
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
        // The leading ">" ties the figure to the start of an element's text, so a longer number
        // ending in the same digits would not match.
        QVERIFY(index.contains(QLatin1String(">99.9&nbsp;%")));
        QVERIFY(!index.contains(QLatin1String("100.0&nbsp;%")));
    }


    // Up to 1,000 channels the index lists every channel; beyond, only the
    // channels with a problem (at most 1,000) and then one row per station.
    void indexOfALargeNetwork_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("problemEvery");
        QTest::addColumn<int>("channelRows");
        QTest::addColumn<int>("stationRows");
        QTest::addColumn<QString>("more");
        // The largest network that is still listed in full: its ten channels without data change
        // nothing, and there are no station rows.
        QTest::newRow("1,000 channels: all listed") << 1000 << 100 << 1000 << 0 << QString();
        // One channel more switches the layout. The problems are numbers 0, 100, ... 1000, which
        // makes 11, and 1,001 channels at four per station fill 251 stations.
        QTest::newRow("1,001 channels: problems and stations") << 1001 << 100 << 11 << 251 << QString();
        QTest::newRow("all healthy") << 1200 << 0 << 0 << 300 << QString();
        // Every channel has a problem: the list stops at 1,000 of the 1,200, and a line accounts
        // for the other 200.
        QTest::newRow("problems beyond the list")
            << 1200 << 1 << 1000 << 300 << QStringLiteral("… and 200 more channels with problems");
    }
    void indexOfALargeNetwork()
    {
        QFETCH(int, channels);
        QFETCH(int, problemEvery);
        ChannelTable table(now, historyStart);
        // Zero stands for no problems at all and is tested first, since the remainder of a
        // division by zero is undefined.
        const QVector<Station> stations = network(table, channels, [problemEvery](int i) {
            return problemEvery > 0 && i % problemEvery == 0 ? NoData : Data;
        });
        const Texts texts;
        const QString index = QString::fromUtf8(indexPage(PageContext{texts, QStringLiteral("t"), now, historyStart}, stations));

        const QStringList rows = channelRows(index);
        QTEST(int(rows.size()), "channelRows");
        if (problemEvery > 0 && channels > 1000) {
            // Only channels without data, in the order of their codes.
            QCOMPARE(index.count(QLatin1String("<tr class=\"r1\">")), 0);
            // The second problem is channel 1 when every channel has one, otherwise channel 100.
            // value() gives an empty string for a list that is too short, so the comparison fails
            // instead of stopping the program.
            QCOMPARE(rows.value(1), problemEvery == 1 ? QStringLiteral("S0000 BHN") : QStringLiteral("S0025 BHE"));
        }
        // Takes the link from station rows with or without problems; channel rows have other
        // classes and do not match.
        const QStringList stationRows =
            captures(index, QStringLiteral("<tr(?: class=\"p\")?><td><a class=\"code\" href=\"([^\"]*)\">"));
        QTEST(int(stationRows.size()), "stationRows");
        // Every station once, linked to its page.
        if (!stationRows.isEmpty()) {
            QStringList pages;
            for (const Station &station : stations)
                pages << stationFileName(station.sta);
            QCOMPARE(stationRows, pages);
        }
        QFETCH(QString, more);
        QCOMPARE(index.contains(QLatin1String("more channels with problems")), !more.isEmpty());
        if (!more.isEmpty())
            QVERIFY(index.contains(more));
        // The message belongs to the large layout alone, and there only when the list of problems
        // is empty.
        QCOMPARE(index.contains(QLatin1String("Every channel had data")), channels > 1000 && problemEvery == 0);
    }

    // The problems: no data, data in the future, no check for a day; they
    // come before the stations, whose rows count the healthy channels.
    void problemsFirstThenStations()
    {
        // Number 5 is S0001 BHN and number 9 is S0002 BHN. The stations returned by network are
        // ignored, because one more channel joins the table before they are read.
        ChannelTable table(now, historyStart);
        network(table, 1200, [](int i) { return i == 5 ? Future : i == 9 ? NoData : Data; });
        // S0002 BHN was last checked two days ago, with data.
        Channel &stale = table.channel(QStringLiteral("S0002"), QStringLiteral("BHN"), QStringLiteral("01"));
        stale.history.addCheck(now - 2 * 86400.0, Data, true, now - 2 * 86400.0);
        // network has already finished the table, before this channel existed, so its history is
        // finished on its own.
        stale.history.finish();
        const QVector<Station> stations = table.stations();
        const Texts texts;
        const QString index = QString::fromUtf8(indexPage(PageContext{texts, QStringLiteral("t"), now, historyStart}, stations));

        // S0002 BHN appears twice, for location codes 00 and 01, because channelRows does not
        // return the location code.
        QCOMPARE(channelRows(index), (QStringList{"S0001 BHN", "S0002 BHN", "S0002 BHN"}));
        QVERIFY(index.contains(QLatin1String("<tr class=\"r2\">")));
        QVERIFY(index.contains(QLatin1String("<tr class=\"r0\">")));
        QVERIFY(index.contains(QLatin1String("1 not checked for a day")));
        const int problems = index.indexOf(QLatin1String("<h2 id=\"problems\">"));
        const int stationsAt = index.indexOf(QLatin1String("<h2 id=\"stations\">"));
        // indexOf gives -1 for a heading that is missing, and the comparison with zero catches
        // that.
        QVERIFY(problems > 0 && stationsAt > problems);
        QVERIFY(index.indexOf(QLatin1String("<tr class=\"r0\">")) < stationsAt);
        // Station, channels, healthy, with problems.
        QVERIFY(index.contains(QLatin1String("<tr class=\"p\"><td><a class=\"code\" href=\"sta_S0002.html\">S0002</a>"
                                             "</td><td>5</td><td>3</td><td>2</td></tr>")));
        QVERIFY(index.contains(QLatin1String("<tr><td><a class=\"code\" href=\"sta_S0003.html\">S0003</a>"
                                             "</td><td>4</td><td>4</td><td>0</td></tr>")));
        // The station's own page still shows every channel with its timeline.
        const QString page = QString::fromUtf8(stationPage(PageContext{texts, QStringLiteral("t"), now, historyStart}, stations[2]));
        // The third station is S0002, with its four channels from network and the stale one added
        // here; each is expected to bring two drawings.
        QCOMPARE(page.count(QLatin1String("<section class=\"channel")), 5);
        QCOMPARE(page.count(QLatin1String("<svg")), 10);
    }

    // Without stations a sentence takes the place of the tables, so no empty table may remain.
    void noChecksAtAll()
    {
        const Texts texts;
        const QString index =
            QString::fromUtf8(indexPage(PageContext{texts, QStringLiteral("t"), now, historyStart}, {}));
        QVERIFY(index.contains(QLatin1String("STATIS holds no checks in the history span.")));
        QVERIFY(!index.contains(QLatin1String("<table")));
    }

    // The data lie 600 seconds after now, shown as 10 minutes; the space between number and unit
    // is a non-breaking one, which a search with a plain blank would not find.
    void russianPages()
    {
        ChannelTable table(now, historyStart);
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

    // Draws three pages per language, the index in both its layouts and a station page, with
    // states chosen to bring up many of the texts. A new text is covered only if one of these
    // pages shows it.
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
            ChannelTable large(now, historyStart);
            // The local variable hides the function of the same name from its own declaration on,
            // so the call needs the leading "::".
            const QVector<Station> network = ::network(large, 1200, [](int i) { return i == 7 ? NoData : Data; });
            const QString pages = QString::fromUtf8(indexPage(context, stations) + stationPage(context, stations[0])
                                                    + indexPage(context, network));
            // A key without its text shows as ?key?.
            QVERIFY2(!QRegularExpression(QStringLiteral("\\?[a-zA-Z]+\\?")).match(pages).hasMatch(),
                     qPrintable(QRegularExpression(QStringLiteral("\\?[a-zA-Z]+\\?")).match(pages).captured()));
        }
    }
};

// Runs without an application object. The include after it brings in the meta-object code, needed
// because the class with Q_OBJECT is defined in a source file.
QTEST_APPLESS_MAIN(HtmlPagesTest)
#include "htmlpages_test.moc"
