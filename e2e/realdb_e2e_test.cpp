// Whole runs of the real binary against real database servers: a private
// MariaDB and a private PostgreSQL server behind Debian's ODBC drivers, and
// a real SMTP server on 127.0.0.1:25 (in a private network namespace, see
// CMakeLists.txt).  The runs judge NULL, ?? and real location codes, carry
// their marks from one run to the next, refuse a login, meet a data source
// that does not exist, lose the server in the middle of the walk, and lose
// their MariaDB session to a KILL on data sources that ask the driver to
// reconnect.  A server that cannot be started on this machine skips its
// rows.
#include "e2e/scenario_test.h"
#include "ini/qnsettings.h"
#include "testing/filebytes.h"
#include "testing/dbserver.h"
#include "testing/mailsink.h"
#include "testing/runharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(DbServer::Kind)

namespace {

const QString sinkHost = QStringLiteral("127.0.0.1");
const QString firstRecipient = QStringLiteral("ops@nelta");
const QString secondRecipient = QStringLiteral("duty@nelta");
const QString recipients = firstRecipient + QLatin1Char(';') + secondRecipient;
const QString senderAddress = QStringLiteral("halvex@nelta");

// Every run lasts well under this; a run still going after it has hung.
const int runTimeoutMs = 60000;

// The ini's lines before the section of the check's health: the options and
// the channel marks.
QStringList marksOf(const QByteArray &ini)
{
    const QStringList lines = iniLines(ini);
    return lines.mid(0, lines.indexOf(QStringLiteral("[HALVEX-CHECK]")));
}

const char *kindName(DbServer::Kind kind)
{
    return kind == DbServer::MariaDb ? "MariaDB" : "PostgreSQL";
}

QString spanLine(double start, double end, const QString &duration)
{
    return QStringLiteral("Time span: from \"%1\" to \"%2\" (%3)").arg(reportInstant(start), reportInstant(end), duration);
}

QString noDataFinding()
{
    return QStringLiteral(": no data");
}

// The lines that follow the first line equal to first, as many as expected
// has; empty when there is no such line.
QStringList linesAfter(const QStringList &lines, const QString &first, int count)
{
    const qsizetype at = lines.indexOf(first);
    return at < 0 ? QStringList() : lines.mid(at + 1, count);
}

// The ini bytes with the marks given ("SECTION/KEY" -> time) rewritten, the
// rest as it was: time moved back between two runs.
QByteArray withMarks(const QByteArray &ini, const QMap<QString, double> &marks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rewrite.ini"));
    if (!writeFileBytes(file, ini))
        qFatal("cannot write %s", qPrintable(file));
    {
        QNSettings store(file, QNSettings::ReadWrite);
        for (auto it = marks.cbegin(); it != marks.cend(); ++it)
            store.setValue(it.key(), QString::number(it.value(), 'f', 3));
        store.save();
    }
    return readFileBytes(file);
}

const QRegularExpression markShape(QStringLiteral("^\\d{10}(\\.\\d{1,5})?$"));

// The mark at path was written by a run between before and after.
bool markWrittenBetween(const QByteArray &ini, const QString &path, double before, double after)
{
    const std::optional<QString> text = Scenario::valueIn(ini, path);
    if (!text || !markShape.match(*text).hasMatch())
        return false;
    const double mark = text->toDouble();
    return mark >= before - 0.001 && mark <= after + 0.001;
}

const QString maxPattern = QStringLiteral("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='");

// The per-channel MAX statements among log lines, in order.
QStringList maxStatementsOf(const QStringList &logLines)
{
    QStringList statements;
    for (const QString &line : logLines)
        if (line.startsWith(maxPattern))
            statements << line;
    return statements;
}

// The station code a MAX statement asks for.
QString stationOf(const QString &maxStatement)
{
    return maxStatement.mid(maxPattern.size()).section(QLatin1Char('\''), 0, 0);
}

// The processes of the server listening on port: MariaDB's one process, or
// PostgreSQL's postmaster and every process it started (the session of a
// client is one of them).
QList<qint64> serverProcesses(DbServer::Kind kind, int port)
{
    const auto fileOf = [](qint64 pid, const char *name) {
        return readFileBytes(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    };
    QList<qint64> all;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            all << pid;
    }
    const QByteArray comm = kind == DbServer::MariaDb ? "mariadbd\n" : "postgres\n";
    const QList<QByteArray> portArgs = kind == DbServer::MariaDb
                                           ? QList<QByteArray>{"--port=" + QByteArray::number(port)}
                                           : QList<QByteArray>{"-p", QByteArray::number(port)};
    qint64 main = 0;
    for (qint64 pid : std::as_const(all))
        if (fileOf(pid, "comm") == comm && fileOf(pid, "cmdline").split('\0').mid(1).join('\0').contains(portArgs.join('\0')))
            main = pid;
    if (main == 0)
        return {};
    QList<qint64> found{main};
    for (qint64 pid : std::as_const(all)) {
        const QByteArray status = fileOf(pid, "status");
        const qsizetype at = status.indexOf("\nPPid:\t");
        if (at >= 0 && status.mid(at + 7).split('\n').first().trimmed().toLongLong() == main)
            found << pid;
    }
    return found;
}

// Stops the server's processes, as a hung machine or a debugger would, and
// lets them go on when it goes out of scope.
class Stall
{
public:
    bool begin(DbServer::Kind kind, int port, QString *error)
    {
        pids_ = serverProcesses(kind, port);
        if (pids_.isEmpty()) {
            *error = QStringLiteral("no server process found");
            return false;
        }
        for (qint64 pid : std::as_const(pids_))
            if (::kill(pid_t(pid), SIGSTOP) != 0) {
                *error = QStringLiteral("SIGSTOP %1: %2").arg(pid).arg(QString::fromLocal8Bit(strerror(errno)));
                return false;
            }
        return true;
    }
    ~Stall()
    {
        for (qint64 pid : std::as_const(pids_))
            ::kill(pid_t(pid), SIGCONT);
    }

private:
    QList<qint64> pids_;
};

// A data source of its own for the server, named after it with suffix,
// with the server's address and the further lines given: the section name,
// written into the odbc.ini of the server (whose own section start() keeps
// writing).
QString sourceWith(const DbServer &db, const QString &odbcDir, const QString &suffix, const QStringList &more)
{
    const QString name = db.dsn() + suffix;
    const QString path = odbcDir + QLatin1String("/odbc.ini");
    QStringList kept;
    bool inSection = false;
    for (const QString &line : QString::fromUtf8(readFileBytes(path)).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('['))
            inSection = line == '[' + name + ']';
        if (!inSection)
            kept << line;
    }
    kept << '[' + name + ']' << "Driver=" + db.name();
    if (db.kind() == DbServer::MariaDb)
        kept << "Server=" + db.host() << "Port=" + QString::number(db.port()) << "Database=" + db.database();
    else
        kept << "Servername=" + db.host() << "Port=" + QString::number(db.port()) << "Database=" + db.database();
    kept << more;
    if (!writeFileBytes(path, (kept.join('\n') + '\n').toUtf8()))
        qFatal("cannot write %s", qPrintable(path));
    return name;
}

// A data source of its own for the server, with the driver's timeouts.
QString boundedSource(const DbServer &db, const QString &odbcDir, int seconds)
{
    const QString timeout = QString::number(seconds);
    if (db.kind() == DbServer::MariaDb)
        return sourceWith(db, odbcDir, QStringLiteral("_bounded"),
                          {"CONN_TIMEOUT=" + timeout, "READ_TIMEOUT=" + timeout, "WRITE_TIMEOUT=" + timeout});
    // libpq bounds the connection only; nothing bounds a reply
    return sourceWith(db, odbcDir, QStringLiteral("_bounded"), {"pqopt=connect_timeout=" + timeout});
}

