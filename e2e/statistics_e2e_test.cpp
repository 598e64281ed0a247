// The statistics table as an operator meets it: the real binary with
// -usestat, run after run on one database (SQLite, and private MariaDB and
// PostgreSQL servers, the latter as installed and with the domains of the
// README's note), with a real SMTP server on 127.0.0.1:25 for the notice (in
// a private network namespace, see CMakeLists.txt), and the built drawing
// library drawing the table the runs keep, also for logins whose passwords
// hold the characters of a connection string; and a row, or a commit of
// rows, that the server refuses, which ends the statistics but not the
// check.  The runs read the real clock, so TSTBEGIN is given relative to it.
#include "e2e/scenario_test.h"
#include "testing/dbserver.h"
#include "testing/mailsink.h"
#include "testing/neltadb.h"
#include "testing/runharness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

enum Backend { Sqlite, MariaDb, PostgreSql };

const QString willCreate = QStringLiteral(
    "Could't open STATIS, will try to create it, as it probably doesn't exist:");
const QString createPrefix = QStringLiteral("CREATE TABLE statis (");
const QString insertPrefix = QStringLiteral("insert into statis (");
const QString libraryPath = QStringLiteral(HALVEXDL_PATH);

// The create statements of the types of the list.
QStringList createsOf(const QStringList &types)
{
    QStringList statements;
    for (const QString &type : types)
        statements << QStringLiteral("CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),"
                                     "lcode varchar(8),maxtime %1,maxitime double,checktime %1,flags integer,"
                                     "primary key (id))")
                          .arg(type);
    return statements;
}

// The statement tried after those of the list.
const QString standardCreate = QStringLiteral(
    "CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),lcode varchar(8),"
    "maxtime timestamp,maxitime double precision,checktime timestamp,flags integer,primary key (id))");

// The value of the metric line that starts with series, or NaN.
double metricValue(const QByteArray &metrics, const QByteArray &series)
{
    for (const QByteArray &line : metrics.split('\n')) {
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    return std::nan("");
}

}  // namespace

Q_DECLARE_METATYPE(Backend)

