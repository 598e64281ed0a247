// Whole runs whose disk fails them while they go: a file system that fills
// up or turns read-only, an ini file or a log that vanishes, is renamed or
// becomes a directory, at the two moments a run writes what it must keep:
// the save of the ini with the new channel marks, and the trim of the log.
// Whatever happens, what was there before stays whole, a failed save is
// told where the program tells anything (a failed trim is not: it runs
// after the log is closed), and the run ends as always.
//
// Each run gets a mount namespace of its own (unshare -m, or -rm where only
// a user namespace is allowed), so that it can have small file systems of
// its own.  The run is held at its warning mail: a peer on 127.0.0.1:25
// takes the connection and hangs up only once the launcher has done the
// fault, so the fault falls after the ini was read and the marks changed,
// and before the save and the trim.  The save on a file system that is
// read-only or full from the start is in faults_e2e_test.cpp
// (iniSaveFails).
#include "e2e/scenario_test.h"
#include "testing/filebytes.h"
#include "testing/logreader.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <algorithm>

namespace {

const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta", "TO=ops@nelta"};
const QByteArray runStartLine = "Halvex v1.5 started, log-file opened#\n";
const QByteArray runStopLine = "Halvex v1.5 stopping, log-file closing#\n";
const QString saveErrorStart = QStringLiteral("Could not save ini-file \"conf/halvex.ini\" with this error message: ");

// A peer on 127.0.0.1:25 that takes one connection, says so with the file
// "held" in the directory it is given, and once the file "go" is there
// sends an unfinished greeting of some 4.5 KB and hangs up: more than one
// page of log lines after the fault, which the run's mail transcript puts
// into the log.
const char holdingPeer[] = R"(
import os, socket, sys, time
out = sys.argv[1]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 25))
server.listen(1)
print('listening', flush=True)
server.settimeout(300)
connection, _ = server.accept()
open(os.path.join(out, 'held'), 'w').close()
deadline = time.time() + 300
while not os.path.exists(os.path.join(out, 'go')) and time.time() < deadline:
    time.sleep(0.01)
for i in range(45):
    connection.sendall(b'220-greeting line %02d ' % i + b'.' * 76 + b'\r\n')
connection.close()
)";

// Stamped log lines of an earlier run, numbered, some 60 bytes each, up to
// about size bytes, all stamped at time.
QByteArray oldLogLines(const QDateTime &time, int size)
{
    const QByteArray head = time.toString(QStringLiteral("HH:mm:ss dd.MM.yyyy")).toLatin1() + " #[HALVEX] old line ";
    QByteArray bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += head + QByteArray::number(i) + " " + QByteArray(i % 23, '.') + "#\n";
    return bytes;
}

// Why bytes are not the old log (or a tail of it that starts at a line),
// followed by one run's lines from its start line on where the run could
// write any; empty when they are.
QString oldLinesLost(const QByteArray &bytes, const QByteArray &old, bool tailOfOld)
{
    const int start = int(bytes.indexOf(runStartLine));
    const int runBegins = start < 0 ? int(bytes.size()) : start - 19 - 3 - 8;  // stamp, " #[", "HALVEX] "
    if (start >= 0 && (runBegins < 0 || !startsWithLogStamp(bytes.mid(runBegins))))
        return QStringLiteral("no start line of its own: ") + QString::fromLatin1(bytes.left(300));
    const QByteArray before = bytes.left(runBegins);
    if (tailOfOld ? !old.endsWith(before) || (!before.isEmpty() && !startsWithLogStamp(before)) : before != old)
        return QStringLiteral("the old lines are not kept as they were: ") + QString::fromLatin1(before.left(300));
    return QString();
}

// The names in a directory, without those a test put there to fill it.
QStringList namesIn(const QString &path)
{
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name);
    names.removeAll(QStringLiteral("filler"));
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) { return name.startsWith(QLatin1String("inode")); }),
                names.end());
    return names;
}

// A run of the real program with a fault done while it is held at its mail.
// The working directory has conf/ (the ini, -ini=conf/halvex.ini) and logs/
// (whatever the case puts there); setUp makes them what the case needs (a
// tmpfs of its own, say), fault runs while the run is held.  Both are shell
// lines run in the working directory, $OUT naming a directory outside the
// namespace.  Afterwards the working directory as the run left it is in
// out/after.
struct FaultRun
{
    QString setUp;
    QString fault;
    QMap<QString, QByteArray> logs;  // file names in logs/ and their content
    QString runUnder;                // shell lines run just before the program, for it alone
};

