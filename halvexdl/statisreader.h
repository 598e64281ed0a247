// Reads the checks that STATIS holds since a given time, over an open
// connection of the QODBC driver, in the order in which they were inserted
// (by id), and folds each into the table of channels while writing it to
// the next cache file.  The rows are fetched in blocks through the
// connection's own ODBC handle with columns bound in their own types; one
// block is folded while the driver fills the next.  The data time matters only for a
// channel's latest check, so it is looked up afterwards for those checks
// alone, by id.
//
// A log kept from an earlier read is taken up again where STATIS still
// holds its rows: then only the rows inserted after it are read.  The
// cache file is streamed, never held: checked through once, then read again
// to fold its checks and copy them to the next file.  All the
// statements of one read run in one read snapshot, so that the checks of
// the log, the test that they still stand, and the new rows belong to the
// same state of the table.
#pragma once

#include "halvexdl/channelhistory.h"
#include "halvexdl/checklog.h"

#include <QString>

#include <optional>

class QIODevice;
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

// The cache files of a read: the one it may take up, and the one it writes.
struct CheckCacheFiles
{
    LogOrigin origin;
    QIODevice *last = nullptr;  // the last drawing's cache, when there is one
    QIODevice *next = nullptr;  // where the next cache goes, when it can be made
};

struct StatisOutcome
{
    // The last id of the cache taken up; absent after a full read.
    std::optional<qint64> takenUpAfter;
    // True when cache.next holds the whole log of this read.
    bool nextWritten = false;
};

// The checks of cache.last are taken up when the file is sound and of the
// origin, and the table still holds them as they are (the same count,
// first id and sum of ids over the log's range since since, and its first
// and last rows alike); otherwise STATIS is read in full.  Either way the
// table gets the fold of a full read, and cache.next the log of it.  False
// with *error (the driver's diagnostics) when a statement cannot run or a
// fetch fails; cache.next is then no read's.
bool readStatis(const QSqlDatabase &database, double since, const CheckCacheFiles &cache, ChannelTable *table,
                StatisCounts *counts, StatisOutcome *outcome, QString *error);