// The runs that lose their server in the middle of the walk: two channels
// with findings first (AAA without data for three hours, AAB never with
// any), then enough channels with data that the walk is still going when
// the server goes, and a last one, ZZZ with its mark, that the walk must
// not reach.
const int midWalkDataChannels = 5000;
const QString midWalkZzzMark = QStringLiteral("1797000000.5");

bool fillMidWalkDatabase(DbServer &db, double spanEnd, QString *error)
{
    if (!db.create({{"AAA", "BHZ", QVariant()}, {"AAB", "BHZ", "00"}, {"ZZZ", "BHZ", QVariant()}},
                   {dataUpTo("AAA", "BHZ", QVariant(), spanEnd - 10800), dataUpTo("ZZZ", "BHZ", QVariant(), spanEnd - 10800)},
                   error))
        return false;
    QStringList siteChan;
    QStringList fileList;
    for (int i = 0; i < midWalkDataChannels; ++i) {
        const QString sta = QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'));
        siteChan << QStringLiteral("('%1','BHZ',NULL)").arg(sta);
        fileList << QStringLiteral("('%1','BHZ',NULL,%2,%3,600)")
                        .arg(sta, QString::number(spanEnd - 900, 'f', 0), QString::number(spanEnd - 300, 'f', 0));
    }
    return db.execute("INSERT INTO SITECHAN (STA,CHAN,LCODE) VALUES " + siteChan.join(',') + ";\n"
                          + "INSERT INTO FILELIST (STA,CH,LCODE,TBEGIN,TEND,TQTY) VALUES " + fileList.join(',') + ";\n",
                      error);
}

// A run of the real binary in a directory of its own, watched while it goes.
class WatchedRun
{
public:
    bool start(const DbServer &db, const QByteArray &ini, const QStringList &args)
    {
        result.dir = std::make_shared<QTemporaryDir>();
        if (!result.dir->isValid() || !writeFileBytes(result.path("halvex.ini"), ini))
            return false;
        process.setWorkingDirectory(result.dir->path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TZ", "UTC");
        env.insert("HOME", result.dir->path());
        const QMap<QString, QString> odbc = db.environment();
        for (auto it = odbc.cbegin(); it != odbc.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        startedAt = utcNow();
        process.start(halvexBinary(), args);
        return process.waitForStarted();
    }
    // Until the third MAX statement is in the log: the first two channels
    // are judged.
    bool reachesThirdChannel(const QElapsedTimer &timer)
    {
        int maxLines = 0;
        while (maxLines < 3 && process.state() == QProcess::Running && timer.elapsed() < runTimeoutMs) {
            QThread::msleep(2);
            maxLines = int(readFileBytes(result.path("halvex.log")).count("SELECT MAX("));
        }
        return maxLines >= 3;
    }
    // False when the run hung: it is killed then.
    bool finish()
    {
        if (!process.waitForFinished(runTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        endedAt = utcNow();
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
        result.console = process.readAllStandardOutput();
        result.errors = process.readAllStandardError();
        result.log = result.file("halvex.log");
        result.ini = result.file("halvex.ini");
        return true;
    }

    HalvexResult result;
    QProcess process;
    double startedAt = 0;
    double endedAt = 0;
};

// The marks after a walk that stopped at its last MAX statement: a mark of
// the run and a state for exactly the channels judged before it; the
// failing channel and those after it are as they were.
void checkMidWalkMarks(const WatchedRun &run, const QStringList &statements)
{
    const QByteArray &ini = run.result.ini;
    const int judgedCount = int(statements.size()) - 1;
    for (int i = 0; i < judgedCount; ++i) {
        const QString sta = stationOf(statements.at(i));
        const QString path = sta + (sta == "AAB" ? "/BHZ:00" : "/BHZ:");
        QVERIFY2(markWrittenBetween(ini, path, run.startedAt, run.endedAt),
                 qPrintable(path + QLatin1String("\n") + describe(run.result)));
        QCOMPARE(Scenario::valueIn(ini, path + "_TYPE"), std::optional<QString>(sta.startsWith('S') ? "1" : "0"));
    }
    const QString failingStation = stationOf(statements.last());
    QCOMPARE(Scenario::valueIn(ini, failingStation + "/BHZ:"), std::nullopt);
    QCOMPARE(Scenario::valueIn(ini, failingStation + "/BHZ:_TYPE"), std::nullopt);
    QCOMPARE(Scenario::valueIn(ini, "ZZZ/BHZ:"), std::optional<QString>(midWalkZzzMark));
    QCOMPARE(Scenario::valueIn(ini, "ZZZ/BHZ:_TYPE"), std::optional<QString>("1"));
    QCOMPARE(QString::fromLatin1(ini).count("_TYPE="), judgedCount + 1);
}

}  // namespace

class RealDbE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { sink_.take(); }

    void firstAndSecondRun_data() { kinds(); }
    void firstAndSecondRun();
    void restoredChannels_data() { kinds(); }
    void restoredChannels();
    void refusedLogin_data();
    void refusedLogin();
    void missingDataSource_data();
    void missingDataSource();
    void latestTimeTypes_data();
    void latestTimeTypes();
    void codesWithQuotes_data() { kinds(); }
    void codesWithQuotes();
    void codesWithBackslashEscapesOn_data() { kinds(); }
    void codesWithBackslashEscapesOn();
    void loginsWithConnectionStringCharacters_data();
    void loginsWithConnectionStringCharacters();
    void loginTooLong_data() { kinds(); }
    void loginTooLong();
    void serverGoneMidRun_data();
    void serverGoneMidRun();
    void serverStalled_data();
    void serverStalled();
    void sessionKilledMidWalk_data();
    void sessionKilledMidWalk();

private:
    static void kinds()
    {
        QTest::addColumn<DbServer::Kind>("kind");
        QTest::newRow("MariaDB") << DbServer::MariaDb;
        QTest::newRow("PostgreSQL") << DbServer::PostgreSql;
    }

    // Empty when the server runs (started again if a row stopped it),
    // otherwise why it cannot: the row is skipped for that.
    QString unavailable(DbServer::Kind kind);
    DbServer &server(DbServer::Kind kind) { return *servers_[kind]; }

    // The options of a run against the server, as an operator's ini holds
    // them, followed by further lines.
    QByteArray operatorIni(DbServer::Kind kind, const QStringList &more = QStringList()) const;
    HalvexResult run(DbServer::Kind kind, const QByteArray &ini, const QStringList &args);

    QTemporaryDir odbcDir_;
    std::unique_ptr<DbServer> servers_[2];
    QString startErrors_[2];
    MailSink sink_{sinkHost};
};

#define REQUIRE_SERVER(kind)                                   \
    do {                                                       \
        const QString why = unavailable(kind);                 \
        if (!why.isEmpty())                                    \
            QSKIP(qPrintable(why));                            \
    } while (false)

void RealDbE2eTest::initTestCase()
{
    QVERIFY(odbcDir_.isValid());
    QString error;
    QVERIFY2(sink_.start(&error), qPrintable(error));
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        servers_[kind] = std::make_unique<DbServer>(
            kind, odbcDir_.path(), kind == DbServer::MariaDb ? QStringLiteral("nelta_mariadb") : QStringLiteral("nelta_postgres"));
        if (!server(kind).start(&error)) {
            startErrors_[kind] = error;
            qWarning("%s could not be started: %s", kindName(kind), qPrintable(error));
        }
    }
}

QString RealDbE2eTest::unavailable(DbServer::Kind kind)
{
    if (startErrors_[kind].isEmpty() && !server(kind).isRunning()) {
        QString error;
        if (!server(kind).start(&error))
            startErrors_[kind] = error;
    }
    if (startErrors_[kind].isEmpty())
        return QString();
    return QString::fromLatin1(kindName(kind)) + QLatin1String(" is not available: ") + startErrors_[kind];
}

QByteArray RealDbE2eTest::operatorIni(DbServer::Kind kind, const QStringList &more) const
{
    const DbServer &db = *servers_[kind];
    return iniOf(QStringList{QStringLiteral("; operator's settings"),
                             QStringLiteral("[SYSTEM]"),
                             QStringLiteral("STA=*"),
                             QStringLiteral("T1=1h-15n"),
                             QStringLiteral("T2=1d-1h"),
                             QStringLiteral("TFUTURE=1h"),
                             QStringLiteral("[DATABASE]"),
                             QStringLiteral("ODBC=") + db.dsn(),
                             QStringLiteral("PASSWORD=") + db.password(),
                             QStringLiteral("[MAIL]"),
                             QStringLiteral("TO=") + recipients,
                             QStringLiteral("FROM=") + senderAddress,
                             QStringLiteral("MS=") + sinkHost}
                 + more);
}

HalvexResult RealDbE2eTest::run(DbServer::Kind kind, const QByteArray &ini, const QStringList &args)
{
    HalvexRun setup;
    setup.iniText = ini;
    setup.args = args;
    setup.env = server(kind).environment();
    setup.timeoutMs = runTimeoutMs;
    return runHalvex(setup);
}

// The scheduler's first two runs over one span: the first writes a mark and
// a state for every channel and warns every absence and the future data at
// once; the second, with the marks moved back, warns again only where the
// interval of the channel's absence has passed.  Codes: NULL (which also
// takes the ?? rows), ?? (which also takes the NULL rows), and real codes,
// which take only their own rows.  Sorted by the server, a NULL code comes
// first on MariaDB and last on PostgreSQL, and so do the report lines.
void RealDbE2eTest::firstAndSecondRun()
{
    QFETCH(DbServer::Kind, kind);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    const double spanEnd = std::floor(utcNow());
    const QStringList span{QStringLiteral("-tstart=") + absoluteTime(spanEnd - 1800),
                           QStringLiteral("-tend=") + absoluteTime(spanEnd)};
    QString error;
    QVERIFY2(db.create({{"ARU", "BHZ", "00"},
                        {"KIV", "BHZ", "?\?"},
                        {"OBN", "BHZ", QVariant()},
                        {"OBN", "BHZ", "00"},
                        {"ZAK", "BHE", "00"}},
                       {// ARU BHZ 00 has never had data: the other codes' rows are not its own.
                        dataUpTo("ARU", "BHZ", QVariant(), spanEnd - 300),
                        dataUpTo("ARU", "BHZ", "01", spanEnd - 300),
                        // KIV BHZ ?? has data by its NULL row; the 00 row in the future is not its own.
                        dataUpTo("KIV", "BHZ", QVariant(), spanEnd - 300),
                        dataUpTo("KIV", "BHZ", "00", spanEnd + 3600),
                        // OBN BHZ (NULL) has been absent for three hours, by its ?? row.
                        dataUpTo("OBN", "BHZ", QVariant(), spanEnd - 14400),
                        dataUpTo("OBN", "BHZ", "?\?", spanEnd - 10800),
                        // OBN BHZ 00 for 45 minutes.
                        dataUpTo("OBN", "BHZ", "00", spanEnd - 2700),
                        // ZAK BHE 00 has data an hour after the span.
                        dataUpTo("ZAK", "BHE", "00", spanEnd + 3600)},
                       &error),
             qPrintable(error));

    const QString aruLine = reportLine("ARU", "BHZ", "00", noDataFinding());
    const QString obnNullLine = reportLine("OBN", "BHZ", "NULL", dataFinding(spanEnd - 10800, "-03:00:00"));
    const QString obn00Line = reportLine("OBN", "BHZ", "00", dataFinding(spanEnd - 2700, "-45:00"));
    const QString zakLine = reportLine("ZAK", "BHE", "00", dataFinding(spanEnd + 3600, "+01:00:00"));
    const QStringList obnLines = kind == DbServer::MariaDb ? QStringList{obnNullLine, obn00Line}
                                                           : QStringList{obn00Line, obnNullLine};
    const QString spanText = spanLine(spanEnd - 1800, spanEnd, "30:00");
    const QString connecting = QStringLiteral("Connecting to '%1' with user name 'nelta'... Done!").arg(db.dsn());
    const QString sending = QStringLiteral("Sending e-mails to ") + recipients + QStringLiteral("... Done!");
    const QString stationStatement = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN ORDER BY STA,CHAN,LCODE;");
    const QRegularExpression runTimeHeader(
        QStringLiteral("^Local run-time: \\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\d\\d\\.\\d{4} \\(UTC00h\\)$"));

    // First run: nothing stored yet.
    double before = utcNow();
    HalvexResult result = run(kind, operatorIni(kind), span);
    double after = utcNow();
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);

