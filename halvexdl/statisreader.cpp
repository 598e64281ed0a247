#include "halvexdl/statisreader.h"

#include "timeutil/timeconv.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Rows per fetch: enough to make the driver manager's cost per call vanish.
constexpr SQLULEN rowsPerFetch = 256;
// Room per code: the longest code read, one more unit to see that a code is
// longer, and the terminating zero.
constexpr SQLLEN codeUnits = longestCode + 2;

// The casts between the two types below rely on this; a driver manager with four-byte wide
// characters stops the build here.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide characters are UTF-16");

QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList lines;
    // ODBC numbers its records from 1 and has no count to ask for here, so the loop runs until a
    // call yields no record.
    for (SQLSMALLINT record = 1;; ++record) {
        // An SQLSTATE has five characters, plus the terminating zero.
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN result = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                                SQLSMALLINT(sizeof message / sizeof message[0]), &length);
        if (!SQL_SUCCEEDED(result))
            break;
        lines << QString::fromUtf16(reinterpret_cast<const char16_t *>(state)) + QLatin1Char(' ')
                     + QString::fromUtf16(reinterpret_cast<const char16_t *>(message));
    }
    return lines.isEmpty() ? QStringLiteral("ODBC error without diagnostics") : lines.join(QLatin1String("; "));
}

// A row as the statement returns it: the check, and when the fold takes
// it, the codes of its channel (in the block's buffers until it is fetched
// again).
struct FetchedRow
{
    LoggedCheck check;  // its channel not yet looked up
    bool folded = false;
    QStringView sta, chan, lcode;
};
using RowHandler = std::function<void(const FetchedRow &)>;

// One column of codes for a whole block of rows.
struct CodeColumn
{
    // One flat block in which row r starts at unit r * 66, since codeUnits is 64 + 2. The buffer
    // length given to SQLBindCol must be this same stride in bytes, 132.
    std::vector<SQLWCHAR> units = std::vector<SQLWCHAR>(rowsPerFetch * codeUnits);
    std::vector<SQLLEN> lengths = std::vector<SQLLEN>(rowsPerFetch);

    // False when the code is longer than longestCode.  The code stays in
    // the block's buffer until the block is fetched again.
    bool read(SQLULEN row, QStringView *code) const
    {
        const SQLLEN length = lengths[row];
        if (length == SQL_NULL_DATA) {
            *code = QStringView();
            return true;
        }
        if (length < 0 || length / SQLLEN(sizeof(SQLWCHAR)) > longestCode)
            return false;
        *code = QStringView(reinterpret_cast<const char16_t *>(&units[row * codeUnits]),
                            qsizetype(length / SQLLEN(sizeof(SQLWCHAR))));
        return true;
    }
};

// The bound columns of one block of rows of the checks' statement.
struct Block
{
    CodeColumn sta, chan, lcode;
    std::vector<SQLBIGINT> ids = std::vector<SQLBIGINT>(rowsPerFetch);
    std::vector<SQL_TIMESTAMP_STRUCT> checkTimes = std::vector<SQL_TIMESTAMP_STRUCT>(rowsPerFetch);
    std::vector<SQLINTEGER> flags = std::vector<SQLINTEGER>(rowsPerFetch);
    std::vector<SQLLEN> idLengths = std::vector<SQLLEN>(rowsPerFetch);
    std::vector<SQLLEN> checkTimeLengths = std::vector<SQLLEN>(rowsPerFetch);
    std::vector<SQLLEN> flagLengths = std::vector<SQLLEN>(rowsPerFetch);
    std::vector<SQLUSMALLINT> rowStatus = std::vector<SQLUSMALLINT>(rowsPerFetch);
    SQLULEN rowsFetched = 0;

