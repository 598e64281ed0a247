// The statistics table against the databases it meets through QODBC:
// SQLite, and private MariaDB and PostgreSQL servers.  PostgreSQL as
// installed refuses the three statements of the list and takes the one with
// "timestamp" and "double precision"; prepared as the README's note
// describes (domains "smalldatetime" over timestamp and "double" over double
// precision), it refuses "datetime" and takes the second type.  Rows are
// written with the clock fixed, so their check times say which are old.
#include "check/statistable.h"
#include "log/output.h"
#include "testing/dbserver.h"
#include "testing/filebytes.h"
#include "testing/logreader.h"
#include "testing/neltadb.h"
#include "testing/stdoutcapture.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextCodec>

#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

namespace {

enum Backend { Sqlite, MariaDb, PostgreSql };

// How the database is made before a case.
enum class Preparation {
    AsInstalled,         // PostgreSQL as installed: no type of the list works
    WithDomains,         // PostgreSQL: the two domains of the README's note
    NumericDatetime,     // PostgreSQL: a "datetime" that is a number, which no timestamp compares with
    WithoutCreateRight,  // PostgreSQL: the login may not create tables in its schema
};

}  // namespace

Q_DECLARE_METATYPE(Backend)
Q_DECLARE_METATYPE(Preparation)

namespace {

// 2008-11-17 14:03:27 UTC: a run long ago; 2009-01-15 12:00:00.250 UTC: a
// recent one; TSTBEGIN between them.
constexpr qint64 oldRunMs = 1226930607000;
constexpr qint64 recentRunMs = 1232020800250;
const QString oldRunText = QStringLiteral("2008-11-17 14:03:27");
const QString recentRunText = QStringLiteral("2009-01-15 12:00:00");
constexpr double tstBegin = 1230768000;  // 2009-01-01 00:00:00

const QString countSql = QStringLiteral("select count(*) from statis WHERE checktime<{ts '2009-01-01 00:00:00'}");
const QString deleteSql = QStringLiteral("DELETE FROM statis WHERE checktime<{ts '2009-01-01 00:00:00'}");
const QString countSqlEpoch = QStringLiteral("select count(*) from statis WHERE checktime<{ts '1970-01-01 00:00:00'}");
const QStringList allTypes = {QStringLiteral("datetime"), QStringLiteral("smalldatetime"), QStringLiteral("date")};

const QString willCreate = QStringLiteral(
    "Could't open STATIS, will try to create it, as it probably doesn't exist:");
const QString notCreated = QStringLiteral("Couldn't create STATIS with any of the above queries!");
const QString countFailedAfterCreate = QStringLiteral("Though STATIS was created, this SQL caused an error:");
const QString statisticsOff = QStringLiteral("Halvex won't be using statistics feature!");

QString createSql(const QString &type)
{
    return QStringLiteral("CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),lcode varchar(8),"
                          "maxtime %1,maxitime double,checktime %1,flags integer,primary key (id))")
        .arg(type);
}

// The statement tried after those of the list.
const QString standardCreateSql = QStringLiteral(
    "CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),lcode varchar(8),"
    "maxtime timestamp,maxitime double precision,checktime timestamp,flags integer,primary key (id))");

// The create statements of the given types of the list.
QStringList createsOf(const QStringList &types)
{
    QStringList statements;
    for (const QString &type : types)
        statements << createSql(type);
    return statements;
}

const char *backendName(Backend backend)
{
    switch (backend) {
    case Sqlite: return "SQLite";
    case MariaDb: return "MariaDB";
    case PostgreSql: return "PostgreSQL";
    }
    return "";
}

QStringList textLines(const QByteArray &bytes, QTextCodec *codec)
{
    QStringList lines = codec->toUnicode(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The log's lines without stamps and end marks, and without the test's own
// start and stop lines.
QStringList logLines(const QString &path)
{
    QStringList lines = logTexts(readFileBytes(path));
    if (lines.value(0) == QLatin1String("start"))
        lines.removeFirst();
    if (lines.value(lines.size() - 1) == QLatin1String("stop"))
        lines.removeLast();
    return lines;
}

// The table's rows as "id|sta|chan|lcode|maxtime|maxitime|checktime|flags",
// NULL for a NULL, times as yyyy-MM-dd HH:mm:ss and maxitime to 15
// significant digits, as many as SQLite's data source reads back.
QString cellText(const QVariant &value, bool isTime)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (isTime)
        return value.toString().left(19);
    return value.toString();
}

QStringList tableRows(QSqlQuery &query)
{
    if (!query.exec(QStringLiteral("SELECT id,sta,chan,lcode,maxtime,maxitime,checktime,flags FROM statis ORDER BY id")))
        return {QStringLiteral("(cannot read: ") + query.lastError().text() + QLatin1Char(')')};
    QStringList rows;
    while (query.next()) {
        const QVariant maxitime = query.value(5);
        rows << QStringList{cellText(query.value(0), false),
                            cellText(query.value(1), false),
                            cellText(query.value(2), false),
                            cellText(query.value(3), false),
                            cellText(query.value(4), true),
                            maxitime.isNull() ? QStringLiteral("NULL")
                                              : QString::number(maxitime.toDouble(), 'g', 15),
                            cellText(query.value(6), true),
                            cellText(query.value(7), false)}
                    .join(QLatin1Char('|'));
    }
    query.finish();
    return rows;
}

StatisticsTable tableWith(bool tstBeginGiven, int maxDel, int verbosity = 0)
{
    StatisticsTable table;
    table.types = allTypes;
    table.tstBeginGiven = tstBeginGiven;
    table.tstBegin = tstBeginGiven ? tstBegin : 0;
    table.maxDel = maxDel;
    table.verbosity = verbosity;
    return table;
}

// What one call printed.
struct Printed
{
    bool result = false;
    QStringList console;
    QStringList log;
};

}  // namespace

class StatisticsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void decimalForm_data();
    void decimalForm();
    void emptyDatabase_data();
    void emptyDatabase();
    void rowsAndIds_data();
    void rowsAndIds();
    void oldRows_data();
    void oldRows();
    void noUsableType_data();
    void noUsableType();
    void deleteRefused();
    void statementLogging_data();
    void statementLogging();
    void groupBounds_data();
    void groupBounds();
    void groupedRows_data();
    void groupedRows();
    void failedCommit();
    void failedInsertInAGroup_data();
    void failedInsertInAGroup();

private:
    // A fresh database of the backend (no statis), connected as the
    // program connects; QSKIPs when its server could not be started, fails
    // the test on any other problem.
    bool freshDatabase(Backend backend, Preparation preparation = Preparation::AsInstalled);
    void closeDatabase();
    // Runs call with the console and a log of its own captured.
    Printed printed(const std::function<bool()> &call);
    // Inserts a channel's rows as a run at clock time runMs would.
    bool insertRun(qint64 runMs, int rows);

