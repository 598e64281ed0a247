// The findings of one run: per station, the channels whose warning (or
// notice of returned data) is due now.  The channel check fills the list;
// the reports only read it, and take a station's findings back when the
// mail that carries them did not go out.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QNSettings;

// Below this a recorded time means the channel has never had data.
constexpr double neverHadDataLimit = -100000000000.0;
// The time recorded for a channel that has never had data.
constexpr double neverHadDataTime = -100000000001.0;

// The key of a channel's state beside its mark key: "BHZ:00" -> "BHZ:00_TYPE".
inline QString stateKeyOf(const QString &markKey)
{
    return markKey + QLatin1String("_TYPE");
}

enum FindingKind { NoDataFinding = 0, RestoredFinding = 1, FutureFinding = 2, FutureRestoredFinding = 3 };

// What the main ini held for a recorded channel before this run wrote it:
// the texts of its mark and state keys, absent when the key was not there.
struct StoredMark
{
    QString markKey;   // e.g. "BHZ:00"; the state key is stateKeyOf(markKey)
    std::optional<QString> mark;
    std::optional<QString> state;
    // False when the channel's codes cannot be an ini section and key: the
    // run kept no mark for it (markKey is empty) and there is nothing to
    // take back.
    bool kept = true;
};

struct StationWarnings
{
    QString sta;            // the station code as SITECHAN returned it
    int kind = NoDataFinding;  // the kind of the finding recorded last
    QStringList channels;   // one per recorded finding
    QStringList lcodes;     // parallel to channels; "NULL" for a NULL LCODE
    QList<double> times;    // parallel: latest data time, or neverHadDataTime
    QList<StoredMark> before;  // parallel: the ini's texts before this run
};

using WarningList = QList<StationWarnings>;

// Puts the station's channels back in the main ini as they were before this
// run: each mark and state text restored, or removed when it was absent.  For
// findings whose mail did not go out, so that the next run warns again.
void takeBackFindings(QNSettings &ini, const StationWarnings &station);

// A code from the database as the log, the console and the mails show it:
// control characters as \xNN, so that a code can never break or forge a
// line (a line break and "[X]" in a location code would give a log line
// without a stamp).
QString visibleCode(const QString &code);
