/*
 * Runs a MariaDB or PostgreSQL server for tests through a shell script and makes it reachable over
 * ODBC. start() looks for the driver, makes the server's directory, runs the script, reads the
 * address it prints and writes the driver and data source sections; the SQL methods rely on those
 * values. execute() feeds SQL to the server's command-line client, and create(), insert() and
 * createLogin() send their statements through it. Failures come back as false with a text in
 * *error.
 */
#include "testing/dbserver.h"
#include "testing/odbcsource.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Generous: a first start makes the data in well under ten seconds.
const int scriptTimeoutMs = 90000;
const int clientTimeoutMs = 60000;

// Run by create(), also over the tables of an earlier test: statis is dropped but not made, and
// the index goes with its table, so it needs no DROP.
const char *const schema =
    "DROP TABLE IF EXISTS SITECHAN;\n"
    "DROP TABLE IF EXISTS FILELIST;\n"
    "DROP TABLE IF EXISTS statis;\n"
    "CREATE TABLE SITECHAN (STA varchar(6), CHAN varchar(8), LCODE varchar(8));\n"
    "CREATE TABLE FILELIST (STA varchar(6), CH varchar(8), LCODE varchar(8),"
    " TBEGIN double precision, TEND double precision, TQTY double precision);\n"
    "CREATE INDEX FILELIST_STA_CH_LCODE ON FILELIST (STA, CH, LCODE);\n";

QString scriptPath(DbServer::Kind kind)
{
    return QStringLiteral(HALVEX_TESTING_DIR)
           + (kind == DbServer::MariaDb ? QLatin1String("/mariadb-server.sh") : QLatin1String("/postgres-server.sh"));
}

// The driver's section in odbcinst.ini, and how its odbc.ini names the host.
QString driverName(DbServer::Kind kind)
{
    return kind == DbServer::MariaDb ? QStringLiteral("MariaDB") : QStringLiteral("PostgreSQL");
}

QString driverFile(DbServer::Kind kind)
{
    // The Unicode drivers: QODBC speaks the wide-character calls.
    return kind == DbServer::MariaDb ? QStringLiteral("libmaodbc.so") : QStringLiteral("psqlodbcw.so");
}

// The order matters: a process that never started has only errorString(), and one still running
// after the timeout is killed and waited for before the text is returned. Otherwise the text is
// what it wrote to standard error, or a plain "failed" if that is empty.
QString failureText(const QString &what, QProcess &process)
{
    QString text = what;
    if (process.error() == QProcess::FailedToStart)
        return text + QLatin1String(": ") + process.errorString();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return text + QLatin1String(": did not finish");
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return errors.isEmpty() ? text + QLatin1String(" failed") : text + QLatin1String(": ") + errors;
}

bool readText(const QString &path, QString *text, QString *error)
{
    QFile file(path);
    // A missing file counts as empty text, which lets putIniSection create the file on first use.
    if (!file.exists()) {
        text->clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QLatin1String(": ") + file.errorString();
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    return true;
}

bool writeText(const QString &path, const QString &text, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0 && file.flush())
        return true;
    *error = path + QLatin1String(": ") + file.errorString();
    return false;
}

// Puts the section [name] with the given key=value lines into the ini file at
// path, in place of an older section of that name; the rest stays as it was.
bool putIniSection(const QString &path, const QString &name, const QStringList &lines, QString *error)
{
    QString text;
    if (!readText(path, &text, error))
        return false;
    QStringList kept;
    bool inSection = false;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        // Each header line decides anew, so the old section ends at the next header or the end of
        // the file. Replacing [MariaDB] in a file that also has [PostgreSQL] drops only the lines
        // of the first, and the new section goes to the end.
        if (trimmed.startsWith(QLatin1Char('[')))
            inSection = trimmed.compare(QLatin1Char('[') + name + QLatin1Char(']'), Qt::CaseInsensitive) == 0;
        if (!inSection)
            kept << line;
    }
    kept << QLatin1Char('[') + name + QLatin1Char(']') << lines;
    return writeText(path, kept.join(QLatin1Char('\n')) + QLatin1Char('\n'), error);
}

}  // namespace

DbServer::DbServer(Kind kind, const QString &odbcDir, const QString &dsn)
    : kind_(kind), odbcDir_(QDir(odbcDir).absolutePath()), dsn_(dsn)
{
}

// The body runs before the members are destroyed, so the script still finds serverDir_. An error
// can only be shown as a warning here.
DbServer::~DbServer()
{
    QString error;
    if (running_ && !stop(&error))
        qWarning("%s: %s", qPrintable(name()), qPrintable(error));
}

QString DbServer::name() const
{
    return kind_ == MariaDb ? QStringLiteral("MariaDB") : QStringLiteral("PostgreSQL");
}

