// The database phase of a run against a real SQLite data source: what it
// shows, that the work gets two queries that can be used at once, and that
// no connection is left behind, whether the source opened or not.
#include "db/connection.h"
#include "db/qact.h"
#include "log/output.h"
#include "testing/logreader.h"
#include "testing/neltadb.h"
#include "testing/stdoutcapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The tests share one temporary directory: initTestCase creates the database there once, and the
// logs and console captures are written beside it.
class ConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QVERIFY(dir.isValid());
        // The source name given here is the one the tests pass to runDatabasePhase; "nosuchsource"
        // is deliberately not created.
        NeltaDb db(dir.path(), QStringLiteral("nelta"));
        QString error;
        // Each channel has a single FILELIST row, so its MAX(TEND) is that row's own end time: 160
        // for BHZ and 20 for BHN.
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}, {"OBN", "BHN", QVariant()}},
                           {{"OBN", "BHZ", QVariant(), 100.0, 160.0, 60.0}, {"OBN", "BHN", QVariant(), 10.0, 20.0, 10.0}},
                           &error),
                 qPrintable(error));
        db.useInThisProcess();
    }
    // Qt Test calls this after each test, also when a failed check returned early, so a log left
    // open does not reach the next test.
    void cleanup()
    {
        if (logIsOpen())
            closeLog(QStringLiteral("stop"));
    }

    void opensRunsTheWorkAndRemovesTheConnection()
    {
        const QString logPath = dir.filePath(QStringLiteral("opens.log"));
        openLog(logPath, QStringLiteral("start"));
        // The capture starts after openLog and is read before closeLog, so the exact comparison
        // further down covers the output of the database phase alone.
        CapturedStdout console(dir.filePath(QStringLiteral("console")));
        QStringList seen;
        bool calledInside = false;
        QString connectError;
        const bool opened = runDatabasePhase(
            QStringLiteral("nelta"), QStringLiteral("op"), QStringLiteral("secret"),
            [&](QSqlQuery &stationQuery, QSqlQuery &workQuery) {
                // The literal must match the connection name in connection.cpp. It is looked up
                // while the work runs, because after the call the connection should be gone.
                calledInside = QSqlDatabase::contains(QStringLiteral("neltabase"));
                QString error;
                // A failing QVERIFY returns from the lambda only: the failure is recorded, and the
                // rest of the test still runs after runDatabasePhase comes back.
                QVERIFY(QAct(stationQuery, QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN ORDER BY STA,CHAN,LCODE;"),
                             &error, RowPosition::BeforeFirst));
                // The per-channel statements run while the station rows are open.
                while (stationQuery.next()) {
                    QVERIFY(QAct(workQuery,
                                 QLatin1String("SELECT MAX(TEND) FROM FILELIST WHERE STA='OBN' AND CH='")
                                     + stationQuery.value(1).toString() + QLatin1String("';"),
                                 &error, RowPosition::First));
                    // Column 1 is CHAN and workQuery already stands on its one row, so the first
                    // round adds "BHN=20"; ORDER BY puts BHN before BHZ.
                    seen << stationQuery.value(1).toString() + QLatin1Char('=') + workQuery.value(0).toString();
                }
            },
            &connectError);
        const QByteArray shown = console.bytes();
        closeLog(QStringLiteral("stop"));
        QVERIFY(opened);
        QVERIFY(connectError.isEmpty());
        QVERIFY(calledInside);
        QCOMPARE(seen, QStringList({"BHN=20", "BHZ=160"}));
        // The first line end closes the connecting line, the second is the empty line printed once
        // the connection has been removed.
        QCOMPARE(shown, QByteArray("Connecting to 'nelta' with user name 'op'... Done!\n\n"));
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("neltabase")));
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(hasLogRecord(text, "Connecting to 'nelta' with user name 'op'... Done!"), text.constData());
        // The password passed above must not reach the log; the exact comparison of the console
        // output already covers the other side.
        QVERIFY(!text.contains("secret"));
    }

    // The reason follows " FAILED!" on a line of its own, on the console and
    // in the log, and reaches the caller.
    void aSourceThatDoesNotOpenRunsNothing()
    {
        const QString logPath = dir.filePath(QStringLiteral("fails.log"));
        openLog(logPath, QStringLiteral("start"));
        CapturedStdout console(dir.filePath(QStringLiteral("console")));
        bool called = false;
        QString connectError;
        const bool opened = runDatabasePhase(QStringLiteral("nosuchsource"), QStringLiteral("op"), QString(),
                                             [&](QSqlQuery &, QSqlQuery &) { called = true; }, &connectError);
        const QByteArray shown = console.bytes();
        closeLog(QStringLiteral("stop"));
        QVERIFY(!opened);
        QVERIFY(!called);
        // Only part of the reason is matched, since the text around it comes from the ODBC
        // installation and can differ between systems.
        QVERIFY2(connectError.contains(QLatin1String("Data source name not found")), qPrintable(connectError));
        // The reason is expected unchanged, which holds only while it has no control characters:
        // those would be printed as \xNN.
        QCOMPARE(shown, "Connecting to 'nosuchsource' with user name 'op'... FAILED!\n" + connectError.toLatin1()
                            + "\n\n");
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("neltabase")));
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(hasLogRecord(text, "Connecting to 'nosuchsource' with user name 'op'... FAILED!"));
        QVERIFY(hasLogRecord(text, connectError));
    }

    // Both runs use the same connection name, so the second depends on the first having removed
    // its connection. No log is open here, so the phase is also run with console output alone.
    void aSecondRunConnectsAgain()
    {
        CapturedStdout console(dir.filePath(QStringLiteral("console")));
        int calls = 0;
        // A null connectError will do here only because the source opens: the pointer is written
        // through when the connection fails.
        for (int run = 0; run < 2; ++run)
            QVERIFY(runDatabasePhase(QStringLiteral("nelta"), QString(), QString(),
                                     [&](QSqlQuery &, QSqlQuery &) { ++calls; }, nullptr));
        QCOMPARE(calls, 2);
        QCOMPARE(console.bytes(), QByteArray("Connecting to 'nelta' with user name ''... Done!\n\n").repeated(2));
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(ConnectionTest)
#include "connection_test.moc"
