// The findings of one run: per station, the channels whose warning (or
// notice of returned data) is due now, each with what the check found and
// what the main ini held for it before the run.  The channel check fills
// the list; the reports only read it, and a station's findings are taken
// back in the ini when the mail that carries them did not go out.
#pragma once

#include "check/silences.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QNSettings;

// A channel's class as the main ini stores it, beside its mark: the numbers
// are those of the file.
enum class ChannelState { NoData = 0, Data = 1, Future = 2 };

// What a finding tells: data is missing or dated in the future, or it has
// come back (after a stored no-data state, or after a stored future state).
enum class FindingKind { NoData, Future, Restored, FutureRestored };

// The key of a channel's state beside its mark key: "BHZ:00" -> "BHZ:00_TYPE".
inline QString stateKeyOf(const QString &markKey)
{
    return markKey + QLatin1String("_TYPE");
}

// What the main ini held for a recorded channel before this run wrote it:
// the texts of its mark and state keys, absent when the key was not there.
struct StoredMark
{
    QString section;   // the station's section
    QString markKey;   // e.g. "BHZ:00"; the state key is stateKeyOf(markKey)
    std::optional<QString> mark;
    std::optional<QString> state;
};

// One channel's finding.
struct Finding
{
    QString chan;                  // as SITECHAN returned it
    std::optional<QString> lcode;  // absent for a NULL location code
    std::optional<double> latest;  // the latest data time; absent when the channel never had data
    FindingKind kind = FindingKind::NoData;
    // Absent when the channel's codes cannot be an ini section and key: the
    // run kept no mark for it and there is nothing to take back.
    std::optional<StoredMark> before;
    // Present when the channel is silenced: the finding is reported, but
    // goes in no mail and is never taken back.
    std::optional<Silence> quiet;
};

// Whether the finding goes in a mail.
inline bool isMailed(const Finding &finding)
{
    return !finding.quiet;
}

struct StationWarnings
{
    QString sta;  // the station code as SITECHAN returned it
    QList<Finding> findings;
};

using WarningList = QList<StationWarnings>;

// The kind that names the whole station in its mail's subject: the most
// urgent of its findings, no data before future before restored after
// future before restored.  station holds at least one finding.
FindingKind mostUrgentKind(const StationWarnings &station);

// A location code as the reports show it: "NULL" for a NULL code.
QString shownLcode(const Finding &finding);

// Finds a station's entry in a warning list in constant time, appending an
// empty one for a station not seen yet; the list keeps the order of the
// first findings.  Station codes match exactly, letter case and blanks
// included.
class StationLookup
{
public:
    explicit StationLookup(WarningList &warnings) : warnings_(warnings) {}
    // The index of the entry for sta.
    int findOrAddStation(const QString &sta);

private:
    WarningList &warnings_;
    QHash<QString, int> index_;
};

// Puts the station's channels back in the main ini as they were before this
// run: each mark and state text restored, or removed when it was absent.  For
// findings whose mail did not go out, so that the next run warns again; a
// quiet finding went in no mail and stays.
void takeBackFindings(QNSettings &ini, const StationWarnings &station);
