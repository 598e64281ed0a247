// The real servers as the program meets them, through QODBC and Debian's
// ODBC drivers: the MAX statement and the station statement of a check
// (walked on one query while the MAX statements run on another), NULL
// location codes, double-precision times, a refused login, and a server that
// goes away in the middle of the walk.  What each driver says is printed.

#include "testing/dbserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

// Lets a kind travel through QVariant and the columns of the test data. The macro has to stand
// outside any namespace, ahead of its first use.
Q_DECLARE_METATYPE(DbServer::Kind)

namespace {

const double recentTime = 1226930607.12346;
// Needs all 17 digits: doubles of this size lie about 2.4e-7 apart. A driver that passed only 15
// digits would give 1226930607.12346, which is recentTime, so the two constants tell a full
// transfer from a shortened one.
const double fullDigitsTime = 1226930607.1234567;

// The number of rows is checked in childProcess(), and their order when sorted in
// stationWalk_data(); a change here has to be carried there. Between them the rows cover the three
// cases of a code: NULL, two question marks, and a real one.
const QList<SiteChanRow> siteChanRows = {
    {"OBN", "BHZ", QVariant()},
    {"OBN", "BHN", "?\?"},
    {"OBN", "BHE", "00"},
    {"ARU", "BHZ", "00"},
    {"ARU", "BHZ", QVariant()},
    {"KIV", "BHZ", QVariant()},
};

// TBEGIN+TQTY is added by the server; the same double sum is expected back.
const QList<FileListRow> fileListRows = {
    {"OBN", "BHZ", QVariant(), 1226930000.0, 1226930600.0, 600.0},
    {"OBN", "BHZ", QVariant(), 1226930007.12346, 1226930607.12346, 600.0},
    {"OBN", "BHN", QVariant(), 1226930000.0, 1226930100.0, 100.0},
    {"OBN", "BHN", "?\?", recentTime, recentTime, 0.0},
    {"OBN", "BHN", "00", 1226999999.0, 1227000000.0, 1.0},
    {"OBN", "BHE", "00", 1226930007.5, 1226930607.75, 600.25},
    {"OBN", "BHE", QVariant(), 1300000000.0, 1300000000.0, 0.0},
    {"ARU", "BHZ", "00", fullDigitsTime, fullDigitsTime, 0.0},
};

// The texts go between the quotes as they stand, so they must hold no apostrophe. For OBN, BHN and
// a NULL code the sums 1226930100 and 1226930607.12346 compete and the second wins; the row with
// code 00 sums to 1227000000 but is left out.
QString maxSql(const QString &sta, const QString &ch, const QVariant &lcode)
{
    QString sql = QLatin1String("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='") + sta
                  + QLatin1String("' AND CH='") + ch;
    // NULL and two question marks both stand for no code and select the same rows. The backslash
    // keeps the two marks and the quote after them from being read as a trigraph; the text itself
    // holds only the marks.
    if (lcode.isNull() || lcode.toString() == QLatin1String("?\?"))
        return sql + QLatin1String("' AND (LCODE='?\?' OR LCODE IS NULL);");
    return sql + QLatin1String("' AND LCODE='") + lcode.toString() + QLatin1String("';");
}

const char *const allStations = "SELECT STA,CHAN,LCODE FROM SITECHAN ORDER BY STA,CHAN,LCODE;";
// Picks two of the rows above, OBN BHN with question marks and OBN BHZ with NULL. OBN BHE has the
// code 00 and is left out.
const char *const someStations =
    "SELECT STA,CHAN,LCODE FROM SITECHAN WHERE ((STA='OBN' AND (LCODE='?\?' OR LCODE IS NULL)"
    " AND ((CHAN='BHN') OR (CHAN='BHZ')))) ORDER BY STA,CHAN,LCODE;";

// Removes the named connection once the test's database and query objects
// are gone, however the test function ends.
struct Connection
{
    explicit Connection(const char *name) : name(QString::fromLatin1(name)) {}
    ~Connection() { QSqlDatabase::removeDatabase(name); }
    const QString name;
};

// QCOMPARE on doubles allows a relative difference of about 1e-12, which is a thousandth of a
// second at these times. It would take recentTime for fullDigitsTime, which differ by about 3e-6,
// so the bytes are compared instead.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QString errorText(const QSqlError &error)
{
    return QLatin1String("database text [") + error.databaseText() + QLatin1String("] driver text [")
           + error.driverText() + QLatin1String("] native code [") + error.nativeErrorCode() + QLatin1Char(']');
}

}  // namespace