    QStringList console = linesOf(result.consoleText());
    QVERIFY2(console.contains(connecting), qPrintable(describe(result)));
    QVERIFY2(console.contains(stationStatement), qPrintable(describe(result)));
    QCOMPARE(linesAfter(console, QStringLiteral("Result:"), 1), QStringList{"Empties = 4"});
    QVERIFY2(runTimeHeader.match(linesAfter(console, QStringLiteral("Empties = 4"), 1).value(0)).hasMatch(),
             qPrintable(describe(result)));
    QCOMPARE(linesAfter(console, QStringLiteral("Empties = 4"), 5).mid(1),
             QStringList{aruLine} + obnLines + QStringList{zakLine});
    QVERIFY2(console.contains(sending), qPrintable(describe(result)));

    QStringList log = result.logLines();
    QVERIFY2(log.contains(connecting), qPrintable(describe(result)));
    QCOMPARE(linesAfter(log, QStringLiteral("Result:"), 5),
             QStringList({"Empties = 4", aruLine}) + obnLines + QStringList{zakLine});
    QVERIFY2(log.contains(sending), qPrintable(describe(result)));

    QList<ReceivedMail> mails = sink_.take();
    QCOMPARE(subjectsOf(mails), (QStringList{"Halvex ALERT (ARU_no data)", "Halvex ALERT (OBN_no data)",
                                             "Halvex ALERT (ZAK_future)"}));
    const QList<QStringList> stationLines{{aruLine}, obnLines, {zakLine}};
    for (int i = 0; i < mails.size(); ++i) {
        const ReceivedMail &mail = mails.at(i);
        QVERIFY(mail.accepted);
        QCOMPARE(mail.mailFrom, senderAddress);
        QCOMPARE(mail.rcptTos, (QStringList{firstRecipient, secondRecipient}));
        QCOMPARE(mail.to, firstRecipient);
        QCOMPARE(mail.cc, secondRecipient);
        const QStringList body = linesOf(mail.body);
        QVERIFY2(runTimeHeader.match(body.value(0)).hasMatch(), qPrintable(mail.body));
        QCOMPARE(body.mid(1), QStringList{spanText} + stationLines.at(i));
    }

