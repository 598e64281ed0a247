#include "halvexdl/channelhistory.h"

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
        const double heldGap = shortestGap > 0 ? std::max(longestHeldGap, 3 * shortestGap) : longestHeldGap;
        if (gap > heldGap) {
            close(current.end + shortestGap);
        } else if (state == current.state) {
            current.end = checkTime;
            ++current.checks;
        } else {
            close(checkTime);
        }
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
    if (end > historyStart || current.begin >= historyStart)
        segments_.append(current);
}

void ChannelHistory::finish()
{
    // The last finding covers one check interval, as far as anything is known.
    if (open)
        close(current.end + std::min(shortestGap, std::max(0.0, now - current.end)));
}

Channel &ChannelTable::channel(const QString &sta, const QString &chan, const QString &lcode)
{
    // The codes never hold a NUL, so it separates them.
    const QString key = sta + QChar(0) + lcode + QChar(0) + chan;
    const auto found = index.constFind(key);
    if (found != index.constEnd())
        return channels[*found];
    index.insert(key, int(channels.size()));
    channels.push_back(Channel{sta, chan, lcode, ChannelHistory(now, historyStart)});
    return channels.back();
}

void ChannelTable::finish()
{
    for (Channel &channel : channels)
        channel.history.finish();
}

QVector<Station> ChannelTable::stations() const
{
    QMap<QString, QVector<const Channel *>> byStation;
    for (const Channel &channel : channels)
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
