// The channel check: for every row of the station statement, the latest
// data time in FILELIST, the channel's class (data, no data, data in the
// future) and whether a warning, or a notice that data has returned, is due
// in this run.  The per-channel time marks and states live in the main ini
// file, section = station code, keys "<CHAN>:<LCODE>" and "<CHAN>:<LCODE>_TYPE";
// due findings go to the warning list.  Apart from the station statement,
// statement logging and error texts, the check prints nothing per channel.
#pragma once

#include "check/warnings.h"
#include "timeutil/period.h"

#include <QList>
#include <QString>

class QNSettings;
class QSqlQuery;

// One channel as the check judged it, for the statistics table.
struct ChannelResult
{
    QString sta;
    QString chan;
    QString lcode;             // empty when lcodeIsNull
    bool lcodeIsNull = false;
    double lastTime = 0;       // meaningless when neverHadData
    bool neverHadData = false;
    int state = 0;             // 0 no data, 1 data, 2 data in the future
};

// The statistics table's part in the check, present only while statistics
// are on.  Both run on workQuery.
class ChannelStatistics
{
public:
    virtual ~ChannelStatistics() = default;
    // Fixes the first row id of this run; false ends the check with -1.
    virtual bool start(QSqlQuery &workQuery) = 0;
    // One row per channel, after its decision; false stops the walk there.
    virtual bool insert(QSqlQuery &workQuery, const ChannelResult &channel) = 0;
};

struct ChannelCheckSettings
{
    double spanStart = 0;
    double spanEnd = 0;
    QList<WarningInterval> intervals;  // -t1 .. -t8 in order; may be empty
    bool futureGiven = false;          // whether -tfuture was given at all
    double futureInterval = 10800;     // its period
    bool restore = false;              // record notices of returned data
    int verbosity = 0;                 // which statements reach the log
    QString logFileName;               // named on the console for a long statement
    ChannelStatistics *statistics = nullptr;  // null while statistics are off
};

// "SELECT MAX(TEND) FROM FILELIST WHERE STA='" with useTend, else
// "SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='".
QString maxStatementPrefix(bool useTend);
// The latest-data statement of one channel; a NULL or "??" location code
// matches "??" and NULL.  A single quote inside a code is doubled.
QString maxStatement(const QString &prefix, const QString &sta, const QString &chan, const QString &lcode,
                     bool lcodeIsNull);

// Walks the rows of stationStatement on stationQuery and judges each
// channel, running its statements on workQuery; reads and writes the marks
// in marks and appends the due findings to warnings.  Returns the number of
// no-data and future findings recorded and sets restoredCount to the number
// of restored ones; -1 when the check could not run at all (the station
// statement or the statistics start failed).  A failing latest-data
// statement or statistics insert stops the walk there: the channels before
// it keep their ini updates and findings and the counts so far are returned.
int checkChannels(QSqlQuery &stationQuery, QSqlQuery &workQuery, const QString &maxPrefix,
                  const QString &stationStatement, const ChannelCheckSettings &settings, QNSettings &marks,
                  WarningList &warnings, int &restoredCount);

// Whether a no-data or future finding is due now, measured from mark; when
// due, mark becomes the current time.  lastState is the stored state (-1
// when undetermined).
bool isWarningDue(double &mark, double lastTime, bool neverHadData, int lastState,
                  const ChannelCheckSettings &settings);

// The index of the entry for sta (exact, case-sensitive), appended empty
// when there is none.
int findOrAddStation(WarningList &warnings, const QString &sta);
