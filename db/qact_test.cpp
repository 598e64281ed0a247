// Statement execution against a real SQLite database through QODBC: where
// a statement leaves its query, the re-run of the last statement, the error
// text, and which statements the verbosity option sends to the log.
#include "db/qact.h"
#include "log/output.h"
#include "testing/filebytes.h"
#include "testing/logreader.h"
#include "testing/neltadb.h"
#include "testing/stdoutcapture.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Tests fetch the connection by this name instead of keeping a handle as a member, so no handle is
// left to hinder its removal at the end.
const QString connection = QStringLiteral("qact_test");

}  // namespace

// One connection, opened in initTestCase, serves all tests, and each test makes its own query on
// it. The rows are shared too: a test that changes SITECHAN must put it back, since others count
// on exactly two rows there.
class QActTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QVERIFY(dir.isValid());
        NeltaDb db(dir.path());
        QString error;
        // SITECHAN gets BHZ with a NULL location code and BHN with "00". Both FILELIST rows belong
        // to BHZ and end at 160 and 230, so MAX(TEND) for OBN is 230.
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}, {"OBN", "BHN", "00"}},
                           {{"OBN", "BHZ", QVariant(), 100.0, 160.0, 60.0}, {"OBN", "BHZ", "??", 200.0, 230.0, 30.0}},
                           &error),
                 qPrintable(error));
        db.useInThisProcess();
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
        database.setDatabaseName(db.dsn());
        QVERIFY2(database.open(), qPrintable(database.lastError().text()));
    }
    void cleanupTestCase()
    {
        // The handle is a temporary that ends with this statement. Qt warns when a connection is
        // removed while a handle on it is still alive.
        QSqlDatabase::database(connection).close();
        QSqlDatabase::removeDatabase(connection);
    }
    // Runs after each data row as well, so a row of logging() that fails halfway does not leave
    // its log open for the next one.
    void cleanup()
    {
        if (logIsOpen())
            closeLog(QStringLiteral("stop"));
    }

    // An invalid column0 stands both for a NULL value and for no row at all; onRow tells the two
    // apart.
    void position_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("toFirstRow");
        QTest::addColumn<bool>("onRow");
        QTest::addColumn<QVariant>("column0");
        QTest::newRow("one-row answer read at once")
            << "SELECT MAX(TEND) FROM FILELIST WHERE STA='OBN';" << true << true << QVariant(230.0);
        // The answer has two rows, yet the query is on none of them until the caller's first
        // next().
        QTest::newRow("walked from before the first row")
            << "SELECT STA,CHAN,LCODE FROM SITECHAN ORDER BY STA,CHAN,LCODE;" << false << false << QVariant();
        // An aggregate without GROUP BY answers with one row even when nothing matches, so the
        // query is on a valid row whose value is NULL.
        QTest::newRow("MAX over no rows gives one NULL")
            << "SELECT MAX(TEND) FROM FILELIST WHERE STA='NONE';" << true << true << QVariant();
        // Here next() finds nothing, but QAct must still report success.
        QTest::newRow("no rows at all") << "SELECT STA FROM SITECHAN WHERE STA='NONE';" << true << false
                                        << QVariant();
        // isSelect() is false for an UPDATE, so QAct does not call next() even though First is
        // asked for. The WHERE matches no station, which leaves the shared rows as they are.
        QTest::newRow("not a SELECT") << "UPDATE SITECHAN SET LCODE=LCODE WHERE STA='NONE';" << true << false
                                      << QVariant();
    }
    void position()
    {
        QFETCH(QString, sql);
        QFETCH(bool, toFirstRow);
        QFETCH(bool, onRow);
        QFETCH(QVariant, column0);
        QSqlQuery query(QSqlDatabase::database(connection));
        // A marker text, to show that a successful QAct does not write to the error string.
        QString error = QStringLiteral("untouched");
        QVERIFY(QAct(query, sql, &error, toFirstRow ? RowPosition::First : RowPosition::BeforeFirst));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(query.isValid(), onRow);
        if (onRow) {
            QCOMPARE(query.value(0).isNull(), column0.isNull());
            if (!column0.isNull())
                QCOMPARE(query.value(0).toDouble(), column0.toDouble());
        }
    }

    void walkAfterBeforeFirst()
    {
        QSqlQuery query(QSqlDatabase::database(connection));
        // Forward-only, as runDatabasePhase sets up its queries: the walk must manage with next()
        // alone.
        query.setForwardOnly(true);
        QString error;
        QVERIFY(QAct(query, QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN ORDER BY STA,CHAN,LCODE;"), &error,
                     RowPosition::BeforeFirst));
        QStringList rows;
        while (query.next())
            rows << query.value(1).toString() + QLatin1Char(':') + query.value(2).toString();
        // A NULL LCODE becomes an empty string, hence "BHZ:" with nothing after the colon.
        QCOMPARE(rows, QStringList({"BHN:00", "BHZ:"}));
    }

    void emptyStatementRunsTheLastOneAgain()
    {
        QSqlQuery query(QSqlDatabase::database(connection));
        QString error;
        // An INSERT is used because running it twice leaves a trace: one row from this call and
        // one from the empty statement below, so the count is 2.
        QVERIFY(QAct(query, QStringLiteral("INSERT INTO SITECHAN VALUES ('RERUN','BHZ',NULL);"), &error,
                     RowPosition::First));
        QVERIFY(QAct(query, QString(), &error, RowPosition::First));
        QVERIFY(QAct(query, QStringLiteral("SELECT COUNT(*) FROM SITECHAN WHERE STA='RERUN';"), &error,
                     RowPosition::First));
        QCOMPARE(query.value(0).toInt(), 2);
        // The re-run of a SELECT is positioned like any other.
        QVERIFY(QAct(query, QString(), &error, RowPosition::First));
        QCOMPARE(query.value(0).toInt(), 2);
        // Removes both added rows, so that SITECHAN is back to the two rows that later tests
        // expect.
        QVERIFY(QAct(query, QStringLiteral("DELETE FROM SITECHAN WHERE STA='RERUN';"), &error, RowPosition::First));
    }

    void failureGivesTheDatabaseAndDriverTexts()
    {
        QSqlQuery query(QSqlDatabase::database(connection));
        QString error;
        QVERIFY(!QAct(query, QStringLiteral("SELECT MAX(TEND) FROM NOPE;"), &error, RowPosition::First));
        // The database's part ends with "(1)" and no line end, so queryErrorText puts a blank
        // before the driver's part.
        QCOMPARE(error, QStringLiteral("[SQLite]no such table: NOPE (1) QODBC: Unable to execute statement"));
        // The query is usable again at once: the failure is not carried over.
        QVERIFY(QAct(query, QStringLiteral("SELECT COUNT(*) FROM SITECHAN;"), &error, RowPosition::First));
        QCOMPARE(query.value(0).toInt(), 2);
    }

    void errorText_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a blank between") << "no such table" << "Unable to execute" << "no such table Unable to execute";
        QTest::newRow("line end already there") << "no such table\n" << "Unable" << "no such table\nUnable";
        // An empty database text does not end with a line end either, so the result starts with
        // the blank.
        QTest::newRow("no database text") << "" << "Unable" << " Unable";
    }
    void errorText()
    {
        QFETCH(QString, database);
        QFETCH(QString, driver);
        QFETCH(QString, expected);
        // QSqlError takes the driver text first and the database text second, the reverse of the
        // order in which they are joined.
        QCOMPARE(queryErrorText(QSqlError(driver, database, QSqlError::StatementError)), expected);
    }

    // The logged column lists just the texts expected between the log's start and stop lines, in
    // order.
    void logging_data()
    {
        QTest::addColumn<int>("verbosity");
        QTest::addColumn<StatementLogging>("logging");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("logged");

        const QString good = QStringLiteral("SELECT MAX(TEND) FROM FILELIST WHERE STA='OBN';");
        const QString bad = QStringLiteral("SELECT MAX(TEND) FROM NOPE;");
        const QString error = QStringLiteral("[SQLite]no such table: NOPE (1) QODBC: Unable to execute statement");
        QTest::newRow("v0 lookup") << 0 << StatementLogging::Lookup << false << QStringList();
        QTest::newRow("v0 insert") << 0 << StatementLogging::Insert << false << QStringList();
        // At verbosity 0 the statement is not written beforehand, so the failure brings it into
        // the log, ahead of its error.
        QTest::newRow("v0 lookup fails") << 0 << StatementLogging::Lookup << true << QStringList({bad, error});
        QTest::newRow("v0 insert fails") << 0 << StatementLogging::Insert << true << QStringList({bad, error});
        QTest::newRow("v1 insert") << 1 << StatementLogging::Insert << false << QStringList({good});
        QTest::newRow("v1 lookup") << 1 << StatementLogging::Lookup << false << QStringList();
        QTest::newRow("v1 lookup fails") << 1 << StatementLogging::Lookup << true << QStringList({bad, error});
        // The statement was already written before it ran; a second copy after the failure would
        // make the list one entry too long.
        QTest::newRow("v1 insert fails once") << 1 << StatementLogging::Insert << true << QStringList({bad, error});
        QTest::newRow("v2 lookup") << 2 << StatementLogging::Lookup << false << QStringList({good});
        QTest::newRow("v2 insert") << 2 << StatementLogging::Insert << false << QStringList({good});
        QTest::newRow("v2 lookup fails once") << 2 << StatementLogging::Lookup << true << QStringList({bad, error});
        QTest::newRow("shown by caller") << 0 << StatementLogging::ShownByCaller << false << QStringList();
        // Only the error is expected: the caller is taken to have logged the statement, and this
        // test, being the caller, does not.
        QTest::newRow("shown by caller fails") << 2 << StatementLogging::ShownByCaller << true
                                               << QStringList({error});
    }
    void logging()
    {
        QFETCH(int, verbosity);
        QFETCH(StatementLogging, logging);
        QFETCH(bool, fails);
        QFETCH(QStringList, logged);
        // Each data row gets a log file named after its tag, so that records of earlier rows
        // cannot mix into the comparison.
        const QString logPath = dir.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag()));
        openLog(logPath, QStringLiteral("start"));
        QSqlQuery query(QSqlDatabase::database(connection));
        CapturedStdout console(dir.filePath(QStringLiteral("console")));
        // These texts must stay the same as good and bad in logging_data, which the expected log
        // lines are made of.
        const QString sql = fails ? QStringLiteral("SELECT MAX(TEND) FROM NOPE;")
                                  : QStringLiteral("SELECT MAX(TEND) FROM FILELIST WHERE STA='OBN';");
        // The errorText argument is left out, so the failing rows also cover the default null
        // pointer.
        QCOMPARE(runStatement(query, sql, RowPosition::First, logging, verbosity), !fails);
        const QByteArray shown = console.bytes();
        closeLog(QStringLiteral("stop"));
        // The whole list is compared, so a missing, repeated or misplaced line fails the test.
        QCOMPARE(logTexts(readFileBytes(logPath)), QStringList() << "start" << logged << "stop");
        // The console gets the error text only.
        QCOMPARE(shown, fails ? QByteArray("[SQLite]no such table: NOPE (1) QODBC: Unable to execute statement\n")
                              : QByteArray());
        // With position First the value can be read without next(), through runStatement just as
        // through QAct.
        if (!fails)
            QCOMPARE(query.value(0).toDouble(), 230.0);
    }

private:
    // Deleted with the test object, after cleanupTestCase has closed the connection to the
    // database inside it.
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(QActTest)
#include "qact_test.moc"
