// Reads the checks that STATIS holds since a given time, over an open
// connection of the QODBC driver, in the order in which they were inserted
// (by id), into a log of checks, and folds the log into the table of
// channels.  The rows are fetched in blocks through the connection's own
// ODBC handle with columns bound in their own types; the log takes one
// block while the driver fills the next.  The data time matters only for a
// channel's latest check, so it is looked up afterwards for those checks
// alone, by id.
//
// A log kept from an earlier read is taken up again where STATIS still
// holds its rows: then only the rows inserted after it are read.  All the
// statements of one read run in one read snapshot, so that the checks of
// the log, the test that they still stand, and the new rows belong to the
// same state of the table.
#pragma once

#include "halvexdl/channelhistory.h"
#include "halvexdl/checklog.h"

#include <QString>

class QSqlDatabase;

// Longer station, channel or location codes than this are skipped.
constexpr int longestCode = 64;

// The statement of a full read: "SELECT sta,chan,lcode,id,checktime,flags
// FROM statis WHERE checktime>={ts '...'} ORDER BY id".
QString statisStatement(double since);
// The rows after a log's last id: "... WHERE id>N AND checktime>={ts '...'}
// ORDER BY id".
QString statisStatementAfter(qint64 lastId, double since);
// "SELECT COUNT(*),MIN(id),SUM(id) FROM statis WHERE id<=N AND
// checktime>={ts '...'}": what the table holds over a log's range.
QString coverageStatement(qint64 lastId, double since);
// A log's first and last rows, read again.
QString boundaryStatement(qint64 firstId, qint64 lastId);

// With *fromLog set on entry, *log holds an earlier read's checks: they are
// taken up when the table still holds them as they are (the same count,
// first id and sum of ids over the log's range since since, and its first
// and last rows alike), and *fromLog stays set; otherwise it is cleared and
// the log read anew.  Either way *log ends as a full read's log and the
// table gets the fold of it.  False with *error (the driver's diagnostics)
// when a statement cannot run or a fetch fails; the log is then no read's.
bool readStatis(const QSqlDatabase &database, double since, CheckLog *log, bool *fromLog, ChannelTable *table,
                StatisCounts *counts, QString *error);