    const QStringList judged{"ARU/BHZ:00", "KIV/BHZ:?\?", "OBN/BHZ:", "OBN/BHZ:00", "ZAK/BHE:00"};
    const QStringList states{"0", "1", "0", "0", "2"};
    for (int i = 0; i < judged.size(); ++i) {
        QVERIFY2(markWrittenBetween(result.ini, judged.at(i), before, after),
                 qPrintable(judged.at(i) + QLatin1String("\n") + describe(result)));
        QCOMPARE(Scenario::valueIn(result.ini, judged.at(i) + "_TYPE"), std::optional<QString>(states.at(i)));
    }
    // The operator's lines stay in front of the marks.
    const QStringList operatorLines = iniLines(operatorIni(kind));
    QCOMPARE(iniLines(result.ini).mid(0, operatorLines.size()), operatorLines);

    // Second run, the marks moved back: OBN BHZ (three hours absent, hourly)
    // and ZAK (future, hourly) are due again; OBN BHZ 00 (45 minutes absent,
    // every 15 minutes) and ARU (never had data, hourly) are not yet.
    const double now = utcNow();
    const QByteArray movedBack = withMarks(result.ini, {{"ARU/BHZ:00", now - 3000},
                                                        {"KIV/BHZ:?\?", now - 86400},
                                                        {"OBN/BHZ:", now - 3660},
                                                        {"OBN/BHZ:00", now - 840},
                                                        {"ZAK/BHE:00", now - 3660}});
    before = utcNow();
    result = run(kind, movedBack, span);
    after = utcNow();
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);
    console = linesOf(result.consoleText());
    QCOMPARE(linesAfter(console, QStringLiteral("Empties = 2"), 3).mid(1), (QStringList{obnNullLine, zakLine}));
    log = result.logLines();
    QCOMPARE(linesAfter(log, QStringLiteral("Result:"), 3), (QStringList{"Empties = 2", obnNullLine, zakLine}));

    mails = sink_.take();
    QCOMPARE(subjectsOf(mails), (QStringList{"Halvex ALERT (OBN_no data)", "Halvex ALERT (ZAK_future)"}));
    QCOMPARE(linesOf(mails.at(0).body).mid(1), (QStringList{spanText, obnNullLine}));
    QCOMPARE(linesOf(mails.at(1).body).mid(1), (QStringList{spanText, zakLine}));

    for (const QString &due : QStringList{"KIV/BHZ:?\?", "OBN/BHZ:", "ZAK/BHE:00"})
        QVERIFY2(markWrittenBetween(result.ini, due, before, after), qPrintable(due + QLatin1String("\n") + describe(result)));
    for (const QString &kept : QStringList{"ARU/BHZ:00", "OBN/BHZ:00"})
        QCOMPARE(Scenario::valueIn(result.ini, kept), Scenario::valueIn(movedBack, kept));
    for (int i = 0; i < judged.size(); ++i)
        QCOMPARE(Scenario::valueIn(result.ini, judged.at(i) + "_TYPE"), std::optional<QString>(states.at(i)));
}

// With -restore, data that comes back after an absence and after data in
// the future is reported and mailed as restored; a channel whose data goes
// on is not.
void RealDbE2eTest::restoredChannels()
{
    QFETCH(DbServer::Kind, kind);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    const double spanEnd = std::floor(utcNow());
    const double oldMark = spanEnd - 7200.5;
    QString error;
    QVERIFY2(db.create({{"KIV", "BHZ", "00"}, {"OBN", "BHZ", QVariant()}, {"ZAK", "BHE", "?\?"}},
                       {dataUpTo("KIV", "BHZ", "00", spanEnd - 300), dataUpTo("OBN", "BHZ", QVariant(), spanEnd - 300),
                        dataUpTo("ZAK", "BHE", QVariant(), spanEnd - 60)},
                       &error),
             qPrintable(error));
    const QByteArray ini = operatorIni(kind, {"[KIV]", "BHZ:00=" + QString::number(oldMark, 'f', 1), "BHZ:00_TYPE=1",
                                              "[OBN]", "BHZ:=" + QString::number(oldMark, 'f', 1), "BHZ:_TYPE=0",
                                              "[ZAK]", "BHE:?\?=" + QString::number(oldMark, 'f', 1), "BHE:?\?_TYPE=2"});
    const double before = utcNow();
    const HalvexResult result = run(kind, ini, {"-restore", "-tstart=" + absoluteTime(spanEnd - 1800),
                                                "-tend=" + absoluteTime(spanEnd)});
    const double after = utcNow();
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);

    const QString spanText = spanLine(spanEnd - 1800, spanEnd, "30:00");
    const QString obnLine = reportLine("OBN", "BHZ", "NULL", dataFinding(spanEnd - 300, "-05:00", "RESTORED"));
    const QString zakLine = reportLine("ZAK", "BHE", "?\?", dataFinding(spanEnd - 60, "-01:00", "f-RESTORED"));
    const QStringList console = linesOf(result.consoleText());
    QCOMPARE(linesAfter(console, QStringLiteral("Empties = 0, restored = 2"), 3).mid(1), (QStringList{obnLine, zakLine}));
    QCOMPARE(linesAfter(result.logLines(), QStringLiteral("Result:"), 3),
             (QStringList{"Empties = 0, restored = 2", obnLine, zakLine}));

    const QList<ReceivedMail> mails = sink_.take();
    QCOMPARE(subjectsOf(mails), (QStringList{"Halvex ALERT (OBN_restored)", "Halvex ALERT (ZAK_Frestored)"}));
    QCOMPARE(linesOf(mails.at(0).body).mid(1), (QStringList{spanText, obnLine}));
    QCOMPARE(linesOf(mails.at(1).body).mid(1), (QStringList{spanText, zakLine}));

    for (const QString &path : QStringList{"KIV/BHZ:00", "OBN/BHZ:", "ZAK/BHE:?\?"}) {
        QVERIFY2(markWrittenBetween(result.ini, path, before, after), qPrintable(path + QLatin1String("\n") + describe(result)));
        QCOMPARE(Scenario::valueIn(result.ini, path + "_TYPE"), std::optional<QString>("1"));
    }
}

void RealDbE2eTest::refusedLogin_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("user");
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        QTest::addRow("%s: wrong password", kindName(kind)) << kind << QStringList{"-password=wrong"} << "nelta";
        QTest::addRow("%s: unknown user", kindName(kind)) << kind << QStringList{"-user=nobody"} << "nobody";
    }
}

