#include "db/connection.h"

#include "db/qact.h"
#include "log/output.h"
#include "log/visiblecode.h"
#include "text/messages.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sql.h>
#include <sqlext.h>

namespace {

const QString connectionName = QStringLiteral("neltabase");

// Codes from SITECHAN and STA go into the statements as quoted strings with
// every quote doubled.  MariaDB and MySQL also read a backslash in a string
// as an escape, by which a code could end its string early; their session
// is told to take backslashes as they are, so that doubling quotes is enough.
void takeBackslashesLiterally(const QSqlDatabase &database)
{
    // Qt's ODBC driver does not know MariaDB by name; the driver manager does.
    const QVariant handle = database.driver()->handle();
    // The connection handle comes as a void pointer.
    if (handle.metaType() != QMetaType::fromType<void *>() || !handle.value<void *>())
        return;
    SQLCHAR name[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(static_cast<SQLHDBC>(handle.value<void *>()), SQL_DBMS_NAME, name, sizeof name,
                                  &length)))
        return;
    const QByteArray dbms = QByteArray(reinterpret_cast<const char *>(name)).toLower();
    if (!dbms.startsWith("mariadb") && !dbms.startsWith("mysql"))
        return;
    QSqlQuery query(database);
    query.exec(QStringLiteral("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')"));
}

void runQueries(const QSqlDatabase &database,
                const std::function<void(QSqlQuery &stationQuery, QSqlQuery &workQuery)> &work)
{
    QSqlQuery stationQuery(database);
    QSqlQuery workQuery(database);
    // The station rows are walked once, forward, while the per-channel
    // statements run on the other query: no cursor needs to scroll back.
    stationQuery.setForwardOnly(true);
    workQuery.setForwardOnly(true);
    work(stationQuery, workQuery);
    stationQuery.finish();
    workQuery.finish();
}

}  // namespace

QString withoutPassword(const QString &text, const QString &password)
{
    if (password.isEmpty())
        return text;
    return QString(text).replace(password, QStringLiteral("********"));
}

bool runDatabasePhase(const QString &odbc, const QString &user, const QString &password,
                      const std::function<void(QSqlQuery &stationQuery, QSqlQuery &workQuery)> &work,
                      QString *connectError)
{
    bool opened = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
        if (database.isOpen())
            database.close();
        print(tra(Msg::Connecting, odbc, user), LineEnd::Open);
        database.setDatabaseName(odbc);
        opened = database.open(user, password);
        print(tra(opened ? Msg::Done : Msg::Failed), LineEnd::End, Stamp::Bare);
        if (!opened) {
            *connectError = withoutPassword(queryErrorText(database.lastError()), password);
            print(visibleCode(*connectError));
        }
        if (opened) {
            takeBackslashesLiterally(database);
            runQueries(database, work);
        }
        if (database.isOpen())
            database.close();
    }
    // Every handle on the connection is gone by now, so removing it leaves
    // nothing behind.
    QSqlDatabase::removeDatabase(connectionName);
    consoleOut(QString());
    return opened;
}
