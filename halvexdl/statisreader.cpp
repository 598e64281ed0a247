/*
 * Runs one SELECT on the ODBC handle beneath an open QODBC connection and streams the result into
 * the channel table. readStatis borrows that connection and owns just the statement, which
 * Statement frees on every return. Arrays are bound to the six columns once; each fetch then
 * overwrites them with the next block, and the rows are checked and handed on before the following
 * fetch. A failing ODBC call ends the read with the text that diagnostics collects from the handle
 * concerned.
 */
#include "halvexdl/statisreader.h"

#include "timeutil/timeconv.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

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

// One column of codes for a whole block of rows.
struct CodeColumn
{
    // One flat block in which row r starts at unit r * 66, since codeUnits is 64 + 2. The buffer
    // length given to SQLBindCol must be this same stride in bytes, 132.
    std::vector<SQLWCHAR> units = std::vector<SQLWCHAR>(rowsPerFetch * codeUnits);
    std::vector<SQLLEN> lengths = std::vector<SQLLEN>(rowsPerFetch);

    // False when the code is longer than longestCode.
    bool read(SQLULEN row, QString *code) const
    {
        // The driver reports lengths in bytes: a code of five characters gives 10.
        const SQLLEN length = lengths[row];
        if (length == SQL_NULL_DATA) {
            // A NULL code reads as an empty one, and the row is kept.
            code->clear();
            return true;
        }
        // Negative lengths other than NULL, such as an unknown total, are refused. A code of 65
        // characters gives 130 / 2 = 65 and is refused too. This comes before trimming, so padding
        // blanks count towards the limit.
        if (length < 0 || length / SQLLEN(sizeof(SQLWCHAR)) > longestCode)
            return false;
        *code = QString::fromUtf16(reinterpret_cast<const char16_t *>(&units[row * codeUnits]),
                                   length / SQLLEN(sizeof(SQLWCHAR)))
                    .trimmed();
        return true;
    }
};

// Sole owner of a statement handle; a copy would free it twice, so copying is deleted. The handle
// is null when allocation failed, which the user must test.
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

    SQLHSTMT handle = SQL_NULL_HSTMT;
};

}  // namespace

// The order of the columns is a contract with readStatis, which binds them by the numbers 1 to 6.
QString statisStatement(double since)
{
    return QLatin1String("SELECT sta,chan,lcode,maxitime,checktime,flags FROM statis WHERE checktime>=")
           + sqlTimestamp(since) + QLatin1String(" ORDER BY id");
}

