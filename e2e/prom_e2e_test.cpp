// The metrics file of -prom as a node exporter's textfile collector meets
// it: the real binary, the SQLite data source and a real SMTP server on
// 127.0.0.1:25 (in a private network namespace, see CMakeLists.txt).  After
// a good run, a run that could not check and a run that ended on its
// configuration, the file holds the run's figures and passes promtool; the
// time of the last successful check goes from one file to the next; the
// file is readable by all under umask 077; a file that cannot be written is
// told and changes neither the run nor its exit code.
#include "e2e/scenario_test.h"
#include "testing/mailsink.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta", "TO=ops@nelta"};
const QString promName = QStringLiteral("halvex_run.prom");
const QString lastSuccess = QStringLiteral("halvex_last_successful_check_timestamp_seconds");

// Two channels of OBN: BHN has data up to a minute ago, BHZ's stopped two
// hours ago, so a warning is due at once.
bool twoChannels(Scenario &scenario, const QStringList &systemLines, QString *error)
{
    scenario.args = QStringList{"-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-15n"};
    scenario.ini = iniOf(QStringList{"[SYSTEM]"} + systemLines + mailIni
                         + QStringList{"[OBN]", "BHN:=1797000000", "BHN:_TYPE=1"});
    const double now = utcNow();
    return scenario.setUp({{"OBN", "BHN", QVariant()}, {"OBN", "BHZ", QVariant()}},
                          {dataUpTo("OBN", "BHN", QVariant(), now - 60),
                           dataUpTo("OBN", "BHZ", QVariant(), now - 7200)},
                          error);
}

// The series of a metrics file, each name with its labels, and its value.
QMap<QString, QString> seriesOf(const QByteArray &text)
{
    QMap<QString, QString> series;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int space = int(line.lastIndexOf(' '));
        series.insert(QString::fromLatin1(line.left(space)), QString::fromLatin1(line.mid(space + 1)));
    }
    return series;
}

double valueOf(const QMap<QString, QString> &series, const QString &name)
{
    return series.value(name, QStringLiteral("nan")).toDouble();
}

// promtool's verdict on a metrics file: empty when it passes.
QString promtoolComplaint(const QByteArray &text)
{
    QProcess promtool;
    promtool.start(QStandardPaths::findExecutable(QStringLiteral("promtool")), {"check", "metrics"});
    if (!promtool.waitForStarted())
        return QStringLiteral("promtool did not start");
    promtool.write(text);
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(60000))
        return QStringLiteral("promtool did not finish");
    if (promtool.exitStatus() == QProcess::NormalExit && promtool.exitCode() == 0)
        return QString();
    return QString::fromLocal8Bit(promtool.readAllStandardOutput() + promtool.readAllStandardError());
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// What the working directory holds besides the run's own files and the
// test's: a temporary of the metrics file left behind would show here.
QStringList strayNames(const HalvexResult &run)
{
    QStringList names = QDir(run.dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const char *own : {"halvex.ini", "halvex.ini.lock", "halvex.log", "halvex_run.prom", "taken", "taken.lock", "full"})
        names.removeAll(QString::fromLatin1(own));
    return names;
}

}  // namespace

