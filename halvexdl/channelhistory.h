// The channels' checks from STATIS, folded as they stream in, one row at a
// time: per channel its latest check (its time, and the state and data time
// it found), the availability over the last day, week and month, and the
// state segments of its timeline over the history span.  Memory grows with
// the channels and with the state changes inside the history span, never
// with the number of checks.
#pragma once

#include <QString>
#include <QStringView>
#include <QVector>

#include <optional>
#include <vector>

// The states that a check records in STATIS's flags.
enum CheckState { NoData = 0, Data = 1, Future = 2 };

// A stretch of time over which every check found the same state: from the
// first of those checks to the check after the last of them.  Where the
// checks paused for long (see addCheck), the stretch ends one check interval
// after its last check and the time up to the next stretch counts as
// unchecked.
struct StateSegment
{
    double begin = 0;
    double end = 0;
    int state = Data;
    int checks = 0;
};

// The checks made inside one availability window and what they found.
struct WindowCount
{
    int checks = 0;
    int data = 0;
    int future = 0;
};

// The availability windows, back from the drawing's "now": a day, a week,
// a month (30 days).
constexpr int windowCount = 3;
constexpr double windowLengths[windowCount] = {86400.0, 7 * 86400.0, 30 * 86400.0};

class ChannelHistory
{
public:
    ChannelHistory(double now, double historyStart);

    // Checks come in the order in which they were made; a check time before
    // the previous one is taken as the previous one.  A finding holds until
    // the next check, unless the checks paused for more than a day (or, for
    // a channel checked less often, for more than three of its shortest
    // intervals).  hasDataTime is false when the check found no data at
    // all for the channel.
    void addCheck(double checkTime, int state, bool hasDataTime, double dataTime);
    // Closes the open segment; once, after the last check.
    void finish();
    // The data time of the latest check, for a reader that learns it only
    // after the checks (see addCheck).
    void setLatestData(std::optional<double> dataTime) { latestData_ = dataTime; }

    int latestState() const { return latestState_; }
    double latestCheck() const { return latestCheck_; }
    // The data time that the latest check found, even where an earlier
    // check found a later one (its data was removed meanwhile); absent when
    // the latest check found none.
    std::optional<double> latestData() const { return latestData_; }
    const WindowCount &window(int index) const { return windows[index]; }
    // Oldest first; only segments that reach into the history span.
    const QVector<StateSegment> &segments() const { return segments_; }

private:
    void close(double end);

    double now;
    double historyStart;
    int latestState_ = -1;
    double latestCheck_ = 0;
    std::optional<double> latestData_;
    WindowCount windows[windowCount];
    double shortestGap = 0;  // 0 until two checks have come
    bool open = false;
    StateSegment current;
    QVector<StateSegment> segments_;
};

// A channel as STATIS names it; a NULL location code counts as an empty one,
// and codes lose the blanks around them.
struct Channel
{
    QString sta;
    QString chan;
    QString lcode;
    ChannelHistory history;
    qint64 latestId = 0;  // STATIS's id of the latest check, where the reader keeps it
};

// One station's channels, ordered by location code and channel code.
struct Station
{
    QString sta;
    QVector<const Channel *> channels;
};

// Every channel met while reading, found again by its codes.  Finding a
// channel again allocates nothing: the codes are compared as the reader
// hands them over, and strings are made only for a channel met first.
class ChannelTable
{
public:
    ChannelTable(double now, double historyStart) : now_(now), historyStart_(historyStart) {}

    // The codes lose the blanks around them here.
    Channel &channel(QStringView sta, QStringView chan, QStringView lcode) { return at(index(sta, chan, lcode)); }
    // The channel's place in the table, where it is added when met first.
    int index(QStringView sta, QStringView chan, QStringView lcode);
    // Closes every channel's open segment.
    void finish();
    int size() const { return int(channels_.size()); }
    Channel &at(int index) { return channels_[size_t(index)]; }
    const Channel &at(int index) const { return channels_[size_t(index)]; }
    // Stations in the order of their codes.
    QVector<Station> stations() const;

private:
    void grow();

    double now_;
    double historyStart_;
    std::vector<Channel> channels_;  // stable through growth: holds no pointers
    // Open addressing over channels_: each slot holds an index into it, or -1.
    // Never more than half full.
    std::vector<int> slots_;
};