    // Points the statement's columns at this block for the next fetch.
    bool bind(SQLHSTMT stmt)
    {
        const SQLLEN codeBytes = codeUnits * SQLLEN(sizeof(SQLWCHAR));
        return SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, rowStatus.data(), 0))
               && SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched, 0))
               && SQL_SUCCEEDED(SQLBindCol(stmt, 1, SQL_C_WCHAR, sta.units.data(), codeBytes, sta.lengths.data()))
               && SQL_SUCCEEDED(SQLBindCol(stmt, 2, SQL_C_WCHAR, chan.units.data(), codeBytes, chan.lengths.data()))
               && SQL_SUCCEEDED(SQLBindCol(stmt, 3, SQL_C_WCHAR, lcode.units.data(), codeBytes, lcode.lengths.data()))
               && SQL_SUCCEEDED(SQLBindCol(stmt, 4, SQL_C_SBIGINT, ids.data(), 0, idLengths.data()))
               && SQL_SUCCEEDED(
                   SQLBindCol(stmt, 5, SQL_C_TYPE_TIMESTAMP, checkTimes.data(), 0, checkTimeLengths.data()))
               && SQL_SUCCEEDED(SQLBindCol(stmt, 6, SQL_C_SLONG, flags.data(), 0, flagLengths.data()));
    }

    // Hands the block's rows over, in order.
    void handOver(const RowHandler &take) const
    {
        for (SQLULEN row = 0; row < rowsFetched; ++row) {
            if (rowStatus[row] != SQL_ROW_SUCCESS && rowStatus[row] != SQL_ROW_SUCCESS_WITH_INFO)
                continue;
            FetchedRow fetched;
            LoggedCheck &check = fetched.check;
            check.id = idLengths[row] == SQL_NULL_DATA ? 0 : ids[row];
            // STATIS keeps UTC times; the parts are taken as they are.
            const SQL_TIMESTAMP_STRUCT &time = checkTimes[row];
            check.checkTime = checkTimeLengths[row] == SQL_NULL_DATA
                                  ? -std::numeric_limits<double>::infinity()
                                  : composeTime(time.year, time.month, time.day, time.hour, time.minute,
                                                time.second + time.fraction / 1e9);
            const int state = flags[row];
            if (idLengths[row] != SQL_NULL_DATA && checkTimeLengths[row] != SQL_NULL_DATA
                && flagLengths[row] != SQL_NULL_DATA && state >= NoData && state <= Future
                && sta.read(row, &fetched.sta) && chan.read(row, &fetched.chan) && lcode.read(row, &fetched.lcode)) {
                fetched.folded = true;
                check.state = state;
            }
            take(fetched);
        }
    }
};

// Two blocks: the driver fills one while the other is handed over on a
// thread of its own, so that the driver's conversions and the folding
// overlap.
class BlockPipe
{
public:
    // The fetching side: the block to bind and fill next, once it is folded.
    Block &nextFree()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !full_[fetched_ % 2]; });
        return blocks_[fetched_ % 2];
    }
    void filled()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            full_[fetched_ % 2] = true;
            ++fetched_;
        }
        changed_.notify_all();
    }
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    // The folding side, until close: every filled block in turn.
    void handOverAll(const RowHandler &take)
    {
        for (quint64 folded = 0;; ++folded) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return full_[folded % 2] || closed_; });
                if (!full_[folded % 2])
                    return;
            }
            blocks_[folded % 2].handOver(take);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                full_[folded % 2] = false;
            }
            changed_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Block blocks_[2];
    bool full_[2] = {false, false};
    quint64 fetched_ = 0;
    bool closed_ = false;
};

