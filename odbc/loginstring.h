// How a login goes to Qt's ODBC driver: the name a connection is opened
// with, holding the data source, the user and the password so that no
// character of the user's or the password's can change the connection
// string, and the MariaDB driver's own reconnecting switched off; and the
// longest user and password the drivers are given.  The program's
// connection and the drawing library's both log in by these rules
// (odbc/login.h).
#pragma once

#include <QString>

#include <optional>

// The longest user name or password handed to the ODBC driver: the MariaDB
// driver reads beyond its buffer on a connection string of some 4 KB (shown
// by AddressSanitizer with a 4,095-character password), so well below that.
constexpr qsizetype longestLoginValue = 1024;

// Whether user and password are short enough to be handed to the driver.
bool loginFits(const QString &user, const QString &password);

// What ends every name a connection is opened with: a MariaDB session that
// the driver makes again on its own has lost the session setting (see
// odbc/login.h), so the driver must not, whatever the data source or odbc
// says before it (the last value of a keyword counts).  Other drivers pass
// over a keyword they do not know.
extern const QLatin1String noReconnecting;

// The name the connection is opened with: odbc (a data source's name, or a
// whole connection string) with the password in ODBC's braced form and the
// user too where it needs one (the PostgreSQL driver takes an unbraced user
// name as it stands, braces and all), then noReconnecting.  None where Qt's
// driver would take a ".dsn" in them for a file data source: then Qt's
// driver is given odbc and noReconnecting, with user and password apart,
// and joins them itself.
std::optional<QString> connectionString(const QString &odbc, const QString &user, const QString &password);
