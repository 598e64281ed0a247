#include "odbc/login.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sql.h>
#include <sqlext.h>

namespace {

// The statement that tells a session to take backslashes as they are.
// Codes from SITECHAN and STA go into the statements as quoted strings with
// every quote doubled.  MariaDB and MySQL also read a backslash in a string
// as an escape, by which a code could end its string early; so does
// PostgreSQL where its standard_conforming_strings is off for the login or
// the database.  Their session is told to take backslashes as they are, so
// that doubling quotes is enough.  Empty for other engines.
QString backslashSetting(const QSqlDatabase &database)
{
    // Qt's ODBC driver does not know MariaDB by name; the driver manager does.
    const QVariant handle = database.driver()->handle();
    // The connection handle comes as a void pointer.
    if (handle.metaType() != QMetaType::fromType<void *>() || !handle.value<void *>())
        return QString();
    SQLCHAR name[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(static_cast<SQLHDBC>(handle.value<void *>()), SQL_DBMS_NAME, name, sizeof name,
                                  &length)))
        return QString();
    const QByteArray dbms = QByteArray(reinterpret_cast<const char *>(name)).toLower();
    if (dbms.startsWith("mariadb") || dbms.startsWith("mysql"))
        return QStringLiteral("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')");
    if (dbms.startsWith("postgresql"))
        return QStringLiteral("SET standard_conforming_strings = on");
    return QString();
}

QSqlError masked(const QSqlError &error, const QString &password)
{
    return QSqlError(withoutPassword(error.driverText(), password), withoutPassword(error.databaseText(), password),
                     error.type(), error.nativeErrorCode());
}

}  // namespace

Login openLogin(QSqlDatabase &database, const QString &odbc, const QString &user, const QString &password)
{
    if (!loginFits(user, password))
        return {LoginOutcome::TooLong, QSqlError()};
    const std::optional<QString> name = connectionString(odbc, user, password);
    database.setDatabaseName(name.value_or(odbc + noReconnecting));
    if (!(name ? database.open() : database.open(user, password)))
        return {LoginOutcome::Failed, masked(database.lastError(), password)};
    const QString setting = backslashSetting(database);
    if (!setting.isEmpty()) {
        QSqlQuery query(database);
        if (!query.exec(setting)) {
            const QSqlError error = masked(query.lastError(), password);
            query.finish();
            database.close();
            return {LoginOutcome::Failed, error};
        }
    }
    return {LoginOutcome::Opened, QSqlError()};
}

QString withoutPwdValue(const QString &text)
{
    // A connection string's PWD value, up to its ";" (or a braced value up
    // to its "}" that is not doubled), whatever it is; the MariaDB and
    // PostgreSQL drivers also take the password under the key PASSWORD.
    static const QRegularExpression pwd(
        QStringLiteral("((?:PWD|PASSWORD)\\s*=\\s*)(\\{(?:[^}]|\\}\\})*\\}?|[^;]*)"),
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