class StatisticsE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        // One pair of ODBC files names all three sources; SQLite's is
        // written first, the servers add theirs.
        sqlite = std::make_unique<NeltaDb>(dir.path(), QStringLiteral("nelta_sqlite"));
        QVERIFY2(sqlite->create({}, {}, &error), qPrintable(error));
        for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
            servers[kind] = std::make_unique<DbServer>(
                kind, dir.path(), kind == DbServer::MariaDb ? QStringLiteral("nelta_mariadb") : QStringLiteral("nelta_postgres"));
            if (!servers[kind]->start(&error))
                startErrors[kind] = error;
        }
        sqlite->useInThisProcess();

        QVERIFY2(sink.start(&error), qPrintable(error));
    }

    void runAfterRun_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("domains");       // PostgreSQL: the two domains of the README's note made
        QTest::addColumn<QStringList>("tried");  // the create statements, the last one taken
        QTest::newRow("SQLite") << Sqlite << false << createsOf({"datetime"});
        QTest::newRow("MariaDB") << MariaDb << false << createsOf({"datetime"});
        QTest::newRow("PostgreSQL") << PostgreSql << false
                                    << createsOf({"datetime", "smalldatetime", "date"}) + QStringList{standardCreate};
        QTest::newRow("PostgreSQL with the domains")
            << PostgreSql << true << createsOf({"datetime", "smalldatetime"});
    }
    // First run: the table is made and gets ids 1-3, one row per channel
    // (data, never had data, future), each insert logged at -v 1.  Second
    // run: ids 4-6, and the drawing library draws the six checks.  Third
    // run: all six are old and one more than MAXDEL allows, so nothing is
    // deleted and ADMTO gets the notice after the warning mails.  Fourth
    // run: MAXDEL 0 deletes every old row; the ids start at 1 again.
    void runAfterRun()
    {
        QFETCH(Backend, backend);
        QFETCH(bool, domains);
        QFETCH(QStringList, tried);
        if (!freshDatabase(backend, domains))
            return;

        const HalvexResult first = run(backend, {});
        QVERIFY2(first.finished && first.exitCode == 0, qPrintable(describe(first)));
        const QStringList firstLog = first.logLines();
        QVERIFY2(first.consoleText().contains(willCreate + "\n"), qPrintable(describe(first)));
        QCOMPARE(linesStartingWith(firstLog, createPrefix), tried);
        QCOMPARE(linesStartingWith(firstLog, insertPrefix).size(), 3);
        QVERIFY2(first.consoleText().contains("Station OBN, channel HHZ, location code 00: no data\n"),
                 qPrintable(describe(first)));
        QCOMPARE(tableRows(backend), QStringList({"1|KIV|BHZ|00|time|2", "2|OBN|BHZ|NULL|time|1", "3|OBN|HHZ|00|NULL|0"}));

        const HalvexResult second = run(backend, {"-stdr", "-stlib=" + libraryPath});
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(describe(second)));
        QVERIFY2(!second.consoleText().contains(willCreate), qPrintable(describe(second)));
        const QStringList secondLog = second.logLines();
        QCOMPARE(linesStartingWith(secondLog, createPrefix), QStringList());
        QCOMPARE(tableRows(backend).size(), 6);
        QCOMPARE(tableRows(backend).last(), QString("6|OBN|HHZ|00|NULL|0"));

        // The drawing read both runs' rows and drew every channel.
        QVERIFY2(secondLog.contains("halvexdl: 6 checks of 3 channels read"), qPrintable(describe(second)));
        QVERIFY2(secondLog.contains("The statistics' thread stopped (see log if there were errors)."),
                 qPrintable(describe(second)));
        const QByteArray index = second.file("stats/index.html");
        QVERIFY2(index.contains("href=\"sta_KIV.html\"") && index.contains("href=\"sta_OBN.html\""),
                 index.constData());
        QVERIFY(!second.file("stats/sta_OBN.html").isEmpty());
        const QByteArray metrics = second.file("stats/halvex.prom");
        QCOMPARE(metricValue(metrics, "halvex_channel_state{sta=\"KIV\",chan=\"BHZ\",lcode=\"00\"}"), 2.0);
        QCOMPARE(metricValue(metrics, "halvex_channel_state{sta=\"OBN\",chan=\"BHZ\",lcode=\"\"}"), 1.0);
        QCOMPARE(metricValue(metrics, "halvex_channel_state{sta=\"OBN\",chan=\"HHZ\",lcode=\"00\"}"), 0.0);
        // The data time as the runs wrote it into maxitime, to its 8 digits.
        const double obnData =
            metricValue(metrics, "halvex_channel_last_data_timestamp_seconds{sta=\"OBN\",chan=\"BHZ\",lcode=\"\"}");
        QVERIFY2(std::fabs(obnData - obnLatest) < 1e-6, metrics.constData());
        QVERIFY(!metrics.contains("halvex_channel_last_data_timestamp_seconds{sta=\"OBN\",chan=\"HHZ\""));

        const HalvexResult third = run(backend, {"-tstbegin=+1:0:0", "-maxdel=5", "-to=ops@nelta",
                                                 "-admto=admin@nelta,chief@nelta", "-ms=127.0.0.1"});
        QVERIFY2(third.finished && third.exitCode == 0, qPrintable(describe(third)));
        const QStringList console = third.consoleText().split('\n');
        QVERIFY2(!third.consoleText().contains("DELETE FROM statis"), qPrintable(describe(third)));
        QCOMPARE(console.value(console.size() - 2),
                 QString("Too many records to delete from STATIS (6, while the limit is 5), sending e-mails to "
                         "admin@nelta,chief@nelta... Done!"));
        QCOMPARE(console.value(console.size() - 3), QString("Sending e-mails to ops@nelta... Done!"));
        const QList<ReceivedMail> mails = sink.take();
        QStringList subjects;
        ReceivedMail notice;
        for (int i = 0; i < 3; ++i) {
            const ReceivedMail mail = mails.value(i);
            subjects << mail.subject;
            if (subjects.last().endsWith("(maxdel)"))
                notice = mail;
        }
        QCOMPARE(subjects, QStringList({"Halvex ALERT (KIV_future)", "Halvex ALERT (OBN_no data)",
                                        "Halvex ALERT (maxdel)"}));
        QCOMPARE(notice.rcptTos, QStringList({"admin@nelta", "chief@nelta"}));
        QVERIFY2(notice.body.startsWith(
                     "Halvex can't delete an excess statistics from STATIS, because there are too many records to "
                     "delete (6 records).\r\n"),
                 qPrintable(notice.body));
        QCOMPARE(tableRows(backend).size(), 9);

        const HalvexResult fourth = run(backend, {"-tstbegin=+1:0:0", "-maxdel=0", "-admto=admin@nelta",
                                                  "-ms=127.0.0.1"});
        QVERIFY2(fourth.finished && fourth.exitCode == 0, qPrintable(describe(fourth)));
        const QStringList deletes = linesStartingWith(fourth.logLines(), "DELETE FROM statis WHERE checktime<{ts '");
        QCOMPARE(deletes.size(), 1);
        QVERIFY2(fourth.consoleText().contains(deletes.first() + "\n"), qPrintable(describe(fourth)));
        QVERIFY2(!fourth.consoleText().contains("Too many records"), qPrintable(describe(fourth)));
        QCOMPARE(tableRows(backend), QStringList({"1|KIV|BHZ|00|time|2", "2|OBN|BHZ|NULL|time|1", "3|OBN|HHZ|00|NULL|0"}));
        // No mail beyond those three, from the third run or the fourth.
        QCOMPARE(subjectsOf(mails.mid(3) + sink.take()), QStringList());
    }

    void failedInsertEndsOnlyTheStatistics_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("badSta");      // the first station, whose row is refused
        QTest::addColumn<double>("badLatest");    // its latest data time; 0: it never had data
        QTest::addColumn<QString>("badSubject");  // its warning's subject
        QTest::addColumn<QString>("refusal");     // a part of the server's error text
        QTest::addColumn<int>("keptRows");        // the rows inserted before it, which stay
        // The private MariaDB runs with its default, strict, sql_mode, in
        // which a text longer than its column is an error, not a warning.
        QTest::newRow("MariaDB, strict: a 7-character station code")
            << MariaDb << "ABCDEFG" << 0.0 << "Halvex ALERT (ABCDEFG_no data)" << "Data too long" << 0;
        QTest::newRow("MariaDB: data in the year 33658")
            << MariaDb << "AAA" << 1e12 << "Halvex ALERT (AAA_future)" << "Incorrect datetime value" << 0;
        QTest::newRow("PostgreSQL: data in the year 318857")
            << PostgreSql << "AAA" << 1e13 << "Halvex ALERT (AAA_future)" << "out of range" << 0;
        // The last station's row is refused inside the group that holds the
        // rows of the three channels before it.
        QTest::newRow("MariaDB, strict: the last station's code has 7 characters")
            << MariaDb << "ZZZZZZZ" << 0.0 << "Halvex ALERT (ZZZZZZZ_no data)" << "Data too long" << 3;
        QTest::newRow("PostgreSQL: the last station's data in the year 318857")
            << PostgreSql << "ZZZ" << 1e13 << "Halvex ALERT (ZZZ_future)" << "out of range" << 3;
    }
    // A channel's statistics row is refused by the server.  The error and
    // Msg::StatisOffAfterInsert are shown once; the rows inserted before it
    // stay and no other row is inserted; every other channel is still
    // checked, its mark kept and its warning mailed, and the run ends with 0
    // without the notice of a failed check, since the check itself ran.
    void failedInsertEndsOnlyTheStatistics()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, badSta);
        QFETCH(double, badLatest);
        QFETCH(QString, badSubject);
        QFETCH(QString, refusal);
        QFETCH(int, keptRows);
        if (!freshDatabase(backend, false))
            return;
        DbServer &server = *serverFor(backend);
        QString error;
        // SITECHAN and FILELIST take a longer station code than STATIS.
        const QString widen = backend == MariaDb
                                  ? QStringLiteral("ALTER TABLE SITECHAN MODIFY STA varchar(8);"
                                                   "ALTER TABLE FILELIST MODIFY STA varchar(8);")
                                  : QStringLiteral("ALTER TABLE SITECHAN ALTER COLUMN STA TYPE varchar(8);"
                                                   "ALTER TABLE FILELIST ALTER COLUMN STA TYPE varchar(8);");
        QList<FileListRow> badFiles;
        if (badLatest > 0)
            badFiles << FileListRow{badSta, "BHZ", QVariant(), badLatest - 600, badLatest, 600.0};
        QVERIFY2(server.execute(widen, &error) && server.insert({{badSta, "BHZ", QVariant()}}, badFiles, &error),
                 qPrintable(error));

        const HalvexResult result = run(backend, {"-to=ops@nelta", "-ms=127.0.0.1"});
        QVERIFY2(result.finished, qPrintable(describe(result)));
        QCOMPARE(result.exitCode, 0);

        // The refused insert is the only one, its error follows it.
        const QStringList log = result.logLines();
        const QStringList inserts = linesStartingWith(log, insertPrefix);
        QCOMPARE(inserts.size(), keptRows + 1);
        QVERIFY2(inserts.last().contains("'" + badSta + "'"), qPrintable(inserts.last()));
        const QString errorText = log.value(log.indexOf(inserts.last()) + 1);
        QVERIFY2(errorText.contains(refusal), qPrintable(describe(result)));
        const QString console = result.consoleText();
        QVERIFY2(console.contains(errorText + "\n"), qPrintable(describe(result)));
        const QString statisOff = QStringLiteral(
            "A row could not be inserted into STATIS: no more statistics are kept in this run; the channels are "
            "still checked.\n");
        QCOMPARE(int(console.count(statisOff)), 1);
        QCOMPARE(int(tableRows(backend).size()), keptRows);

        // Every channel after it was judged and warned.
        QVERIFY2(console.contains("Station KIV, channel BHZ, location code 00: data"), qPrintable(describe(result)));
        QVERIFY2(console.contains("Station OBN, channel HHZ, location code 00: no data\n"),
                 qPrintable(describe(result)));
        const QString ini = QString::fromLatin1(result.ini);
        QVERIFY2(ini.contains("[OBN]") && ini.contains("BHZ:_TYPE=1") && ini.contains("HHZ:00_TYPE=0"),
                 qPrintable(ini));
        QVERIFY2(!console.contains("No results"), qPrintable(describe(result)));
        QStringList subjects = subjectsOf(sink.take());
        subjects.sort();
        QStringList expected{badSubject, "Halvex ALERT (KIV_future)", "Halvex ALERT (OBN_no data)"};
        expected.sort();
        QCOMPARE(subjects, expected);
    }

    void loginRights_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("tableMade");  // STATIS made beforehand by the database's owner
        QTest::addColumn<QString>("grants");  // %1: the login
        QTest::addColumn<bool>("kept");       // whether the runs keep statistics
        // The rights that the help of -usestat and the README give, as they
        // give them, and each without the right to create the table.
        QTest::newRow("MariaDB") << MariaDb << false << "GRANT CREATE, INSERT, SELECT, DELETE ON nelta.* TO %1;"
                                 << true;
        QTest::newRow("MariaDB without CREATE") << MariaDb << false << "GRANT INSERT, SELECT, DELETE ON nelta.* TO %1;"
                                                << false;
        QTest::newRow("MariaDB, STATIS made by another login")
            << MariaDb << true << "GRANT INSERT, SELECT, DELETE ON nelta.* TO %1;" << true;
        QTest::newRow("PostgreSQL") << PostgreSql << false
                                    << "GRANT SELECT ON sitechan, filelist TO %1; GRANT CREATE ON SCHEMA public TO %1;"
                                    << true;
        QTest::newRow("PostgreSQL without CREATE on the schema")
            << PostgreSql << false << "GRANT SELECT ON sitechan, filelist TO %1;" << false;
        QTest::newRow("PostgreSQL, STATIS made by another login")
            << PostgreSql << true
            << "GRANT SELECT ON sitechan, filelist TO %1; GRANT INSERT, SELECT, DELETE ON statis TO %1;" << true;
    }
    // A login with exactly those rights: its first run makes the table (or
    // finds it) and the drawing reads it as the same login; its second run
    // deletes the old rows (-tstbegin) and inserts its own.  Without the
    // right to create the table, the runs go on without statistics.
    void loginRights()
    {
        QFETCH(Backend, backend);
        QFETCH(bool, tableMade);
        QFETCH(QString, grants);
        QFETCH(bool, kept);
        if (!freshDatabase(backend, false))
            return;
        DbServer &server = *serverFor(backend);
        const QString user = QStringLiteral("halvex_rights%1").arg(++logins);
        const QString password = QStringLiteral("rights-%1-pass").arg(logins);
        QString error;
        // On PostgreSQL the owner of the database becomes a member of the
        // login, only to read and drop what the login makes.
        const QString login = backend == MariaDb
                                  ? QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2';").arg(user, password)
                                  : QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'; GRANT %1 TO %3;")
                                        .arg(user, password, server.user());
        const QString account = backend == MariaDb ? QStringLiteral("'%1'@'%'").arg(user) : user;
        if (tableMade)
            QVERIFY2(server.execute((backend == MariaDb ? createsOf({"datetime"}).first() : standardCreate)
                                        + QLatin1Char(';'),
                                    &error),
                     qPrintable(error));
        QVERIFY2(server.execute(login + grants.arg(account), &error), qPrintable(error));

        const HalvexResult first = run(backend, {"-stdr", "-stlib=" + libraryPath}, user, password);
        QVERIFY2(first.finished && first.exitCode == 0, qPrintable(describe(first)));
        QVERIFY2(first.consoleText().contains("Station OBN, channel HHZ, location code 00: no data\n"),
                 qPrintable(describe(first)));
        QCOMPARE(first.consoleText().contains(willCreate), !tableMade);
        const QString notCreated = QStringLiteral("Couldn't create STATIS with any of the above queries!\n");
        QCOMPARE(first.consoleText().contains(notCreated), !kept);
        if (!kept) {
            QCOMPARE(linesStartingWith(first.logLines(), insertPrefix), QStringList());
            QVERIFY2(first.logText().contains(backend == MariaDb ? "CREATE command denied"
                                                                 : "permission denied for schema public"),
                     qPrintable(describe(first)));
            return;
        }
        QCOMPARE(tableRows(backend), QStringList({"1|KIV|BHZ|00|time|2", "2|OBN|BHZ|NULL|time|1", "3|OBN|HHZ|00|NULL|0"}));
        QVERIFY2(first.logLines().contains("halvexdl: 3 checks of 3 channels read"), qPrintable(describe(first)));

        const HalvexResult second = run(backend, {"-tstbegin=+1:0:0", "-maxdel=0"}, user, password);
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(describe(second)));
        QCOMPARE(linesStartingWith(second.logLines(), "DELETE FROM statis WHERE checktime<{ts '").size(), 1);
        QCOMPARE(linesStartingWith(second.logLines(), insertPrefix).size(), 3);
        QCOMPARE(tableRows(backend), QStringList({"1|KIV|BHZ|00|time|2", "2|OBN|BHZ|NULL|time|1", "3|OBN|HHZ|00|NULL|0"}));
    }

    void hostilePasswordsKeepAndDraw_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("password");
        const QStringList passwords{"pa;ss", "{whole}", "{brace", "%s%n", "plus+sign", "%41bc"};
        for (Backend backend : {MariaDb, PostgreSql}) {
            for (const QString &password : passwords)
                QTest::addRow("%s: %s", backend == MariaDb ? "MariaDB" : "PostgreSQL", qPrintable(password))
                    << backend << password;
        }
    }
    // A login whose password holds the characters of a connection string,
    // given in the ini as an operator writes it: the run checks, keeps a
    // STATIS row per channel, and the drawing library, logging in with the
    // same password, draws the pages from them.
    void hostilePasswordsKeepAndDraw()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, password);
        if (!freshDatabase(backend, false))
            return;
        DbServer &server = *serverFor(backend);
        const QString user = QStringLiteral("op_stat_%1").arg(++logins);
        QString error;
        QVERIFY2(server.createLogin(user, password, true, &error), qPrintable(error));

        HalvexRun run;
        run.args = QStringList{"-v=1"};
        run.iniText = ("[SYSTEM]\r\nSTA=*\r\nSTDR=1\r\nSTLIB=" + libraryPath + "\r\n[DATABASE]\r\nODBC="
                       + server.dsn() + "\r\nUSER=" + user + "\r\nPASSWORD=" + password + "\r\nUSESTAT=1\r\n")
                          .toUtf8();
        run.env.insert(server.environment());
        const HalvexResult result = runHalvex(run);
        QVERIFY2(result.finished, qPrintable(describe(result)));
        QVERIFY2(result.consoleText().contains(
                     QStringLiteral("Connecting to '%1' with user name '%2'... Done!\n").arg(server.dsn(), user)),
                 qPrintable(describe(result)));
        QCOMPARE(result.exitCode, 0);
        const QStringList log = result.logLines();
        QCOMPARE(linesStartingWith(log, insertPrefix).size(), 3);
        QCOMPARE(tableRows(backend).size(), 3);
        QVERIFY2(log.contains("halvexdl: 3 checks of 3 channels read"), qPrintable(describe(result)));
        const QByteArray index = result.file("stats/index.html");
        QVERIFY2(index.contains("href=\"sta_KIV.html\"") && index.contains("href=\"sta_OBN.html\""),
                 index.constData());
        QVERIFY2(!result.logText().contains(password), qPrintable(describe(result)));
    }

    // The rows of the walk go in, but the server refuses their commit at
    // the end of it (a uniqueness that PostgreSQL checks only then, broken
    // by a channel that SITECHAN lists twice).  The error and
    // Msg::StatisOffAfterCommit with the rows lost are shown once; the
    // table keeps none of them; every channel was still judged, its mark
    // kept and its warning mailed, and the run ends with 0 as after a
    // refused insert.
    void failedCommitEndsOnlyTheStatistics()
    {
        if (!freshDatabase(PostgreSql, false))
            return;
        DbServer &server = *serverFor(PostgreSql);
        QString error;
        QVERIFY2(server.execute(standardCreate + ";ALTER TABLE statis ADD CONSTRAINT statis_once UNIQUE (sta, chan) "
                                                 "DEFERRABLE INITIALLY DEFERRED;",
                                &error)
                     && server.insert({{"OBN", "BHZ", QVariant()}}, {}, &error),
                 qPrintable(error));

        const HalvexResult result = run(PostgreSql, {"-to=ops@nelta", "-ms=127.0.0.1"});
        QVERIFY2(result.finished, qPrintable(describe(result)));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(linesStartingWith(result.logLines(), insertPrefix).size(), 4);
        const QString console = result.consoleText();
        const QString statisOff = QStringLiteral(
            "The last rows inserted into STATIS could not be committed and are not kept (4): no more statistics are "
            "kept in this run; the channels are still checked.\n");
        QCOMPARE(int(console.count(statisOff)), 1);
        const QStringList lines = console.split('\n');
        const int at = int(lines.indexOf(statisOff.chopped(1)));
        QVERIFY2(at > 0 && lines.at(at - 1).contains("statis_once"), qPrintable(describe(result)));
        QVERIFY2(!console.contains("A row could not be inserted"), qPrintable(describe(result)));
        QCOMPARE(tableRows(PostgreSql), QStringList());

        QVERIFY2(console.contains("Station OBN, channel HHZ, location code 00: no data\n"),
                 qPrintable(describe(result)));
        const QString ini = QString::fromLatin1(result.ini);
        QVERIFY2(ini.contains("[OBN]") && ini.contains("BHZ:_TYPE=1") && ini.contains("HHZ:00_TYPE=0")
                     && ini.contains("[KIV]"),
                 qPrintable(ini));
        QVERIFY2(!console.contains("No results"), qPrintable(describe(result)));
        QCOMPARE(subjectsOf(sink.take()), (QStringList{"Halvex ALERT (KIV_future)", "Halvex ALERT (OBN_no data)"}));
    }

    void fullDisk_data()
    {
        QTest::addColumn<int>("freeKiB");       // left on the database's file system
        QTest::addColumn<bool>("commitFails");  // false: the first insert already fails
        QTest::newRow("the commit finds no room") << 24 << true;
        QTest::newRow("the first row finds no room") << 0 << false;
    }
    // SQLite's file system fills up under the walk.  With a little room the
    // rows of the group go in (the journal holds only the few pages they
    // change), but their commit has none for the table's new pages: the
    // same ending as a refused commit on a server, the error and
    // Msg::StatisOffAfterCommit with the rows lost, and none inserted
    // after it.  Without any room the first insert fails, which SQLite
    // undoes with its transaction: the ending of a failed insert, as when
    // each row was committed alone.  Either way every channel is judged and
    // its mark kept, and the run ends with 0.
    void fullDisk()
    {
        QFETCH(int, freeKiB);
        QFETCH(bool, commitFails);
        const QStringList unshare = mountNamespace();
        if (unshare.isEmpty())
            QSKIP("no mount namespace of our own here (unshare -m and -rm are refused)");
        QTemporaryDir out;
        QVERIFY(out.isValid());
        QVERIFY(QDir(out.path()).mkdir("db"));
        NeltaDb db(out.filePath("db"));
        const int channels = 1000;
        QList<SiteChanRow> siteChan;
        for (int i = 0; i < channels; ++i)
            siteChan << SiteChanRow{QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')), "BHZ", QVariant()};
        QString error;
        QVERIFY2(db.create(siteChan, {}, &error) && db.execute(createsOf({"datetime"}).first() + ";", &error),
                 qPrintable(error));

        // The database's directory becomes a small file system of its own
        // with the same files, filled up to its last freeKiB; exit code 77:
        // it could not be set up.
        const QString script = "dir=\"$OUT/db\"\n"
                               "cp -a \"$dir\" \"$OUT/saved\" || exit 77\n"
                               "mount -t tmpfs -o size=1024k halvex-test \"$dir\" || exit 77\n"
                               "cp -a \"$OUT/saved/.\" \"$dir\" || exit 77\n"
                               "dd if=/dev/zero of=\"$dir/filler\" bs=4096 2>/dev/null\n"
                               "truncate -s -" + QString::number(freeKiB) + "K \"$dir/filler\" || exit 77\n"
                               "rc=0\n\"$@\" || rc=$?\n"
                               "cp \"$dir/nelta.db\" \"$OUT/after.db\"\n"
                               "exit $rc\n";
        HalvexRun run;
        run.args = QStringList{"-sta=*", "-usestat", "-v=1"};
        run.iniText = "[DATABASE]\r\nODBC=" + db.dsn().toUtf8() + "\r\n";
        run.env.insert(db.environment());
        run.env.insert("OUT", out.path());
        run.launcher = unshare + QStringList{"sh", "-c", script, "sh"};
        const HalvexResult result = runHalvex(run);
        QVERIFY2(result.finished, qPrintable(describe(result)));
        if (result.exitCode == 77)
            QSKIP(qPrintable("the file system could not be set up: " + QString::fromLocal8Bit(result.errors)));
        QCOMPARE(result.exitCode, 0);

        // The rows inserted are those kept before the failed commit and
        // those it lost; none goes in after it.
        const QStringList lines = result.consoleText().split('\n');
        const QRegularExpression commitStop(QStringLiteral(
            "^The last rows inserted into STATIS could not be committed and are not kept \\((\\d+)\\): no more "
            "statistics are kept in this run; the channels are still checked\\.$"));
        const QString insertStop = QStringLiteral(
            "A row could not be inserted into STATIS: no more statistics are kept in this run; the channels are "
            "still checked.");
        const QStringList commitStops = lines.filter(commitStop);
        QCOMPARE(commitStops.size(), commitFails ? 1 : 0);
        QCOMPARE(int(lines.count(insertStop)), commitFails ? 0 : 1);
        const QString stop = commitFails ? commitStops.first() : insertStop;
        const int at = int(lines.indexOf(stop));
        // The driver's error comes just before.  When the disk fills up
        // during an insert of an open group rather than at its commit, the
        // insert's error comes first and the commit's follows it (SQLite
        // may have rolled the group back already: "cannot commit - no
        // transaction is active"); the row of that insert, logged, is
        // neither kept nor counted lost.
        const QStringList errorsBefore = at > 0 ? lines.mid(std::max(0, at - 2), std::min(at, 2)) : QStringList();
        QVERIFY2(errorsBefore.join('\n').contains("full"), qPrintable(describe(result)));
        const bool insertFilledTheDisk =
            commitFails && errorsBefore.filter(QRegularExpression(QStringLiteral("^\\[SQLite\\]"))).size() == 2;
        const int lost = commitFails ? commitStop.match(stop).captured(1).toInt() : 0;
        QVERIFY(!commitFails || lost > 0);
        // A refused insert is logged too.
        const int inserted = int(linesStartingWith(result.logLines(), insertPrefix).size()) - (commitFails ? 0 : 1);
        QVERIFY2(result.consoleText().contains(QStringLiteral("Empties = %1\n").arg(channels)),
                 qPrintable(describe(result)));
        const QString ini = QString::fromLatin1(result.ini);
        QVERIFY2(ini.contains("[S0000]\nBHZ:=") && ini.contains("[S0999]\nBHZ:="), qPrintable(ini));

        QProcess count;
        count.start("sqlite3", {out.filePath("after.db"), "SELECT count(*) FROM statis;"});
        QVERIFY(count.waitForFinished(30000));
        QCOMPARE(count.readAllStandardOutput().trimmed().toInt() + lost, inserted - (insertFilledTheDisk ? 1 : 0));
    }

private:
    DbServer *serverFor(Backend backend)
    {
        return backend == Sqlite ? nullptr : servers[backend == MariaDb ? DbServer::MariaDb : DbServer::PostgreSql].get();
    }

    // Three channels: OBN/BHZ with data five minutes old, OBN/HHZ that never
    // had data, KIV/BHZ with data two days ahead; no statis, and on
    // PostgreSQL the domains of the README's note only when domains is set.
    // QSKIPs when the server could not be started, fails the test on any
    // other problem.
    bool freshDatabase(Backend backend, bool domains)
    {
        const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        obnLatest = now - 300;
        const QList<SiteChanRow> siteChan = {{"OBN", "BHZ", QVariant()}, {"OBN", "HHZ", "00"}, {"KIV", "BHZ", "00"}};
        const QList<FileListRow> fileList = {{"OBN", "BHZ", QVariant(), now - 900, now - 300, 600.0},
                                             {"KIV", "BHZ", "00", now + 172200, now + 172800, 600.0}};
        QString error;
        bool made = false;
        if (backend == Sqlite) {
            made = sqlite->execute("DROP TABLE IF EXISTS statis; DELETE FROM SITECHAN; DELETE FROM FILELIST;", &error)
                   && sqlite->insert(siteChan, fileList, &error);
        } else {
            DbServer &server = *serverFor(backend);
            if (!startErrors[server.kind()].isEmpty()) {
                QTest::qSkip(qPrintable(server.name() + " is not available: " + startErrors[server.kind()]), __FILE__,
                             __LINE__);
                return false;
            }
            made = server.create(siteChan, fileList, &error);
            if (made && backend == PostgreSql) {
                QString sql = QStringLiteral("DROP DOMAIN IF EXISTS smalldatetime; DROP DOMAIN IF EXISTS \"double\";");
                if (domains)
                    sql += QStringLiteral("CREATE DOMAIN smalldatetime AS timestamp;"
                                          "CREATE DOMAIN \"double\" AS double precision;");
                made = server.execute(sql, &error);
            }
        }
        if (!made)
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return made;
    }

    // The data source and login go into the ini, where the drawing library
    // reads them too; on a server as the given login, or else as the server's own.
    HalvexResult run(Backend backend, const QStringList &extra, const QString &user = QString(),
                     const QString &password = QString())
    {
        HalvexRun run;
        run.args = QStringList{"-sta=*", "-usestat", "-v=1"} + extra;
        if (DbServer *server = serverFor(backend)) {
            run.iniText = "[DATABASE]\r\nODBC=" + server->dsn().toUtf8() + "\r\nUSER="
                          + (user.isEmpty() ? server->user() : user).toUtf8() + "\r\nPASSWORD="
                          + (user.isEmpty() ? server->password() : password).toUtf8() + "\r\n";
            run.env.insert(server->environment());
        } else {
            run.iniText = "[DATABASE]\r\nODBC=" + sqlite->dsn().toUtf8() + "\r\n";
            run.env.insert(sqlite->environment());
        }
        return runHalvex(run);
    }

    // The table's rows as "id|sta|chan|lcode|maxtime|flags", with NULL for
    // a NULL and "time" for any time; maxitime and maxtime must be NULL
    // together, and checktime is always set.
    QStringList tableRows(Backend backend)
    {
        QStringList rows;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase("QODBC", "statistics_e2e_test");
            const DbServer *server = serverFor(backend);
            database.setDatabaseName(server ? server->dsn() : sqlite->dsn());
            if (!database.open(server ? server->user() : QString(), server ? server->password() : QString())) {
                rows << "(cannot open: " + database.lastError().text() + ")";
            } else {
                QSqlQuery query(database);
                if (!query.exec("SELECT id,sta,chan,lcode,maxtime,maxitime,checktime,flags FROM statis ORDER BY id"))
                    rows << "(cannot read: " + query.lastError().text() + ")";
                while (query.next()) {
                    const auto text = [](const QVariant &value) {
                        return value.isNull() ? QStringLiteral("NULL") : value.toString();
                    };
                    const bool timesAgree = query.value(4).isNull() == query.value(5).isNull();
                    rows << QStringList{text(query.value(0)), text(query.value(1)), text(query.value(2)),
                                        text(query.value(3)), query.value(4).isNull() ? "NULL" : "time",
                                        text(query.value(7))}
                                    .join('|')
                                + (timesAgree ? "" : " (maxitime differs)")
                                + (query.value(6).isNull() ? " (no checktime)" : "");
                }
            }
        }
        QSqlDatabase::removeDatabase("statistics_e2e_test");
        return rows;
    }

    QTemporaryDir dir;
    std::unique_ptr<NeltaDb> sqlite;
    std::unique_ptr<DbServer> servers[2];
    QString startErrors[2];
    MailSink sink;
    double obnLatest = 0;  // OBN/BHZ's latest data time in FILELIST
    int logins = 0;        // the logins made so far, each with a name of its own
};

QTEST_GUILESS_MAIN(StatisticsE2eTest)
#include "statistics_e2e_test.moc"