// A refused login ends the line of Msg::Connecting with FAILED! and the
// driver's reason: no statement runs, no result is reported, no warning goes
// out, the marks stay as they were, the administrators (here those of TO)
// are told, and the run ends with 2.
void RealDbE2eTest::refusedLogin()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(QStringList, args);
    QFETCH(QString, user);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    QString error;
    QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), utcNow() - 7200)}, &error),
             qPrintable(error));
    const QByteArray ini = operatorIni(kind, {"[OBN]", "BHZ:=1797000000.5", "BHZ:_TYPE=1"});
    const int connectionsBefore = sink_.connections();
    const HalvexResult result = run(kind, ini, args);
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 2);

    const QString failed = QStringLiteral("Connecting to '%1' with user name '%2'... FAILED!").arg(db.dsn(), user);
    const QString noResults = QStringLiteral("No results due to the error (see the log)!");
    const QStringList console = linesOf(result.consoleText());
    const QString reason = linesAfter(console, failed, 1).value(0);
    qInfo("%s: %s", kindName(kind), qPrintable(reason));
    QVERIFY2(!reason.isEmpty(), qPrintable(describe(result)));
    QCOMPARE(linesAfter(console, failed, 3), (QStringList{reason, QString(), noResults}));
    const QStringList log = result.logLines();
    QCOMPARE(linesAfter(log, failed, 2), (QStringList{reason, noResults}));
    QVERIFY2(!result.logText().contains("SELECT"), qPrintable(describe(result)));
    QVERIFY(!console.contains("Result:"));
    QVERIFY(!result.consoleText().contains("Sending e-mails"));
    QCOMPARE(sink_.connections(), connectionsBefore + 1);
    QCOMPARE(subjectsOf(sink_.take()), QStringList{"Halvex ALERT (check_failed)"});
    QCOMPARE(marksOf(result.ini), marksOf(ini));
}

void RealDbE2eTest::missingDataSource_data()
{
    QTest::addColumn<QString>("odbcIni");   // empty: the files that name the servers
    QTest::newRow("unknown name") << QString();
    QTest::newRow("driver not installed")
        << QStringLiteral("[no_such_source]\nDriver=/nonexistent/libhalvex_missing_odbc.so\nDatabase=nelta\n");
}

// A data source that the ODBC configuration does not know, or whose driver
// cannot be loaded, fails the same way as a refused login, with its reason.
void RealDbE2eTest::missingDataSource()
{
    QFETCH(QString, odbcIni);
    const QByteArray ini = iniOf({"[SYSTEM]", "STA=*", "[DATABASE]", "ODBC=no_such_source", "[MAIL]", "TO=" + recipients,
                                  "MS=" + sinkHost, "[OBN]", "BHZ:=1797000000.5", "BHZ:_TYPE=0"});
    HalvexRun setup;
    setup.iniText = ini;
    setup.timeoutMs = runTimeoutMs;
    if (odbcIni.isEmpty()) {
        setup.env.insert("ODBCINI", odbcDir_.filePath("odbc.ini"));
        setup.env.insert("ODBCSYSINI", odbcDir_.path());
    } else {
        setup.files.insert("odbc/odbc.ini", odbcIni.toUtf8());
        setup.files.insert("odbc/odbcinst.ini", QByteArray());
        setup.env.insert("ODBCINI", "odbc/odbc.ini");
        setup.env.insert("ODBCSYSINI", "odbc");
    }
    const int connectionsBefore = sink_.connections();
    const HalvexResult result = runHalvex(setup);
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 2);
    const QString failed = QStringLiteral("Connecting to 'no_such_source' with user name 'nelta'... FAILED!");
    const QString noResults = QStringLiteral("No results due to the error (see the log)!");
    const QString reason = linesAfter(linesOf(result.consoleText()), failed, 1).value(0);
    QVERIFY2(reason.startsWith("[unixODBC][Driver Manager]"), qPrintable(describe(result)));
    QCOMPARE(linesAfter(linesOf(result.consoleText()), failed, 3), (QStringList{reason, QString(), noResults}));
    QCOMPARE(linesAfter(result.logLines(), failed, 2), (QStringList{reason, noResults}));
    QCOMPARE(sink_.connections(), connectionsBefore + 1);
    QCOMPARE(subjectsOf(sink_.take()), QStringList{"Halvex ALERT (check_failed)"});
    QCOMPARE(marksOf(result.ini), marksOf(ini));
}

void RealDbE2eTest::latestTimeTypes_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<QString>("type");   // of TBEGIN, TEND and TQTY
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql})
        for (const char *type : {"double precision", "numeric(16,5)", "bigint"})
            QTest::addRow("%s: %s", kindName(kind), type) << kind << QString::fromLatin1(type);
}

// The latest data time as the server computes it in the column type the
// Nelta database gives FILELIST: a time on either edge of the span is data,
// a second before it no data, a second after it data in the future.
void RealDbE2eTest::latestTimeTypes()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(QString, type);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    const double spanEnd = std::floor(utcNow());
    const double spanStart = spanEnd - 1800;
    QString error;
    QVERIFY2(db.create({{"ARU", "BHZ", QVariant()}, {"KIV", "BHZ", QVariant()}, {"OBN", "BHZ", QVariant()},
                        {"ZAK", "BHZ", QVariant()}},
                       {}, &error),
             qPrintable(error));
    const QString alter = kind == DbServer::MariaDb ? QStringLiteral("ALTER TABLE FILELIST MODIFY %1 %2;\n")
                                                    : QStringLiteral("ALTER TABLE FILELIST ALTER COLUMN %1 TYPE %2;\n");
    QVERIFY2(db.execute(alter.arg("TBEGIN", type) + alter.arg("TEND", type) + alter.arg("TQTY", type), &error),
             qPrintable(error));
    QVERIFY2(db.insert({},
                       {dataUpTo("ARU", "BHZ", QVariant(), spanStart), dataUpTo("KIV", "BHZ", QVariant(), spanEnd),
                        dataUpTo("OBN", "BHZ", QVariant(), spanStart - 1), dataUpTo("ZAK", "BHZ", QVariant(), spanEnd + 1)},
                       &error),
             qPrintable(error));
    const double before = utcNow();
    const HalvexResult result = run(kind, operatorIni(kind), {"-tstart=" + absoluteTime(spanStart),
                                                              "-tend=" + absoluteTime(spanEnd)});
    const double after = utcNow();
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);
    const QString obnLine = reportLine("OBN", "BHZ", "NULL", dataFinding(spanStart - 1, "-30:01"));
    const QString zakLine = reportLine("ZAK", "BHZ", "NULL", dataFinding(spanEnd + 1, "+00:01"));
    QCOMPARE(linesAfter(result.logLines(), QStringLiteral("Result:"), 3), (QStringList{"Empties = 2", obnLine, zakLine}));
    QCOMPARE(subjectsOf(sink_.take()), (QStringList{"Halvex ALERT (OBN_no data)", "Halvex ALERT (ZAK_future)"}));
    const QStringList states{"1", "1", "0", "2"};
    const QStringList stations{"ARU", "KIV", "OBN", "ZAK"};
    for (int i = 0; i < stations.size(); ++i) {
        QVERIFY2(markWrittenBetween(result.ini, stations.at(i) + "/BHZ:", before, after), qPrintable(describe(result)));
        QCOMPARE(Scenario::valueIn(result.ini, stations.at(i) + "/BHZ:_TYPE"), std::optional<QString>(states.at(i)));
    }
}

