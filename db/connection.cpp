#include "db/connection.h"

#include "db/qact.h"
#include "log/output.h"
#include "log/visiblecode.h"
#include "text/messages.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <sql.h>
#include <sqlext.h>

namespace {

const QString connectionName = QStringLiteral("neltabase");

// Codes from SITECHAN and STA go into the statements as quoted strings with
// every quote doubled.  MariaDB and MySQL also read a backslash in a string
// as an escape, by which a code could end its string early; so does
// PostgreSQL where its standard_conforming_strings is off for the login or
// the database.  Their session is told to take backslashes as they are, so
// that doubling quotes is enough.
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
    QSqlQuery query(database);
    if (dbms.startsWith("mariadb") || dbms.startsWith("mysql"))
        query.exec(QStringLiteral("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')"));
    else if (dbms.startsWith("postgresql"))
        query.exec(QStringLiteral("SET standard_conforming_strings = on"));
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

QString withoutPwdValue(const QString &text)
{
    // A connection string's PWD value, up to its ";" (or a braced value up
    // to its "}" that is not doubled), whatever it is.
    static const QRegularExpression pwd(QStringLiteral("(PWD\\s*=\\s*)(\\{(?:[^}]|\\}\\})*\\}?|[^;]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    return QString(text).replace(pwd, QStringLiteral("\\1********"));
}

QString withoutPassword(const QString &text, const QString &password)
{
    QString shown = withoutPwdValue(text);
    if (password.isEmpty())
        return shown;
    // The password itself where it stands on its own: inside a longer word
    // it would not be the password, and masking it there would give the
    // password away letter by letter.
    const auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    qsizetype at = 0;
    while ((at = shown.indexOf(password, at)) >= 0) {
        const qsizetype end = at + password.size();
        const bool alone = (at == 0 || !wordChar(shown.at(at - 1)) || !wordChar(password.front()))
                           && (end == shown.size() || !wordChar(shown.at(end)) || !wordChar(password.back()));
        if (alone) {
            shown.replace(at, password.size(), QStringLiteral("********"));
            at += 8;
        } else {
            at = end;
        }
    }
    return shown;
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
        print(tra(Msg::Connecting, withoutPwdValue(odbc), user), LineEnd::Open);
        const bool tooLong = !loginFits(user, password);
        if (!tooLong) {
            const std::optional<QString> name = connectionString(odbc, user, password);
            database.setDatabaseName(name.value_or(odbc));
            opened = name ? database.open() : database.open(user, password);
        }
        print(tra(opened ? Msg::Done : Msg::Failed), LineEnd::End, Stamp::Bare);
        if (!opened) {
            *connectError = tooLong ? tra(Msg::LoginTooLong, QString::number(longestLoginValue))
                                    : withoutPassword(queryErrorText(database.lastError()), password);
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