class Statement
{
public:
    explicit Statement(SQLHDBC connection)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle)))
            handle = SQL_NULL_HSTMT;
    }
    ~Statement()
    {
        if (handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // SQL_NO_DATA, as some drivers answer a statement without rows, counts
    // as success; *hasRows then says whether there are rows to fetch.
    bool execute(const QString &sql, bool *hasRows, QString *error)
    {
        const std::u16string text = sql.toStdU16String();
        std::vector<SQLWCHAR> units(text.begin(), text.end());
        units.push_back(0);
        const SQLRETURN executed = SQLExecDirectW(handle, units.data(), SQL_NTS);
        *hasRows = executed != SQL_NO_DATA;
        if (executed == SQL_NO_DATA || SQL_SUCCEEDED(executed))
            return true;
        *error = diagnostics(SQL_HANDLE_STMT, handle);
        return false;
    }

    SQLHSTMT handle = SQL_NULL_HSTMT;
};

// Ids per statement of the latest data times.
constexpr int idsPerLookup = 500;

// Gives every channel the data time of its latest check, looked up by the
// latest checks' ids; a row gone meanwhile leaves its channel without one.
bool readLatestData(SQLHDBC connection, ChannelTable *table, QString *error)
{
    std::vector<std::pair<qint64, int>> latest;  // id, channel
    latest.reserve(size_t(table->size()));
    for (int i = 0; i < table->size(); ++i)
        latest.emplace_back(table->at(i).latestId, i);
    std::sort(latest.begin(), latest.end());
    for (size_t first = 0; first < latest.size(); first += idsPerLookup) {
        const size_t last = std::min(latest.size(), first + idsPerLookup);
        QString sql = QStringLiteral("SELECT id,maxitime FROM statis WHERE id IN (");
        for (size_t i = first; i < last; ++i)
            sql += (i > first ? QLatin1String(",") : QLatin1String("")) + QString::number(latest[i].first);
        sql += QLatin1Char(')');
        Statement statement(connection);
        bool hasRows = false;
        if (statement.handle == SQL_NULL_HSTMT) {
            *error = diagnostics(SQL_HANDLE_DBC, connection);
            return false;
        }
        if (!statement.execute(sql, &hasRows, error))
            return false;
        SQLBIGINT id = 0;
        double dataTime = 0;
        SQLLEN idLength = 0, dataTimeLength = 0;
        if (hasRows
            && !(SQL_SUCCEEDED(SQLBindCol(statement.handle, 1, SQL_C_SBIGINT, &id, 0, &idLength))
                 && SQL_SUCCEEDED(SQLBindCol(statement.handle, 2, SQL_C_DOUBLE, &dataTime, 0, &dataTimeLength)))) {
            *error = diagnostics(SQL_HANDLE_STMT, statement.handle);
            return false;
        }
        while (hasRows) {
            const SQLRETURN result = SQLFetch(statement.handle);
            if (result == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(result)) {
                *error = diagnostics(SQL_HANDLE_STMT, statement.handle);
                return false;
            }
            const auto found = std::lower_bound(latest.begin() + first, latest.begin() + last,
                                                std::pair<qint64, int>(id, -1));
            if (idLength != SQL_NULL_DATA && found != latest.begin() + last && found->first == id)
                table->at(found->second)
                    .history.setLatestData(dataTimeLength == SQL_NULL_DATA ? std::nullopt
                                                                           : std::optional<double>(dataTime));
        }
    }
    return true;
}

// Runs a statement of the checks' columns and hands its rows over.
bool readRows(SQLHDBC connection, const QString &sql, const RowHandler &take, QString *error)
{
    Statement statement(connection);
    if (statement.handle == SQL_NULL_HSTMT) {
        *error = diagnostics(SQL_HANDLE_DBC, connection);
        return false;
    }
    const SQLHSTMT stmt = statement.handle;

    // A driver may take fewer rows per fetch than asked; it then says how many.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0);
    bool hasRows = false;
    if (!statement.execute(sql, &hasRows, error))
        return false;
    if (!hasRows)
        return true;

    BlockPipe pipe;
    std::thread handing([&] { pipe.handOverAll(take); });
    bool read = true;
    for (;;) {
        Block &block = pipe.nextFree();
        if (!block.bind(stmt)) {
            *error = diagnostics(SQL_HANDLE_STMT, stmt);
            read = false;
            break;
        }
        const SQLRETURN result = SQLFetch(stmt);
        if (result == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(result)) {
            *error = diagnostics(SQL_HANDLE_STMT, stmt);
            read = false;
            break;
        }
        pipe.filled();
    }
    pipe.close();
    handing.join();
    return read;
}

// What STATIS holds over the log's range: the rows with an id up to lastId
// and a check time from since on.
bool readCoverage(SQLHDBC connection, qint64 lastId, double since, LogCoverage *coverage, QString *error)
{
    Statement statement(connection);
    bool hasRows = false;
    if (statement.handle == SQL_NULL_HSTMT) {
        *error = diagnostics(SQL_HANDLE_DBC, connection);
        return false;
    }
    if (!statement.execute(coverageStatement(lastId, since), &hasRows, error))
        return false;
    SQLBIGINT rows = 0, firstId = 0, idSum = 0;
    SQLLEN rowsLength = 0, firstIdLength = 0, idSumLength = 0;
    if (!hasRows || !SQL_SUCCEEDED(SQLBindCol(statement.handle, 1, SQL_C_SBIGINT, &rows, 0, &rowsLength))
        || !SQL_SUCCEEDED(SQLBindCol(statement.handle, 2, SQL_C_SBIGINT, &firstId, 0, &firstIdLength))
        || !SQL_SUCCEEDED(SQLBindCol(statement.handle, 3, SQL_C_SBIGINT, &idSum, 0, &idSumLength))
        || !SQL_SUCCEEDED(SQLFetch(statement.handle))) {
        *error = hasRows ? diagnostics(SQL_HANDLE_STMT, statement.handle) : QStringLiteral("no count of STATIS");
        return false;
    }
    coverage->rows = rowsLength == SQL_NULL_DATA ? 0 : rows;
    coverage->firstId = firstIdLength == SQL_NULL_DATA ? std::nullopt : std::optional<qint64>(firstId);
    coverage->idSum = idSumLength == SQL_NULL_DATA ? 0 : idSum;
    return true;
}

// True when the same two checks, read alike.
bool sameRow(const LoggedRow &x, const LoggedRow &y)
{
    return x.check.id == y.check.id && (x.check.channel < 0) == (y.check.channel < 0)
           && x.check.checkTime == y.check.checkTime && x.check.state == y.check.state && x.sta == y.sta
           && x.chan == y.chan && x.lcode == y.lcode;
}

// True when STATIS still holds the log's rows as the log has them: the same
// rows over its range, and its first and last rows read again alike.
bool logHolds(SQLHDBC connection, const LogSummary &log, double since, bool *holds, QString *error)
{
    LogCoverage database;
    if (!readCoverage(connection, log.lastId, since, &database, error))
        return false;
    *holds = coverageMatches(database, log.coverage);
    if (!*holds || !log.first)
        return true;
    std::vector<LoggedRow> read;
    const auto take = [&read](const FetchedRow &fetched) {
        LoggedRow row{fetched.check, {}, {}, {}};
        if (fetched.folded) {
            row.check.channel = 0;
            row.sta = fetched.sta.trimmed().toString();
            row.chan = fetched.chan.trimmed().toString();
            row.lcode = fetched.lcode.trimmed().toString();
        }
        read.push_back(row);
    };
    if (!readRows(connection, boundaryStatement(log.first->check.id, log.last->check.id), take, error))
        return false;
    *holds = read.size() == (log.first->check.id == log.last->check.id ? 1u : 2u) && sameRow(*log.first, read.front())
             && sameRow(*log.last, read.back());
    return true;
}

// A read snapshot on the connection: a transaction that sees one state of
// the database from its first statement to its end, rolled back then.
class Snapshot
{
public:
    explicit Snapshot(SQLHDBC connection) : connection_(connection)
    {
        // Drivers that know no such level (SQLite's are all of it) say so
        // and keep their own.
        SQLSetConnectAttr(connection_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_REPEATABLE_READ),
                          0);
        open_ = SQL_SUCCEEDED(SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT,
                                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    }
    ~Snapshot()
    {
        if (!open_)
            return;
        SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK);
        SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    bool open(QString *error) const
    {
        if (!open_)
            *error = diagnostics(SQL_HANDLE_DBC, connection_);
        return open_;
    }

private:
    SQLHDBC connection_;
    bool open_ = false;
};

}  // namespace

