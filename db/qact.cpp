/*
 * Runs SQL on a query object the caller owns. runStatement settles the statement's text and
 * whether it is logged beforehand, then leaves execution to QAct, which builds its error text with
 * queryErrorText.
 */
#include "db/qact.h"

#include "log/output.h"
#include "log/visiblecode.h"

#include <QSqlError>
#include <QSqlQuery>

bool QAct(QSqlQuery &query, const QString &sql, QString *queryError, RowPosition position)
{
    query.finish();
    const bool ran = query.exec(sql.isEmpty() ? query.lastQuery() : sql);
    if (!ran) {
        *queryError = queryErrorText(query.lastError());
        return false;
    }
    // The result of next() is ignored: a SELECT without rows is still a success, and the caller
    // sees it by isValid() being false.
    if (position == RowPosition::First && query.isSelect())
        query.next();
    return true;
}

QString queryErrorText(const QSqlError &error)
{
    const QString database = error.databaseText();
    const QLatin1String gap(database.endsWith(QLatin1Char('\n')) ? "" : " ");
    return database + gap + error.driverText();
}

namespace {

bool loggedBeforeRun(StatementLogging logging, int verbosity)
{
    switch (logging) {
    case StatementLogging::ShownByCaller: return true;
    case StatementLogging::Insert: return verbosity >= 1;
    case StatementLogging::Lookup: return verbosity >= 2;
    }
    return false;
}

}  // namespace

bool runStatement(QSqlQuery &query, const QString &sql, RowPosition position, StatementLogging logging,
                  int verbosity, QString *errorText)
{
    // Resolved before the run, so that a re-run asked for with an empty sql is logged with its
    // real text.
    const QString statement = sql.isEmpty() ? query.lastQuery() : sql;
    const bool logged = loggedBeforeRun(logging, verbosity);
    // ShownByCaller counts as logged but is not written here, nor after a failure.
    if (logged && logging != StatementLogging::ShownByCaller)
        logOut(statement);
    QString error;
    if (QAct(query, statement, &error, position))
        return true;
    if (!logged)
        logOut(statement);
    print(visibleCode(error));
    if (errorText)
        *errorText = error;
    return false;
}
