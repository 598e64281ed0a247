// The decision for one channel, as a pure function: from what the main ini
// holds for it (its time mark and state), its latest data time and the
// warning schedule, the channel's class, what to write back into the ini
// and which finding, if any, this run records.  It touches no database and
// no store, so every rule of the schedule is tested on plain values.
#pragma once

#include "check/warnings.h"
#include "timeutil/period.h"

#include <QList>
#include <QString>

#include <optional>

// What the main ini holds for a channel, read: a mark or state that is
// missing or unreadable is absent.
struct StoredChannel
{
    std::optional<double> mark;
    std::optional<ChannelState> state;
};

// A stored mark: decimal text with an optional fraction; anything else,
// infinities and NaN included, is absent.
std::optional<double> readStoredMark(const std::optional<QString> &text);
// A stored state: the number of one of the states; anything else is absent.
std::optional<ChannelState> readStoredState(const std::optional<QString> &text);

// The mark a channel without a readable one is measured from: just older
// than the last pair's interval, so a warning is due at once in the common
// case; now when there are no pairs.
double assumedMark(const QList<WarningInterval> &intervals, double now);

// The schedule of a continuing absence: whether a warning is due now, at
// mark the last one, after absence seconds of it.  The first pair whose
// period covers the absence gives the interval, the last pair beyond them
// all; without pairs every run warns.
bool absenceWarningDue(double mark, double absence, const QList<WarningInterval> &intervals, double now);

// The rules of the schedule, from the run's span and options.
struct ScheduleSettings
{
    double spanStart = 0;
    double spanEnd = 0;
    QList<WarningInterval> intervals;  // -t1 .. -t8 in order; may be empty
    bool futureGiven = false;          // whether -tfuture was given at all
    double futureInterval = 10800;     // its period
    bool restore = false;              // record notices of returned data
};

struct ChannelJudgement
{
    ChannelState state = ChannelState::NoData;  // the class found in this run
    std::optional<double> markToWrite;          // absent: the mark stays as it is
    std::optional<ChannelState> stateToWrite;   // absent: the state stays as it is
    std::optional<FindingKind> finding;         // absent: nothing to record
    // The stored mark is later than now, and counts as unreadable.
    bool markAheadOfClock = false;
};

// Whether a channel is silenced in this run (check/silences.h).
enum class Quiet { No, Yes };

// Judges one channel at the instant now.  latest is absent when the channel
// never had data.  A quiet channel is judged as any other and its finding is
// recorded, but a due warning writes what a warning not due would: its mark
// and state stay (an unreadable mark becomes the assumed one), so that the
// first run after the silence warns at once if the absence goes on.
ChannelJudgement judgeChannel(const StoredChannel &stored, std::optional<double> latest,
                              const ScheduleSettings &settings, double now, Quiet quiet);

// When a channel's next warning falls due, by the schedule.
enum class NextWarningKind {
    DueNow,  // a run now records a no-data or future finding
    At,      // the first run at or after a later instant
    Never,   // the channel has data: no warning is due while it lasts
};
struct NextWarning
{
    NextWarningKind kind = NextWarningKind::Never;
    double at = 0;  // UTC seconds, with NextWarningKind::At
};

// The next warning of a channel judged at now, should nothing change: its
// data stays as latest, and a later run's span ends as much later as that
// run starts later, so the absence grows with the clock and may move into
// the interval of a later pair.  A channel that never had data keeps the
// rate of the last pair; data in the future falls into the span, and has
// no warning due any more, once the span's end reaches it.  Measured from
// the mark the judgement leaves, under the same rules as judgeChannel, for
// a channel that is not quiet.
NextWarning nextWarning(const StoredChannel &stored, std::optional<double> latest, const ScheduleSettings &settings,
                        double now);
// The next warning of a channel under a silence: no mail carries it while
// the silence lasts, and when the silence ends the warning due by then goes
// out at once.  An "always" silence warns never.
NextWarning nextWarningUnder(const Silence &silence, const NextWarning &next);
