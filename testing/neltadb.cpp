/*
 * Builds an SQLite database and the two ODBC files that name it, all in one directory. create()
 * writes the configuration, removes an old database and runs the schema, then leaves the rows to
 * insert(), which turns them into one SQL script. Both go through execute(), which feeds the text
 * to a sqlite3 child process. A test then passes on environment(), or calls useInThisProcess(), to
 * make the data source visible.
 */
#include "testing/neltadb.h"
#include "testing/odbcsource.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

const char *const sqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// insert() gives its values by position, so the column order here must match the order in which it
// writes the row fields.
const char *const schema =
    "CREATE TABLE SITECHAN (STA varchar(6), CHAN varchar(8), LCODE varchar(8));\n"
    "CREATE TABLE FILELIST (STA varchar(6), CH varchar(8), LCODE varchar(8),"
    " TBEGIN double precision, TEND double precision, TQTY double precision);\n"
    "CREATE INDEX FILELIST_STA_CH_LCODE ON FILELIST (STA, CH, LCODE);\n";

bool writeText(const QString &path, const QString &text, QString *error)
{
    QFile file(path);
    // QFile buffers what it is given, so without the flush a failed write could go unnoticed until
    // the file is closed.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0 && file.flush())
        return true;
    *error = path + QLatin1String(": ") + file.errorString();
    return false;
}

}  // namespace

// The path is made absolute because it ends up in odbc.ini and in the environment, which a child
// may read from another working directory.
NeltaDb::NeltaDb(const QString &dir, const QString &dsn) : dir_(QDir(dir).absolutePath()), dsn_(dsn) {}

QString NeltaDb::databasePath() const
{
    return dir_ + QLatin1String("/nelta.db");
}

QMap<QString, QString> NeltaDb::environment() const
{
    return odbcEnvironment(dir_);
}

void NeltaDb::useInThisProcess() const
{
    useOdbcEnvironment(environment());
}

QString NeltaDb::literal(const QVariant &value)
{
    QString literal;
    if (plainLiteral(value, &literal))
        return literal;
    // The text "OBN" becomes CAST(X'4f424e' AS TEXT). The cast is needed because a bare X'...'
    // literal is a blob in SQLite, not a text.
    return QLatin1String("CAST(X'") + QString::fromLatin1(value.toString().toUtf8().toHex())
           + QLatin1String("' AS TEXT)");
}

bool NeltaDb::create(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error)
{
    const QString odbcinst = QLatin1String("[SQLite3]\nDescription=SQLite3 ODBC driver\nDriver=")
                             + QLatin1String(sqliteOdbcDriver) + QLatin1Char('\n');
    // A busy database is waited for rather than failed at once.
    const QString odbc = QLatin1Char('[') + dsn_ + QLatin1String("]\nDriver=SQLite3\nDatabase=") + databasePath()
                         + QLatin1String("\nTimeout=10000\nStepAPI=1\n");
    if (!writeText(dir_ + QLatin1String("/odbcinst.ini"), odbcinst, error)
        || !writeText(dir_ + QLatin1String("/odbc.ini"), odbc, error))
        return false;
    // The old file has to go first: CREATE TABLE fails on a table that is already there.
    if (QFile::exists(databasePath()) && !QFile::remove(databasePath())) {
        *error = databasePath() + QLatin1String(": cannot be replaced");
        return false;
    }
    return execute(QLatin1String(schema), error) && insert(siteChan, fileList, error);
}

bool NeltaDb::insert(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error)
{
    // One transaction holds all rows. A failing INSERT ends sqlite3 before it reaches COMMIT, so
    // none of the rows stay in the database.
    QString sql = QStringLiteral("BEGIN;\n");
    for (const SiteChanRow &row : siteChan)
        sql += QLatin1String("INSERT INTO SITECHAN VALUES (") + literal(row.sta) + QLatin1Char(',')
               + literal(row.chan) + QLatin1Char(',') + literal(row.lcode) + QLatin1String(");\n");
    for (const FileListRow &row : fileList)
        sql += QLatin1String("INSERT INTO FILELIST VALUES (") + literal(row.sta) + QLatin1Char(',')
               + literal(row.ch) + QLatin1Char(',') + literal(row.lcode) + QLatin1Char(',') + literal(row.tbegin)
               + QLatin1Char(',') + literal(row.tend) + QLatin1Char(',') + literal(row.tqty)
               + QLatin1String(");\n");
    sql += QLatin1String("COMMIT;\n");
    return execute(sql, error);
}

bool NeltaDb::execute(const QString &sql, QString *error)
{
    QProcess sqlite;
    // -bail stops at the first failing statement and exits non-zero.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), databasePath()});
    if (!sqlite.waitForStarted()) {
        *error = QLatin1String("sqlite3: ") + sqlite.errorString();
        return false;
    }
    sqlite.write(sql.toUtf8());
    // The channel closes once the pending text is written; sqlite3 then sees the end of its input
    // and exits.
    sqlite.closeWriteChannel();
    if (!sqlite.waitForFinished(60000) || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0) {
        *error = QLatin1String("sqlite3: ") + QString::fromUtf8(sqlite.readAllStandardError());
        return false;
    }
    return true;
}
