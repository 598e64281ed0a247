#include "check/statistable.h"

#include "db/qact.h"
#include "db/sqlstring.h"
#include "log/output.h"
#include "log/visiblecode.h"
#include "text/messages.h"
#include "timeutil/timeconv.h"

#include <QLocale>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// maxitime keeps this many fraction digits.
constexpr int decimalPlaces = 8;

// The table's statement: the date/time type for maxtime and checktime, the
// floating-point type for maxitime.
QString createStatement(const QString &timeType, const QString &doubleType)
{
    return QStringLiteral("CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),lcode varchar(8),"
                          "maxtime %1,maxitime %2,checktime %1,flags integer,primary key (id))")
        .arg(timeType, doubleType);
}

// Counts the old rows into table.statisCount; false with *error.
bool countOldRows(QSqlQuery &query, StatisticsTable &table, QString *error)
{
    if (!QAct(query, table.countStatement, error, RowPosition::First))
        return false;
    table.statisCount = query.isValid() ? query.value(0).toLongLong() : 0;
    query.finish();
    return true;
}

// Makes the table with the first of the statements the database accepts:
// one per type of types with a "double" maxitime, then the standard SQL
// types, which PostgreSQL has where it lacks "double" and every type of the
// list.  Every statement tried, and the error of each that failed, goes to
// the log.
bool createTable(QSqlQuery &query, const QStringList &types)
{
    QStringList statements;
    for (const QString &type : types)
        statements << createStatement(type, QStringLiteral("double"));
    statements << createStatement(QStringLiteral("timestamp"), QStringLiteral("double precision"));
    for (const QString &sql : statements) {
        logOut(sql);
        QString error;
        if (QAct(query, sql, &error, RowPosition::First))
            return true;
        logOut(error);
    }
    return false;
}

// Adds one to the decimal digits in text (no sign, perhaps a point), carrying
// into the integer part and in front of it.
void incrementLastDigit(QString &text)
{
    for (int i = int(text.size()) - 1; i >= 0; --i) {
        if (text[i] == QLatin1Char('.'))
            continue;
        if (text[i] != QLatin1Char('9')) {
            text[i] = QChar(text[i].unicode() + 1);
            return;
        }
        text[i] = QLatin1Char('0');
    }
    text.prepend(QLatin1Char('1'));
}

}  // namespace

bool prepareStatistics(QSqlQuery &stationQuery, StatisticsTable &table)
{
    const QString oldRows = QLatin1String(" WHERE checktime<") + sqlTimestamp(table.tstBegin);
    table.countStatement = QLatin1String("select count(*) from statis") + oldRows;
    table.deleteStatement = QLatin1String("DELETE FROM statis") + oldRows;
    table.statisCount = 0;

    QString error;
    if (!countOldRows(stationQuery, table, &error)) {
        print(tra(Msg::StatisWillBeCreated));
        logOut(table.countStatement);
        logOut(error);
        if (!createTable(stationQuery, table.types)) {
            print(tra(Msg::StatisNotCreated));
            return false;
        }
        if (!countOldRows(stationQuery, table, &error)) {
            print(tra(Msg::StatisCountFailedAfterCreate));
            print(table.countStatement);
            print(error);
            print(tra(Msg::StatisticsOff));
            return false;
        }
    }

    // Beyond a positive limit the rows stay; the notice asks for a deletion
    // by hand, so that one huge deletion cannot fill the transaction log.
    if (table.tstBeginGiven && (table.maxDel < 1 || table.statisCount <= table.maxDel)) {
        print(table.deleteStatement);
        if (!QAct(stationQuery, table.deleteStatement, &error, RowPosition::First)) {
            print(error);
            return false;
        }
    }
    return true;
}

bool firstStatisticsId(QSqlQuery &workQuery, StatisticsTable &table, QString *error)
{
    if (!runStatement(workQuery, QStringLiteral("select max(id) from statis"), RowPosition::First,
                      StatementLogging::Lookup, table.verbosity, error))
        return false;
    const QVariant largest = workQuery.isValid() ? workQuery.value(0) : QVariant();
    table.nextId = largest.isNull() ? 1 : largest.toULongLong() + 1;
    workQuery.finish();
    return true;
}

bool insertStatistics(QSqlQuery &workQuery, StatisticsTable &table, const ChannelResult &channel, QString *error)
{
    QString sql = QLatin1String("insert into statis (id,sta,chan,lcode,maxtime,maxitime,checktime,flags) values (")
                  + QString::number(table.nextId) + QLatin1Char(',') + sqlString(channel.sta) + QLatin1Char(',')
                  + sqlString(channel.chan) + QLatin1Char(',');
    sql += channel.lcode ? sqlString(*channel.lcode) + QLatin1Char(',') : QStringLiteral("null,");
    if (channel.latest)
        sql += sqlTimestamp(*channel.latest) + QLatin1Char(',') + statisticsDecimal(*channel.latest) + QLatin1Char(',');
    else
        sql += QLatin1String("null,null,");
    sql += sqlTimestamp(nowSeconds(Clock::Utc)) + QLatin1Char(',') + QString::number(int(channel.state))
           + QLatin1String(");");
    if (!runStatement(workQuery, sql, RowPosition::First, StatementLogging::Insert, table.verbosity, error))
        return false;
    ++table.nextId;
    return true;
}