    QTemporaryDir dir_;
    std::unique_ptr<NeltaDb> sqlite_;
    std::unique_ptr<DbServer> servers_[2];
    QString startErrors_[2];
    std::unique_ptr<QSqlQuery> stationQuery_;
    std::unique_ptr<QSqlQuery> workQuery_;
    int logCount_ = 0;
    StatisticsTable runTable_;
};

void StatisticsTest::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
    QVERIFY(dir_.isValid());
    QString error;
    // All three data sources share one pair of ODBC files; SQLite's is
    // written first, the servers add theirs.
    sqlite_ = std::make_unique<NeltaDb>(dir_.path(), QStringLiteral("nelta_sqlite"));
    QVERIFY2(sqlite_->create({}, {}, &error), qPrintable(error));
    const DbServer::Kind kinds[] = {DbServer::MariaDb, DbServer::PostgreSql};
    for (DbServer::Kind kind : kinds) {
        servers_[kind] = std::make_unique<DbServer>(
            kind, dir_.path(), kind == DbServer::MariaDb ? QStringLiteral("nelta_mariadb") : QStringLiteral("nelta_postgres"));
        if (!servers_[kind]->start(&error) || !servers_[kind]->create({}, {}, &error)) {
            startErrors_[kind] = error;
            qWarning("%s is not available: %s", qPrintable(servers_[kind]->name()), qPrintable(error));
        }
    }
    sqlite_->useInThisProcess();
}

void StatisticsTest::cleanupTestCase()
{
    closeDatabase();
}

void StatisticsTest::cleanup()
{
    closeDatabase();
    releaseClock();
}

