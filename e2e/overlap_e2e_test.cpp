// Runs that overlap on one ini file, as a scheduler starts them when a run
// still waits for a slow database: the second waits for the first and goes
// on from the marks the first saved; a wait that passes its bound ends the
// run with the ini untouched.  The real binary in one directory, the SQLite
// ODBC driver (its database held locked by a second process to make it
// slow), and a real SMTP server on 127.0.0.1:25 in a private network
// namespace (see CMakeLists.txt).
#include "e2e/scenario_test.h"
#include "e2e/sharedrun_test.h"
#include "testing/filebytes.h"
#include "testing/mailsink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

namespace {

const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta", "TO=ops@nelta"};

QStringList subjectsAndStations(const QList<ReceivedMail> &mails)
{
    QStringList seen;
    for (const ReceivedMail &mail : mails)
        for (const QString &line : linesOf(mail.body))
            if (line.startsWith("Station "))
                seen << mail.subject + " | " + line.section(',', 0, 1);
    seen.sort();
    return seen;
}

const QString busyStart = QStringLiteral("Another run holds the lock file \"");
const QString takenStart = QStringLiteral("This run got the lock file \"");

}  // namespace

class OverlapE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }

    // Two stations, each checked by its own run on the one ini.  The first
    // run waits inside the database while the second is started; the
    // second waits for the first and reads the marks it saved, so the ini
    // ends with the marks of both, and a third run over both warns about
    // nothing again.
    void overlappingRunsKeepEveryMark()
    {
        QTemporaryDir dir;
        NeltaDb db(dir.path());
        const double now = utcNow();
        QList<SiteChanRow> siteChan;
        QList<FileListRow> fileList;
        for (const QString sta : {"AAA", "BBB"}) {
            for (const QString chan : {"BHZ", "BHN", "BHE"}) {
                siteChan << SiteChanRow{sta, chan, QVariant()};
                // BHE has had no data for two hours, before the span; the others are current.
                fileList << dataUpTo(sta, chan, QVariant(), chan == "BHE" ? now - 7200 : now - 60);
            }
        }
        QString error;
        QVERIFY2(db.create(siteChan, fileList, &error), qPrintable(error));
        QVERIFY(writeFileBytes(dir.filePath("halvex.ini"), iniOf(mailIni)));
        const QStringList common{"-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-1d"};

        Holder database;
        QVERIFY(database.holdDatabase(db.databasePath()));
        SharedRun first(dir.path(), db.environment(), QStringList{"-sta=AAA"} + common);
        QVERIFY2(first.waitForLine("Connecting to '"), qPrintable(first.consoleText()));
        SharedRun second(dir.path(), db.environment(), QStringList{"-sta=BBB"} + common);
        QVERIFY2(second.waitForLine(busyStart), qPrintable(second.consoleText()));
        database.letGo();

        QVERIFY2(first.finishesWith(0), qPrintable(first.consoleText()));
        QVERIFY2(second.finishesWith(0), qPrintable(second.consoleText()));
        QCOMPARE(linesStartingWith(linesOf(first.consoleText()), busyStart), QStringList());
        QCOMPARE(linesStartingWith(linesOf(second.consoleText()), takenStart).size(), 1);

        const QByteArray ini = readFileBytes(dir.filePath("halvex.ini"));
        for (const QString sta : {"AAA", "BBB"}) {
            for (const QString chan : {"BHZ", "BHN", "BHE"}) {
                const QString type = chan == "BHE" ? "0" : "1";
                QCOMPARE(Scenario::valueIn(ini, sta + "/" + chan + ":_TYPE"), std::optional<QString>(type));
                QVERIFY2(Scenario::valueIn(ini, sta + "/" + chan + ":").value_or("").toDouble() > 0, ini.constData());
            }
        }
        QCOMPARE(subjectsAndStations(sink.take()),
                 (QStringList{"Halvex ALERT (AAA_no data) | Station AAA, channel BHE",
                              "Halvex ALERT (BBB_no data) | Station BBB, channel BHE"}));

        SharedRun third(dir.path(), db.environment(), QStringList{"-sta=*"} + common);
        QVERIFY2(third.finishesWith(0), qPrintable(third.consoleText()));
        QCOMPARE(subjectsAndStations(sink.take()), QStringList());
        QCOMPARE(readFileBytes(dir.filePath("halvex.ini")).count("_TYPE="), 6);
    }

    // Another run holds the lock past the bound: the run tells where it
    // tells anything (the log named by the ini hears it too), leaves the
    // ini as it was, checks nothing and ends with 1.  Its log is trimmed by
    // the limit given, not by the default 3 MB: the 4 MB of earlier runs stay.
    void waitPassesItsBound_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("iniExtra");
        QTest::addColumn<QString>("logName");
        QTest::addColumn<QStringList>("consoleLines");  // the lock's lines
        QTest::addColumn<QStringList>("logLines");  // between the start and the stop line
        QTest::addColumn<QString>("stopLine");
        // The lock file is named by its whole path; @ stands for the directory.
        const QString lock = "\"@/halvex.ini.lock\"";
        QTest::newRow("log named by the ini, no wait")
            << QStringList{"-lockwait=0"} << QStringList{"[LOG]", "LOG=from-ini.log", "MAXLOGSIZE=20m"} << "from-ini.log"
            << QStringList{"Another run holds the lock file " + lock
                               + " of its ini-file: this run waits for it, at most 0 s.",
                           "The lock file " + lock
                               + " of the ini-file was still held by another run after 0 s: this run ends and "
                                 "leaves the ini-file unchanged."}
            << QStringList{"The lock file " + lock
                           + " of the ini-file was still held by another run after 0 s: this run ends and leaves "
                             "the ini-file unchanged."}
            << "Halvex v1.5 stopping, log-file closing";
        QTest::newRow("log on the command line, Russian from the ini")
            << QStringList{"-lockwait=0.5", "-log=cmd.log", "-maxlogsize=20m"} << QStringList{"[SYSTEM]", "LANG=ru:UTF-8"}
            << "cmd.log"
            << QStringList{"Another run holds the lock file " + lock
                               + " of its ini-file: this run waits for it, at most 0.5 s.",
                           QString::fromUtf8("Файл блокировки ") + lock
                               + QString::fromUtf8(" ini-файла всё ещё занят другим запуском после ожидания 0.5 с: "
                                                   "этот запуск завершается, не изменив ini-файл.")}
            << QStringList{"Another run holds the lock file " + lock
                               + " of its ini-file: this run waits for it, at most 0.5 s.",
                           QString::fromUtf8("Файл блокировки ") + lock
                               + QString::fromUtf8(" ini-файла всё ещё занят другим запуском после ожидания 0.5 с: "
                                                   "этот запуск завершается, не изменив ini-файл.")}
            << QString::fromUtf8("Halvex v1.5 прекращает работу, файл журнала закрывается");
    }
    void waitPassesItsBound()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, iniExtra);
        QFETCH(QString, logName);
        QFETCH(QStringList, consoleLines);
        QFETCH(QStringList, logLines);
        QFETCH(QString, stopLine);

        QTemporaryDir dir;
        const QString real = QFileInfo(dir.path()).canonicalFilePath();
        consoleLines.replaceInStrings("@", real);
        logLines.replaceInStrings("@", real);
        NeltaDb db(dir.path());
        QString error;
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), utcNow() - 60)}, &error),
                 qPrintable(error));
        const QByteArray iniBefore = iniOf(mailIni + iniExtra + QStringList{"[OBN]", "BHZ:=1797000000", "BHZ:_TYPE=0"});
        QVERIFY(writeFileBytes(dir.filePath("halvex.ini"), iniBefore));
        QByteArray earlier;
        for (int i = 0; earlier.size() < 4 * 1024 * 1024; ++i)
            earlier += "10:00:00 19.12.2026 #[HALVEX] an earlier run's line " + QByteArray::number(i) + "#\n";
        QVERIFY(writeFileBytes(dir.filePath(logName), earlier));
        Holder other;
        QVERIFY(other.holdLockFile(dir.filePath("halvex.ini.lock")));

        SharedRun run(dir.path(), db.environment(), args + QStringList{"-sta=OBN", "-tstart=-1:0:0", "-tend=+0:0:0"});
        QVERIFY2(run.finishesWith(1), qPrintable(run.consoleText()));
        const QString console = QString::fromUtf8(run.console);
        QStringList lockLines = linesStartingWith(linesOf(console), "Another run holds")
                                + linesStartingWith(linesOf(console), "The lock file")
                                + linesStartingWith(linesOf(console), QString::fromUtf8("Файл блокировки"));
        QCOMPARE(lockLines, consoleLines);
        QVERIFY2(!console.contains("Connecting to"), qPrintable(console));
        QCOMPARE(readFileBytes(dir.filePath("halvex.ini")), iniBefore);
        QCOMPARE(sink.take().size(), 0);

        HalvexResult logged;
        logged.log = readFileBytes(dir.filePath(logName));
        QVERIFY2(logged.log.startsWith(earlier), qPrintable(QString::number(logged.log.size())));
        logged.log.remove(0, earlier.size());
        const QStringList log = logged.logLines();
        QVERIFY2(log.size() >= 2, qPrintable(logged.logText()));
        QCOMPARE(log.last(), stopLine);
        QCOMPARE(log.mid(1, log.size() - 2), logLines);
    }

    // Help only reads the ini: it does not wait for the run that holds it.
    void helpDoesNotWait()
    {
        QTemporaryDir dir;
        Holder other;
        QVERIFY(other.holdLockFile(dir.filePath("halvex.ini.lock")));
        SharedRun help(dir.path(), {}, {"-?", "-lockwait"});
        QVERIFY2(help.finishesWith(0), qPrintable(help.consoleText()));
        QVERIFY2(help.consoleText().startsWith("-lockwait  "), qPrintable(help.consoleText()));
    }

    // A link planted where the lock file belongs is not followed: the run
    // says it goes on without the lock, and does its work.
    void plantedLockLinkIsRefused()
    {
        QTemporaryDir dir;
        NeltaDb db(dir.path());
        QString error;
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), utcNow() - 60)}, &error),
                 qPrintable(error));
        QVERIFY(writeFileBytes(dir.filePath("halvex.ini"), iniOf(mailIni)));
        QVERIFY(QFile::link(dir.filePath("victim"), dir.filePath("halvex.ini.lock")));
        SharedRun run(dir.path(), db.environment(), {"-sta=OBN", "-tstart=-1:0:0", "-tend=+0:0:0"});
        QVERIFY2(run.finishesWith(0), qPrintable(run.consoleText()));
        const QStringList lines =
            linesStartingWith(linesOf(run.consoleText()), "Could not open the lock file \""
                                                              + QFileInfo(dir.path()).canonicalFilePath()
                                                              + "/halvex.ini.lock\" of the ini-file (");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith("): this run goes on without it."), qPrintable(lines.first()));
        QVERIFY(!QFileInfo::exists(dir.filePath("victim")));
        QCOMPARE(Scenario::valueIn(readFileBytes(dir.filePath("halvex.ini")), "OBN/BHZ:_TYPE"), std::optional<QString>("1"));
    }

private:
    MailSink sink;
};

QTEST_GUILESS_MAIN(OverlapE2eTest)
#include "overlap_e2e_test.moc"