QString statisticsDecimal(double value)
{
    // Rounded from the shortest text that reads back as value, so that a
    // half is a half as the decimal digits show it, not as the binary
    // fraction behind them happens to lie.
    QString text = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const int point = int(text.indexOf(QLatin1Char('.')));
    if (point >= 0 && text.size() - point - 1 > decimalPlaces) {
        const bool up = text.at(point + 1 + decimalPlaces) >= QLatin1Char('5');
        text.truncate(point + 1 + decimalPlaces);
        if (up)
            incrementLastDigit(text);
    }
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (std::signbit(value) && text != QLatin1String("0"))
        text.prepend(QLatin1Char('-'));
    return text;
}

bool groupCommitDue(const RowGroup &group, const GroupBounds &bounds)
{
    return group.rows >= bounds.rows || group.heldNs + group.longestStepNs + group.lastCommitNs >= bounds.lockNs;
}

namespace {

// The group's transaction is begun and ended by statements on the work
// query, not by the driver's commit mode: switching that mode ends the
// station statement's open result in the SQLite driver, and the walk would
// lose the rest of its channels without a word.  These statements stay out
// of the log.
bool transactionStatement(QSqlQuery &workQuery, const char *sql, QString *error)
{
    return QAct(workQuery, QLatin1String(sql), error, RowPosition::First);
}

}  // namespace

bool StatisticsRows::start(QSqlQuery &workQuery, QString *error)
{
    return firstStatisticsId(workQuery, table_, error);
}

std::optional<StatisticsStop> StatisticsRows::insert(QSqlQuery &workQuery, const ChannelResult &channel)
{
    // The transaction begins with the group's first row, so that the
    // lock is not held over the channel's own lookup before it.
    if (!groupOpen_ && transactions_) {
        QString error;
        transactions_ = workQuery.driver()->hasFeature(QSqlDriver::Transactions)
                        && transactionStatement(workQuery, "BEGIN", &error);
        if (transactions_) {
            groupOpen_ = true;
            groupClock_.start();
            lastRowNs_ = 0;
        }
    }
    if (!insertStatistics(workQuery, table_, channel)) {
        // The rows before it are kept, as they would have been one by one.
        // A group without any ends its transaction unseen, whatever the
        // failure left of it: SQLite has rolled it back itself after a
        // full disk.
        if (groupOpen_ && group_.rows > 0) {
            if (std::optional<StatisticsStop> stop = commitGroup(workQuery))
                return stop;
        } else if (groupOpen_) {
            QString ignored;
            transactionStatement(workQuery, "ROLLBACK", &ignored);
            groupOpen_ = false;
        }
        return StatisticsStop{};
    }
    if (!groupOpen_)
        return std::nullopt;
    const qint64 now = groupClock_.nsecsElapsed();
    ++group_.rows;
    if (group_.rows > 1)
        group_.longestStepNs = std::max(group_.longestStepNs, now - lastRowNs_);
    lastRowNs_ = now;
    group_.heldNs = now;
    if (!groupCommitDue(group_, bounds_))
        return std::nullopt;
    std::optional<StatisticsStop> stop = commitGroup(workQuery);
    // SQLite gives its lock to whoever asks first, not to whoever waited
    // longest: without a pause the walk's next group would take it back
    // within microseconds, and a writer waiting meanwhile would wait for
    // group after group.  The pause is long enough for a writer woken late
    // on a busy machine.
    std::this_thread::sleep_for(std::chrono::nanoseconds(bounds_.pauseNs));
    return stop;
}

std::optional<StatisticsStop> StatisticsRows::finish(QSqlQuery &workQuery)
{
    return groupOpen_ ? commitGroup(workQuery) : std::nullopt;
}

std::optional<StatisticsStop> StatisticsRows::commitGroup(QSqlQuery &workQuery)
{
    QElapsedTimer commit;
    commit.start();
    QString error;
    const bool committed = transactionStatement(workQuery, "COMMIT", &error);
    const int rows = group_.rows;
    groupOpen_ = false;
    group_ = RowGroup{};
    group_.lastCommitNs = commit.nsecsElapsed();
    if (committed)
        return std::nullopt;
    print(visibleCode(error));
    // A transaction that the failed commit left open would hold its lock
    // over the check's lookups after it.
    QString ignored;
    transactionStatement(workQuery, "ROLLBACK", &ignored);
    return StatisticsStop{true, rows};
}

bool statisticsNoticeDue(const StatisticsTable &table)
{
    return table.maxDel > 0 && table.statisCount > table.maxDel;
}