// initTestCase() starts and fills both servers once, and the tests share them; each _data()
// function gives its test rows for both kinds. A server that cannot start skips its rows rather
// than failing them. Tests that connect in this process go through open(), which also restarts a
// server that an earlier row took down. The tables must come out of each test as they went in,
// since nothing fills them again.
class DbServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void maxStatement_data();
    void maxStatement();
    void isSelect_data();
    void isSelect();
    void stationWalk_data();
    void stationWalk();
    void childProcess_data();
    void childProcess();
    void refusedLogin_data();
    void refusedLogin();
    void serverGoneMidWalk_data();
    // Stays last: it leaves a server down when it ends, and childProcess() does not restart one.
    // Qt Test runs the slots in the order they are declared.
    void serverGoneMidWalk();

private:
    // Opens a QODBC connection through the server's data source, as the
    // program does; QSKIPs when the server could not be started.
    QSqlDatabase open(DbServer::Kind kind, const QString &connection, const QString &password = QString());
    DbServer &server(DbServer::Kind kind) { return *servers_[kind]; }

    // Declared ahead of servers_ and so destroyed after them: the servers are stopped before the
    // directory with their ini files goes.
    QTemporaryDir odbcDir_;
    std::unique_ptr<DbServer> servers_[2];
    // Indexed by kind, like servers_. Empty means that the server has started; a text is final,
    // and open() then skips without another attempt.
    QString startErrors_[2];
};

void DbServerTest::initTestCase()
{
    QVERIFY(odbcDir_.isValid());
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        // The two names must differ, because a section written to odbc.ini replaces an older one
        // of the same name.
        servers_[kind] = std::make_unique<DbServer>(
            kind, odbcDir_.path(), kind == DbServer::MariaDb ? QStringLiteral("nelta_mariadb") : QStringLiteral("nelta_postgres"));
        QElapsedTimer timer;
        timer.start();
        QString error;
        // A machine without this server is no failure, so the reason is kept for the skips and the
        // loop goes on. A server that starts but cannot be filled does fail, and Qt Test then runs
        // none of the tests.
        if (!server(kind).start(&error)) {
            startErrors_[kind] = error;
            qWarning("%s could not be started: %s", qPrintable(server(kind).name()), qPrintable(error));
            continue;
        }
        qInfo("%s started in %lld ms on port %d", qPrintable(server(kind).name()), timer.elapsed(), server(kind).port());
        QVERIFY2(server(kind).create(siteChanRows, fileListRows, &error), qPrintable(error));
    }
    // Both data sources share one pair of files, so the variables are set
    // once, before the first ODBC call of the process.
    server(DbServer::MariaDb).useInThisProcess();
}

QSqlDatabase DbServerTest::open(DbServer::Kind kind, const QString &connection, const QString &password)
{
    // A server that serverGoneMidWalk() took down is started again here, on the data it had, so
    // the tables need no new create(). Only if that fails is the error kept, which skips the later
    // rows of this kind too.
    if (!startErrors_[kind].isEmpty() || !server(kind).isRunning()) {
        QString error;
        if (startErrors_[kind].isEmpty() && !server(kind).start(&error))
            startErrors_[kind] = error;
        if (!startErrors_[kind].isEmpty()) {
            // The QSKIP macro returns without a value and would not compile here. qSkip() only
            // records the skip, so an invalid database is returned and each caller must check
            // isValid() and leave.
            QTest::qSkip(qPrintable(server(kind).name() + QLatin1String(" is not available: ") + startErrors_[kind]),
                         __FILE__, __LINE__);
            return QSqlDatabase();
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
    db.setDatabaseName(server(kind).dsn());
    // The result of the login is not reported here: after a refusal the object is still valid but
    // not open, which refusedLogin() needs, and the other tests check isOpen(). A null password
    // means the server's own.
    db.open(server(kind).user(), password.isNull() ? server(kind).password() : password);
    return db;
}

void DbServerTest::maxStatement_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<QString>("sta");
    QTest::addColumn<QString>("ch");
    QTest::addColumn<QVariant>("lcode");
    QTest::addColumn<QVariant>("expected");   // null: MAX over no rows
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        const char *name = kind == DbServer::MariaDb ? "MariaDB" : "PostgreSQL";
        QTest::addRow("%s: NULL code, sum of the latest row", name)
            << kind << "OBN" << "BHZ" << QVariant() << QVariant(1226930007.12346 + 600.0);
        // Without the test on the code, the 00 row of this channel would win with 1227000000.
        QTest::addRow("%s: ?\? code takes the NULL rows too", name)
            << kind << "OBN" << "BHN" << QVariant("?\?") << QVariant(recentTime);
        QTest::addRow("%s: a real code only its own rows", name)
            << kind << "OBN" << "BHE" << QVariant("00") << QVariant(1226930007.5 + 600.25);
        QTest::addRow("%s: all 17 digits come back", name)
            << kind << "ARU" << "BHZ" << QVariant("00") << QVariant(fullDigitsTime);
        // KIV has no row in FILELIST, and an aggregate without GROUP BY still gives one row.
        QTest::addRow("%s: no rows give one NULL row", name)
            << kind << "KIV" << "BHZ" << QVariant() << QVariant();
    }
}

