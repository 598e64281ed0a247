// The statistics table STATIS: the program's history of its findings, one
// row per examined channel and run, in the Nelta database itself.  The
// table is made on first use with the first date/time column type the
// database accepts beside a "double" column, or else with "timestamp" and
// "double precision" (PostgreSQL); rows checked before TSTBEGIN are
// deleted, unless there are more of them than MAXDEL allows, in which case
// an administrator is mailed the statements to delete them by hand.  Every
// statement runs through QAct; a preparation that fails leaves statistics
// off for the run, and an insert that fails ends them for the rest of it
// (the channel check goes on).  A walk's inserts are committed in groups,
// so that each costs no commit of its own, yet no group holds the
// database's write lock for long against the acquisition's own writers; a
// commit that fails ends the statistics as a failed insert does.
#pragma once

#include "check/channelcheck.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

class QSqlQuery;

// The statistics table of one run: what the options say about it, and the
// values kept from its preparation to the notice.
struct StatisticsTable
{
    QStringList types;          // the date/time column types tried first, in order
    bool tstBeginGiven = false; // whether TSTBEGIN is among the options at all
    double tstBegin = 0;        // rows checked before it are old; 0 when unreadable
    int maxDel = 300000;        // the most old rows deleted; below 1 no limit
    int verbosity = 0;

    QString countStatement;     // counts the old rows
    QString deleteStatement;    // deletes them
    qint64 statisCount = 0;     // the old rows found; 0 until counted
    quint64 nextId = 1;         // the id of the next row inserted
};

// Counts the old rows on stationQuery, making the table first when it
// cannot be counted (each type of table.types in turn, then "timestamp" and
// "double precision"), and deletes the old rows when TSTBEGIN is given and
// MAXDEL allows it.  False, after its messages, when statistics cannot be
// kept in this run.
bool prepareStatistics(QSqlQuery &stationQuery, StatisticsTable &table);

// Sets table.nextId past the largest id in the table (1 for an empty one);
// false after the error text when the id cannot be read.
bool firstStatisticsId(QSqlQuery &workQuery, StatisticsTable &table, QString *error = nullptr);

// Inserts one channel's row with the next id, which then moves on; false
// after the error text.
bool insertStatistics(QSqlQuery &workQuery, StatisticsTable &table, const ChannelResult &channel,
                      QString *error = nullptr);

// maxitime as written into the insert: rounded half up to 8 fraction
// digits, no exponent, no grouping, "." as the point, trailing zeros and a
// bare point dropped (12.999999996 gives "13").  value must be finite.
QString statisticsDecimal(double value);

// A group of rows inserted in one transaction, so far.
struct RowGroup
{
    int rows = 0;
    qint64 heldNs = 0;         // since the transaction began: the write lock's time
    qint64 longestStepNs = 0;  // the longest time from one row of the group to the next
    qint64 lastCommitNs = 0;   // how long the run's last commit took
};

// The most rows in one group, the longest the group may hold the lock, and
// how long the walk leaves the database to other writers after a group.
struct GroupBounds
{
    int rows = 500;
    qint64 lockNs = 100'000'000;
    qint64 pauseNs = 5'000'000;
};

// Whether the group is committed now, before its lock is held over another
// channel: it has its bounds.rows rows, or one more step as long as its
// longest yet, and a commit as long as the last one, would take the lock
// past bounds.lockNs.
bool groupCommitDue(const RowGroup &group, const GroupBounds &bounds);

// The channel check's hold on the table while statistics are on: the rows
// go in by groups in transactions where the driver has them, else one by
// one, each committed alone.
class StatisticsRows final : public ChannelStatistics
{
public:
    explicit StatisticsRows(StatisticsTable &table, GroupBounds bounds = GroupBounds())
        : table_(table), bounds_(bounds)
    {
    }
    bool start(QSqlQuery &workQuery, QString *error) override;
    std::optional<StatisticsStop> insert(QSqlQuery &workQuery, const ChannelResult &channel) override;
    std::optional<StatisticsStop> finish(QSqlQuery &workQuery) override;

private:
    // Commits the open group; a stop, its error shown, when it failed.
    std::optional<StatisticsStop> commitGroup(QSqlQuery &workQuery);

    StatisticsTable &table_;
    const GroupBounds bounds_;
    bool transactions_ = true;  // false once the driver could not start one
    bool groupOpen_ = false;
    RowGroup group_;
    QElapsedTimer groupClock_;   // since the open group's transaction began
    qint64 lastRowNs_ = 0;       // groupClock_ at the group's last row
};

// Whether more old rows were counted than a positive MAXDEL allows.
bool statisticsNoticeDue(const StatisticsTable &table);
