/*
 * Escapes text for SQL, sqlString wrapping what doubledQuotes returns.
 */
#include "db/sqlstring.h"

QString doubledQuotes(const QString &value)
{
    // Copied because replace() edits in place.
    QString doubled = value;
    return doubled.replace(QLatin1Char('\''), QLatin1String("''"));
}

QString sqlString(const QString &value)
{
    return QLatin1Char('\'') + doubledQuotes(value) + QLatin1Char('\'');
}