enum class Launch { Done, Skipped };

Launch runWithFault(Scenario &scenario, const QStringList &args, const FaultRun &faultRun, const QString &out,
                    HalvexResult *result, QString *why)
{
    const QStringList unshare = mountNamespace();
    if (unshare.isEmpty()) {
        *why = QStringLiteral("no mount namespace of our own here (unshare -m and -rm are refused)");
        return Launch::Skipped;
    }
    QProcess peer;
    peer.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(holdingPeer), out});
    if (!peer.waitForReadyRead(30000) || !peer.readLine().startsWith("listening")) {
        *why = QStringLiteral("the holding peer did not start: ") + QString::fromLocal8Bit(peer.readAllStandardError());
        return Launch::Skipped;
    }

    // Exit code 77: the file systems could not be set up or the fault not
    // be done; 78: the run ended without reaching its mail, so the fault
    // was never done (the exit code check of the case shows it).
    const QString script = "here=$(pwd -P)\n"
                           "mkdir -p seed conf logs && mv halvex.ini seed/ || exit 77\n"
                           + faultRun.setUp + "\n"
                           "cd \"$here\" && cp seed/halvex.ini conf/ && cp -R seed/logs/. logs/ || exit 77\n"
                           "(" + faultRun.runUnder + "\nexec \"$@\") & run=$!\n"
                           "while [ ! -e \"$OUT/held\" ] && kill -0 $run 2>/dev/null; do sleep 0.01; done\n"
                           "if [ ! -e \"$OUT/held\" ]; then wait $run; exit 78; fi\n"
                           "(" + faultRun.fault + ") || { touch \"$OUT/go\"; wait $run; exit 77; }\n"
                           "touch \"$OUT/go\"\n"
                           "rc=0; wait $run || rc=$?\n"
                           "rm -rf seed && cp -a . \"$OUT/after\"\n"
                           "exit $rc\n";
    HalvexRun run;
    run.env.insert(QStringLiteral("OUT"), out);
    run.launcher = unshare + QStringList{"sh", "-c", script, "sh"};
    run.timeoutMs = 100000;
    for (auto it = faultRun.logs.cbegin(); it != faultRun.logs.cend(); ++it)
        run.files.insert("seed/logs/" + it.key(), it.value());
    if (faultRun.logs.isEmpty())
        run.files.insert(QStringLiteral("seed/logs/.keep"), QByteArray());
    *result = scenario.run(QStringList{"-ini=conf/halvex.ini"} + args, run);
    peer.kill();
    peer.waitForFinished();
    if (result->finished && result->exitCode == 77) {
        *why = QStringLiteral("the file systems could not be set up: ") + QString::fromLocal8Bit(result->errors);
        return Launch::Skipped;
    }
    return Launch::Done;
}

// Two channels: BHN has data, so its mark moves on; BHZ's data stopped, so
// a warning is due at once and the run holds at its mail.  The peer hangs
// up, the mail fails, and BHZ's mark and state are put back as they were.
bool prepareRuns(Scenario &scenario, const QStringList &iniExtra, QString *error)
{
    scenario.args = QStringList{"-sta=OBN", "-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-15n"};
    scenario.ini = iniOf(mailIni + QStringList{"[OBN]", "BHN:=1797000000", "BHN:_TYPE=1", "BHZ:=1797000000",
                                               "BHZ:_TYPE=1"}
                         + iniExtra);
    const double now = utcNow();
    return scenario.setUp({{"OBN", "BHN", QVariant()}, {"OBN", "BHZ", QVariant()}},
                          {dataUpTo("OBN", "BHN", QVariant(), now - 60),
                           dataUpTo("OBN", "BHZ", QVariant(), now - 7200)},
                          error);
}

// Comments and keys that nothing reads, some 18 KB of them: all of it must
// survive, and a temporary of it does not fit into a few free pages.
QStringList annotations()
{
    QStringList lines{"[ANN]"};
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("; note %1 on the station, kept as written").arg(i)
              << QStringLiteral("KEY%1=value %1").arg(i);
    return lines;
}

