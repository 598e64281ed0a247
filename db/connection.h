// The database phase of a run: the one ODBC connection ("neltabase", driver
// QODBC) and the two query objects on it, all gone again before anything is
// reported, so no mail is ever sent while the connection is open.
#pragma once

#include "odbc/login.h"

#include <QString>

#include <functional>

class QSqlQuery;

// Shows Msg::Connecting with odbc and user (stamped log line, left open),
// opens the connection to the ODBC source odbc with user and password (by
// openLogin, session setting included), and ends the line with " Done!" or
// " FAILED!" (unstamped); after a failure the driver's and the database's
// reason follows on a line of its own (control characters as \xNN, the
// password never shown) and goes to *connectError; a user or password
// longer than longestLoginValue is not tried, its reason is
// Msg::LoginTooLong.
// Only when it opened: creates stationQuery and workQuery on it
// (forward-only) and calls work with them.  In every case afterwards the
// queries are finished and destroyed, the connection is closed and removed,
// and an empty line goes to the console.  Returns whether the connection
// opened; the outcome of work is work's own to report.
bool runDatabasePhase(const QString &odbc, const QString &user, const QString &password,
                      const std::function<void(QSqlQuery &stationQuery, QSqlQuery &workQuery)> &work,
                      QString *connectError);
