/*
 * Folds a stream of checks into per-channel timeline segments and availability counts, and finds
 * channels by their codes through a hash table. Each check either extends the open segment or
 * closes it and opens another. Checks must be added in order and finish() called after the last
 * one, since a segment is stored only when it closes.
 */
#include "halvexdl/channelhistory.h"

#include <QHashFunctions>
#include <QMap>

#include <algorithm>

namespace {

// A pause of the checks longer than this is drawn as unchecked, whatever the
// channel's check interval.
constexpr double longestHeldGap = 86400.0;

}  // namespace

ChannelHistory::ChannelHistory(double now, double historyStart) : now(now), historyStart(historyStart) {}

void ChannelHistory::addCheck(double checkTime, int state, bool hasDataTime, double dataTime)
{
    // Keeps the gap below from going negative: a check at 10:00 after one at 11:00 counts as made
    // at 11:00.
    if (latestState_ >= 0 && checkTime < latestCheck_)
        checkTime = latestCheck_;
    for (int i = 0; i < windowCount; ++i) {
        if (checkTime < now - windowLengths[i])
            continue;
        WindowCount &window = windows[i];
        ++window.checks;
        window.data += state == Data;
        window.future += state == Future;
    }

    if (open) {
        const double gap = checkTime - current.end;
        // shortestGap is updated only after this test, so a first pause of two days breaks the
        // segment, while later ones pass, the limit then being six days.
        const double heldGap = shortestGap > 0 ? std::max(longestHeldGap, 3 * shortestGap) : longestHeldGap;
        if (gap > heldGap) {
            close(current.end + shortestGap);
        } else if (state == current.state) {
            current.end = checkTime;
            ++current.checks;
        } else {
            close(checkTime);
        }
        // Repeated times give a gap of 0, which must not be stored because 0 means no interval is
        // known yet.
        if (gap > 0)
            shortestGap = shortestGap > 0 ? std::min(shortestGap, gap) : gap;
    }
    if (!open) {
        current = StateSegment{checkTime, checkTime, state, 1};
        open = true;
    }
    latestState_ = state;
    latestCheck_ = checkTime;
    latestData_ = hasDataTime ? std::optional<double>(dataTime) : std::nullopt;
}

void ChannelHistory::close(double end)
{
    open = false;
    current.end = end;
    // The second test keeps a zero-length segment lying exactly on historyStart. A segment that
    // reaches into the span keeps its earlier begin.
    if (end > historyStart || current.begin >= historyStart)
        segments_.append(current);
}

void ChannelHistory::finish()
{
    // The last finding covers one check interval, as far as anything is known.
    if (open)
        close(current.end + std::min(shortestGap, std::max(0.0, now - current.end)));
}

namespace {

size_t codesHash(QStringView sta, QStringView chan, QStringView lcode)
{
    return qHashMulti(0, sta, chan, lcode);
}

}  // namespace

int ChannelTable::index(QStringView sta, QStringView chan, QStringView lcode)
{
    sta = sta.trimmed();
    chan = chan.trimmed();
    lcode = lcode.trimmed();
    // Growing before the probe leaves free slots, without which the search for an absent channel
    // would not end. With 64 slots, the table grows once 32 channels are held.
    if (2 * (channels_.size() + 1) > slots_.size())
        grow();
    const size_t mask = slots_.size() - 1;
    for (size_t slot = codesHash(sta, chan, lcode) & mask;; slot = (slot + 1) & mask) {
        const int found = slots_[slot];
        if (found < 0) {
            slots_[slot] = int(channels_.size());
            channels_.push_back(Channel{sta.toString(), chan.toString(), lcode.toString(),
                                        ChannelHistory(now_, historyStart_)});
            return int(channels_.size()) - 1;
        }
        const Channel &channel = channels_[size_t(found)];
        if (channel.sta == sta && channel.chan == chan && channel.lcode == lcode)
            return found;
    }
}

void ChannelTable::grow()
{
    // The size stays a power of two, as the masks require.
    slots_.assign(std::max<size_t>(64, 2 * slots_.size()), -1);
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < channels_.size(); ++i) {
        const Channel &channel = channels_[i];
        size_t slot = codesHash(channel.sta, channel.chan, channel.lcode) & mask;
        while (slots_[slot] >= 0)
            slot = (slot + 1) & mask;
        slots_[slot] = int(i);
    }
}

void ChannelTable::finish()
{
    for (Channel &channel : channels_)
        channel.history.finish();
}

// The pointers lead into channels_, so adding a channel afterwards can leave them dangling.
QVector<Station> ChannelTable::stations() const
{
    QMap<QString, QVector<const Channel *>> byStation;
    for (const Channel &channel : channels_)
        byStation[channel.sta].append(&channel);
    QVector<Station> stations;
    for (auto it = byStation.begin(); it != byStation.end(); ++it) {
        std::sort(it->begin(), it->end(), [](const Channel *a, const Channel *b) {
            return a->lcode != b->lcode ? a->lcode < b->lcode : a->chan < b->chan;
        });
        stations.append(Station{it.key(), *it});
    }
    return stations;
}