void DbServerTest::maxStatement()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(QString, sta);
    QFETCH(QString, ch);
    QFETCH(QVariant, lcode);
    QFETCH(QVariant, expected);
    // Stands outside the inner block on purpose. The database and query objects in the block are
    // destroyed first, even when a QVERIFY returns early; removing a connection that is still in
    // use makes Qt warn and breaks its queries.
    const Connection connection("max");
    {
        QSqlDatabase db = open(kind, connection.name);
        if (!db.isValid())
            return;
        QVERIFY2(db.isOpen(), qPrintable(errorText(db.lastError())));
        QSqlQuery query(db);
        QVERIFY2(query.exec(maxSql(sta, ch, lcode)), qPrintable(errorText(query.lastError())));
        QVERIFY(query.isSelect());
        QVERIFY(query.first());
        const QVariant value = query.value(0);
        qInfo("%s: column 0 is %s %s", qPrintable(server(kind).name()), value.metaType().name(),
              value.isNull() ? "NULL" : qPrintable(QString::number(value.toDouble(), 'g', 17)));
        if (expected.isNull()) {
            QVERIFY(value.isNull());
        } else {
            QVERIFY(!value.isNull());
            QCOMPARE(value.metaType().id(), QMetaType::Double);
            QVERIFY2(sameBits(value.toDouble(), expected.toDouble()),
                     qPrintable(QString::number(value.toDouble(), 'g', 17)));
        }
        // Together with first() above, this proves that there is exactly one row.
        QVERIFY(!query.next());
    }
}

void DbServerTest::isSelect_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("select");
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        const char *name = kind == DbServer::MariaDb ? "MariaDB" : "PostgreSQL";
        QTest::addRow("%s: MAX", name) << kind << maxSql("KIV", "BHZ", QVariant()) << true;
        QTest::addRow("%s: stations", name) << kind << QString::fromLatin1(someStations) << true;
        // Matches no row, so the tables stay as the later tests expect them.
        QTest::addRow("%s: DELETE", name) << kind << QStringLiteral("DELETE FROM FILELIST WHERE STA='none';") << false;
        QTest::addRow("%s: CREATE", name)
            << kind << QStringLiteral("CREATE TABLE scratch (id integer);") << false;
    }
}

void DbServerTest::isSelect()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(QString, sql);
    QFETCH(bool, select);
    const Connection connection("select");
    {
        QSqlDatabase db = open(kind, connection.name);
        if (!db.isValid())
            return;
        QVERIFY2(db.isOpen(), qPrintable(errorText(db.lastError())));
        QSqlQuery query(db);
        QVERIFY2(query.exec(sql), qPrintable(errorText(query.lastError())));
        QCOMPARE(query.isSelect(), select);
        // Removes what the CREATE row made; IF EXISTS lets the same line pass after the DELETE
        // row, which made nothing.
        if (!select)
            QVERIFY(query.exec(QStringLiteral("DROP TABLE IF EXISTS scratch;")));
    }
}