bool StatisticsTest::freshDatabase(Backend backend, Preparation preparation)
{
    closeDatabase();
    QString error;
    QString dsn;
    QString user;
    QString password;
    if (backend == Sqlite) {
        // An empty file: the data source makes a new database on opening.
        if (QFile::exists(sqlite_->databasePath()) && !QFile::remove(sqlite_->databasePath())) {
            QTest::qFail(qPrintable("cannot remove " + sqlite_->databasePath()), __FILE__, __LINE__);
            return false;
        }
        dsn = sqlite_->dsn();
    } else {
        DbServer &server = *servers_[backend == MariaDb ? DbServer::MariaDb : DbServer::PostgreSql];
        const QString &startError = startErrors_[server.kind()];
        if (!startError.isEmpty()) {
            QTest::qSkip(qPrintable(server.name() + QLatin1String(" is not available: ") + startError), __FILE__,
                         __LINE__);
            return false;
        }
        QString sql = QStringLiteral("DROP TABLE IF EXISTS statis;");
        if (backend == PostgreSql) {
            // The login owns the database, and through it the schema
            // public, so it may take its own right to create there.
            sql += QStringLiteral("DROP DOMAIN IF EXISTS datetime; DROP DOMAIN IF EXISTS smalldatetime;"
                                  "DROP DOMAIN IF EXISTS \"double\";"
                                  "GRANT CREATE ON SCHEMA public TO pg_database_owner;");
            if (preparation == Preparation::WithDomains)
                sql += QStringLiteral("CREATE DOMAIN smalldatetime AS timestamp;"
                                      "CREATE DOMAIN \"double\" AS double precision;");
            else if (preparation == Preparation::NumericDatetime)
                sql += QStringLiteral("CREATE DOMAIN datetime AS integer;"
                                      "CREATE DOMAIN \"double\" AS double precision;");
            else if (preparation == Preparation::WithoutCreateRight)
                sql += QStringLiteral("REVOKE CREATE ON SCHEMA public FROM pg_database_owner;");
        }
        if (!server.execute(sql, &error)) {
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
            return false;
        }
        dsn = server.dsn();
        user = server.user();
        password = server.password();
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("statistics_test"));
    database.setDatabaseName(dsn);
    if (!database.open(user, password)) {
        QTest::qFail(qPrintable(database.lastError().text()), __FILE__, __LINE__);
        return false;
    }
    stationQuery_ = std::make_unique<QSqlQuery>(database);
    workQuery_ = std::make_unique<QSqlQuery>(database);
    stationQuery_->setForwardOnly(true);
    workQuery_->setForwardOnly(true);
    return true;
}

void StatisticsTest::closeDatabase()
{
    stationQuery_.reset();
    workQuery_.reset();
    if (QSqlDatabase::contains(QStringLiteral("statistics_test"))) {
        QSqlDatabase::database(QStringLiteral("statistics_test")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("statistics_test"));
    }
}

Printed StatisticsTest::printed(const std::function<bool()> &call)
{
    const QString logPath = dir_.filePath(QStringLiteral("run%1.log").arg(++logCount_));
    Printed out;
    openLog(logPath, QStringLiteral("start"));
    {
        CapturedStdout capture(dir_.filePath(QStringLiteral("console")));
        out.result = call();
        out.console = textLines(capture.bytes(), consoleCodec());
    }
    closeLog(QStringLiteral("stop"));
    out.log = logLines(logPath);
    return out;
}

bool StatisticsTest::insertRun(qint64 runMs, int rows)
{
    fixClock(runMs);
    if (!firstStatisticsId(*workQuery_, runTable_))
        return false;
    for (int i = 0; i < rows; ++i) {
        if (!insertStatistics(*workQuery_, runTable_, {QStringLiteral("OBN"), QStringLiteral("BHZ"), std::nullopt, 1226930000 + i, ChannelState::Data}))
            return false;
    }
    return true;
}

void StatisticsTest::decimalForm_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("a quarter") << 1226930607.25 << "1226930607.25";
    QTest::newRow("a whole number, no point") << 1226930607.0 << "1226930607";
    QTest::newRow("beyond 8 digits, down") << 12.000000004 << "12";
    QTest::newRow("beyond 8 digits, up with a carry into the integer") << 12.999999996 << "13";
    QTest::newRow("carry through every digit") << 999.999999995 << "1000";
    // 0.001953125 is 1/512, an exact half at the ninth digit.
    QTest::newRow("an exact half goes up") << 0.001953125 << "0.00195313";
    QTest::newRow("a decimal half goes up") << 0.123456785 << "0.12345679";
    QTest::newRow("the digits a time carries, no binary noise") << 1226930607.12346 << "1226930607.12346";
    QTest::newRow("all of a double's digits") << 1232100000.1234567 << "1232100000.1234567";
    QTest::newRow("small, no exponent") << 0.00001 << "0.00001";
    QTest::newRow("smallest kept") << 0.00000001 << "0.00000001";
    QTest::newRow("below half the smallest") << 0.000000004 << "0";
    QTest::newRow("large, no exponent") << 1e20 << "100000000000000000000";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("before 1970") << -1.5 << "-1.5";
    QTest::newRow("before 1970, rounded up in size") << -12.999999996 << "-13";
    QTest::newRow("a negative that rounds to zero has no sign") << -0.000000001 << "0";
}

void StatisticsTest::decimalForm()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(statisticsDecimal(value), text);
}

void StatisticsTest::emptyDatabase_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Preparation>("preparation");
    QTest::addColumn<QStringList>("tried");  // the create statements, the last one taken
    QTest::newRow("SQLite") << Sqlite << Preparation::AsInstalled << createsOf({"datetime"});
    QTest::newRow("MariaDB") << MariaDb << Preparation::AsInstalled << createsOf({"datetime"});
    QTest::newRow("PostgreSQL: the list refused, timestamp and double precision taken")
        << PostgreSql << Preparation::AsInstalled << createsOf(allTypes) + QStringList{standardCreateSql};
    QTest::newRow("PostgreSQL with the domains: datetime refused, smalldatetime taken")
        << PostgreSql << Preparation::WithDomains << createsOf({"datetime", "smalldatetime"});
}