// Codes with a single quote or a backslash, as SITECHAN may hold them: the
// MAX statement must still ask for exactly that code, on every server, and
// the walk must go on past them.
void RealDbE2eTest::codesWithQuotes()
{
    QFETCH(DbServer::Kind, kind);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    const double spanEnd = std::floor(utcNow());
    QString error;
    QVERIFY2(db.create({{"O'B", "BHZ", QVariant()}, {"OBN", "BH\\", QVariant()}, {"OBN", "BHZ", "0'"},
                        {"ZZZ", "BHZ", QVariant()}},
                       {dataUpTo("O'B", "BHZ", QVariant(), spanEnd - 300), dataUpTo("OBN", "BH\\", QVariant(), spanEnd - 300),
                        dataUpTo("OBN", "BHZ", "0'", spanEnd - 300), dataUpTo("ZZZ", "BHZ", QVariant(), spanEnd - 10800),
                        // Rows a statement broken by the codes could take for theirs.
                        dataUpTo("OBN", "BHZ", QVariant(), spanEnd + 3600), dataUpTo("OBN", "BHZ", "0", spanEnd + 3600)},
                       &error),
             qPrintable(error));
    const double before = utcNow();
    const HalvexResult result = run(kind, operatorIni(kind), {"-tstart=" + absoluteTime(spanEnd - 1800),
                                                              "-tend=" + absoluteTime(spanEnd)});
    const double after = utcNow();
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);

    QCOMPARE(linesAfter(result.logLines(), QStringLiteral("Result:"), 2),
             (QStringList{"Empties = 1", reportLine("ZZZ", "BHZ", "NULL", dataFinding(spanEnd - 10800, "-03:00:00"))}));
    QCOMPARE(subjectsOf(sink_.take()), QStringList{"Halvex ALERT (ZZZ_no data)"});
    const QStringList paths{"O'B/BHZ:", "OBN/BH\\:", "OBN/BHZ:0'", "ZZZ/BHZ:"};
    const QStringList states{"1", "1", "1", "0"};
    for (int i = 0; i < paths.size(); ++i) {
        QVERIFY2(markWrittenBetween(result.ini, paths.at(i), before, after), qPrintable(paths.at(i) + "\n" + describe(result)));
        QCOMPARE(Scenario::valueIn(result.ini, paths.at(i) + "_TYPE"), std::optional<QString>(states.at(i)));
    }
}

// The codes of SITECHAN that would end their strings early on a server that
// reads a backslash as an escape: PostgreSQL where the login has
// standard_conforming_strings off, MariaDB as it comes.  The statement of
// the three codes would take every FILELIST row for its own, a "?" after a
// backslash would be taken for a parameter by a driver reading the
// backslash as an escape, and the code
// ending in a backslash would break its statement and stop the walk; every
// channel must be judged by its own rows, the stations after them too.
void RealDbE2eTest::codesWithBackslashEscapesOn()
{
    QFETCH(DbServer::Kind, kind);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    QString error;
    if (kind == DbServer::PostgreSql) {
        QVERIFY2(db.execute(QStringLiteral("ALTER ROLE %1 SET standard_conforming_strings = off;").arg(db.user()), &error),
                 qPrintable(error));
    }
    const auto resetRole = qScopeGuard([&] {
        QString ignored;
        if (kind == DbServer::PostgreSql)
            db.execute(QStringLiteral("ALTER ROLE %1 RESET standard_conforming_strings;").arg(db.user()), &ignored);
    });
    const double spanEnd = std::floor(utcNow());
    QVERIFY2(db.create({{"\\", "OR CH<>", "--"}, {"\\", "?", "?"}, {"AB\\", "BHZ", QVariant()}, {"OBN", "BHZ", QVariant()},
                        {"ZZZ", "BHZ", QVariant()}},
                       {dataUpTo("AB\\", "BHZ", QVariant(), spanEnd - 300), dataUpTo("OBN", "BHZ", QVariant(), spanEnd - 300),
                        dataUpTo("ZZZ", "BHZ", QVariant(), spanEnd - 10800)},
                       &error),
             qPrintable(error));
    const HalvexResult result = run(kind, operatorIni(kind), {"-v=2", "-tstart=" + absoluteTime(spanEnd - 1800),
                                                              "-tend=" + absoluteTime(spanEnd)});
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);

    QCOMPARE(maxStatementsOf(result.logLines()).size(), 5);
    QStringList found = linesAfter(result.logLines(), QStringLiteral("Result:"), 4);
    found.sort();
    QCOMPARE(found, (QStringList{"Empties = 3", reportLine("ZZZ", "BHZ", "NULL", dataFinding(spanEnd - 10800, "-03:00:00")),
                                 reportLine("\\", "?", "?", noDataFinding()),
                                 reportLine("\\", "OR CH<>", "--", noDataFinding())}));
}

void RealDbE2eTest::loginsWithConnectionStringCharacters_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const QList<std::pair<QString, QString>> logins{
        {"op_semicolon", "pa;ss"},
        {"op_whole", "{whole}"},
        {"op_brace", "{brace"},
        {"op_closing", "clo}se"},
        {"op_percent", "%s%n"},
        {"op_plus", "plus+sign"},
        {"op_hex", "%41bc"},
        {"op_keywords", "SERVER=x;DRIVER={y}"},
        {"op_file", "my.dsn"},
        {"op%+}", "secret"},
        {"op_longest", QString(1024, QLatin1Char('p'))},
    };
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        for (const auto &[user, password] : logins)
            QTest::addRow("%s: %s", kindName(kind), qPrintable(user)) << kind << user << password;
    }
    // The PostgreSQL driver takes a user name as it stands, so one that
    // needs braces cannot reach it.
    for (const QString &user : {QStringLiteral("op;semicolon"), QStringLiteral("{op_whole}")})
        QTest::addRow("MariaDB: %s", qPrintable(user)) << DbServer::MariaDb << user << QStringLiteral("secret");
}

// A user or password with the characters of a connection string (";",
// braces, "%", "+", its keywords) logs in as the servers' own clients do, so
// a run with it checks its channels.
void RealDbE2eTest::loginsWithConnectionStringCharacters()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(QString, user);
    QFETCH(QString, password);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    const double spanEnd = std::floor(utcNow());
    QString error;
    QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), spanEnd - 300)}, &error),
             qPrintable(error));
    QVERIFY2(db.createLogin(user, password, false, &error), qPrintable(error));
    const HalvexResult result = run(kind, operatorIni(kind), {"-v=2", "-user=" + user, "-password=" + password,
                                                              "-tstart=" + absoluteTime(spanEnd - 1800),
                                                              "-tend=" + absoluteTime(spanEnd)});
    QVERIFY2(result.finished, qPrintable(describe(result)));
    const QString done = QStringLiteral("Connecting to '%1' with user name '%2'... Done!").arg(db.dsn(), user);
    QVERIFY2(linesOf(result.consoleText()).contains(done), qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(maxStatementsOf(result.logLines()).size(), 1);
}

// A user or password longer than the drivers take is not handed to them
// (the MariaDB driver reads past the end of one much longer): the run fails
// to connect, says why, and ends with 2.
void RealDbE2eTest::loginTooLong()
{
    QFETCH(DbServer::Kind, kind);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    QString error;
    QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}}, {}, &error), qPrintable(error));
    for (const QStringList &args : {QStringList{"-password=" + QString(1025, QLatin1Char('p'))},
                                    QStringList{"-user=" + QString(1025, QLatin1Char('u'))},
                                    QStringList{"-password=" + QString(10240, QLatin1Char('p'))}}) {
        const HalvexResult result = run(kind, operatorIni(kind), args);
        QVERIFY2(result.finished, qPrintable(describe(result)));
        QCOMPARE(result.exitCode, 2);
        const QString user = args.first().startsWith("-user=") ? args.first().mid(6) : QStringLiteral("nelta");
        const QString failed = QStringLiteral("Connecting to '%1' with user name '%2'... FAILED!").arg(db.dsn(), user);
        QCOMPARE(linesAfter(linesOf(result.consoleText()), failed, 1),
                 QStringList{"The user name or the password is longer than 1024 characters, more than the ODBC driver "
                             "takes: no connection was tried."});
        QVERIFY(!result.logText().contains("SELECT"));
        sink_.take();
    }
}

