// The notice about too many old statistics rows: counted in a real SQLite
// database, mailed through a real SMTP server (aiosmtpd on 127.0.0.1:25,
// decoded by Python's email package) to the ADMTO recipients, or to those of
// TO when ADMTO names nobody.  Runs in a private network namespace (see
// CMakeLists.txt), in UTC.
#include "report/statisticsnotice.h"
#include "testing/filebytes.h"
#include "log/output.h"
#include "testing/neltadb.h"
#include "testing/logreader.h"
#include "testing/mailsink.h"
#include "testing/stdoutcapture.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Three rows of a run on 2008-11-17; TSTBEGIN 2009-01-01 makes them old.
constexpr qint64 oldRunMs = 1226930607000;
// In seconds, while oldRunMs is in milliseconds: 1226930607000 ms is 14:03:27 UTC on the run's
// day, about 44 days before this date.
constexpr double tstBegin = 1230768000;
// The {ts '...'} part is ODBC's timestamp escape, which the driver turns into the database's own
// syntax.
const QString countSql = QStringLiteral("select count(*) from statis WHERE checktime<{ts '2009-01-01 00:00:00'}");
const QString deleteSql = QStringLiteral("DELETE FROM statis WHERE checktime<{ts '2009-01-01 00:00:00'}");

// The 3 is the number of rows countOldRows inserts, the 2 the limit initTestCase passes; they have
// to change together.
const QString tooMany = QStringLiteral("Too many records to delete from STATIS (3, while the limit is 2)");
// Compared whole, so the order of the parts and the CR LF after each one count too. The two
// statements repeat deleteSql and countSql.
const QString noticeBody = QStringLiteral(
    "Halvex can't delete an excess statistics from STATIS, because there are too many records to delete (3 records).\r\n"
    "Please delete them manually and make sure the database remains functional.\r\n"
    "SQL to delete those records:\r\n"
    "DELETE FROM statis WHERE checktime<{ts '2009-01-01 00:00:00'}\r\n"
    "SQL to count those records:\r\n"
    "select count(*) from statis WHERE checktime<{ts '2009-01-01 00:00:00'}\r\n");

// The log's lines with their stamps cut off, their end marks kept.
QStringList logLines(const QString &path)
{
    QStringList lines;
    for (const LogLine &line : readLogLines(readFileBytes(path)))
        lines << line.text + (line.endMark ? "#" : "");
    return lines;
}

MailSettings noticeInputs()
{
    MailSettings inputs;
    inputs.from = QStringLiteral("halvex@nelta");
    inputs.sub = QStringLiteral("Halvex ALERT");
    inputs.ms = QStringLiteral("127.0.0.1");
    return inputs;
}

}  // namespace