// The first run on a database without the table: the count fails, the
// table is made with the first type that works, the count is 0 and the
// first id 1.  The next run counts at once and says nothing.
void StatisticsTest::emptyDatabase()
{
    QFETCH(Backend, backend);
    QFETCH(Preparation, preparation);
    QFETCH(QStringList, tried);
    if (!freshDatabase(backend, preparation))
        return;
    StatisticsTable table = tableWith(false, 300000);
    table.statisCount = 99;
    const Printed first = printed([&] { return prepareStatistics(*stationQuery_, table); });
    QVERIFY2(first.result, qPrintable(first.console.join('\n')));
    QCOMPARE(first.console, QStringList{willCreate});
    QCOMPARE(table.countStatement, countSqlEpoch);
    QCOMPARE(table.statisCount, qint64(0));

    // The log: Msg::StatisWillBeCreated, the count statement and its error,
    // then each create statement, a refused one followed by its error.
    const QStringList &log = first.log;
    QCOMPARE(log.value(0), willCreate);
    QCOMPARE(log.value(1), countSqlEpoch);
    QVERIFY2(log.size() > 2 && !log.at(2).isEmpty() && !log.at(2).startsWith("CREATE"), qPrintable(log.join('\n')));
    QStringList creates;
    for (int i = 0; i < log.size(); ++i) {
        if (!log.at(i).startsWith("CREATE TABLE"))
            continue;
        creates << log.at(i);
        const bool last = creates.size() == tried.size();
        if (!last)
            QVERIFY2(i + 1 < log.size() && !log.at(i + 1).startsWith("CREATE") && !log.at(i + 1).isEmpty(),
                     qPrintable(log.join('\n')));
    }
    QCOMPARE(creates, tried);
    QCOMPARE(log.last(), tried.last());

    table.nextId = 77;
    const Printed id = printed([&] { return firstStatisticsId(*workQuery_, table); });
    QVERIFY(id.result);
    QCOMPARE(table.nextId, quint64(1));
    QCOMPARE(id.console, QStringList());

    const Printed again = printed([&] { return prepareStatistics(*stationQuery_, table); });
    QVERIFY(again.result);
    QCOMPARE(again.console, QStringList());
    QCOMPARE(again.log, QStringList());
}

void StatisticsTest::rowsAndIds_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Preparation>("preparation");
    for (Backend backend : {Sqlite, MariaDb, PostgreSql})
        QTest::newRow(backendName(backend)) << backend << Preparation::AsInstalled;
    QTest::newRow("PostgreSQL with the domains") << PostgreSql << Preparation::WithDomains;
}

// The rows of two runs: codes with quotes in them, a NULL location code, a
// channel that never had data (NULL times, flags 0), every digit of a
// time, and ids that go on from the largest one in the table.
void StatisticsTest::rowsAndIds()
{
    QFETCH(Backend, backend);
    QFETCH(Preparation, preparation);
    if (!freshDatabase(backend, preparation))
        return;
    StatisticsTable table = tableWith(false, 300000);
    fixClock(oldRunMs);
    QVERIFY(printed([&] { return prepareStatistics(*stationQuery_, table); }).result);

    const auto runOnce = [&](qint64 runMs, const std::function<bool()> &inserts) {
        fixClock(runMs);
        const Printed out = printed([&] { return firstStatisticsId(*workQuery_, table) && inserts(); });
        QVERIFY2(out.result, qPrintable(out.console.join('\n')));
        QCOMPARE(out.console, QStringList());
    };
    runOnce(oldRunMs, [&] {
        return insertStatistics(*workQuery_, table, {"OBN", "BHZ", std::nullopt, 1226930600.25, ChannelState::Data})
               && insertStatistics(*workQuery_, table, {"O'B", "B'Z''", QString("0'"), std::nullopt, ChannelState::NoData})
               && insertStatistics(*workQuery_, table, {"KIV", "HHZ", QString("00"), 1232100000.1234567, ChannelState::Future});
    });
    QCOMPARE(table.nextId, quint64(4));
    runOnce(recentRunMs, [&] {
        return insertStatistics(*workQuery_, table, {"OBN", "BHZ", std::nullopt, 1232020000, ChannelState::Data})
               && insertStatistics(*workQuery_, table, {"ARU", "SHZ", QString(""), std::nullopt, ChannelState::NoData});
    });
    QCOMPARE(table.nextId, quint64(6));

    QCOMPARE(tableRows(*workQuery_),
             QStringList({"1|OBN|BHZ|NULL|2008-11-17 14:03:20|1226930600.25|" + oldRunText + "|1",
                          "2|O'B|B'Z''|0'|NULL|NULL|" + oldRunText + "|0",
                          "3|KIV|HHZ|00|2009-01-16 10:00:00|1232100000.12346|" + oldRunText + "|2",
                          "4|OBN|BHZ|NULL|2009-01-15 11:46:40|1232020000|" + recentRunText + "|1",
                          "5|ARU|SHZ||NULL|NULL|" + recentRunText + "|0"}));
    // Every digit of the double went in.
    QVERIFY(workQuery_->exec("SELECT id FROM statis WHERE maxitime=1232100000.1234567"));
    QVERIFY(workQuery_->next());
    QCOMPARE(workQuery_->value(0).toInt(), 3);
    QVERIFY(!workQuery_->next());
}

