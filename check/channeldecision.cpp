#include "check/channeldecision.h"

#include <cmath>

namespace {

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
    // A channel that never had data counts as absent for longer than the
    // last pair's period, so it is warned at the last pair's rate: its
    // absence can never fall into an earlier pair.
    const double lastTime = latest ? *latest : now - settings.intervals.last().p1 - 1;
    return absenceWarningDue(mark, settings.spanEnd - lastTime, settings.intervals, now);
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
    WarningInterval pair = intervals.last();
    for (const WarningInterval &candidate : intervals) {
        if (candidate.p1 >= absence) {
            pair = candidate;
            break;
        }
    }
    return now - mark >= pair.p2;
}

std::optional<double> readStoredMark(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !std::isfinite(value))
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