void RealDbE2eTest::serverGoneMidRun_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<bool>("crash");
    for (DbServer::Kind kind : {DbServer::MariaDb, DbServer::PostgreSql}) {
        QTest::addRow("%s: stopped", kindName(kind)) << kind << false;
        QTest::addRow("%s: killed", kindName(kind)) << kind << true;
    }
}

// The server goes away while the run walks its channels (stopped cleanly,
// or killed as by a crash).  The drivers have fetched every station row at
// once, so the walk goes on to the next channel, whose MAX statement fails:
// the walk stops there, the channels judged before keep their marks, what
// they showed is reported and mailed, the channels after it are untouched,
// and the run ends soon, with 2 and the notice of the failed check.  The
// next run finds no server at all, and is quiet, as the notice was just sent.
void RealDbE2eTest::serverGoneMidRun()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(bool, crash);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);

    const double spanEnd = std::floor(utcNow());
    QString error;
    QVERIFY2(fillMidWalkDatabase(db, spanEnd, &error), qPrintable(error));
    const QByteArray ini = operatorIni(kind, {"[ZZZ]", "BHZ:=" + midWalkZzzMark, "BHZ:_TYPE=1"});
    const QStringList args{"-v=2", "-tstart=" + absoluteTime(spanEnd - 1800), "-tend=" + absoluteTime(spanEnd)};

    WatchedRun watched;
    QVERIFY2(watched.start(db, ini, args), qPrintable(watched.process.errorString()));
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(watched.reachesThirdChannel(timer), "the run never reached its third channel");
    QVERIFY2(crash ? db.kill(&error) : db.stop(&error), qPrintable(error));
    qInfo("%s %s after %lld ms", kindName(kind), crash ? "killed" : "stopped", timer.elapsed());
    QVERIFY2(watched.finish(), "the run hung after the server had gone");
    const HalvexResult &result = watched.result;
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 2);
    qInfo("%s %s: the run ended after %lld ms", kindName(kind), crash ? "killed" : "stopped", timer.elapsed());

    // The failing statement is the last MAX statement of the log, followed
    // by the driver's error text, which the console shows too.
    const QStringList log = result.logLines();
    const QStringList statements = maxStatementsOf(log);
    const int judgedCount = int(statements.size()) - 1;
    qInfo("%s: %d channels judged before the walk stopped", kindName(kind), judgedCount);
    QVERIFY2(judgedCount >= 2 && judgedCount < midWalkDataChannels + 2,
             qPrintable(QStringLiteral("%1 MAX statements\n").arg(statements.size()) + describe(result)));
    QCOMPARE(log.count(statements.last()), 1);
    const QString errorText = log.value(log.indexOf(statements.last()) + 1);
    QVERIFY2(!errorText.isEmpty() && !errorText.startsWith("Result:"), qPrintable(describe(result)));
    qInfo("%s: the failing statement's error: %s", kindName(kind), qPrintable(errorText));
    const QString console = result.consoleText();
    QVERIFY2(console.contains(errorText), qPrintable(describe(result)));
    QVERIFY2(!console.contains(statements.last()), "the statement is for the log only");

    const QString spanText = spanLine(spanEnd - 1800, spanEnd, "30:00");
    const QString aaaLine = reportLine("AAA", "BHZ", "NULL", dataFinding(spanEnd - 10800, "-03:00:00"));
    const QString aabLine = reportLine("AAB", "BHZ", "00", noDataFinding());
    QCOMPARE(linesAfter(linesOf(console), QStringLiteral("Empties = 2"), 3).mid(1), (QStringList{aaaLine, aabLine}));
    QCOMPARE(linesAfter(log, QStringLiteral("Result:"), 3), (QStringList{"Empties = 2", aaaLine, aabLine}));
    QVERIFY2(!console.contains("No results"), qPrintable(describe(result)));
    const QList<ReceivedMail> mails = sink_.take();
    QCOMPARE(subjectsOf(mails), (QStringList{"Halvex ALERT (AAA_no data)", "Halvex ALERT (AAB_no data)",
                                             "Halvex ALERT (check_failed)"}));
    QCOMPARE(linesOf(mails.at(0).body).mid(1), (QStringList{spanText, aaaLine}));
    QCOMPARE(linesOf(mails.at(1).body).mid(1), (QStringList{spanText, aabLine}));
    checkMidWalkMarks(watched, statements);
    if (QTest::currentTestFailed())
        return;

    // The next run finds the server gone: its connection fails at once.
    const HalvexResult next = run(kind, result.ini, args);
    QVERIFY2(next.finished, qPrintable(describe(next)));
    QCOMPARE(next.exitCode, 2);
    const QString failed = QStringLiteral("Connecting to '%1' with user name 'nelta'... FAILED!").arg(db.dsn());
    QCOMPARE(linesAfter(next.logLines(), failed, 2).value(1), QStringLiteral("No results due to the error (see the log)!"));
    QCOMPARE(next.ini, result.ini);
    QCOMPARE(sink_.take().size(), 0);
}

void RealDbE2eTest::serverStalled_data()
{
    QTest::addColumn<DbServer::Kind>("kind");
    QTest::addColumn<bool>("beforeRun");  // stalled before the run connects, else in the middle of the walk
    QTest::addRow("MariaDB: stalled in the middle of the walk") << DbServer::MariaDb << false;
    QTest::addRow("MariaDB: stalled before the run") << DbServer::MariaDb << true;
    QTest::addRow("PostgreSQL: stalled before the run") << DbServer::PostgreSql << true;
    // Nothing in the PostgreSQL driver bounds the wait for a reply, and the
    // program sets no bound of its own: this run hangs until it is killed.
    if (qEnvironmentVariableIntValue("HALVEX_HOSTILE_LONG") == 1)
        QTest::addRow("PostgreSQL: stalled in the middle of the walk") << DbServer::PostgreSql << false;
}