QString DbServer::driverPath() const
{
    // Debian keeps ODBC drivers in its multiarch library folder.
    const QDir lib(QStringLiteral("/usr/lib"));
    const QStringList arches = lib.entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs);
    for (const QString &arch : arches) {
        const QString path = lib.filePath(arch + QLatin1String("/odbc/") + driverFile(kind_));
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

// Runs one command of the kind's script and waits for it. output may be null, as it is for stop
// and kill, and is filled only on success.
bool DbServer::runScript(const QString &command, QByteArray *output, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {scriptPath(kind_), command, serverDir_->path()});
    if (!process.waitForFinished(scriptTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = failureText(name() + QLatin1Char(' ') + command, process);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

bool DbServer::start(QString *error)
{
    if (running_)
        return true;
    if (driverPath().isEmpty()) {
        *error = name() + QLatin1String(": its ODBC driver ") + driverFile(kind_) + QLatin1String(" is not installed");
        return false;
    }
    if (!serverDir_) {
        // Short, for the socket path; the script hands it to the server's account.
        serverDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1String("/halvex-db-XXXXXX"));
        if (!serverDir_->isValid()) {
            *error = name() + QLatin1String(": no temporary directory: ") + serverDir_->errorString();
            serverDir_.reset();
            return false;
        }
    }
    QByteArray output;
    if (!runScript(QStringLiteral("start"), &output, error))
        return false;
    // Set before the output is read, so the destructor still stops the server when one of the
    // steps below fails.
    running_ = true;
    QMap<QString, QString> values;
    for (const QByteArray &line : output.split('\n')) {
        // Only the first = splits: user=a=b gives a=b. Lines without one, or with nothing before
        // it, are skipped.
        const int equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    host_ = values.value(QStringLiteral("host"));
    port_ = values.value(QStringLiteral("port")).toInt();
    database_ = values.value(QStringLiteral("database"));
    user_ = values.value(QStringLiteral("user"));
    password_ = values.value(QStringLiteral("password"));
    // A missing or unreadable port came out of toInt() as 0. The password may be empty and isn't
    // checked.
    if (host_.isEmpty() || port_ <= 0 || database_.isEmpty() || user_.isEmpty()) {
        *error = name() + QLatin1String(": the start script printed no complete address: ")
                 + QString::fromUtf8(output);
        return false;
    }
    return writeOdbcFiles(error);
}

bool DbServer::stop(QString *error)
{
    if (!running_)
        return true;
    // Cleared before the script runs, so after a failed stop the destructor does not try again;
    // kill() does the same.
    running_ = false;
    return runScript(QStringLiteral("stop"), nullptr, error);
}

bool DbServer::kill(QString *error)
{
    if (!running_)
        return true;
    running_ = false;
    return runScript(QStringLiteral("kill"), nullptr, error);
}

bool DbServer::writeOdbcFiles(QString *error) const
{
    // The two drivers name the host key differently. Driver= in odbc.ini holds the section name
    // from odbcinst.ini, so both come from driverName(). No user or password is written, so a
    // connection has to bring its own.
    const QString hostKey = kind_ == MariaDb ? QStringLiteral("Server") : QStringLiteral("Servername");
    return putIniSection(odbcDir_ + QLatin1String("/odbcinst.ini"), driverName(kind_),
                         {QLatin1String("Description=") + name() + QLatin1String(" ODBC driver"),
                          QLatin1String("Driver=") + driverPath()},
                         error)
           && putIniSection(odbcDir_ + QLatin1String("/odbc.ini"), dsn_,
                            {QLatin1String("Driver=") + driverName(kind_),
                             hostKey + QLatin1Char('=') + host_,
                             QLatin1String("Port=") + QString::number(port_),
                             QLatin1String("Database=") + database_},
                            error);
}

QMap<QString, QString> DbServer::environment() const
{
    return odbcEnvironment(odbcDir_);
}

void DbServer::useInThisProcess() const
{
    useOdbcEnvironment(environment());
}

QString DbServer::literal(const QVariant &value) const
{
    QString literal;
    if (plainLiteral(value, &literal))
        return literal;
    // Hex needs no escaping for quotes, backslashes or non-ASCII text: A' becomes 4127, sent as
    // _utf8mb4 X'4127' to MariaDB and through decode and convert_from to PostgreSQL.
    const QString hex = QString::fromLatin1(value.toString().toUtf8().toHex());
    if (kind_ == MariaDb)
        return QLatin1String("_utf8mb4 X'") + hex + QLatin1Char('\'');
    return QLatin1String("convert_from(decode('") + hex + QLatin1String("', 'hex'), 'UTF8')");
}

bool DbServer::execute(const QString &sql, QString *error)
{
    if (!running_) {
        *error = name() + QLatin1String(": not running");
        return false;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args;
    QString client;
    if (kind_ == MariaDb) {
        client = QStringLiteral("mariadb");
        env.insert(QStringLiteral("MYSQL_PWD"), password_);
        // The client takes --no-defaults only as its first option. TCP is forced because a host of
        // localhost would otherwise mean the socket file.
        args << QStringLiteral("--no-defaults") << QStringLiteral("--protocol=TCP") << QStringLiteral("--batch")
             << QStringLiteral("-h") << host_ << QStringLiteral("-P") << QString::number(port_)
             << QStringLiteral("-u") << user_ << database_;
    } else {
        client = QStringLiteral("psql");
        env.insert(QStringLiteral("PGPASSWORD"), password_);
        // -X skips the user's psqlrc. Without ON_ERROR_STOP psql would go on after a failed
        // statement and still exit with 0.
        args << QStringLiteral("-X") << QStringLiteral("-q") << QStringLiteral("-v") << QStringLiteral("ON_ERROR_STOP=1")
             << QStringLiteral("-h") << host_ << QStringLiteral("-p") << QString::number(port_)
             << QStringLiteral("-U") << user_ << QStringLiteral("-d") << database_;
    }
    process.setProcessEnvironment(env);
    process.start(client, args);
    process.write(sql.toUtf8());
    // Closing the input gives the client its end of file; without it the client would wait for
    // more SQL until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(clientTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = failureText(name() + QLatin1String(": ") + client, process);
        return false;
    }
    return true;
}

namespace {

// A text as a string literal of the server's own SQL, for the statements
// that make logins, which take no expression.
QString quoted(DbServer::Kind kind, QString text)
{
    // MariaDB reads a backslash in a literal as an escape by default, PostgreSQL does not; the
    // quote is doubled for both, so it's becomes 'it''s'.
    if (kind == DbServer::MariaDb)
        text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('\'') + text.replace(QLatin1String("'"), QLatin1String("''")) + QLatin1Char('\'');
}

}  // namespace

bool DbServer::createLogin(const QString &user, const QString &password, bool statistics, QString *error)
{
    if (kind_ == MariaDb) {
        const QString account = quoted(kind_, user) + QLatin1String("@'%'");
        const QString rights = statistics ? QStringLiteral("ALL") : QStringLiteral("SELECT");
        // One arg() call with all the values fills the places in a single pass, so a %1 inside a
        // password stays as it is.
        return execute(QStringLiteral("DROP USER IF EXISTS %1; CREATE USER %1 IDENTIFIED BY %2; "
                                      "GRANT %3 ON %4.* TO %1;")
                           .arg(account, quoted(kind_, password), rights, database_),
                       error);
    }
    const QString role = QLatin1Char('"') + QString(user).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    // The server's login is made a member of the new one, so that it may
    // drop the statis the new one makes.
    const QString statisRights = statistics ? QStringLiteral("GRANT CREATE ON SCHEMA public TO %1; GRANT %1 TO %2;")
                                                  .arg(role, user_)
                                            : QString();
    // The tables have to exist, so create() comes first. PostgreSQL folds unquoted names to lower
    // case, so sitechan here is the SITECHAN of the schema; the quoted role name keeps its case.
    return execute(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN PASSWORD %2; "
                                  "GRANT SELECT ON sitechan, filelist TO %1; ")
                           .arg(role, quoted(kind_, password))
                       + statisRights,
                   error);
}

bool DbServer::create(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error)
{
    return execute(QLatin1String(schema), error) && insert(siteChan, fileList, error);
}

// All rows go to one client run. Each statement commits by itself, so rows before a failing one
// stay in the table.
bool DbServer::insert(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error)
{
    QString sql;
    for (const SiteChanRow &row : siteChan)
        sql += QLatin1String("INSERT INTO SITECHAN (STA, CHAN, LCODE) VALUES (") + literal(row.sta)
               + QLatin1String(", ") + literal(row.chan) + QLatin1String(", ") + literal(row.lcode)
               + QLatin1String(");\n");
    for (const FileListRow &row : fileList)
        sql += QLatin1String("INSERT INTO FILELIST (STA, CH, LCODE, TBEGIN, TEND, TQTY) VALUES (")
               + QStringList{literal(row.sta), literal(row.ch), literal(row.lcode), literal(row.tbegin),
                             literal(row.tend), literal(row.tqty)}
                     .join(QLatin1String(", "))
               + QLatin1String(");\n");
    // With no rows nothing is sent, and the result is true even when the server is not running.
    return sql.isEmpty() || execute(sql, error);
}