// The tests share dueTable, counted once in initTestCase, and the mail server, whose mails
// recipients() and withinLimit() take out so that none is left over for the next check.
class StatisticsMailTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QVERIFY(dir.isValid());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        // Three rows against a limit of 2 make the notice due; countOldRows also returns false
        // when the statements differ from the expected ones.
        QVERIFY(countOldRows(2, &dueTable));
        QVERIFY(statisticsNoticeDue(dueTable));
    }
    // Runs after each test function and each data row. A failed check returns from the test at
    // once, so without this a log could stay open into the next one.
    void cleanup()
    {
        if (logIsOpen())
            closeLog(QStringLiteral("stop"));
    }

    void recipients_data()
    {
        // Lists and texts are separate because they can differ: an empty element is left out of
        // the envelope but stays in the shown text.
        QTest::addColumn<QStringList>("admTo");
        QTest::addColumn<QString>("admToText");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QString>("toText");
        QTest::addColumn<QString>("addressText");  // empty: nobody to mail
        QTest::addColumn<QStringList>("envelope");
        QTest::addColumn<QString>("toHeader");
        QTest::addColumn<QString>("ccHeader");

        QTest::newRow("ADMTO, empty elements skipped")
            << QStringList{"admin@nelta", "", "dba@nelta"} << "admin@nelta,,dba@nelta" << QStringList{"ops@nelta"}
            << "ops@nelta" << "admin@nelta,,dba@nelta" << QStringList{"admin@nelta", "dba@nelta"} << "admin@nelta"
            << "dba@nelta";
        QTest::newRow("TO alone")
            << QStringList() << QString() << QStringList{"ops@nelta", "duty@nelta"} << "ops@nelta,duty@nelta"
            << "ops@nelta,duty@nelta" << QStringList{"ops@nelta", "duty@nelta"} << "ops@nelta" << "duty@nelta";
        // The ADMTO list has two elements, but an empty one and a blank one give no address, so TO
        // takes over. With one recipient no CC is expected, which header() reports as (none).
        QTest::newRow("ADMTO without an address: TO")
            << QStringList{"", " "} << ", " << QStringList{"ops@nelta"} << "ops@nelta" << "ops@nelta"
            << QStringList{"ops@nelta"} << "ops@nelta" << "(none)";
        // An empty addressText makes recipients() expect the bare line, and an empty envelope
        // makes it skip the mail's checks and only require that none arrived.
        QTest::newRow("nobody: the line alone")
            << QStringList{""} << "" << QStringList{""} << "" << QString() << QStringList() << QString() << QString();
    }
    // One mail to the first recipient with the others in CC, the subject
    // SUB + " (maxdel)", and the two statements to run by hand.
    void recipients()
    {
        QFETCH(QStringList, admTo);
        QFETCH(QString, admToText);
        QFETCH(QStringList, to);
        QFETCH(QString, toText);
        QFETCH(QString, addressText);
        QFETCH(QStringList, envelope);
        QFETCH(QString, toHeader);
        QFETCH(QString, ccHeader);

        MailSettings inputs = noticeInputs();
        inputs.admTo = admTo;
        inputs.admToText = admToText;
        inputs.to = to;
        inputs.toText = toText;
        const QString line =
            addressText.isEmpty() ? tooMany : tooMany + ", sending e-mails to " + addressText + "... Done!";
        // Counting runs up gives each data row a log of its own, recipients1.log for the first, so
        // no row reads the lines of another.
        const QString logPath = dir.filePath(QString("recipients%1.log").arg(++runs));
        openLog(logPath, QStringLiteral("start"));
        // The capture starts after openLog and is read before closeLog, so the bytes compared are
        // those of the notice alone.
        CapturedStdout out(dir.filePath("console"));
        reportStatisticsNotice(dueTable, inputs);
        const QByteArray console = out.bytes();
        closeLog(QStringLiteral("stop"));

        QCOMPARE(QString::fromLatin1(console), line + '\n');
        QCOMPARE(logLines(logPath), QStringList({"start#", line + '#', "stop#"}));
        QList<ReceivedMail> mails = server.take();
        if (!envelope.isEmpty()) {
            // value(0) gives an empty mail when none came, so the subject's check fails and leaves
            // the function before removeFirst() meets an empty list.
            const ReceivedMail mail = mails.value(0);
            QCOMPARE(mail.subject, QString("Halvex ALERT (maxdel)"));
            QCOMPARE(mail.mailFrom, QString("halvex@nelta"));
            QCOMPARE(mail.rcptTos, envelope);
            QCOMPARE(mail.header("To"), toHeader);
            QCOMPARE(mail.header("CC"), ccHeader);
            QCOMPARE(mail.body, noticeBody);
            mails.removeFirst();
        }
        QCOMPARE(subjectsOf(mails), QStringList());
    }

    // Within the limit there is no notice at all, whoever could get one.
    void withinLimit()
    {
        // Three rows with a limit of 3 are the edge case: the notice is due only above the limit.
        // A recipient is set so that the silence can't come from having nobody to mail.
        StatisticsTable table;
        QVERIFY(countOldRows(3, &table));
        QVERIFY(!statisticsNoticeDue(table));
        MailSettings inputs = noticeInputs();
        inputs.admTo = QStringList{"admin@nelta"};
        inputs.admToText = "admin@nelta";
        CapturedStdout out(dir.filePath("console"));
        reportStatisticsNotice(table, inputs);
        QCOMPARE(out.bytes(), QByteArray());
        QCOMPARE(subjectsOf(server.take()), QStringList());
    }

    // A server that cannot be reached: " FAILED!" and the dialogue in the log.
    void unreachableServer()
    {
        MailSettings inputs = noticeInputs();
        // Another loopback address, where the test server does not listen, so the connection fails
        // without any outside network.
        inputs.ms = QStringLiteral("127.0.0.2");
        inputs.admTo = QStringList{"admin@nelta"};
        inputs.admToText = "admin@nelta";
        const QString logPath = dir.filePath("unreachable.log");
        openLog(logPath, QStringLiteral("start"));
        CapturedStdout out(dir.filePath("console"));
        reportStatisticsNotice(dueTable, inputs);
        const QByteArray console = out.bytes();
        closeLog(QStringLiteral("stop"));

        const QString line = tooMany + ", sending e-mails to admin@nelta... FAILED!";
        QCOMPARE(QString::fromLatin1(console), line + '\n');
        const QStringList log = logLines(logPath);
        QCOMPARE(log.mid(0, 3), QStringList({"start#", line + '#', "EMAIL LOG ----#"}));
        QCOMPARE(log.value(3), QString("Trying to connect to smtp-server \"127.0.0.2\"... failed#"));
        QCOMPARE(log.mid(log.size() - 2), QStringList({"EMAIL LOG EOF ----#", "stop#"}));
    }

private:
    // A table of three rows of an old run, counted with TSTBEGIN after it
    // and the limit maxDel.
    bool countOldRows(int maxDel, StatisticsTable *table)
    {
        NeltaDb db(dir.path());
        QString error;
        if (!db.create({}, {}, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        db.useInThisProcess();
        bool ok = false;
        {
            // The block ends the life of database and query before removeDatabase() below, because
            // Qt warns, and leaves them unusable, when a connection is removed while in use.
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("statis"));
            database.setDatabaseName(db.dsn());
            ok = database.open();
            QSqlQuery query(database);
            StatisticsTable old;
            old.types = QStringList{"datetime", "smalldatetime", "date"};
            CapturedStdout out(dir.filePath("console"));
            // Fixes the clock at the old run, so the rows get a time before tstBegin. The ok chain
            // skips the remaining steps after a failure, but releaseClock() runs either way.
            fixClock(oldRunMs);
            ok = ok && prepareStatistics(query, old) && firstStatisticsId(query, old);
            for (int i = 0; ok && i < 3; ++i)
                ok = insertStatistics(query, old, {"OBN", "BHZ", QString("00"), 1226930000 + i, ChannelState::Data});
            releaseClock();
            table->types = old.types;
            table->tstBeginGiven = true;
            table->tstBegin = tstBegin;
            table->maxDel = maxDel;
            // The object old only served to write the rows; this second preparation, with TSTBEGIN
            // and the limit set, fills in the count and the statements that the tests read.
            ok = ok && prepareStatistics(query, *table);
            if (!ok)
                qWarning("%s", out.bytes().constData());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("statis"));
        return ok && table->countStatement == countSql && table->deleteStatement == deleteSql;
    }

    QTemporaryDir dir;
    MailSink server;
    StatisticsTable dueTable;
    int runs = 0;
};

QTEST_GUILESS_MAIN(StatisticsMailTest)
#include "statisticsnotice_test.moc"