QString statisStatement(double since)
{
    return QLatin1String("SELECT sta,chan,lcode,id,checktime,flags FROM statis WHERE checktime>=")
           + sqlTimestamp(since) + QLatin1String(" ORDER BY id");
}

QString statisStatementAfter(qint64 lastId, double since)
{
    return QLatin1String("SELECT sta,chan,lcode,id,checktime,flags FROM statis WHERE id>") + QString::number(lastId)
           + QLatin1String(" AND checktime>=") + sqlTimestamp(since) + QLatin1String(" ORDER BY id");
}

QString coverageStatement(qint64 lastId, double since)
{
    return QLatin1String("SELECT COUNT(*),MIN(id),SUM(id) FROM statis WHERE id<=") + QString::number(lastId)
           + QLatin1String(" AND checktime>=") + sqlTimestamp(since);
}

QString boundaryStatement(qint64 firstId, qint64 lastId)
{
    return QLatin1String("SELECT sta,chan,lcode,id,checktime,flags FROM statis WHERE id IN (")
           + QString::number(firstId) + QLatin1Char(',') + QString::number(lastId) + QLatin1String(") ORDER BY id");
}

bool readStatis(const QSqlDatabase &database, double since, const CheckCacheFiles &cache, ChannelTable *table,
                StatisCounts *counts, StatisOutcome *outcome, QString *error)
{
    // QODBC hands out its connection handle as a variant holding the
    // SQLHDBC (a void pointer).
    const QVariant driverHandle = database.driver() ? database.driver()->handle() : QVariant();
    if (database.driverName() != QLatin1String("QODBC") || driverHandle.metaType() != QMetaType::fromType<SQLHDBC>()
        || !database.isOpen()) {
        *error = QStringLiteral("the connection is no open ODBC connection");
        return false;
    }
    const SQLHDBC connection = *static_cast<const SQLHDBC *>(driverHandle.constData());
    // The file is checked through before the database is asked.
    std::optional<LogSummary> kept = cache.last ? checkLog(cache.last, cache.origin, since) : std::nullopt;
    // A full read is one statement, consistent in itself; some drivers
    // (SQLite's) hold a transaction's whole result in memory.
    std::optional<Snapshot> snapshot;
    bool takeUp = false;
    if (kept) {
        snapshot.emplace(connection);
        if (!snapshot->open(error) || !logHolds(connection, *kept, since, &takeUp, error))
            return false;
        if (!takeUp)
            snapshot.reset();
    }
    CheckSink sink(table, counts, cache.next, cache.origin, takeUp ? kept->lastId : 0);
    if (takeUp && !replayLog(cache.last, cache.origin, since, *kept, &sink)) {
        *error = QStringLiteral("the kept checks changed while they were read");
        return false;
    }
    const auto take = [&sink](const FetchedRow &fetched) {
        LoggedCheck check = fetched.check;
        if (fetched.folded)
            check.channel = sink.channelIndex(fetched.sta, fetched.chan, fetched.lcode);
        sink.add(check);
    };
    if (!readRows(connection, takeUp ? statisStatementAfter(kept->lastId, since) : statisStatement(since), take,
                  error))
        return false;
    outcome->nextWritten = cache.next && sink.finish();
    if (takeUp)
        outcome->takenUpAfter = kept->lastId;
    return readLatestData(connection, table, error);
}
