#include "odbc/loginstring.h"

namespace {

// A value of a connection string in ODBC's braced form, in which nothing
// but a doubled "}" is special.
QString braced(const QString &value)
{
    return QLatin1Char('{') + QString(value).replace(QLatin1String("}"), QLatin1String("}}")) + QLatin1Char('}');
}

// The PostgreSQL driver takes a user name as it stands, braces and all, so a
// user name is braced only where it could not stand unbraced.
QString userValue(const QString &user)
{
    const bool needsBraces = user.contains(QLatin1Char(';')) || user.startsWith(QLatin1Char('{'))
                             || user.front().isSpace() || user.back().isSpace();
    return needsBraces ? braced(user) : user;
}

bool namesFileDsn(const QString &text)
{
    return text.contains(QLatin1String(".dsn"), Qt::CaseInsensitive);
}

}  // namespace

const QLatin1String noReconnecting(";AUTO_RECONNECT=0");

bool loginFits(const QString &user, const QString &password)
{
    return user.size() <= longestLoginValue && password.size() <= longestLoginValue;
}

std::optional<QString> connectionString(const QString &odbc, const QString &user, const QString &password)
{
    QString credentials;
    if (!user.isEmpty())
        credentials += QLatin1String(";UID=") + userValue(user);
    if (!password.isEmpty())
        credentials += QLatin1String(";PWD=") + braced(password);
    // Qt's ODBC driver puts "FILEDSN=" before a name holding ".dsn", nothing
    // before one holding "DRIVER=" or "SERVER=" and "DSN=" before any other,
    // looking for these in all it is given.
    if (namesFileDsn(odbc))
        return odbc + credentials + noReconnecting;
    if (namesFileDsn(credentials))
        return std::nullopt;
    const QString whole = odbc + credentials;
    const bool takenAsItStands = whole.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive)
                                 || whole.contains(QLatin1String("SERVER="), Qt::CaseInsensitive);
    const bool dataSourceName = !odbc.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive)
                                && !odbc.contains(QLatin1String("SERVER="), Qt::CaseInsensitive);
    return (dataSourceName && takenAsItStands ? QLatin1String("DSN=") + whole : whole) + noReconnecting;
}