class PromE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
        if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
            QSKIP("promtool is missing (Debian package prometheus)");
    }
    void init() { sink.take(); }

    // A run that checked: its figures, from the command line or the ini,
    // in a file that all may read though the run's umask is 077.
    void goodRun_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("systemLines");
        QTest::newRow("-prom") << QStringList{"-sta=OBN", "-prom=" + promName} << QStringList();
        QTest::newRow("PROM in [SYSTEM]") << QStringList() << QStringList{"STA=OBN", "PROM=" + promName};
    }
    void goodRun()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, systemLines);
        Scenario scenario;
        QString error;
        QVERIFY2(twoChannels(scenario, systemLines, &error), qPrintable(error));
        HalvexRun setup;
        setup.launcher = QStringList{"sh", "-c", "umask 077 && exec \"$@\"", "sh"};
        const double before = utcNow();
        const HalvexResult run = scenario.run(args, setup);
        const double after = utcNow();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (OBN_no data)"});

        const QByteArray text = run.file(promName);
        QCOMPARE(promtoolComplaint(text), QString());
        QCOMPARE(int(modeOf(run.path(promName))), 0644);
        // The log the run wrote under the same umask shows that it applied.
        QCOMPARE(int(modeOf(run.path("halvex.log"))), 0600);
        const QMap<QString, QString> series = seriesOf(text);
        const double start = valueOf(series, "halvex_run_start_timestamp_seconds");
        QVERIFY2(start >= std::floor(before) && start <= after, text.constData());
        QVERIFY2(valueOf(series, "halvex_run_duration_seconds") <= after - before, text.constData());
        QCOMPARE(series.value(lastSuccess), series.value("halvex_run_start_timestamp_seconds"));
        QVERIFY2(series.contains("halvex_database_connect_duration_seconds"), text.constData());
        QMap<QString, QString> counts = series;
        for (const QString &timed : {QStringLiteral("halvex_run_start_timestamp_seconds"),
                                     QStringLiteral("halvex_run_duration_seconds"), lastSuccess,
                                     QStringLiteral("halvex_database_connect_duration_seconds")})
            counts.remove(timed);
        const QMap<QString, QString> expected{{"halvex_run_exit_code", "0"},
                                              {"halvex_check_ran", "1"},
                                              {"halvex_check_succeeded", "1"},
                                              {"halvex_channels{state=\"no_data\"}", "1"},
                                              {"halvex_channels{state=\"data\"}", "1"},
                                              {"halvex_channels{state=\"future\"}", "0"},
                                              {"halvex_findings{kind=\"no_data\"}", "1"},
                                              {"halvex_findings{kind=\"future\"}", "0"},
                                              {"halvex_findings{kind=\"restored\"}", "0"},
                                              {"halvex_findings{kind=\"future_restored\"}", "0"},
                                              {"halvex_mails_sent", "1"},
                                              {"halvex_mails_failed", "0"},
                                              {"halvex_quiet_channels", "0"}};
        QCOMPARE(counts, expected);
        QCOMPARE(strayNames(run), QStringList());
        // The run tells nothing about the file that it wrote.
        QVERIFY2(!run.consoleText().contains(promName), qPrintable(describe(run)));
    }

    // A data source that does not open: exit code 2, the check did not run,
    // the administrators' notice is counted, and the time of the last
    // successful check comes from the old file, when it holds one that reads.
    void failedCheck_data()
    {
        QTest::addColumn<QString>("previous");  // "good", "failed", "garbled", "ahead" or "none"
        QTest::addColumn<bool>("carried");
        QTest::newRow("after a good run") << "good" << true;
        QTest::newRow("after a failed run after a good one") << "failed" << true;
        QTest::newRow("no old file") << "none" << false;
        QTest::newRow("a garbled old file") << "garbled" << false;
        // Left by a clock that was ahead: carried over, it would keep the
        // alert on the last successful check silent while every run fails.
        QTest::newRow("a time after this run's start") << "ahead" << false;
    }
    void failedCheck()
    {
        QFETCH(QString, previous);
        QFETCH(bool, carried);
        Scenario scenario;
        QString error;
        QVERIFY2(twoChannels(scenario, {"STA=OBN", "PROM=" + promName}, &error), qPrintable(error));
        QByteArray old;
        if (previous == "good" || previous == "failed") {
            const HalvexResult good = scenario.run();
            QCOMPARE(good.exitCode, 0);
            old = good.file(promName);
        }
        if (previous == "failed") {
            HalvexRun setup;
            setup.files.insert(promName, old);
            const HalvexResult failed = scenario.run({"-odbc=nosuch"}, setup);
            QCOMPARE(failed.exitCode, 2);
            QCOMPARE(seriesOf(failed.file(promName)).value(lastSuccess), seriesOf(old).value(lastSuccess));
            old = failed.file(promName);
        }
        if (previous == "garbled")
            old = lastSuccess.toLatin1() + " 17x0000000\nhalvex_check_ran 1\n";
        if (previous == "ahead")
            old = lastSuccess.toLatin1() + " 4102444800.000\nhalvex_check_ran 1\n";
        sink.take();

        HalvexRun setup;
        if (previous != "none")
            setup.files.insert(promName, old);
        const HalvexResult run = scenario.run({"-odbc=nosuch"}, setup);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(subjectsOf(sink.take()).size(), previous == "failed" ? 0 : 1);  // told once per outage
        const QByteArray text = run.file(promName);
        QCOMPARE(promtoolComplaint(text), QString());
        const QMap<QString, QString> series = seriesOf(text);
        QCOMPARE(series.value("halvex_run_exit_code"), QString("2"));
        QCOMPARE(series.value("halvex_check_ran"), QString("0"));
        QCOMPARE(series.value("halvex_check_succeeded"), QString("0"));
        QCOMPARE(series.value("halvex_channels{state=\"data\"}"), QString("0"));
        QCOMPARE(series.value("halvex_mails_sent"), QString(previous == "failed" ? "0" : "1"));
        QVERIFY2(series.contains("halvex_database_connect_duration_seconds"), text.constData());
        if (carried) {
            QVERIFY(!seriesOf(old).value(lastSuccess).isEmpty());
            QCOMPARE(series.value(lastSuccess), seriesOf(old).value(lastSuccess));
            QVERIFY(valueOf(series, lastSuccess) < valueOf(series, "halvex_run_start_timestamp_seconds"));
        } else {
            QVERIFY2(!text.contains(lastSuccess.toLatin1()), text.constData());
        }
    }

    // A file that cannot be written: told on the console and in the log, by
    // the path and the system's reason; the run does all else as always
    // (its mail, its marks) and keeps its exit code; no temporary is left.
    void writeFailure_data()
    {
        QTest::addColumn<QString>("prom");
        QTest::addColumn<QString>("setUp");  // shell lines run in a mount namespace before the program; empty: none
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing directory") << "nosuch/" + promName << QString() << QStringList() << 0
                                           << "No such file or directory";
        QTest::newRow("a directory at the path") << "taken" << QString() << QStringList() << 0 << "Is a directory";
        QTest::newRow("full disk") << "full/" + promName
                                   << "mkdir full && mount -t tmpfs -o size=4k halvex-test full && "
                                      "{ dd if=/dev/zero of=full/filler bs=1024 2>/dev/null; true; }"
                                   << QStringList() << 0 << "No space left on device";
        QTest::newRow("missing directory, check failed") << "nosuch/" + promName << QString()
                                                         << QStringList{"-odbc=nosuch"} << 2
                                                         << "No such file or directory";
    }
    void writeFailure()
    {
        QFETCH(QString, prom);
        QFETCH(QString, setUp);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        Scenario scenario;
        QString error;
        QVERIFY2(twoChannels(scenario, {"STA=OBN"}, &error), qPrintable(error));
        HalvexRun setup;
        setup.files.insert(QStringLiteral("taken/inside"), QByteArray("kept\n"));
        if (!setUp.isEmpty()) {
            const QStringList unshare = mountNamespace();
            if (unshare.isEmpty())
                QSKIP("no mount namespace of our own here (unshare -m and -rm are refused)");
            setup.launcher = unshare + QStringList{"sh", "-c", setUp + " || exit 77\nexec \"$@\"", "sh"};
        }
        const HalvexResult run = scenario.run(QStringList{"-prom=" + prom} + args, setup);
        if (run.exitCode == 77)
            QSKIP(qPrintable("the file system could not be set up: " + QString::fromLocal8Bit(run.errors)));
        QCOMPARE(run.exitCode, exitCode);
        const QString told = QStringLiteral("Could not write the metrics file \"%1\" (%2): the dashboard does not "
                                            "hear of this run.")
                                 .arg(prom, reason);
        QVERIFY2(linesOf(run.consoleText()).contains(told), qPrintable(describe(run)));
        QVERIFY2(run.logLines().contains(told), qPrintable(describe(run)));
        // The stop line still ends the log.
        QCOMPARE(run.logLines().last(), QString("Halvex v1.5 stopping, log-file closing"));
        if (exitCode == 0) {
            QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (OBN_no data)"});
            QVERIFY(Scenario::valueIn(run.ini, "OBN/BHN:").value_or("1797000000") != "1797000000");
        }
        QCOMPARE(readFileBytes(run.path("taken/inside")), QByteArray("kept\n"));
        QCOMPARE(strayNames(run), QStringList());
        sink.take();
    }

    // A run that ends on its configuration writes the file once the option
    // is known; help is no run, and an empty -prom= on the command line
    // keeps the ini's PROM from counting.
    void configurationErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("systemLines");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("written");
        QTest::newRow("-prom, no STA") << QStringList{"-prom=" + promName} << QStringList() << 1 << true;
        QTest::newRow("PROM in the ini, no STA") << QStringList() << QStringList{"PROM=" + promName} << 1 << true;
        QTest::newRow("-prom, an ini that cannot be read")
            << QStringList{"-prom=" + promName, "-ini=taken"} << QStringList() << 1 << true;
        QTest::newRow("PROM in an ini that cannot be read")
            << QStringList{"-ini=taken"} << QStringList{"PROM=" + promName} << 1 << false;
        QTest::newRow("-prom= on the command line") << QStringList{"-sta=OBN", "-prom="}
                                                    << QStringList{"PROM=" + promName} << 0 << false;
        QTest::newRow("help") << QStringList{"-?", "-prom=" + promName} << QStringList() << 0 << false;
        QTest::newRow("neither") << QStringList{"-sta=OBN"} << QStringList() << 0 << false;
    }
    void configurationErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, systemLines);
        QFETCH(int, exitCode);
        QFETCH(bool, written);
        Scenario scenario;
        QString error;
        QVERIFY2(twoChannels(scenario, systemLines, &error), qPrintable(error));
        HalvexRun setup;
        setup.files.insert(QStringLiteral("taken/inside"), QByteArray());
        const HalvexResult run = scenario.run(args, setup);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(QFileInfo::exists(run.path(promName)), written);
        QCOMPARE(strayNames(run), QStringList());
        sink.take();
        if (!written)
            return;
        const QByteArray text = run.file(promName);
        QCOMPARE(promtoolComplaint(text), QString());
        const QMap<QString, QString> series = seriesOf(text);
        QCOMPARE(series.value("halvex_run_exit_code"), QString("1"));
        QCOMPARE(series.value("halvex_check_ran"), QString("0"));
        QVERIFY2(!series.contains("halvex_database_connect_duration_seconds"), text.constData());
        QVERIFY2(!series.contains(lastSuccess), text.constData());
    }

private:
    MailSink sink;
};

QTEST_GUILESS_MAIN(PromE2eTest)
#include "prom_e2e_test.moc"