void DbServerTest::stationWalk_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("expected");   // STA CHAN LCODE (NULL) and the MAX found
    const QString maxBhz = QString::number(1226930007.12346 + 600.0, 'f', 5);
    const QString maxBhn = QString::number(recentTime, 'f', 5);
    // The only ARU row in FILELIST has the code 00, so the NULL code finds no time. Five decimals
    // turn fullDigitsTime into 1226930607.12346; its full digits are the business of
    // maxStatement().
    const QStringList aruNullFirst = {QStringLiteral("ARU BHZ NULL NULL"),
                                      QStringLiteral("ARU BHZ 00 ") + QString::number(fullDigitsTime, 'f', 5)};
    const QStringList obnAndKiv = {QStringLiteral("KIV BHZ NULL NULL"),
                                   QStringLiteral("OBN BHE 00 ") + QString::number(1226930007.5 + 600.25, 'f', 5),
                                   QStringLiteral("OBN BHN ?\? ") + maxBhn,
                                   QStringLiteral("OBN BHZ NULL ") + maxBhz};
    // Sorted ascending, MariaDB puts a NULL code first, PostgreSQL last.
    QTest::newRow("MariaDB: all stations")
        << DbServer::MariaDb << QString::fromLatin1(allStations) << aruNullFirst + obnAndKiv;
    QTest::newRow("PostgreSQL: all stations")
        << DbServer::PostgreSql << QString::fromLatin1(allStations)
        << QStringList{aruNullFirst[1], aruNullFirst[0]} + obnAndKiv;
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql})
        QTest::addRow("%s: one station, two channels", kind == DbServer::MariaDb ? "MariaDB" : "PostgreSQL")
            << kind << QString::fromLatin1(someStations) << QStringList{obnAndKiv[2], obnAndKiv[3]};
}

void DbServerTest::stationWalk()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);
    const Connection connection("walk");
    {
        QSqlDatabase db = open(kind, connection.name);
        if (!db.isValid())
            return;
        QVERIFY2(db.isOpen(), qPrintable(errorText(db.lastError())));
        QSqlQuery stationQuery(db);
        QSqlQuery workQuery(db);
        QVERIFY2(stationQuery.exec(sql), qPrintable(errorText(stationQuery.lastError())));
        QStringList found;
        while (stationQuery.next()) {
            const QVariant lcode = stationQuery.value(2);
            // The rows stay open while the other query runs on the same connection.
            QVERIFY2(workQuery.exec(maxSql(stationQuery.value(0).toString(), stationQuery.value(1).toString(), lcode)),
                     qPrintable(errorText(workQuery.lastError())));
            QVERIFY(workQuery.first());
            const QVariant max = workQuery.value(0);
            found << QStringList{stationQuery.value(0).toString(), stationQuery.value(1).toString(),
                                 lcode.isNull() ? QStringLiteral("NULL") : lcode.toString(),
                                 max.isNull() ? QStringLiteral("NULL") : QString::number(max.toDouble(), 'f', 5)}
                         .join(QLatin1Char(' '));
            if (lcode.isNull())
                QVERIFY(lcode.toString().isEmpty());
        }
        // next() gives false at the end of the rows and on an error alike, so only lastError()
        // tells a full walk from a broken one.
        QVERIFY2(!stationQuery.lastError().isValid(), qPrintable(errorText(stationQuery.lastError())));
        QCOMPARE(found, expected);
    }
}

void DbServerTest::childProcess_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::newRow("MariaDB") << DbServer::MariaDb;
    QTest::newRow("PostgreSQL") << DbServer::PostgreSql;
}

// A program started by the test (as the end-to-end tests start halvex)
// finds the data source through environment() alone.
void DbServerTest::childProcess()
{
    QFETCH(DbServer::Kind, kind);
    if (!startErrors_[kind].isEmpty())
        QSKIP(qPrintable(server(kind).name() + QLatin1String(" is not available: ") + startErrors_[kind]));
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This process got both variables in initTestCase() and would hand them down. They are
    // removed, and HOME points to an empty directory without an .odbc.ini, so that the child can
    // find the data source only through what environment() gives.
    env.remove(QStringLiteral("ODBCINI"));
    env.remove(QStringLiteral("ODBCSYSINI"));
    env.insert(QStringLiteral("HOME"), home.path());
    const QMap<QString, QString> variables = server(kind).environment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.start(QStringLiteral("isql"), {QStringLiteral("-b"), server(kind).dsn(), server(kind).user(), server(kind).password()});
    isql.write("SELECT COUNT(*) FROM SITECHAN\n");
    isql.closeWriteChannel();
    QVERIFY(isql.waitForFinished(60000));
    const QByteArray output = isql.readAllStandardOutput() + isql.readAllStandardError();
    QVERIFY2(isql.exitCode() == 0, output.constData());
    // The six rows of siteChanRows, as isql prints them in its table.
    QVERIFY2(output.contains("| 6 "), output.constData());
}

