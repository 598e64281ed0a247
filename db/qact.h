// QAct: the one operation through which every SQL statement of a run goes,
// and runStatement, which adds the statement logging that the verbosity
// option (-v) asks for and the error report a caller shows on failure.
#pragma once

#include <QString>

class QSqlError;
class QSqlQuery;

// Where a successful SELECT leaves its query.
enum class RowPosition {
    BeforeFirst,  // walked with next() by the caller
    First,        // column 0 of a one-row answer can be read at once
};

// Finishes the query (its open result set is released), then runs sql on
// it, or the query's last statement again when sql is empty.  On success a
// SELECT is left on its first row when position is First (before the first
// row otherwise, and when the answer has no rows).  On failure *queryError
// gets the error text of queryErrorText and the result is false.  QAct
// shows nothing; *queryError is left alone on success.
bool QAct(QSqlQuery &query, const QString &sql, QString *queryError, RowPosition position);

// The error text of a failed statement: the database's text, a blank unless
// that text already ends with a line end, then the driver's text.
QString queryErrorText(const QSqlError &error);

// How a statement reaches the log (a stamped log line, never the console).
enum class StatementLogging {
    ShownByCaller,  // always shown by its caller before it runs (the station statement)
    Insert,         // a statistics insert: written before it runs at verbosity 1 and above
    Lookup,         // the statistics id query, a latest-data (MAX) query: before it runs at 2 and above
};

// Runs sql through QAct.  The statement is written to the log before it
// runs when verbosity asks for it; a failing statement not written before
// is written after the failure, so the log always holds it exactly once just
// before its error text, which is then shown on the console and in the log
// (control characters as \xNN) and, when errorText is given, handed back.
bool runStatement(QSqlQuery &query, const QString &sql, RowPosition position, StatementLogging logging,
                  int verbosity, QString *errorText = nullptr);