void StatisticsTest::oldRows_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("tstBeginGiven");
    QTest::addColumn<int>("maxDel");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("noticeDue");
    // Three rows of an old run, two of a recent one; TSTBEGIN between them.
    for (Backend backend : {Sqlite, MariaDb, PostgreSql}) {
        const char *name = backendName(backend);
        QTest::addRow("%s: TSTBEGIN absent, nothing deleted", name) << backend << false << 300000 << qint64(0) << false << false;
        QTest::addRow("%s: TSTBEGIN absent, no limit", name) << backend << false << 0 << qint64(0) << false << false;
        QTest::addRow("%s: MAXDEL 0, no limit", name) << backend << true << 0 << qint64(3) << true << false;
        QTest::addRow("%s: MAXDEL negative, no limit", name) << backend << true << -2 << qint64(3) << true << false;
        QTest::addRow("%s: below MAXDEL", name) << backend << true << 4 << qint64(3) << true << false;
        QTest::addRow("%s: count equal to MAXDEL", name) << backend << true << 3 << qint64(3) << true << false;
        QTest::addRow("%s: count above MAXDEL", name) << backend << true << 2 << qint64(3) << false << true;
    }
}

void StatisticsTest::oldRows()
{
    QFETCH(Backend, backend);
    QFETCH(bool, tstBeginGiven);
    QFETCH(int, maxDel);
    QFETCH(qint64, count);
    QFETCH(bool, deleted);
    QFETCH(bool, noticeDue);
    if (!freshDatabase(backend))
        return;
    runTable_ = tableWith(false, 300000);
    QVERIFY(printed([&] { return prepareStatistics(*stationQuery_, runTable_); }).result);
    QVERIFY(printed([&] { return insertRun(oldRunMs, 3) && insertRun(recentRunMs, 2); }).result);

    StatisticsTable table = tableWith(tstBeginGiven, maxDel);
    const Printed out = printed([&] { return prepareStatistics(*stationQuery_, table); });
    QVERIFY2(out.result, qPrintable(out.console.join('\n')));
    QCOMPARE(table.countStatement, tstBeginGiven ? countSql : countSqlEpoch);
    QCOMPARE(table.deleteStatement,
             tstBeginGiven ? deleteSql : QStringLiteral("DELETE FROM statis WHERE checktime<{ts '1970-01-01 00:00:00'}"));
    QCOMPARE(table.statisCount, count);
    // The delete statement is shown whenever it runs.
    QCOMPARE(out.console, deleted ? QStringList{deleteSql} : QStringList());
    QCOMPARE(out.log, out.console);
    QCOMPARE(statisticsNoticeDue(table), noticeDue);

    QStringList ids;
    QVERIFY(workQuery_->exec("SELECT id FROM statis ORDER BY id"));
    while (workQuery_->next())
        ids << workQuery_->value(0).toString();
    QCOMPARE(ids, deleted ? QStringList({"4", "5"}) : QStringList({"1", "2", "3", "4", "5"}));
}

void StatisticsTest::noUsableType_data()
{
    QTest::addColumn<Preparation>("preparation");
    QTest::addColumn<QStringList>("tried");
    QTest::addColumn<QStringList>("console");  // "..." stands for the error text's lines
    QTest::addColumn<QString>("refusal");      // in the error of every create statement tried
    QTest::newRow("no right to create in the schema: statistics off")
        << Preparation::WithoutCreateRight << createsOf(allTypes) + QStringList{standardCreateSql}
        << QStringList{willCreate, notCreated} << "permission denied for schema public";
    QTest::newRow("made, but its times cannot be compared: statistics off")
        << Preparation::NumericDatetime << createsOf({"datetime"})
        << QStringList{willCreate, countFailedAfterCreate, countSqlEpoch, "...", statisticsOff} << QString();
}

