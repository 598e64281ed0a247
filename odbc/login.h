// Opening an ODBC connection as Halvex logs in, for the program's connection
// and the drawing library's alike: the user and password handed over by
// connectionString, never longer than the drivers take; the session told to
// read a backslash in a string as the character it is; and a driver that
// would make a lost session again on its own (which would read backslashes
// as escapes once more) told not to, so a lost session fails its statement.
// Also the one rule by which a text about the login is masked before it is
// shown or logged.  Texts for the user are the callers' own.
#pragma once

#include "odbc/loginstring.h"

#include <QSqlError>
#include <QString>

class QSqlDatabase;

enum class LoginOutcome {
    Opened,
    TooLong,  // user or password longer than longestLoginValue: nothing tried
    Failed,   // the driver refused, or the session setting could not be made
};

struct Login
{
    LoginOutcome outcome = LoginOutcome::Failed;
    // Why it failed, the password masked by withoutPassword; empty when it
    // opened or was not tried.
    QSqlError error;
};

// Opens database, a QODBC connection added and not open, to the ODBC source
// odbc (a data source's name or a whole connection string) as user with
// password.  Where the session setting fails the connection is closed again.
Login openLogin(QSqlDatabase &database, const QString &odbc, const QString &user, const QString &password);

// A data source as it may be shown or mailed: the value of PWD=, should the
// name be a whole connection string, is masked.
QString withoutPwdValue(const QString &text);
// An error text about the database as it may be shown or mailed: besides
// any PWD= value, the password where it stands on its own is masked.
QString withoutPassword(const QString &text, const QString &password);