// The first line of old, BHN's mark aside, that now lacks (in order).
QString linesLost(const QByteArray &old, const QByteArray &now)
{
    const QStringList nowLines = iniLines(now);
    int at = 0;
    for (const QString &line : iniLines(old)) {
        if (line.startsWith(QLatin1String("BHN:=")))
            continue;
        at = int(nowLines.indexOf(line, at));
        if (at < 0)
            return line;
    }
    return QString();
}

// The run under a fault of the log ended as any run ends, and its ini save
// (in conf/, away from the fault) took BHN's new mark.
void checkRunEndedAndSaved(const HalvexResult &result, const QString &after)
{
    QVERIFY2(result.finished, result.errors.constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.errors.isEmpty(), result.errors.constData());
    QVERIFY2(Scenario::valueIn(readFileBytes(after + "/conf/halvex.ini"), "OBN/BHN:").value_or("1797000000")
                 != "1797000000",
             qPrintable(describe(result)));
}

}  // namespace

class DiskfaultsE2eTest : public QObject
{
    Q_OBJECT

private slots:
    // The ini file meets its fault after the marks changed.  Where the save
    // fails, Msg::IniSaveError names the file and the error on the console
    // and in the log, the old file stays whole and no temporary is left; where the
    // file or its directory was only taken away, a new file holds all of the
    // old one and the new marks, and the moved file is as it was.
    void iniSave_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("runUnder");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");     // the end of Msg::IniSaveError; empty: the save succeeds
        QTest::addColumn<QString>("oldIniAt");  // where the old ini is afterwards
        QTest::addColumn<QStringList>("inConf");

