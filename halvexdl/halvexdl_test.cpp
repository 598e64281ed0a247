// The built drawing library, loaded and called as the program calls it,
// against a Nelta database in SQLite behind the SQLite3 ODBC driver: the
// site it writes (the files, nothing outside the output directory, the
// figures), its metrics checked by promtool, its pages rendered by headless
// Chromium (the rendered rows and figures; screenshots kept in the build's
// artifacts/), its languages, and its database and site failures.
#include "halvexdl/halvexdl_fixture_test.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

using namespace dlfixture;

namespace {

const QString libraryPath = QStringLiteral(HALVEXDL_PATH);
const QString artifacts = QStringLiteral(HALVEXDL_ARTIFACTS);

// Hidden entries are included so that a leftover or unexpected dot file shows up in a comparison,
// and sorting by name lets the result be compared with a literal list. A missing directory gives
// an empty list.
QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The rows of a rendered channel table, each as its HTML.
QStringList channelRows(const QString &dom)
{
    QStringList rows;
    // The lazy match ends each row at its own closing tag, and the dot also matches line breaks,
    // so a row may span several lines. Rows without class r0, r1 or r2 are passed over.
    static const QRegularExpression row(QStringLiteral("<tr class=\"r[0-2]\">.*?</tr>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = row.globalMatch(dom); it.hasNext();)
        rows << it.next().captured();
    return rows;
}

// The texts of a row's cells, markup removed and entities read.
QStringList cellTexts(const QString &rowHtml)
{
    QStringList cells;
    static const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    for (auto it = cell.globalMatch(rowHtml); it.hasNext();) {
        QString text = it.next().captured(1);
        // A tag becomes a space, not nothing, so that texts in neighbouring elements do not run
        // together; simplified() below collapses the surplus.
        text.replace(tag, QStringLiteral(" "));
        text.replace(QLatin1String("&nbsp;"), QLatin1String(" ")).replace(QChar(0xA0), QLatin1Char(' '));
        text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&#39;"), QLatin1String("'"));
        // The ampersand has to come last: "&amp;lt;" must end as the text "&lt;", and replacing it
        // first would turn it into "<".
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        cells << text.simplified();
    }
    return cells;
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and the tests share one database and one
// drawn site. writesTheSite draws that site and sets siteDir, which the tests of the metrics and
// the rendered pages then read, so it has to stay ahead of them. A test that swaps the statis
// table has to put it back for those that follow.
class HalvexdlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        db = std::make_unique<NeltaDb>(work.filePath(QStringLiteral("db")));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("db"))));
        QString error;
        // Taken once and kept: the rows in the table and the times expected on the pages are both
        // reckoned from this one value.
        now = nowSeconds();
        QVERIFY2(createNetwork(*db, now, &error), qPrintable(error));
        // The library is loaded into this process, not started as a child with an environment of
        // its own, so the data source has to be set up here.
        db->useInThisProcess();
        QVERIFY(QDir().mkpath(artifacts));
        startDir = QDir::currentPath();
    }
    // Runs after each test function and each data row, also after a failed one, so a test that
    // changes the current directory cannot affect the next.
    void cleanup() { QDir::setCurrent(startDir); }

    void writesTheSite()
    {
        const QString dir = work.filePath(QStringLiteral("en"));
        // Only the directory of the ini file is made here; www and www/stats below it are left for
        // the library to create.
        QVERIFY(QDir().mkpath(dir));
        const QString ini = dir + QLatin1String("/stat.ini");
        QVERIFY(writeFileBytes(ini, iniText("en", "nelta", (dir + QLatin1String("/www/stats")).toUtf8())));

        const DrawRun run = runLibrary(libraryPath, ini);
        // Checked first, because when loading or resolving fails runLibrary returns at once and
        // the other results only hold their defaults.
        QVERIFY2(run.missing.isEmpty(), qPrintable(run.missing));
        QVERIFY2(!run.dbError, qPrintable(run.lines.join(QLatin1Char('\n'))));
        QVERIFY(run.sawHtml);
        QVERIFY2(run.lines.size() >= 3, qPrintable(run.lines.join(QLatin1Char('\n'))));
        // Kind 1 is what the failure messages in failures_data carry; a good drawing must log
        // none.
        QVERIFY2(run.lines.filter(QRegularExpression(QStringLiteral("^1:"))).isEmpty(),
                 qPrintable(run.lines.join(QLatin1Char('\n'))));
        // checksRead is 4 * 720 + 24 = 2904, while the table holds 4 * 960 + 24 = 3864 rows: the
        // checks older than 30 days must not be counted.
        QVERIFY(run.lines.contains(QStringLiteral("0:halvexdl: %1 checks of 5 channels read").arg(checksRead)));

        // The site and nothing else: beside it only the checks kept for the
        // next drawing.
        const QString site = dir + QLatin1String("/www/stats");
        QCOMPARE(entries(dir + QLatin1String("/www")), (QStringList{".stats.halvexdl-cache", "stats"}));
        // Five channels give four station pages, since both OBN channels share one. In the file
        // name of the hostile station each character unfit for it appears as a dash and its hex
        // code: "<" is -3C, "&" is -26 and the quote is -22, while X stays.
        QCOMPARE(entries(site), (QStringList{".halvexdl-site", "halvex.css", "halvex.prom", "index.html",
                                             "sta_-3CX-26-22.html", "sta_ANN.html", "sta_NEV.html", "sta_OBN.html"}));
        // Set only once every check above has passed; the tests that read the site stop at their
        // first line if it is still empty.
        siteDir = site;
    }

    // OBN BHN's latest checks found an earlier data time than the check
    // before them: the index and the metrics give theirs.
    void latestDataOfTheLatestCheck()
    {
        QVERIFY(!siteDir.isEmpty());
        // This is now - 18660, whereas the check at k = 3 found now - 11460. Taking the greatest
        // data time of the history instead of the latest check's would give the later one and fail
        // here.
        const double latest = bhnLatestData(now);
        QVERIFY(readFileBytes(siteDir + QLatin1String("/halvex.prom"))
                    .contains("halvex_channel_last_data_timestamp_seconds{sta=\"OBN\",chan=\"BHN\",lcode=\"\"} "
                              + QByteArray::number(latest, 'f', 0) + '\n'));
        const QString index = QString::fromUtf8(readFileBytes(siteDir + QLatin1String("/index.html")));
        QStringList latestCells;
        for (const QString &row : channelRows(index)) {
            const QStringList cells = cellTexts(row);
            // value() gives an empty string for a row with too few cells, where indexing would
            // assert. Cell 4 is the latest data.
            if (cells.value(0) == QLatin1String("OBN") && cells.value(1) == QLatin1String("BHN"))
                latestCells << cells.value(4);
        }
        QCOMPARE(latestCells.size(), 1);
        // The format drops the seconds without rounding. The space required after the minutes
        // allows further text in the cell but no further digits.
        const QString shown = QDateTime::fromSecsSinceEpoch(qint64(latest), Qt::UTC).toString("yyyy-MM-dd HH:mm");
        QVERIFY2(latestCells.first().startsWith(shown + QLatin1Char(' ')), qPrintable(latestCells.first()));
    }

    // The data times are looked up for the latest checks alone, a few
    // hundred ids at a time: every channel of a wide network gets its own,
    // and one whose latest check found no data gets none, whatever its
    // earlier checks found.  The station pages, made in batches by several
    // threads, each go to their own station's file.
    void latestDataOfEveryChannel_data()
    {
        // The row names take 500 channels as one lookup, so the sizes sit at that limit, one past
        // it, and one past twice it.
        QTest::addColumn<int>("channels");
        QTest::newRow("one channel") << 1;
        QTest::newRow("one lookup") << 500;
        QTest::newRow("one more than a lookup") << 501;
        QTest::newRow("three lookups") << 1001;
    }
    void latestDataOfEveryChannel()
    {
        QFETCH(int, channels);
        const auto sta = [](int i) { return QStringLiteral("W%1").arg(i, 4, 10, QLatin1Char('0')); };
        // Each channel's time is one second earlier than its neighbour's, so a time given to the
        // wrong channel is noticed.
        const auto latestData = [this](int i) { return now - 600 - i; };
        // Channels 3, 10, 17 and so on found no data in their latest check, though their two
        // earlier checks did.
        const auto noLatestData = [](int i) { return i % 7 == 3; };
        // The shared table is moved aside and an empty one of the same shape takes its place. The
        // single transaction spares SQLite a commit for each of up to 3003 inserts.
        QString sql = QStringLiteral("ALTER TABLE statis RENAME TO statis_aside;\n") + QLatin1String(statisTable)
                      + QStringLiteral("BEGIN;\n");
        int id = 0;
        // Oldest run first, so ids grow with the check time as they do in statisRows; run 0 is the
        // latest.
        for (int run = 2; run >= 0; --run) {
            for (int i = 0; i < channels; ++i) {
                const bool none = run == 0 && noLatestData(i);
                // The earlier runs lie at now - 8400 and now - 4800, before any latest time (the
                // lowest is now - 1600), so a value from an earlier check can't pass for the
                // latest.
                const double data = run == 0 ? latestData(i) : now - run * 3600.0 - 1200;
                // The id fills %1 first; the call with five strings then fills %2 to %6 in a
                // single pass.
                sql += QStringLiteral("INSERT INTO statis VALUES (%1,'%2','BHZ','',%3,%4,%5,%6);\n")
                           .arg(++id)
                           .arg(sta(i), none ? QStringLiteral("NULL") : sqlTime(data),
                                none ? QStringLiteral("NULL") : QString::number(data, 'f', 0),
                                sqlTime(now - 600 - run * 3600.0), none ? QStringLiteral("0") : QStringLiteral("1"));
            }
        }
        sql += QStringLiteral("COMMIT;\n");
        QString error;
        QVERIFY2(db->execute(sql, &error), qPrintable(error));
        QTemporaryDir dir;
        const QString site = dir.filePath(QStringLiteral("stats"));
        const QString ini = dir.filePath(QStringLiteral("stat.ini"));
        QVERIFY(writeFileBytes(ini, iniText("en", "nelta", site.toUtf8())));
        const DrawRun run = runLibrary(libraryPath, ini);
        // The table goes back before anything about the run is verified: a failing QVERIFY2
        // returns from the function and would leave the later tests with the wrong table.
        QVERIFY2(db->execute(QStringLiteral("DROP TABLE statis;\nALTER TABLE statis_aside RENAME TO statis;"), &error),
                 qPrintable(error));
        QVERIFY2(!run.dbError, qPrintable(run.lines.join(QLatin1Char('\n'))));

        const QByteArray metrics = readFileBytes(site + QLatin1String("/halvex.prom"));
        // (channels + 3) / 7 counts the i below channels with i % 7 == 3: for 501 that is 72,
        // leaving 429 series. The brace in the pattern keeps the metric's HELP and TYPE lines out
        // of the count.
        QCOMPARE(metrics.count("halvex_channel_last_data_timestamp_seconds{"), channels - (channels + 3) / 7);
        for (int i = 0; i < channels; ++i) {
            const QByteArray series = "halvex_channel_last_data_timestamp_seconds{sta=\"" + sta(i).toLatin1()
                                      + "\",chan=\"BHZ\",lcode=\"\"} ";
            const QByteArray line = series + QByteArray::number(latestData(i), 'f', 0) + '\n';
            // A channel without latest data must have no series at all, not one with a zero or an
            // older time.
            if (noLatestData(i))
                QVERIFY2(!metrics.contains(series), series.constData());
            else
                QVERIFY2(metrics.contains(line), series.constData());
        }
        // One page for each station, plus the marker, the style sheet, the metrics and the index.
        QCOMPARE(entries(site).size(), channels + 4);
        for (int i = 0; i < channels; ++i) {
            const QByteArray page = readFileBytes(site + QStringLiteral("/sta_%1.html").arg(sta(i)));
            QVERIFY2(page.contains("<h1>Station " + sta(i).toLatin1() + "</h1>"), qPrintable(sta(i)));
        }
    }

    void metricsPassPromtool()
    {
        QVERIFY(!siteDir.isEmpty());
        const QString prom = siteDir + QLatin1String("/halvex.prom");
        const QByteArray metrics = readFileBytes(prom);
        // 21 of the day's 24 checks found data: 21 / 24 = 0.875.
        QVERIFY(metrics.contains(
            "halvex_channel_availability_ratio{sta=\"OBN\",chan=\"BHN\",lcode=\"\",window=\"1d\"} 0.875\n"));
        QVERIFY(metrics.contains("halvex_channel_state{sta=\"ANN\",chan=\"HHZ\",lcode=\"\"} 2\n"));
        QVERIFY(!metrics.contains("halvex_channel_last_data_timestamp_seconds{sta=\"NEV\""));

        // Looked up only after the checks above, so those still count on a machine without
        // promtool.
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is missing (Debian package prometheus); the metrics were not validated");
        QProcess check;
        // "promtool check metrics" reads the metrics from its standard input.
        check.setStandardInputFile(prom);
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
                 qPrintable(QString::fromLocal8Bit(check.readAllStandardOutput() + check.readAllStandardError())));
    }

    void renderedIndex()
    {
        if (chromiumBinary().isEmpty())
            QSKIP("chromium is missing (Debian package chromium); the pages were not rendered");
        QVERIFY(!siteDir.isEmpty());
        const QString index = siteDir + QLatin1String("/index.html");
        QByteArray dom;
        QString error;
        QVERIFY2(chromium(index, QString(), QSize(1280, 900), &dom, &error), qPrintable(error));

        // Station, channel, location, state, latest data, day, week, month, last check.
        const QStringList rows = channelRows(QString::fromUtf8(dom));
        QCOMPARE(rows.size(), 5);
        QStringList figures;
        for (const QString &row : rows) {
            const QStringList cells = cellTexts(row);
            QCOMPARE(cells.size(), 9);
            // Cells 4 and 8, the latest data and the last check, change with the time of the run
            // and are left out; 0 to 3 and 5 to 7 are fixed.
            figures << (cells.mid(0, 4) + cells.mid(5, 3)).join(QLatin1Char('|'));
        }
        // Shares are counted over the checks made, not the hours passed, so the station checked
        // for one day has 100 % for the month too. ANN's two checks with future data count as
        // absent: 22 / 24 = 91.66, cut to 91.6 where rounding would give 91.7. OBN BHZ lacks 5
        // checks: 163 / 168 gives 97.0 and 715 / 720 gives 99.3.
        QCOMPARE(figures, (QStringList{
                              "<X&\"|B'Z|—|data|100.0 %|100.0 %|100.0 %",
                              "ANN|HHZ|—|data in the future|91.6 %|98.8 %|99.7 %",
                              "NEV|BHZ|—|no data|0.0 %|0.0 %|0.0 %",
                              "OBN|BHN|—|no data|87.5 %|98.2 %|99.5 %",
                              "OBN|BHZ|00|data|100.0 %|97.0 %|99.3 %",
                          }));
        // The markup of the station code stayed text.
        QVERIFY(!dom.contains("<x&"));
        // The browser writes its DOM out anew: a quote in text comes out plain while "<" and "&"
        // are escaped. Had the code been parsed as a tag, its name would have come out in lower
        // case, which is what the check above looks for.
        QVERIFY(dom.contains("&lt;X&amp;\""));

        for (const auto &shot : {std::make_pair(QStringLiteral("index-desktop.png"), QSize(1280, 900)),
                                 std::make_pair(QStringLiteral("index-phone.png"), QSize(390, 1200))}) {
            const QString png = artifacts + QLatin1Char('/') + shot.first;
            // A picture left by an earlier run must not pass for the one made now; that there is
            // none to remove is no error.
            QFile::remove(png);
            QVERIFY2(chromium(index, png, shot.second, nullptr, &error), qPrintable(error));
            QCOMPARE(pngSize(readFileBytes(png)), shot.second);
        }
    }

    void renderedStationPage()
    {
        if (chromiumBinary().isEmpty())
            QSKIP("chromium is missing (Debian package chromium); the pages were not rendered");
        QVERIFY(!siteDir.isEmpty());
        const QString page = siteDir + QLatin1String("/sta_OBN.html");
        QByteArray dom;
        QString error;
        QVERIFY2(chromium(page, QString(), QSize(1280, 900), &dom, &error), qPrintable(error));
        const QString html = QString::fromUtf8(dom);
        // Two channels, each with its timelines over the month and the last
        // day; BHZ's absence two days ago shows on the first, BHN's current
        // one on both, and both are listed, BHN's as still going on.
        QCOMPARE(html.count(QLatin1String("<section class=\"channel")), 2);
        // Two channels with two timelines each.
        QCOMPARE(html.count(QLatin1String("<svg")), 4);
        // One for BHZ on the month, and one for BHN on each of its two timelines. The five absent
        // checks of BHZ in a row make a single rectangle, not five.
        QCOMPARE(html.count(QLatin1String("<rect class=\"t0\"")), 3);
        QCOMPARE(html.count(QLatin1String("<td><span class=\"badge s0\">no data</span></td>")), 2);
        QCOMPARE(html.count(QLatin1String("<strong>still going on</strong>")), 1);
        QVERIFY(html.contains(QLatin1String("href=\"index.html\"")));

        const QString png = artifacts + QLatin1String("/station-desktop.png");
        QFile::remove(png);
        QVERIFY2(chromium(page, png, QSize(1280, 1500), nullptr, &error), qPrintable(error));
        QCOMPARE(pngSize(readFileBytes(png)), QSize(1280, 1500));
    }

    void russianSiteFromTheIniHere()
    {
        // An empty path: halvex.ini of the current directory.
        const QString dir = work.filePath(QStringLiteral("ru"));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(writeFileBytes(dir + QLatin1String("/halvex.ini"), iniText("ru", "nelta", "./stats")));
        // Both the ini file and its DIR=./stats are relative to the current directory, so it has
        // to change before the library runs; cleanup() changes it back.
        QVERIFY(QDir::setCurrent(dir));
        const DrawRun run = runLibrary(libraryPath, QString());
        QVERIFY2(!run.dbError, qPrintable(run.lines.join(QLatin1Char('\n'))));
        QVERIFY(run.lines.contains(QStringLiteral("0:halvexdl: прочитано проверок: %1, каналов: 5").arg(checksRead)));
        const QString index = QString::fromUtf8(readFileBytes(dir + QLatin1String("/stats/index.html")));
        QVERIFY(index.contains(QLatin1String("<html lang=\"ru\">")));
        QVERIFY(index.contains(QString::fromUtf8("<th>Последние данные (UTC)</th>")));
        // The file is read as written, not through the browser, so the entity is still there; the
        // Russian page has a decimal comma.
        QVERIFY(index.contains(QString::fromUtf8("87,5&nbsp;%")));

        // No QSKIP here: the checks of the text above have already passed and should count even
        // without a browser.
        if (!chromiumBinary().isEmpty()) {
            QString error;
            for (const auto &shot :
                 {std::make_pair(QStringLiteral("index.html"), QStringLiteral("index-ru.png")),
                  std::make_pair(QStringLiteral("sta_ANN.html"), QStringLiteral("station-ru.png"))}) {
                const QString png = artifacts + QLatin1Char('/') + shot.second;
                QFile::remove(png);
                QVERIFY2(chromium(dir + QLatin1String("/stats/") + shot.first, png, QSize(1280, 900), nullptr, &error),
                         qPrintable(error));
                QCOMPARE(pngSize(readFileBytes(png)), QSize(1280, 900));
            }
        }
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("odbc");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("dropStatis");
        QTest::addColumn<bool>("siteIsAFile");
        QTest::addColumn<bool>("dbError");
        QTest::addColumn<QString>("logged");

        // The expected texts that depend on the driver stop where its own wording begins, since
        // the test looks for them as a part of a line.
        QTest::newRow("no such data source") << QByteArray("nosuchsource") << QByteArray() << false << false << true
                                             << "1:halvexdl: could not connect to 'nosuchsource' as 'nelta': ";
        // What the library logs about its login is masked as the program
        // masks it: a connection string's PWD, and the password where the
        // driver's error repeats it.
        QTest::newRow("password in the connection string")
            << QByteArray("DRIVER={nosuchdriver};PWD=hidden") << QByteArray() << false << false << true
            << "1:halvexdl: could not connect to 'DRIVER={nosuchdriver};PWD=********' as 'nelta': ";
        // Only the value is masked; the key stays as the ini file spells it.
        QTest::newRow("password under the key PASSWORD")
            << QByteArray("DRIVER={nosuchdriver};Password=hidden") << QByteArray() << false << false << true
            << "1:halvexdl: could not connect to 'DRIVER={nosuchdriver};Password=********' as 'nelta': ";
        // "Manager" is chosen because unixODBC's message begins with "[unixODBC][Driver Manager]":
        // the password then occurs in the error and must come out masked.
        QTest::newRow("password in the driver's error")
            << QByteArray("nosuchsource") << QByteArray("Manager") << false << false << true
            << "1:halvexdl: could not connect to 'nosuchsource' as 'nelta': [unixODBC][Driver ********]";
        // The SQLite driver would take any password: the library refuses
        // one longer than the drivers take before connecting at all.
        QTest::newRow("password too long")
            << QByteArray("nelta") << QByteArray(1025, 'p') << false << false << true
            << "1:halvexdl: could not connect to 'nelta' as 'nelta': the user name or the password is longer than "
               "1024 characters, more than the ODBC driver takes: no connection was tried";
        // One character fewer than the row above gets past the length check and the login. The
        // output being a file then stops the run at a later stage, which shows that the database
        // was read.
        QTest::newRow("longest password") << QByteArray("nelta") << QByteArray(1024, 'p') << false
                                          << true << false << "1:halvexdl: the pages were not replaced: ";
        QTest::newRow("no STATIS") << QByteArray("nelta") << QByteArray() << true << false << true
                                   << "1:halvexdl: could not read STATIS: ";
        // A failure to write the site is logged as kind 1 too, but does not count as a database
        // error.
        QTest::newRow("output is a file") << QByteArray("nelta") << QByteArray() << false << true << false
                                          << "1:halvexdl: the pages were not replaced: ";
    }
    void failures()
    {
        QFETCH(QByteArray, odbc);
        QFETCH(QByteArray, password);
        QFETCH(bool, dropStatis);
        QFETCH(bool, siteIsAFile);
        QTemporaryDir dir;
        QString error;
        // The data source stays the same for the whole process (unixODBC
        // keeps what it read of odbc.ini), so the table goes aside instead.
        if (dropStatis)
            QVERIFY2(db->execute(QStringLiteral("ALTER TABLE statis RENAME TO statis_aside;"), &error),
                     qPrintable(error));

        const QString site = dir.filePath(QStringLiteral("stats"));
        if (siteIsAFile) {
            QVERIFY(writeFileBytes(site, "kept"));
        } else {
            // A site from an earlier drawing, which must stay.
            QVERIFY(QDir().mkpath(site));
            // The marker is one of the files writesTheSite finds in a drawn site, so the directory
            // looks like an earlier drawing.
            QVERIFY(writeFileBytes(site + QLatin1String("/.halvexdl-site"), ""));
            QVERIFY(writeFileBytes(site + QLatin1String("/index.html"), "earlier"));
        }
        const QString ini = dir.filePath(QStringLiteral("stat.ini"));
        QVERIFY(writeFileBytes(ini, iniText("en", odbc, site.toUtf8(), password)));
        const DrawRun run = runLibrary(libraryPath, ini);
        // Restored before the results are verified, as a failed check would return and leave the
        // table aside for the next row.
        if (dropStatis)
            QVERIFY2(db->execute(QStringLiteral("ALTER TABLE statis_aside RENAME TO statis;"), &error),
                     qPrintable(error));

        QTEST(run.dbError, "dbError");
        // Pages are made only once the database has been read. Of these rows only those whose
        // output is a file get that far, so the two flags must agree.
        QCOMPARE(run.sawHtml, siteIsAFile);
        QFETCH(QString, logged);
        QVERIFY2(!run.lines.filter(logged).isEmpty(), qPrintable(run.lines.join(QLatin1Char('\n'))));
        QVERIFY2(run.lines.filter(QLatin1String("hidden")).isEmpty(), qPrintable(run.lines.join(QLatin1Char('\n'))));
        // Every string contains the empty one, so without this condition a row with no password
        // would match every line and fail.
        if (!password.isEmpty())
            QVERIFY2(run.lines.filter(QString::fromUtf8(password)).isEmpty(),
                     qPrintable(run.lines.join(QLatin1Char('\n'))));
        // Whatever stood at the output path before the failed drawing must still be there, byte
        // for byte.
        QCOMPARE(readFileBytes(siteIsAFile ? site : site + QLatin1String("/index.html")),
                 QByteArray(siteIsAFile ? "kept" : "earlier"));
        // No entry with ".new-" in its name may remain beside the site after a failure.
        QCOMPARE(entries(dir.path()).filter(QLatin1String(".new-")), QStringList());
    }

private:
    // Declared before db, so it is destroyed after it: the directory outlives the database object
    // that uses it.
    QTemporaryDir work;
    // Made in initTestCase, since its path lies inside work.
    std::unique_ptr<NeltaDb> db;
    double now = 0;
    QString startDir;
    QString siteDir;
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below, after the class. No GUI is needed here, as Chromium runs as a process of its own.
QTEST_GUILESS_MAIN(HalvexdlTest)
#include "halvexdl_test.moc"