// A PostgreSQL login that may not create the table, and a database whose
// "datetime" is a number: the preparation fails after its messages, and
// the table is left as it is.
void StatisticsTest::noUsableType()
{
    QFETCH(Preparation, preparation);
    QFETCH(QStringList, tried);
    QFETCH(QStringList, console);
    QFETCH(QString, refusal);
    if (!freshDatabase(PostgreSql, preparation))
        return;
    StatisticsTable table = tableWith(false, 300000);
    const Printed out = printed([&] { return prepareStatistics(*stationQuery_, table); });
    QVERIFY(!out.result);

    // The error text's lines stand between the count statement and
    // Msg::StatisticsOff.
    QStringList shown = out.console;
    const int errorStart = int(shown.indexOf(countSqlEpoch)) + 1;
    if (errorStart > 0) {
        QVERIFY2(shown.size() > errorStart + 1, qPrintable(shown.join('\n')));
        shown = shown.mid(0, errorStart) + QStringList{"..."} + shown.mid(shown.size() - 1);
    }
    QCOMPARE(shown, console);

    // Each refused statement in the log, followed by its error.
    QStringList creates;
    for (int i = 0; i < out.log.size(); ++i) {
        if (!out.log.at(i).startsWith("CREATE TABLE"))
            continue;
        creates << out.log.at(i);
        if (!refusal.isEmpty())
            QVERIFY2(out.log.value(i + 1).contains(refusal), qPrintable(out.log.join('\n')));
    }
    QCOMPARE(creates, tried);
    QCOMPARE(out.log.last(), console.last());
    QCOMPARE(table.statisCount, qint64(0));
    QVERIFY(!statisticsNoticeDue(table));
}

// A statis that can be counted but not deleted from (here a view): the
// delete statement, then its error, and statistics are off.
void StatisticsTest::deleteRefused()
{
    if (!freshDatabase(Sqlite))
        return;
    QVERIFY(stationQuery_->exec("CREATE VIEW statis AS SELECT 1 AS id, '2008-11-17 14:03:27' AS checktime"));
    StatisticsTable table = tableWith(true, 300000);
    const Printed out = printed([&] { return prepareStatistics(*stationQuery_, table); });
    QVERIFY(!out.result);
    QCOMPARE(table.statisCount, qint64(1));
    QCOMPARE(out.console.value(0), deleteSql);
    QVERIFY2(out.console.size() > 1 && out.console.at(1).contains("view"), qPrintable(out.console.join('\n')));
    QCOMPARE(out.log, out.console);
}

void StatisticsTest::statementLogging_data()
{
    QTest::addColumn<int>("verbosity");
    QTest::addColumn<bool>("idLogged");
    QTest::addColumn<bool>("insertsLogged");
    QTest::newRow("-v 0: only the failing insert") << 0 << false << false;
    QTest::newRow("-v 1: every insert") << 1 << false << true;
    QTest::newRow("-v 2: the id query too") << 2 << true << true;
}

// An insert whose id has been taken meanwhile fails: the error is shown,
// the id stays, and the failing statement is in the log exactly once, just
// before its error.  Without a table the id query fails the same way.
void StatisticsTest::statementLogging()
{
    QFETCH(int, verbosity);
    QFETCH(bool, idLogged);
    QFETCH(bool, insertsLogged);
    if (!freshDatabase(Sqlite))
        return;
    fixClock(recentRunMs);
    StatisticsTable table = tableWith(false, 300000, verbosity);

    const QString idSql = QStringLiteral("select max(id) from statis");
    const Printed noTable = printed([&] { return firstStatisticsId(*workQuery_, table); });
    QVERIFY(!noTable.result);
    QVERIFY2(noTable.console.size() >= 1 && noTable.console.first().contains("statis"),
             qPrintable(noTable.console.join('\n')));
    QCOMPARE(noTable.log, QStringList{idSql} + noTable.console);

    QVERIFY(printed([&] { return prepareStatistics(*stationQuery_, table); }).result);
    const QString insert1 = QStringLiteral(
        "insert into statis (id,sta,chan,lcode,maxtime,maxitime,checktime,flags) values "
        "(1,'OBN','BHZ','00',{ts '2008-11-17 14:03:27'},1226930607.25,{ts '2009-01-15 12:00:00'},1);");
    const QString insert2 = QStringLiteral(
        "insert into statis (id,sta,chan,lcode,maxtime,maxitime,checktime,flags) values "
        "(1,'OBN','BHN',null,null,null,{ts '2009-01-15 12:00:00'},0);");
    const Printed out = printed([&] {
        if (!firstStatisticsId(*workQuery_, table)
            || !insertStatistics(*workQuery_, table, {"OBN", "BHZ", QString("00"), 1226930607.25, ChannelState::Data}))
            return false;
        table.nextId = 1;  // another run took the id meanwhile
        return insertStatistics(*workQuery_, table, {"OBN", "BHN", std::nullopt, std::nullopt, ChannelState::NoData});
    });
    QVERIFY(!out.result);
    QCOMPARE(table.nextId, quint64(1));
    QVERIFY2(!out.console.isEmpty(), "the error text is shown");

    QStringList expected;
    if (idLogged)
        expected << idSql;
    if (insertsLogged)
        expected << insert1;
    expected << insert2 << out.console;
    QCOMPARE(out.log, expected);
}