// The server hangs (its processes stopped, so the machine still takes the
// connection and the bytes but nothing answers) while the run walks its
// channels, or before it connects.  With the driver's timeouts in the data
// source, the statement that meets the hung server fails after them: the
// walk stops there, the channels judged before keep their marks, what they
// showed is reported and mailed, and the run ends with 2 after telling the
// administrators.  A run that meets it at its connection says " FAILED!"
// with the driver's reason, leaves the marks as they were, and tells them.
void RealDbE2eTest::serverStalled()
{
    QFETCH(DbServer::Kind, kind);
    QFETCH(bool, beforeRun);
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);
    const int driverTimeout = 3;
    const QString source = boundedSource(db, odbcDir_.path(), driverTimeout);

    const double spanEnd = std::floor(utcNow());
    QString error;
    QVERIFY2(fillMidWalkDatabase(db, spanEnd, &error), qPrintable(error));
    QByteArray ini = operatorIni(kind, {"[ZZZ]", "BHZ:=" + midWalkZzzMark, "BHZ:_TYPE=1"});
    ini.replace("ODBC=" + db.dsn().toUtf8() + "\r\n", "ODBC=" + source.toUtf8() + "\r\n");
    const QStringList args{"-v=2", "-tstart=" + absoluteTime(spanEnd - 1800), "-tend=" + absoluteTime(spanEnd)};

    Stall stall;
    QElapsedTimer timer;
    timer.start();
    if (beforeRun && !stall.begin(kind, db.port(), &error))
        QSKIP(qPrintable(error));
    WatchedRun watched;
    QVERIFY2(watched.start(db, ini, args), qPrintable(watched.process.errorString()));
    if (!beforeRun) {
        QVERIFY2(watched.reachesThirdChannel(timer), "the run never reached its third channel");
        if (!stall.begin(kind, db.port(), &error)) {
            watched.process.kill();
            watched.process.waitForFinished();
            QSKIP(qPrintable(error));
        }
        qInfo("%s stopped after %lld ms", kindName(kind), timer.elapsed());
    }
    if (!watched.finish()) {
        if (kind == DbServer::PostgreSql && !beforeRun)
            QEXPECT_FAIL("", "the PostgreSQL driver has no bound on the wait for a reply", Abort);
        QVERIFY2(false, qPrintable(QStringLiteral("the run hung on the stopped server; its log ends:\n")
                                   + QString::fromLatin1(readFileBytes(watched.result.path("halvex.log")).right(600))));
    }
    qInfo("%s: the run ended %lld ms after its start", kindName(kind), timer.elapsed());
    const HalvexResult &result = watched.result;
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 2);

    const QStringList log = result.logLines();
    if (beforeRun) {
        const QString failed = QStringLiteral("Connecting to '%1' with user name 'nelta'... FAILED!").arg(source);
        QVERIFY2(!linesAfter(log, failed, 1).value(0).isEmpty(), qPrintable(describe(result)));
        QCOMPARE(linesAfter(log, failed, 2).value(1), QStringLiteral("No results due to the error (see the log)!"));
        QCOMPARE(marksOf(result.ini), marksOf(ini));
        QCOMPARE(subjectsOf(sink_.take()), QStringList{"Halvex ALERT (check_failed)"});
        return;
    }

    // The failing statement is the last MAX statement of the log, with the
    // driver's error text after it.
    const QStringList statements = maxStatementsOf(log);
    const int judgedCount = int(statements.size()) - 1;
    qInfo("%s: %d channels judged before the walk stopped", kindName(kind), judgedCount);
    QVERIFY2(judgedCount >= 2 && judgedCount < midWalkDataChannels + 2, qPrintable(describe(result)));
    const QString errorText = log.value(log.indexOf(statements.last()) + 1);
    QVERIFY2(!errorText.isEmpty() && !errorText.startsWith("Result:"), qPrintable(describe(result)));
    qInfo("%s: the failing statement's error: %s", kindName(kind), qPrintable(errorText));
    QVERIFY2(result.consoleText().contains(errorText), qPrintable(describe(result)));

    const QString spanText = spanLine(spanEnd - 1800, spanEnd, "30:00");
    const QString aaaLine = reportLine("AAA", "BHZ", "NULL", dataFinding(spanEnd - 10800, "-03:00:00"));
    const QString aabLine = reportLine("AAB", "BHZ", "00", noDataFinding());
    QCOMPARE(linesAfter(log, QStringLiteral("Result:"), 3), (QStringList{"Empties = 2", aaaLine, aabLine}));
    const QList<ReceivedMail> mails = sink_.take();
    QCOMPARE(subjectsOf(mails), (QStringList{"Halvex ALERT (AAA_no data)", "Halvex ALERT (AAB_no data)",
                                             "Halvex ALERT (check_failed)"}));
    QCOMPARE(linesOf(mails.at(1).body).mid(1), (QStringList{spanText, aabLine}));
    checkMidWalkMarks(watched, statements);
}

void RealDbE2eTest::sessionKilledMidWalk_data()
{
    QTest::addColumn<QStringList>("sourceLines");
    QTest::newRow("MariaDB as it comes") << QStringList();
    QTest::newRow("MariaDB reconnecting (AUTO_RECONNECT=1)") << QStringList{"AUTO_RECONNECT=1"};
    QTest::newRow("MariaDB reconnecting (OPTION=4194304)") << QStringList{"OPTION=4194304"};
}

// The run's session ends in the middle of the walk (KILL from another
// session), on a data source that may have the MariaDB driver reconnect on
// its own.  A session made again would read backslashes as escapes once
// more, so the run must never go on in one: the statement that meets the
// ended session fails, the walk stops there, and the run ends with 2 and
// the notice of the failed check, as when the server goes.
void RealDbE2eTest::sessionKilledMidWalk()
{
    QFETCH(QStringList, sourceLines);
    const DbServer::Kind kind = DbServer::MariaDb;
    REQUIRE_SERVER(kind);
    DbServer &db = server(kind);
    const QString source = sourceWith(db, odbcDir_.path(), QStringLiteral("_killed"), sourceLines);

    const double spanEnd = std::floor(utcNow());
    QString error;
    QVERIFY2(fillMidWalkDatabase(db, spanEnd, &error), qPrintable(error));
    QByteArray ini = operatorIni(kind, {"[ZZZ]", "BHZ:=" + midWalkZzzMark, "BHZ:_TYPE=1"});
    ini.replace("ODBC=" + db.dsn().toUtf8() + "\r\n", "ODBC=" + source.toUtf8() + "\r\n");
    const QStringList args{"-v=2", "-tstart=" + absoluteTime(spanEnd - 1800), "-tend=" + absoluteTime(spanEnd)};

    WatchedRun watched;
    QVERIFY2(watched.start(db, ini, args), qPrintable(watched.process.errorString()));
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(watched.reachesThirdChannel(timer), "the run never reached its third channel");
    // The run is held while its session is killed, so that the session is
    // idle then, between two statements, as a driver that reconnects needs
    // it; the run goes on once the server has let the session go.  The
    // run's is the login's only other session.
    const pid_t runPid = pid_t(watched.process.processId());
    QCOMPARE(::kill(runPid, SIGSTOP), 0);
    const auto goOn = qScopeGuard([runPid] { ::kill(runPid, SIGCONT); });
    const QString others = QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE USER='%1' "
                                          "AND ID<>CONNECTION_ID()")
                               .arg(db.user());
    QVERIFY2(db.execute(QStringLiteral("SELECT ID INTO @id FROM (%1) AS run LIMIT 1; SET @kill=CONCAT('KILL ', @id); "
                                       "PREPARE killing FROM @kill; EXECUTE killing;")
                            .arg(others),
                        &error),
             qPrintable(error));
    // Fails ("more than 1 row") while the killed session is still there.
    while (!db.execute(QStringLiteral("DO (%1 UNION ALL SELECT 0);").arg(others), &error)
           && timer.elapsed() < runTimeoutMs)
        QThread::msleep(10);
    QCOMPARE(::kill(runPid, SIGCONT), 0);
    QVERIFY2(watched.finish(), "the run hung after its session had been killed");
    const HalvexResult &result = watched.result;
    QVERIFY2(result.finished, qPrintable(describe(result)));
    const QStringList log = result.logLines();
    const QStringList statements = maxStatementsOf(log);
    qInfo("%d channels judged before the walk stopped", int(statements.size()) - 1);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(statements.size() >= 3 && statements.size() < midWalkDataChannels + 3,
             qPrintable(QStringLiteral("%1 MAX statements\n").arg(statements.size()) + describe(result)));
    const QString errorText = log.value(log.indexOf(statements.last()) + 1);
    QVERIFY2(!errorText.isEmpty() && !errorText.startsWith("Result:"), qPrintable(describe(result)));
    qInfo("the failing statement's error: %s", qPrintable(errorText));
    QCOMPARE(subjectsOf(sink_.take()), (QStringList{"Halvex ALERT (AAA_no data)", "Halvex ALERT (AAB_no data)",
                                                    "Halvex ALERT (check_failed)"}));
    checkMidWalkMarks(watched, statements);
}

QTEST_GUILESS_MAIN(RealDbE2eTest)
#include "realdb_e2e_test.moc"
