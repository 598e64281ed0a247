// The channel check: for every row of the station statement, the latest
// data time in FILELIST, the channel's class (data, no data, data in the
// future) and whether a warning, or a notice that data has returned, is due
// in this run.  The per-channel time marks and states live in the main ini
// file, section = station code, keys "<CHAN>:<LCODE>" and "<CHAN>:<LCODE>_TYPE";
// due findings go to the warning list.  Apart from the station statement,
// statement logging and error texts, the check prints nothing per channel.
#pragma once

#include "check/channeldecision.h"
#include "check/silences.h"
#include "check/warnings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QNSettings;
class QSqlQuery;

// One channel as the check judged it, for the statistics table.
struct ChannelResult
{
    QString sta;
    QString chan;
    std::optional<QString> lcode;  // absent for a NULL location code
    std::optional<double> latest;  // absent when the channel never had data
    ChannelState state = ChannelState::NoData;
};

// Why the statistics stopped in the middle of a walk; the error text is
// shown already.
struct StatisticsStop
{
    bool commitFailed = false;  // false: a row could not be inserted
    int unkeptRows = 0;         // the rows of the group that the failed commit lost
};

// The statistics table's part in the check, present only while statistics
// are on.  All of it runs on workQuery.
class ChannelStatistics
{
public:
    virtual ~ChannelStatistics() = default;
    // Fixes the first row id of this run; false, with *error, when the
    // check cannot run.
    virtual bool start(QSqlQuery &workQuery, QString *error) = 0;
    // One row per channel, after its decision; a stop when the row, or the
    // group of rows committed with it, could not be kept: the walk then goes
    // on and inserts no more rows.
    virtual std::optional<StatisticsStop> insert(QSqlQuery &workQuery, const ChannelResult &channel) = 0;
    // Keeps the rows still waiting, once the walk is over.
    virtual std::optional<StatisticsStop> finish(QSqlQuery &workQuery) = 0;
};

// One channel once it is judged, for a listing of every channel.
struct JudgedChannel
{
    ChannelResult result;
    StoredChannel stored;       // what the ini held for it when the walk came to it
    ChannelJudgement judgement;
    double at = 0;              // the instant of the judgement, UTC seconds
    std::optional<Silence> quiet;  // absent: the channel was not silenced at
};

struct ChannelCheckSettings
{
    ScheduleSettings schedule;
    bool useTend = false;      // the latest data time from TEND instead of TBEGIN+TQTY
    int verbosity = 0;         // which statements reach the log
    QString logFileName;       // named on the console for a long statement; empty: no log
    ChannelStatistics *statistics = nullptr;  // null while statistics are off
    // Called for every channel after its judgement is applied; empty in a
    // run, which lists no channels.
    std::function<void(const JudgedChannel &)> judged;
    Silences silences;         // the [QUIET] entries that read
};

// The step at which a check failed.
enum class CheckStep {
    Connection,        // the data source could not be opened
    StatisticsStart,   // the first statistics id could not be read
    StationStatement,  // the station statement failed
    LatestData,        // a channel's latest-data statement failed
    StationRows,       // the station rows could not be read to their end
};

// Why a check did not run, or stopped before its last channel.
struct CheckFailure
{
    CheckStep step = CheckStep::Connection;
    QString errorText;             // the database's and the driver's texts
    // The channels left unchecked; absent when the station rows could not
    // be read to their end, so that their number is not known.
    std::optional<int> unchecked;
};

// The channels a check judged, by the class it found; a channel that the
// station statement lists twice counts twice.
struct ChannelCounts
{
    int noData = 0;
    int data = 0;
    int future = 0;
};

// What a check leaves for the reports.
struct CheckOutcome
{
    bool ran = false;   // false: the check did not run at all (see failure)
    int empties = 0;    // no-data and future findings recorded
    int restored = 0;   // notices of returned data recorded
    WarningList warnings;
    // Absent when every channel of the station statement was checked.
    std::optional<CheckFailure> failure;
    ChannelCounts channels;
    int quietChannels = 0;  // the channels silenced when they were judged
};

// The main ini's section of the check's own health (report/checknotice.h).
inline const QString checkHealthSection = QStringLiteral("HALVEX-CHECK");
// The main ini's sections that the program keeps for itself and no station
// may use: a station of such a code is checked as one whose codes the ini
// cannot hold.  The options' sections are no part of it: a station's marks
// ("CHAN:LCODE") are keys no option has.
inline const QStringList stationlessSections = {checkHealthSection, quietSection};

// "SELECT MAX(TEND) FROM FILELIST WHERE STA='" with useTend, else
// "SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='".
QString maxStatementPrefix(bool useTend);
// The latest-data statement of one channel; a NULL or "??" location code
// matches "??" and NULL.  A single quote inside a code is doubled.
QString maxStatement(const QString &prefix, const QString &sta, const QString &chan,
                     const std::optional<QString> &lcode);

// Walks the rows of stationStatement on stationQuery and judges each
// channel, running its statements on workQuery; reads and writes the marks
// in marks and records the due findings.  A failing latest-data statement
// stops the walk there: the channels before it keep their ini updates and
// findings, and the outcome counts them and says where and why the walk
// stopped and how many channels were left.  A failing statistics insert
// or commit only ends the statistics: after Msg::StatisOffAfterInsert (or
// Msg::StatisOffAfterCommit, with the rows lost) the walk goes on to the
// last channel without inserting another row.
CheckOutcome checkChannels(QSqlQuery &stationQuery, QSqlQuery &workQuery, const QString &stationStatement,
                           const ChannelCheckSettings &settings, QNSettings &marks);