void StatisticsTest::groupBounds_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("heldMs");
    QTest::addColumn<qint64>("longestStepMs");
    QTest::addColumn<qint64>("lastCommitMs");
    QTest::addColumn<bool>("due");
    QTest::newRow("a few quick rows") << 10 << qint64(5) << qint64(1) << qint64(3) << false;
    QTest::newRow("499 rows") << 499 << qint64(50) << qint64(0) << qint64(0) << false;
    QTest::newRow("500 rows") << 500 << qint64(50) << qint64(0) << qint64(0) << true;
    QTest::newRow("the next step would pass 100 ms") << 40 << qint64(90) << qint64(10) << qint64(0) << true;
    QTest::newRow("the next step and the commit would pass 100 ms") << 40 << qint64(80) << qint64(10) << qint64(10)
                                                                     << true;
    QTest::newRow("just short of 100 ms with both") << 40 << qint64(80) << qint64(9) << qint64(10) << false;
    QTest::newRow("one slow row alone") << 1 << qint64(150) << qint64(0) << qint64(0) << true;
}

// A group is committed at 500 rows, or before one more step like its
// longest, and a commit like the last one, would hold the lock past 100 ms
// (the bounds a run has).
void StatisticsTest::groupBounds()
{
    QFETCH(int, rows);
    QFETCH(qint64, heldMs);
    QFETCH(qint64, longestStepMs);
    QFETCH(qint64, lastCommitMs);
    QFETCH(bool, due);
    const qint64 ms = 1000000;
    QCOMPARE(groupCommitDue(RowGroup{rows, heldMs * ms, longestStepMs * ms, lastCommitMs * ms}, GroupBounds()), due);
}

void StatisticsTest::groupedRows_data()
{
    QTest::addColumn<Backend>("backend");
    for (Backend backend : {Sqlite, MariaDb, PostgreSql})
        QTest::newRow(backendName(backend)) << backend;
}

// The rows of a walk that fill two groups and part of a third are those
// that one insert at a time writes: every row, its id and its values, and
// the next run's ids go on after them.
void StatisticsTest::groupedRows()
{
    QFETCH(Backend, backend);
    if (!freshDatabase(backend))
        return;
    StatisticsTable table = tableWith(false, 300000);
    fixClock(oldRunMs);
    QVERIFY(printed([&] { return prepareStatistics(*stationQuery_, table); }).result);
    const int channels = 1203;
    const auto channel = [](int i) {
        return ChannelResult{QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("BHZ"),
                             i % 3 ? std::optional<QString>(QStringLiteral("00")) : std::nullopt,
                             i % 5 ? std::optional<double>(1226930000.5 + i) : std::nullopt, ChannelState(i % 3)};
    };
    // What another connection sees: the rows of a group once it is
    // committed, and none before.
    QList<int> seen;
    const auto seenByOthers = [&] {
        int count = -1;
        {
            QSqlDatabase other = QSqlDatabase::cloneDatabase(QStringLiteral("statistics_test"),
                                                             QStringLiteral("statistics_test_other"));
            const DbServer *server = backend == Sqlite ? nullptr
                                                       : servers_[backend == MariaDb ? DbServer::MariaDb
                                                                                     : DbServer::PostgreSql].get();
            if (other.open(server ? server->user() : QString(), server ? server->password() : QString())) {
                QSqlQuery query(other);
                if (query.exec(QStringLiteral("SELECT count(*) FROM statis")) && query.next())
                    count = query.value(0).toInt();
            }
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("statistics_test_other"));
        seen << count;
    };
    // Groups of 500 rows, however long a slow server takes for them.
    StatisticsRows rows(table, GroupBounds{500, std::numeric_limits<qint64>::max() / 4});
    const Printed out = printed([&] {
        QString error;
        if (!rows.start(*workQuery_, &error))
            return false;
        for (int i = 0; i < channels; ++i) {
            if (rows.insert(*workQuery_, channel(i)))
                return false;
            if (i == 498 || i == 499 || i == channels - 1)
                seenByOthers();
        }
        const bool finished = !rows.finish(*workQuery_);
        seenByOthers();
        return finished;
    });
    QVERIFY2(out.result, qPrintable(out.console.join('\n')));
    QCOMPARE(seen, QList<int>({0, 500, 1000, channels}));
    QCOMPARE(out.console, QStringList());
    QCOMPARE(table.nextId, quint64(channels + 1));

    QStringList expected;
    for (int i = 0; i < channels; ++i) {
        const ChannelResult c = channel(i);
        expected << QStringList{QString::number(i + 1), c.sta, c.chan, c.lcode.value_or(QStringLiteral("NULL")),
                                c.latest ? QDateTime::fromMSecsSinceEpoch(qint64(*c.latest * 1000), Qt::UTC)
                                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                         : QStringLiteral("NULL"),
                                c.latest ? QString::number(*c.latest, 'g', 15) : QStringLiteral("NULL"), oldRunText,
                                QString::number(int(c.state))}
                        .join(QLatin1Char('|'));
    }
    QCOMPARE(tableRows(*workQuery_), expected);
    fixClock(recentRunMs);
    QVERIFY(firstStatisticsId(*workQuery_, table));
    QCOMPARE(table.nextId, quint64(channels + 1));
}

