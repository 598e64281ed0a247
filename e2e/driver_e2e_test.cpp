// The whole program as an operator runs it: banner, start and stop lines,
// exit codes, and an ini file left as it was when nothing changed.
#include "testing/logreader.h"
#include "testing/neltadb.h"
#include "testing/pseudoterminal.h"
#include "testing/runharness.h"

#include <QDir>
#include <QProcess>
#include <QTextCodec>
#include <QtTest>

namespace {

const QByteArray plainIni = "; operator's comment\r\n"
                            "[SYSTEM]\r\n"
                            "STA=OBN:BHZ\r\n"
                            "[MAIL]\r\n"
                            "TO=ops@example.org\r\n";

}  // namespace

class DriverE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void normalRunPrintsBannerAndLogsStartAndStop()
    {
        HalvexRun run;
        run.iniText = plainIni;
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        const QByteArray stars(55, '*');
        QVERIFY2(result.console.startsWith(stars + "\n  Halvex v1.5 Program for checking data in database.\n" + stars + "\n"),
                 result.console.constData());
        const QStringList log = result.logLines();
        QVERIFY(log.size() >= 2);
        QCOMPARE(log.first(), QStringLiteral("Halvex v1.5 started, log-file opened"));
        QCOMPARE(log.last(), QStringLiteral("Halvex v1.5 stopping, log-file closing"));
        QVERIFY2(!result.logText().contains(QLatin1String("*****")), "the banner is for the console only");
        const LogLine opened = readLogLines(result.log).value(0);
        QVERIFY2(opened.whole() && opened.text == QLatin1String("Halvex v1.5 started, log-file opened"),
                 qPrintable(opened.written()));
        QCOMPARE(result.ini, plainIni);
        // Nothing but the lock file of the runs stays beside the ini.
        QCOMPARE(QDir(result.dir->path()).entryList({QStringLiteral("halvex.ini.*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("halvex.ini.lock")});
    }

    void secondRunAppendsToTheLog()
    {
        HalvexRun run;
        run.iniText = plainIni;
        run.files.insert(QStringLiteral("halvex.log"), "earlier run#\n");
        const HalvexResult result = runHalvex(run);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.log.startsWith("earlier run#\n"));
        QCOMPARE(result.log.count("started, log-file opened"), 1);
    }

    // A terminal at the ini's name, silent at its far end, would hold a
    // read for ever: it is an ini file that cannot be opened, for a check
    // and for -status alike.
    void unreadableIniEndsTheRunWithExitCode1_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("kind");
        QTest::newRow("a directory at the name") << QStringList() << "directory";
        QTest::newRow("a link to a terminal") << QStringList() << "terminal";
        QTest::newRow("-status, a link to a terminal") << QStringList{"-status"} << "terminal";
    }
    void unreadableIniEndsTheRunWithExitCode1()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, kind);
        HalvexRun run;
        run.args = args;
        PseudoTerminal terminal;
        if (kind == QLatin1String("directory"))
            run.files.insert(QStringLiteral("halvex.ini/placeholder"), "a directory stands where the ini should be");
        if (kind == QLatin1String("terminal")) {
            if (terminal.path().isEmpty())
                QSKIP("no pseudo-terminal here");
            // The link is made in the run's own directory, just before the
            // run: sh's $0 is the terminal, "$@" the run.
            run.launcher = QStringList{"sh", "-c", "ln -s \"$0\" halvex.ini && exec \"$@\"", terminal.path()};
            // A hanging run fails the test a little sooner.
            run.timeoutMs = 30000;
        }
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 1);
        const QString console = result.consoleText();
        QVERIFY2(console.startsWith(QStringLiteral("Could not open ini-file \"./halvex.ini\" with this error message:\n")
                                    + QStringLiteral("QFile::OpenError")),
                 qPrintable(console));
        QVERIFY2(!console.contains(QLatin1String("*****")), "no banner after a configuration error");
        if (kind == QLatin1String("directory"))
            QVERIFY(QFileInfo(result.path(QStringLiteral("halvex.ini"))).isDir());
        else
            QCOMPARE(QFileInfo(result.path(QStringLiteral("halvex.ini"))).symLinkTarget(), terminal.path());
    }

    // A scheduler's pipe whose reader has gone must not kill the run: the
    // stop line, the trim and the ini save still happen.
    void closedConsolePipeDoesNotEndTheRun()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile ini(dir.filePath(QStringLiteral("halvex.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(plainIni);
        ini.close();
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        // The data source "nelta" with empty tables, as the harness gives one.
        NeltaDb source(dir.path());
        QString error;
        QVERIFY2(source.create({}, {}, &error), qPrintable(error));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        const QMap<QString, QString> odbc = source.environment();
        for (auto it = odbc.cbegin(); it != odbc.cend(); ++it)
            env.insert(it.key(), it.value());
        shell.setProcessEnvironment(env);
        // The reader closes its end at once and lingers, so every console
        // write of the run meets a pipe without a reader.
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                           QStringLiteral("( \"$0\"; echo $? > rc ) | ( exec 0<&-; sleep 2 )"),
                                           halvexBinary()});
        QVERIFY(shell.waitForFinished(60000));
        QFile rc(dir.filePath(QStringLiteral("rc")));
        QVERIFY(rc.open(QIODevice::ReadOnly));
        QCOMPARE(rc.readAll().trimmed(), QByteArray("0"));
        QFile log(dir.filePath(QStringLiteral("halvex.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Halvex v1.5 stopping, log-file closing#\n"));
    }

    // Only the first -lang of the command line counts.
    void firstLangOptionCounts()
    {
        HalvexRun run;
        run.iniText = plainIni;
        run.args = QStringList{QStringLiteral("-lang=en:KOI8-R"), QStringLiteral("-lang=ru:UTF-8")};
        const HalvexResult result = runHalvex(run);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.consoleText("KOI8-R").contains(QLatin1String("Program for checking data in database.")),
                 result.console.constData());
    }
};

QTEST_GUILESS_MAIN(DriverE2eTest)
#include "driver_e2e_test.moc"