void DbServerTest::refusedLogin_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<bool>("wrongUser");
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        const char *name = kind == DbServer::MariaDb ? "MariaDB" : "PostgreSQL";
        QTest::addRow("%s: wrong password", name) << kind << false;
        QTest::addRow("%s: unknown user", name) << kind << true;
    }
}

void DbServerTest::refusedLogin()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(bool, wrongUser);
    const Connection connection("refused");
    {
        QSqlDatabase db = open(kind, connection.name, QStringLiteral("wrong"));
        if (!db.isValid())
            return;
        // The first attempt had a wrong password in either case. This second one uses the right
        // password, so the unknown user is the only ground for the refusal.
        if (wrongUser) {
            db.close();
            db.open(QStringLiteral("nobody_here"), server(kind).password());
        }
        QVERIFY(!db.isOpen());
        qInfo("%s refuses the login: %s", qPrintable(server(kind).name()), qPrintable(errorText(db.lastError())));
        QVERIFY(!db.lastError().text().isEmpty());
    }
}

void DbServerTest::serverGoneMidWalk_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<bool>("crash");
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        const char *name = kind == DbServer::MariaDb ? "MariaDB" : "PostgreSQL";
        QTest::addRow("%s: stopped", name) << kind << false;
        QTest::addRow("%s: killed", name) << kind << true;
    }
}

// The walk must end with a failed statement, not hang: the program has no
// way to interrupt a blocked ODBC call.
void DbServerTest::serverGoneMidWalk()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(bool, crash);
    const Connection connection("gone");
    {
        QSqlDatabase db = open(kind, connection.name);
        if (!db.isValid())
            return;
        QVERIFY2(db.isOpen(), qPrintable(errorText(db.lastError())));
        QSqlQuery stationQuery(db);
        QSqlQuery workQuery(db);
        QVERIFY2(stationQuery.exec(QString::fromLatin1(allStations)), qPrintable(errorText(stationQuery.lastError())));
        QVERIFY(stationQuery.next());
        const QString first = maxSql(stationQuery.value(0).toString(), stationQuery.value(1).toString(),
                                           stationQuery.value(2));
        // Shows that the statement works while the server is up, so that its failure further down
        // can be put to the loss of the server.
        QVERIFY2(workQuery.exec(first), qPrintable(errorText(workQuery.lastError())));

        QString error;
        QVERIFY2(crash ? server(kind).kill(&error) : server(kind).stop(&error), qPrintable(error));

        QElapsedTimer timer;
        timer.start();
        // Printed but not checked, since a driver may hold the remaining rows already and deliver
        // them without the server. The statement after it needs the server and has to fail.
        const bool nextRow = stationQuery.next();
        qInfo("%s %s: the walk's next row %s", qPrintable(server(kind).name()), crash ? "killed" : "stopped",
              nextRow ? "is still there (the rows were fetched at once)" : "failed");
        const bool ran = workQuery.exec(first);
        qInfo("%s %s: the next MAX statement %s after %lld ms: %s", qPrintable(server(kind).name()),
              crash ? "killed" : "stopped", ran ? "succeeded" : "failed", timer.elapsed(),
              qPrintable(errorText(workQuery.lastError())));
        QVERIFY(!ran);
        QVERIFY(!workQuery.lastError().text().isEmpty());
        // Closing is timed as well, as it could block on the dead connection. The timer is not
        // restarted, so the figure includes the two calls above.
        stationQuery.finish();
        workQuery.finish();
        db.close();
        qInfo("%s %s: closing took until %lld ms", qPrintable(server(kind).name()), crash ? "killed" : "stopped",
              timer.elapsed());
    }
}

// Needs no display, as it sets up a QCoreApplication. The moc file is included because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DbServerTest)
#include "dbserver_test.moc"
