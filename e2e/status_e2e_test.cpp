// -status as an operator meets it: the real binary against a Nelta database
// behind the SQLite ODBC driver and a real SMTP server on 127.0.0.1:25 (in a
// private network namespace, see CMakeLists.txt).  It lists every channel
// as a run would judge it now and the mails a run would send, and leaves
// the ini, the log, the database and the mail server as they were, also
// beside a run that holds the lock and when the data source fails.
#include "e2e/scenario_test.h"
#include "e2e/sharedrun_test.h"
#include "testing/mailsink.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

namespace {

const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta", "TO=ops@nelta", "ADMTO=adm@nelta"};
// Statistics asked for, so that a STATIS table or row would show in the
// database's checksum.
const QStringList systemIni{"[SYSTEM]", "STA=*", "TSTART=-2:0:0", "TEND=+10:0", "T1=1h-15n", "T2=1d-1h",
                            "TFUTURE=3h", "[DATABASE]", "USESTAT=1"};
const QByteArray earlierLog = "12:00:00 01.01.2027 #[HALVEX] an earlier run#\r\n";

QByteArray checksum(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QString markText(double mark)
{
    return QString::number(mark, 'f', 3);
}

// A whole line; a "?" stands for any one digit (the last of an age measured
// from the run's own clock).
bool matchesLine(const QString &line, const QString &expected)
{
    QString pattern = QRegularExpression::escape(expected);
    pattern.replace(QLatin1String("\\?"), QLatin1String("\\d"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(line).hasMatch();
}

// The lines from the column titles (which begin with first) to the end.
QStringList listingOf(const QStringList &console, const QString &first)
{
    for (qsizetype i = 0; i < console.size(); ++i)
        if (console.at(i).startsWith(first))
            return console.mid(i);
    return {};
}

// A shell that runs the binary while a second process holds the runs' lock
// file beside the ini: one that saves a new ini (next.ini) and lets go after
// a second, or one that never lets go while the binary runs.
QStringList lockHolder(bool letsGo)
{
    const QString hold = letsGo ? "sleep 1; cp next.ini saving.tmp && mv saving.tmp halvex.ini"
                                : "echo > held; exec sleep 600";
    const QString script =
        "( exec 9>>halvex.ini.lock && flock --exclusive 9 && echo > held && " + hold
        + " ) >/dev/null 2>&1 & holder=$!\n"
          "while [ ! -e held ]; do sleep 0.05; done\n"
          "\"$@\"; code=$?\n"
          "kill $holder 2>/dev/null; wait\n"
          "exit $code\n";
    return {"sh", "-c", script, "sh"};
}

}  // namespace

class StatusE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }
    void init() { sink.take(); }

    // Every state a channel can be in, each line exact: the problems first,
    // the counts, the mails a run would send; ini, log and database are the
    // same bytes afterwards and the mail server saw no connection.  A run
    // then sends just the mails listed.
    void everyState()
    {
        Scenario scenario;
        const double now = std::floor(utcNow());
        const double mark = now - 600;
        const double recent = now - 300;
        const double absent = now - 3 * 3600;
        // Far enough ahead that the span's end, moving on with the clock,
        // does not reach it before the next future warning.
        const double future = now + 5 * 3600;
        scenario.ini = iniOf(systemIni + mailIni
                             + QStringList{"[OBN]", "BHZ:=" + markText(recent), "BHZ:_TYPE=1",
                                           "BHN:00=" + markText(recent), "BHN:00_TYPE=1",
                                           "BHE:00=" + markText(mark), "BHE:00_TYPE=0",
                                           "HHZ:01=" + markText(mark), "HHZ:01_TYPE=2", "[KIV]",
                                           "BHZ:=" + markText(mark), "BHZ:_TYPE=0"});
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()},
                                 {"OBN", "BHN", "00"},
                                 {"OBN", "BHE", "00"},
                                 {"OBN", "HHZ", "01"},
                                 {"KIV", "BHZ", QVariant()},
                                 {"KIV", "BHN", "00"}},
                                {dataUpTo("OBN", "BHZ", QVariant(), recent), dataUpTo("OBN", "BHN", "00", absent),
                                 dataUpTo("OBN", "BHE", "00", absent), dataUpTo("OBN", "HHZ", "01", future),
                                 dataUpTo("KIV", "BHZ", QVariant(), recent)},
                                &error),
                 qPrintable(error));
        HalvexRun setup;
        setup.files.insert("halvex.log", earlierLog);
        const QByteArray iniBefore = scenario.ini;
        const QByteArray databaseBefore = checksum(readFileBytes(scenario.db().databasePath()));

        const int connectionsBefore = sink.connections();
        const HalvexResult result = scenario.run({"-status", "-prom=halvex.prom"}, setup);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        const QStringList listing = listingOf(linesOf(result.consoleText()), "Station  ");
        const QString r = reportInstant(recent), m = reportInstant(mark), a = reportInstant(absent),
                      f = reportInstant(future);
        const QStringList expected{
            "Station  Channel  Location  State     Latest data          Age        Stored state  Stored mark"
            "          Next warning",
            "KIV      BHN      00        no data   never                -          -             -"
            "                    due now",
            "OBN      BHE      00        no data   " + a + "  -03:00:0?  no data       " + m + "  "
                + reportInstant(mark + 3600),
            "OBN      BHN      00        no data   " + a + "  -03:00:0?  data          " + r + "  due now",
            "OBN      HHZ      01        future    " + f + "  +04:59:5?  future        " + m + "  "
                + reportInstant(mark + 3 * 3600),
            "KIV      BHZ      NULL      restored  " + r + "  -05:0?     no data       " + m + "  never",
            "OBN      BHZ      NULL      data      " + r + "  -05:0?     data          " + r + "  never",
            "Channels: 6 (no data 3, future 1, restored 1, data 1)",
            "",
            "Mails a run would send now:",
            "  to ops@nelta: Halvex ALERT (KIV_no data)",
            "  to ops@nelta: Halvex ALERT (OBN_no data)"};
        QVERIFY2(listing.size() == expected.size(), qPrintable(result.consoleText()));
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(matchesLine(listing.at(i), expected.at(i)),
                     qPrintable(listing.at(i) + "\n  expected\n" + expected.at(i)));

        QCOMPARE(result.ini, iniBefore);
        QCOMPARE(result.log, earlierLog);
        QCOMPARE(checksum(readFileBytes(scenario.db().databasePath())), databaseBefore);
        QCOMPARE(sink.connections(), connectionsBefore);
        QVERIFY(!QFileInfo::exists(result.path("halvex.prom")));
        // No run has held the lock of this ini: -status leaves no lock file.
        QVERIFY(!QFileInfo::exists(result.path("halvex.ini.lock")));

        // A run on the same ini sends what -status listed, and no more.
        scenario.ini = iniBefore;
        const HalvexResult run = scenario.run();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(subjectsOf(sink.take()),
                 (QStringList{"Halvex ALERT (KIV_no data)", "Halvex ALERT (OBN_no data)"}));
    }

    // Codes beyond ASCII keep the columns in place in every console
    // encoding and in both languages: each column begins at the same
    // character in every line.
    // A silenced channel is listed with its silence: its next warning waits
    // for the silence to end (never under "always"), and the mails a run
    // would send leave it out.
    void silencesShown()
    {
        Scenario scenario;
        const double now = std::floor(utcNow());
        const double mark = now - 600;
        const double absent = now - 3 * 3600;
        const double until = now + 7200;
        const QString untilText = absoluteTime(until);
        scenario.ini = iniOf(systemIni + mailIni
                             + QStringList{"[QUIET]", "OBN:BHE:00=" + untilText + " ; new digitiser", "KIV=always",
                                           "[OBN]", "BHE:00=" + markText(mark), "BHE:00_TYPE=0", "BHN:00="
                                           + markText(mark), "BHN:00_TYPE=1", "[KIV]", "BHZ:=" + markText(mark),
                                           "BHZ:_TYPE=0"});
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHE", "00"}, {"OBN", "BHN", "00"}, {"KIV", "BHZ", QVariant()}},
                                {dataUpTo("OBN", "BHE", "00", absent), dataUpTo("OBN", "BHN", "00", absent),
                                 dataUpTo("KIV", "BHZ", QVariant(), absent)},
                                &error),
                 qPrintable(error));
        const QByteArray iniBefore = scenario.ini;
        const HalvexResult result = scenario.run({"-status"});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        const QStringList listing = listingOf(linesOf(result.consoleText()), "Station  ");
        const QString a = reportInstant(absent), m = reportInstant(mark);
        const QStringList expected{
            "Station  Channel  Location  State    Latest data          Age        Stored state  Stored mark"
            "          Next warning",
            "KIV      BHZ      NULL      no data  " + a + "  -03:00:0?  no data       " + m + "  never (quiet)",
            "OBN      BHE      00        no data  " + a + "  -03:00:0?  no data       " + m + "  "
                + reportInstant(until) + " (quiet until \"" + reportInstant(until) + "\")",
            "OBN      BHN      00        no data  " + a + "  -03:00:0?  data          " + m + "  due now",
            "Channels: 3 (no data 3, future 0, restored 0, data 0)",
            "",
            "Mails a run would send now:",
            "  to ops@nelta: Halvex ALERT (OBN_no data)"};
        QVERIFY2(listing.size() == expected.size(), qPrintable(result.consoleText()));
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(matchesLine(listing.at(i), expected.at(i)),
                     qPrintable(listing.at(i) + "\n  expected\n" + expected.at(i)));
        QCOMPARE(result.ini, iniBefore);
    }

    void columnsAligned_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QString>("titles");  // the first column's title
        QTest::newRow("IBM 866") << "en" << QByteArray("IBM 866") << "Station";
        QTest::newRow("UTF-8") << "en:UTF-8" << QByteArray("UTF-8") << "Station";
        QTest::newRow("Windows-1251, Russian") << "ru:1251" << QByteArray("windows-1251")
                                               << QString::fromUtf8("Станция");
        QTest::newRow("UTF-8, Russian") << "ru:UTF-8" << QByteArray("UTF-8") << QString::fromUtf8("Станция");
    }
    void columnsAligned()
    {
        QFETCH(QString, lang);
        QFETCH(QByteArray, codec);
        QFETCH(QString, titles);
        Scenario scenario;
        const double now = std::floor(utcNow());
        const QString cyrillic = QString::fromUtf8("ЖЁЛ");
        scenario.ini = iniOf(systemIni + mailIni);
        QString error;
        QVERIFY2(scenario.setUp({{cyrillic, QString::fromUtf8("БХЗ"), QVariant()}, {"LONGST", "HHZ", "00"}},
                                {dataUpTo(cyrillic, QString::fromUtf8("БХЗ"), QVariant(), now - 60)}, &error),
                 qPrintable(error));
        const HalvexResult result = scenario.run({"-status", "-lang=" + lang});
        QCOMPARE(result.exitCode, 0);
        const QStringList listing = listingOf(linesOf(result.consoleText(codec.constData())), titles);
        QVERIFY2(listing.size() >= 3, qPrintable(result.consoleText(codec.constData())));
        // The third column, the location, begins after two gaps of two blanks.
        const QRegularExpression columnStarts("\\S+\\s{2,}\\S+\\s{2,}");
        QList<qsizetype> starts;
        for (const QString &line : listing.mid(0, 3))
            starts << columnStarts.match(line).capturedLength();
        QVERIFY2(starts.at(0) > 0 && starts.at(0) == starts.at(1) && starts.at(1) == starts.at(2),
                 qPrintable(listing.mid(0, 3).join("\n")));
        QVERIFY2(listing.at(2).startsWith(cyrillic + "  "), qPrintable(listing.at(2)));
        // Every title has its column.
        for (const QString &line : listing.mid(0, 3))
            QVERIFY2(line.split(QRegularExpression("\\s{2,}")).size() == 9, qPrintable(line));
    }

    // A run that is saving holds the lock: -status waits for it and lists
    // the marks it saved.  A lock that is not let go ends -status as it ends
    // a run, after the wait's bound and with exit code 1, writing nothing.
    void besideHeldLock_data()
    {
        QTest::addColumn<bool>("letsGo");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLockLine");
        QTest::newRow("saving, then let go") << true << 0 << "This run got the lock file \"";
        QTest::newRow("never let go") << false << 1 << "The lock file \"";
    }
    void besideHeldLock()
    {
        QFETCH(bool, letsGo);
        QFETCH(int, exitCode);
        QFETCH(QString, lastLockLine);
        Scenario scenario;
        const double now = std::floor(utcNow());
        const QStringList ini = systemIni + mailIni;
        scenario.ini = iniOf(ini + QStringList{"[OBN]", "BHZ:=" + markText(now - 7200), "BHZ:_TYPE=0"});
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), now - 60)}, &error),
                 qPrintable(error));
        // What the saving run leaves: the channel's state 1 and a mark of now.
        const QByteArray saved = iniOf(ini + QStringList{"[OBN]", "BHZ:=" + markText(now), "BHZ:_TYPE=1"});
        HalvexRun setup;
        setup.files.insert("next.ini", saved);
        setup.launcher = lockHolder(letsGo);
        const QByteArray databaseBefore = checksum(readFileBytes(scenario.db().databasePath()));
        const QByteArray iniBefore = scenario.ini;

        const int connectionsBefore = sink.connections();
        const HalvexResult result = scenario.run({"-status", "-lockwait=3"}, setup);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, exitCode);
        const QStringList console = linesOf(result.consoleText());
        QCOMPARE(linesStartingWith(console, "Another run holds the lock file \"").size(), 1);
        QCOMPARE(linesStartingWith(console, lastLockLine).size(), 1);
        QCOMPARE(result.ini, letsGo ? saved : iniBefore);
        QCOMPARE(result.log, QByteArray());
        QCOMPARE(checksum(readFileBytes(scenario.db().databasePath())), databaseBefore);
        QCOMPARE(sink.connections(), connectionsBefore);
        const QStringList listing = listingOf(console, "Station  ");
        if (!letsGo) {
            QCOMPARE(listing, QStringList());
            return;
        }
        // Data as the saving run left it: no restoration.
        QVERIFY2(listing.size() >= 3, qPrintable(result.consoleText()));
        QStringList fields = listing.at(1).split(QRegularExpression("\\s{2,}"));
        QVERIFY2(fields.size() == 9, qPrintable(listing.at(1)));
        fields.removeAt(5);  // the age
        QCOMPARE(fields, (QStringList{"OBN", "BHZ", "NULL", "data", reportInstant(now - 60), "data",
                                      reportInstant(now), "never"}));
    }

    // -status lets go of the lock once it has read the ini: while it waits
    // inside a database that another process holds, a run on the same ini
    // takes the lock without waiting, and both end well once the database
    // is let go.
    void lockFreeWhileChecking()
    {
        QTemporaryDir dir;
        NeltaDb db(dir.path());
        QString error;
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), utcNow() - 60)}, &error),
                 qPrintable(error));
        QVERIFY(writeFileBytes(dir.filePath("halvex.ini"), iniOf(systemIni + mailIni)));
        Holder database;
        QVERIFY(database.holdDatabase(db.databasePath()));
        SharedRun status(dir.path(), db.environment(), {"-status"});
        QVERIFY2(status.waitForLine("Connecting to '"), qPrintable(status.consoleText()));
        SharedRun run(dir.path(), db.environment(), {});
        QVERIFY2(run.waitForLine("Connecting to '"), qPrintable(run.consoleText()));
        QCOMPARE(status.process.state(), QProcess::Running);
        database.letGo();
        QVERIFY2(status.finishesWith(0), qPrintable(status.consoleText()));
        QVERIFY2(run.finishesWith(0), qPrintable(run.consoleText()));
        QCOMPARE(linesStartingWith(linesOf(run.consoleText()), "Another run holds the lock file"), QStringList());
        QCOMPARE(linesStartingWith(linesOf(status.consoleText()), "Channels: 1 ("),
                 QStringList{"Channels: 1 (no data 0, future 0, restored 0, data 1)"});
    }

    // A data source that does not open: the reason as a run shows it, exit
    // code 2, and the notice a run would send listed, not sent; the
    // [HALVEX-CHECK] section is not written.
    void failedConnection()
    {
        Scenario scenario;
        scenario.ini = iniOf(systemIni + mailIni);
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, {}, &error), qPrintable(error));
        HalvexRun setup;
        setup.files.insert("halvex.log", earlierLog);
        const QByteArray iniBefore = scenario.ini;
        const int connectionsBefore = sink.connections();
        const HalvexResult result = scenario.run({"-status", "-odbc=nosuchsource"}, setup);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 2);
        const QStringList console = linesOf(result.consoleText());
        QVERIFY2(console.contains("Connecting to 'nosuchsource' with user name 'nelta'... FAILED!"),
                 qPrintable(result.consoleText()));
        const qsizetype failedAt = console.indexOf("Connecting to 'nosuchsource' with user name 'nelta'... FAILED!");
        QVERIFY2(console.value(failedAt + 1).startsWith("[unixODBC][Driver Manager]Data source name not found"),
                 qPrintable(result.consoleText()));
        QCOMPARE(listingOf(console, "Station  "), QStringList());
        QCOMPARE(listingOf(console, "Mails a run would send now:"),
                 (QStringList{"Mails a run would send now:", "  to adm@nelta: Halvex ALERT (check_failed)"}));
        QCOMPARE(result.ini, iniBefore);
        QCOMPARE(result.log, earlierLog);
        QCOMPARE(sink.connections(), connectionsBefore);
    }

private:
    MailSink sink;
};

QTEST_GUILESS_MAIN(StatusE2eTest)
#include "status_e2e_test.moc"