// A commit that the server refuses (here a uniqueness that PostgreSQL
// checks only at the commit) loses the rows of its group alone: its error
// is shown, the stop names the rows lost, the groups before it stay, and
// the check's later lookups run outside any transaction.
void StatisticsTest::failedCommit()
{
    if (!freshDatabase(PostgreSql))
        return;
    StatisticsTable table = tableWith(false, 300000);
    fixClock(oldRunMs);
    QVERIFY(printed([&] { return prepareStatistics(*stationQuery_, table); }).result);
    QVERIFY2(stationQuery_->exec("ALTER TABLE statis ADD CONSTRAINT once UNIQUE (sta, chan) DEFERRABLE INITIALLY DEFERRED"),
             qPrintable(stationQuery_->lastError().text()));
    StatisticsRows rows(table, GroupBounds{500, std::numeric_limits<qint64>::max() / 4});
    std::optional<StatisticsStop> stop;
    const Printed out = printed([&] {
        QString error;
        if (!rows.start(*workQuery_, &error))
            return false;
        // Rows 1-500 are one group; 501-620 the next, where 610 repeats 600.
        for (int i = 1; i <= 620 && !stop; ++i)
            stop = rows.insert(*workQuery_, {QStringLiteral("S%1").arg(i == 610 ? 600 : i), QStringLiteral("BHZ"),
                                             std::nullopt, std::nullopt, ChannelState::NoData});
        if (!stop)
            stop = rows.finish(*workQuery_);
        return true;
    });
    QVERIFY(out.result);
    QVERIFY(stop);
    QVERIFY(stop->commitFailed);
    QCOMPARE(stop->unkeptRows, 120);
    QCOMPARE(out.console.size(), 1);
    QVERIFY2(out.console.first().contains("once"), qPrintable(out.console.join('\n')));
    QCOMPARE(out.log, out.console);
    QCOMPARE(tableRows(*workQuery_).size(), 500);
    QVERIFY(workQuery_->exec("INSERT INTO statis (id) VALUES (10000)"));
    QVERIFY(workQuery_->exec("ROLLBACK"));  // refused outside a transaction, so nothing is undone
    QVERIFY(workQuery_->exec("SELECT count(*) FROM statis WHERE id=10000"));
    QVERIFY(workQuery_->next());
    QCOMPARE(workQuery_->value(0).toInt(), 1);
}

void StatisticsTest::failedInsertInAGroup_data()
{
    groupedRows_data();
}

// An insert refused in the middle of a group (its id taken meanwhile) ends
// the statistics as it did one insert at a time: the rows before it are
// kept, its error is shown, and nothing after it is inserted.
void StatisticsTest::failedInsertInAGroup()
{
    QFETCH(Backend, backend);
    if (!freshDatabase(backend))
        return;
    StatisticsTable table = tableWith(false, 300000);
    fixClock(oldRunMs);
    QVERIFY(printed([&] { return prepareStatistics(*stationQuery_, table); }).result);
    StatisticsRows rows(table);
    std::optional<StatisticsStop> stop;
    const Printed out = printed([&] {
        QString error;
        if (!rows.start(*workQuery_, &error))
            return false;
        for (int i = 1; i <= 12 && !stop; ++i) {
            if (i == 12)
                table.nextId = 5;  // another run took the id meanwhile
            stop = rows.insert(*workQuery_, {QStringLiteral("S%1").arg(i), QStringLiteral("BHZ"), std::nullopt,
                                             std::nullopt, ChannelState::NoData});
        }
        return true;
    });
    QVERIFY(out.result);
    QVERIFY(stop);
    QVERIFY2(!stop->commitFailed, qPrintable(out.console.join('\n')));
    QCOMPARE(out.console.size(), 1);
    QCOMPARE(tableRows(*workQuery_).size(), 11);
}

QTEST_GUILESS_MAIN(StatisticsTest)
#include "statistable_test.moc"