// Adds to *counts without resetting it, so one object can sum several reads.
bool readStatis(const QSqlDatabase &database, double since, ChannelTable *table, StatisCounts *counts, QString *error)
{
    // QODBC hands out its connection handle as a variant holding the
    // SQLHDBC (a void pointer).
    const QVariant driverHandle = database.driver() ? database.driver()->handle() : QVariant();
    // The type is checked before the cast below reads the variant's content; without a driver the
    // variant is invalid and fails here too.
    if (database.driverName() != QLatin1String("QODBC") || driverHandle.metaType() != QMetaType::fromType<SQLHDBC>()
        || !database.isOpen()) {
        *error = QStringLiteral("the connection is no open ODBC connection");
        return false;
    }
    const SQLHDBC connection = *static_cast<const SQLHDBC *>(driverHandle.constData());
    Statement statement(connection);
    if (statement.handle == SQL_NULL_HSTMT) {
        *error = diagnostics(SQL_HANDLE_DBC, connection);
        return false;
    }
    const SQLHSTMT stmt = statement.handle;

    // A driver may take fewer rows per fetch than asked; it then says how many.
    SQLULEN rowsFetched = 0;
    std::vector<SQLUSMALLINT> rowStatus(rowsPerFetch);
    // The size travels as a number inside the pointer argument. The next two are real addresses
    // that each SQLFetch writes to, so both variables must outlive the last fetch.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, rowStatus.data(), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched, 0);

    const std::u16string sql = statisStatement(since).toStdU16String();
    // SQLExecDirectW takes a pointer to non-const units, hence the copy; SQL_NTS makes it read up
    // to the zero appended below.
    std::vector<SQLWCHAR> sqlUnits(sql.begin(), sql.end());
    sqlUnits.push_back(0);
    const SQLRETURN executed = SQLExecDirectW(stmt, sqlUnits.data(), SQL_NTS);
    if (executed == SQL_NO_DATA)
        return true;
    if (!SQL_SUCCEEDED(executed)) {
        *error = diagnostics(SQL_HANDLE_STMT, stmt);
        return false;
    }

    CodeColumn sta, chan, lcode;
    std::vector<double> dataTimes(rowsPerFetch);
    std::vector<SQL_TIMESTAMP_STRUCT> checkTimes(rowsPerFetch);
    std::vector<SQLINTEGER> flags(rowsPerFetch);
    std::vector<SQLLEN> dataTimeLengths(rowsPerFetch), checkTimeLengths(rowsPerFetch), flagLengths(rowsPerFetch);
    const SQLLEN codeBytes = codeUnits * SQLLEN(sizeof(SQLWCHAR));
    // The chain stops at the first failure, so the diagnostics belong to the column that could not
    // be bound. Types of fixed size need no buffer length and pass 0.
    const bool bound =
        SQL_SUCCEEDED(SQLBindCol(stmt, 1, SQL_C_WCHAR, sta.units.data(), codeBytes, sta.lengths.data()))
        && SQL_SUCCEEDED(SQLBindCol(stmt, 2, SQL_C_WCHAR, chan.units.data(), codeBytes, chan.lengths.data()))
        && SQL_SUCCEEDED(SQLBindCol(stmt, 3, SQL_C_WCHAR, lcode.units.data(), codeBytes, lcode.lengths.data()))
        && SQL_SUCCEEDED(SQLBindCol(stmt, 4, SQL_C_DOUBLE, dataTimes.data(), 0, dataTimeLengths.data()))
        && SQL_SUCCEEDED(SQLBindCol(stmt, 5, SQL_C_TYPE_TIMESTAMP, checkTimes.data(), 0, checkTimeLengths.data()))
        && SQL_SUCCEEDED(SQLBindCol(stmt, 6, SQL_C_SLONG, flags.data(), 0, flagLengths.data()));
    if (!bound) {
        *error = diagnostics(SQL_HANDLE_STMT, stmt);
        return false;
    }

    QString staCode, chanCode, lcodeCode;
    for (;;) {
        const SQLRETURN result = SQLFetch(stmt);
        if (result == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(result)) {
            *error = diagnostics(SQL_HANDLE_STMT, stmt);
            return false;
        }
        // The last block is usually shorter: 600 rows come as 256, 256 and 88. Beyond rowsFetched
        // the arrays still hold rows of the block before.
        for (SQLULEN row = 0; row < rowsFetched; ++row) {
            // A row that the driver could not deliver is counted and passed over, while the rest
            // of its block is still read.
            if (rowStatus[row] != SQL_ROW_SUCCESS && rowStatus[row] != SQL_ROW_SUCCESS_WITH_INFO) {
                ++counts->skipped;
                continue;
            }
            const int state = flags[row];
            // For NULL the driver sets just the length and leaves the value as it was, so the NULL
            // tests must come before state is judged.
            if (checkTimeLengths[row] == SQL_NULL_DATA || flagLengths[row] == SQL_NULL_DATA || state < NoData
                || state > Future || !sta.read(row, &staCode) || !chan.read(row, &chanCode)
                || !lcode.read(row, &lcodeCode)) {
                ++counts->skipped;
                continue;
            }
            // STATIS keeps UTC times; the parts are taken as they are.
            const SQL_TIMESTAMP_STRUCT &time = checkTimes[row];
            // The fraction is in nanoseconds: second 12 with fraction 500000000 gives 12.5.
            const double checkTime =
                composeTime(time.year, time.month, time.day, time.hour, time.minute, time.second + time.fraction / 1e9);
            // Unlike a missing check time, a NULL maxitime does not drop the row; the flag tells
            // addCheck that the 0 is no time.
            const bool hasDataTime = dataTimeLengths[row] != SQL_NULL_DATA;
            table->channel(staCode, chanCode, lcodeCode)
                .history.addCheck(checkTime, state, hasDataTime, hasDataTime ? dataTimes[row] : 0);
            ++counts->checks;
        }
    }
    return true;
}
