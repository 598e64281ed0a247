#include "check/channeldecision.h"

#include "ini/marktext.h"

#include <algorithm>
#include <cmath>

namespace {

// The pair whose interval applies after absence seconds without data: the
// first whose period covers it, the last beyond them all.  intervals holds
// at least one pair.
const WarningInterval &pairFor(double absence, const QList<WarningInterval> &intervals)
{
    for (const WarningInterval &candidate : intervals) {
        if (candidate.p1 >= absence)
            return candidate;
    }
    return intervals.last();
}

// How long data has been absent at the span's end.  A channel that never had
// data counts as absent for longer than the last pair's period, so it is
// warned at the last pair's rate: its absence can never fall into an
// earlier pair.  intervals holds at least one pair.
double absenceOf(std::optional<double> latest, const ScheduleSettings &settings, double now)
{
    const double lastTime = latest ? *latest : now - settings.intervals.last().p1 - 1;
    return settings.spanEnd - lastTime;
}

// Whether a no-data or future finding is due now, measured from mark.
bool warningDue(double mark, std::optional<double> latest, std::optional<ChannelState> lastState,
                const ScheduleSettings &settings, double now)
{
    if (latest && *latest > settings.spanEnd)
        return !settings.futureGiven || now - mark >= settings.futureInterval || lastState != ChannelState::Future;
    if (settings.intervals.isEmpty())
        return true;
    if (lastState != ChannelState::NoData)
        return true;
    return absenceWarningDue(mark, absenceOf(latest, settings, now), settings.intervals, now);
}

// The first instant after now at which a continuing absence, not due now,
// is due, measured from mark; the absence grows with the clock unless the
// channel never had data.  Each stretch of absence between two periods of
// the pairs has one interval; the first stretch whose interval has passed
// by its end gives the time, and a shorter interval is due as soon as the
// absence passes into its stretch.
double nextAbsenceWarning(double mark, std::optional<double> latest, const ScheduleSettings &settings, double now)
{
    const QList<WarningInterval> &intervals = settings.intervals;
    const double absence = absenceOf(latest, settings, now);
    if (!latest)
        return mark + pairFor(absence, intervals).p2;
    QList<double> bounds;
    for (const WarningInterval &pair : intervals) {
        if (pair.p1 >= absence)
            bounds << pair.p1;
    }
    std::sort(bounds.begin(), bounds.end());
    double from = now;
    for (const double bound : bounds) {
        const double due = mark + pairFor(bound, intervals).p2;
        const double until = now + (bound - absence);
        if (due <= until)
            return std::max(from, due);
        from = until;
    }
    return std::max(from, mark + intervals.last().p2);
}

}  // namespace

double assumedMark(const QList<WarningInterval> &intervals, double now)
{
    if (intervals.isEmpty())
        return now;
    return now - intervals.last().p2 - 1;
}

bool absenceWarningDue(double mark, double absence, const QList<WarningInterval> &intervals, double now)
{
    if (intervals.isEmpty())
        return true;
    return now - mark >= pairFor(absence, intervals).p2;
}

std::optional<double> readStoredMark(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const std::optional<double> value = markNumber(*text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<ChannelState> readStoredState(const std::optional<QString> &text)
{
    bool ok = false;
    const int number = text ? text->toInt(&ok) : -1;
    if (!ok)
        return std::nullopt;
    switch (number) {
    case int(ChannelState::NoData):
        return ChannelState::NoData;
    case int(ChannelState::Data):
        return ChannelState::Data;
    case int(ChannelState::Future):
        return ChannelState::Future;
    default:
        return std::nullopt;
    }
}

ChannelJudgement judgeChannel(const StoredChannel &stored, std::optional<double> latest,
                              const ScheduleSettings &settings, double now, Quiet quiet)
{
    ChannelJudgement judgement;
    judgement.markAheadOfClock = stored.mark && *stored.mark > now;
    if (latest && settings.spanStart <= *latest && *latest <= settings.spanEnd) {
        judgement.state = ChannelState::Data;
        judgement.markToWrite = now;
        if (stored.state != ChannelState::Data) {
            judgement.stateToWrite = ChannelState::Data;
            // Data comes back only after a stored absence: a channel seen
            // for the first time (no readable state) is not restored.
            if (settings.restore && stored.state)
                judgement.finding = stored.state == ChannelState::Future ? FindingKind::FutureRestored
                                                                          : FindingKind::Restored;
        }
        return judgement;
    }
    judgement.state = latest && *latest > settings.spanEnd ? ChannelState::Future : ChannelState::NoData;
    // A mark later than now was left by a run whose clock was ahead: measured
    // from it, the channel would stay quiet for as long as it is ahead.
    const std::optional<double> mark = judgement.markAheadOfClock ? std::nullopt : stored.mark;
    const double measuredFrom = mark ? *mark : assumedMark(settings.intervals, now);
    const bool due = warningDue(measuredFrom, latest, stored.state, settings, now);
    if (due)
        judgement.finding = judgement.state == ChannelState::Future ? FindingKind::Future : FindingKind::NoData;
    // A quiet channel's warning goes in no mail: its mark and state stay
    // those of the last warning sent (or of its data), as when none is due.
    if (due && quiet == Quiet::No) {
        judgement.markToWrite = now;
        judgement.stateToWrite = judgement.state;
    } else if (!mark) {
        // The next run needs a mark to measure from: the assumed one.
        judgement.markToWrite = measuredFrom;
        judgement.stateToWrite = judgement.state;
    }
    return judgement;
}

NextWarning nextWarning(const StoredChannel &stored, std::optional<double> latest, const ScheduleSettings &settings,
                        double now)
{
    const ChannelJudgement judgement = judgeChannel(stored, latest, settings, now, Quiet::No);
    if (judgement.finding == FindingKind::NoData || judgement.finding == FindingKind::Future)
        return {NextWarningKind::DueNow, 0};
    if (judgement.state == ChannelState::Data)
        return {NextWarningKind::Never, 0};
    // Not due now: measured from the stored mark, or from the assumed one
    // that the judgement writes in its place.
    const double mark = judgement.markToWrite.value_or(stored.mark.value_or(now));
    if (judgement.state == ChannelState::Future) {
        // The span's end moves on with the clock and reaches the data at
        // this instant; from then on the channel has data and no future
        // warning falls due.
        const double dataInSpan = now + (*latest - settings.spanEnd);
        const double due = mark + settings.futureInterval;
        if (due >= dataInSpan)
            return {NextWarningKind::Never, 0};
        return {NextWarningKind::At, due};
    }
    return {NextWarningKind::At, nextAbsenceWarning(mark, latest, settings, now)};
}

NextWarning nextWarningUnder(const Silence &silence, const NextWarning &next)
{
    if (!silence.until || next.kind == NextWarningKind::Never)
        return {NextWarningKind::Never, 0};
    if (next.kind == NextWarningKind::DueNow || next.at < *silence.until)
        return {NextWarningKind::At, *silence.until};
    return next;
}