        const QString tmpfsConf = QStringLiteral("mount -t tmpfs -o size=64k,nr_inodes=16 halvex-test conf || exit 77");
        QTest::newRow("full: no inode left for the temporary")
            << tmpfsConf << QString() << "i=0; while touch conf/inode$i 2>/dev/null; do i=$((i+1)); done; [ $i -gt 0 ]"
            << "QFile::OpenError: No space left on device" << "conf/halvex.ini"
            << QStringList{"halvex.ini", "halvex.ini.lock"};
        QTest::newRow("full: room for a part of the temporary")
            << tmpfsConf << QString()
            << "dd if=/dev/zero of=conf/filler bs=4096 2>/dev/null; truncate -s -8K conf/filler"
            << "QFile::WriteError: No space left on device" << "conf/halvex.ini"
            << QStringList{"halvex.ini", "halvex.ini.lock"};
        QTest::newRow("ini deleted") << QString() << QString() << "rm conf/halvex.ini" << QString() << QString()
                                     << QStringList{"halvex.ini", "halvex.ini.lock"};
        QTest::newRow("ini renamed") << QString() << QString() << "mv conf/halvex.ini conf/halvex.ini.moved"
                                     << QString() << "conf/halvex.ini.moved"
                                     << QStringList{"halvex.ini", "halvex.ini.lock", "halvex.ini.moved"};
        QTest::newRow("ini replaced by a directory")
            << QString() << QString() << "mv conf/halvex.ini conf/halvex.ini.moved && mkdir conf/halvex.ini"
            << "QFile::RenameError: Is a directory" << "conf/halvex.ini.moved"
            << QStringList{"halvex.ini", "halvex.ini.lock", "halvex.ini.moved"};
        QTest::newRow("its directory renamed")
            << QString() << QString() << "mv conf conf.moved" << "QFile::OpenError: No such file or directory"
            << "conf.moved/halvex.ini" << QStringList();
        // The ini of some 18 KB may not be written beyond 12 KB (ulimit -f
        // counts 512 bytes); the log stays below that.
        QTest::newRow("file-size limit below the ini")
            << QString() << "ulimit -f 24" << "true" << "QFile::WriteError: File too large" << "conf/halvex.ini"
            << QStringList{"halvex.ini", "halvex.ini.lock"};
    }
    void iniSave()
    {
        QFETCH(QString, setUp);
        QFETCH(QString, runUnder);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(QString, oldIniAt);
        QFETCH(QStringList, inConf);

        QTemporaryDir out;
        QVERIFY(out.isValid());
        Scenario scenario;
        QString why;
        QVERIFY2(prepareRuns(scenario, annotations(), &why), qPrintable(why));
        const QByteArray iniBefore = scenario.ini;
        HalvexResult result;
        if (runWithFault(scenario, {}, {setUp, fault, {}, runUnder}, out.path(), &result, &why) == Launch::Skipped)
            QSKIP(qPrintable(why));
        QVERIFY2(result.finished, result.errors.constData());
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        QVERIFY2(result.consoleText().contains("Empties = 1"), qPrintable(describe(result)));

        const QString after = out.filePath("after");
        const QStringList console = linesStartingWith(linesOf(result.consoleText()), saveErrorStart);
        HalvexResult logged;
        logged.log = readFileBytes(after + "/halvex.log");
        const QStringList log = logged.logLines();
        QCOMPARE(log.value(log.size() - 1), QString("Halvex v1.5 stopping, log-file closing"));
        if (error.isEmpty()) {
            QCOMPARE(console, QStringList());
            const QByteArray saved = readFileBytes(after + "/conf/halvex.ini");
            QCOMPARE(linesLost(iniBefore, saved), QString());
            QVERIFY2(Scenario::valueIn(saved, "OBN/BHN:").value_or("1797000000") != "1797000000", saved.constData());
        } else {
            QCOMPARE(console, QStringList{saveErrorStart + error});
            QCOMPARE(linesStartingWith(log, saveErrorStart), console);
        }
        if (!oldIniAt.isEmpty())
            QCOMPARE(readFileBytes(after + "/" + oldIniAt), iniBefore);
        QCOMPARE(namesIn(after + "/conf"), inConf);
    }

    // The one log, over its limit, meets its fault while the run writes to
    // it.  The trim then either cuts it to a tail within the limit or leaves
    // it whole; the run's lines are in the file it wrote to, each whole, and
    // the old lines before them are kept as they were.
    void logTrimBySize_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("runUnder");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("runLogAt");  // the file the run's lines end in; empty: none is left
        QTest::addColumn<bool>("trimmed");      // that file cut to the limit, else whole
        QTest::addColumn<bool>("stopLine");     // it ends with the stop line
        QTest::addColumn<QStringList>("inLogs");

        QTest::newRow("no fault") << QString() << QString() << "true" << "logs/halvex.log" << true << true
                                  << QStringList{"halvex.log"};
        QTest::newRow("read-only") << QString() << QString()
                                   << "mount --bind logs logs && mount -o remount,bind,ro logs"
                                   << "logs/halvex.log" << false << true << QStringList{"halvex.log"};
        // The lines after the fault do not fit, the stop line among them;
        // the trim needs no room of its own.
        QTest::newRow("full") << "mount -t tmpfs -o size=128k halvex-test logs || exit 77" << QString()
                              << "dd if=/dev/zero of=logs/filler bs=4096 2>/dev/null; true" << "logs/halvex.log"
                              << true << false << QStringList{"halvex.log"};
        // The log may not grow beyond 20 KB (ulimit -f counts 512 bytes).
        QTest::newRow("file-size limit below the log") << QString() << "ulimit -f 40" << "true" << "logs/halvex.log"
                                                       << true << false << QStringList{"halvex.log"};
        QTest::newRow("deleted") << QString() << QString() << "rm logs/halvex.log" << QString() << false << false
                                 << QStringList();
        QTest::newRow("renamed") << QString() << QString() << "mv logs/halvex.log logs/halvex.log.1"
                                 << "logs/halvex.log.1" << false << true << QStringList{"halvex.log.1"};
        QTest::newRow("replaced by a directory")
            << QString() << QString() << "mv logs/halvex.log logs/halvex.log.1 && mkdir logs/halvex.log"
            << "logs/halvex.log.1" << false << true << QStringList{"halvex.log", "halvex.log.1"};
    }
    void logTrimBySize()
    {
        QFETCH(QString, setUp);
        QFETCH(QString, runUnder);
        QFETCH(QString, fault);
        QFETCH(QString, runLogAt);
        QFETCH(bool, trimmed);
        QFETCH(bool, stopLine);
        QFETCH(QStringList, inLogs);

        QTemporaryDir out;
        QVERIFY(out.isValid());
        Scenario scenario;
        QString why;
        QVERIFY2(prepareRuns(scenario, {}, &why), qPrintable(why));
        const QByteArray oldLog = oldLogLines(QDateTime::currentDateTime(), 40000);
        HalvexResult result;
        if (runWithFault(scenario, {"-log=logs/halvex.log", "-maxlogsize=16k"},
                         {setUp, fault, {{"halvex.log", oldLog}}, runUnder}, out.path(), &result, &why)
            == Launch::Skipped)
            QSKIP(qPrintable(why));
        const QString after = out.filePath("after");
        checkRunEndedAndSaved(result, after);
        if (QTest::currentTestFailed())
            return;

        if (!runLogAt.isEmpty()) {
            const QByteArray runLog = readFileBytes(after + "/" + runLogAt);
            QCOMPARE(oldLinesLost(runLog, oldLog, trimmed), QString());
            QVERIFY2(runLog.endsWith("#\n"), qPrintable("a cut line at the end: " + runLog.right(300)));
            if (stopLine)
                QVERIFY2(runLog.endsWith(runStopLine), runLog.right(300).constData());
            if (trimmed)
                QVERIFY2(runLog.size() <= 16384, qPrintable(QString::number(runLog.size())));
        }
        QCOMPARE(namesIn(after + "/logs"), inLogs);
        // A trim that cannot cut the log is not told: it runs after the log
        // is closed, and what it could not cut stays whole.
    }

    // Day files in a log directory, trimmed by age (-maxlogsize=2d: files
    // dated two days back and older go).  Whatever the fault, the run's own
    // day file keeps its old lines and gets the run's lines, each whole, and
    // day files are only ever deleted by age.
    void dayFilesByAge_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("dir");         // where the day files are afterwards
        QTest::addColumn<bool>("ownFileKept");
        QTest::addColumn<bool>("stopLine");
        QTest::addColumn<QList<int>>("daysKept");  // days back of the day files left

        QTest::newRow("no fault") << QString() << "true" << "logs" << true << true << QList<int>{1, 0};
        QTest::newRow("read-only") << QString() << "mount --bind logs logs && mount -o remount,bind,ro logs"
                                   << "logs" << true << true << QList<int>{4, 3, 2, 1, 0};
        QTest::newRow("full") << "mount -t tmpfs -o size=128k halvex-test logs || exit 77"
                              << "dd if=/dev/zero of=logs/filler bs=4096 2>/dev/null; true" << "logs" << true << false
                              << QList<int>{1, 0};
        QTest::newRow("own day file deleted")
            << QString() << "rm logs/$(date +%Y_%m_%d).log" << "logs" << false << false << QList<int>{1};
        QTest::newRow("directory renamed") << QString() << "mv logs logs.moved" << "logs.moved" << true << true
                                           << QList<int>{4, 3, 2, 1, 0};
    }
    void dayFilesByAge()
    {
        QFETCH(QString, setUp);
        QFETCH(QString, fault);
        QFETCH(QString, dir);
        QFETCH(bool, ownFileKept);
        QFETCH(bool, stopLine);
        QFETCH(QList<int>, daysKept);

        QTemporaryDir out;
        QVERIFY(out.isValid());
        Scenario scenario;
        QString why;
        QVERIFY2(prepareRuns(scenario, {}, &why), qPrintable(why));
        // The run's day is that of its zone, UTC.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto dayName = [&now](int daysBack) {
            return now.date().addDays(-daysBack).toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".log");
        };
        QMap<QString, QByteArray> logs{{"notes.log", "kept whatever its age\n"}};
        for (int daysBack = 0; daysBack <= 4; ++daysBack)
            logs.insert(dayName(daysBack), oldLogLines(now.addDays(-daysBack).toLocalTime(), 600));
        HalvexResult result;
        if (runWithFault(scenario, {"-dir=logs", "-maxlogsize=2d"}, {setUp, fault, logs, {}}, out.path(), &result,
                         &why)
            == Launch::Skipped)
            QSKIP(qPrintable(why));
        const QString after = out.filePath("after");
        checkRunEndedAndSaved(result, after);
        if (QTest::currentTestFailed())
            return;

        QStringList names{"notes.log"};
        for (int daysBack : daysKept)
            names << dayName(daysBack);
        names.sort();
        QCOMPARE(namesIn(after + "/" + dir), names);
        if (ownFileKept) {
            const QByteArray own = readFileBytes(after + "/" + dir + "/" + dayName(0));
            QCOMPARE(oldLinesLost(own, logs.value(dayName(0)), false), QString());
            QVERIFY2(own.endsWith("#\n"), qPrintable("a cut line at the end: " + own.right(300)));
            if (stopLine)
                QVERIFY2(own.endsWith(runStopLine), own.right(300).constData());
        }
        // Day files that cannot be deleted are not told of either; they stay.
    }
};

QTEST_GUILESS_MAIN(DiskfaultsE2eTest)
#include "diskfaults_e2e_test.moc"
