/*
 * Turns the stations' channel histories into one text of four gauge families. The text format
 * wants all samples of a family together under one heading, so the stations are walked once per
 * family instead of once in all. Values that do not exist are left out rather than written as
 * zero.
 */
#include "halvexdl/metrics.h"

#include <QString>

#include <optional>

// A const at namespace scope is local to its file by default; the extern declaration in the header
// is what makes this one visible elsewhere.
const char metricsFileName[] = "halvex.prom";

namespace {

// Indexed by the same number as history.window(), so the order must match; a larger windowCount
// would leave null labels at the end.
const char *const windowLabels[windowCount] = {"1d", "7d", "30d"};

// Working byte by byte is sound, since no byte of a multi-byte UTF-8 character equals one of the
// three escaped ones.
QByteArray labelValue(const QString &text)
{
    QByteArray escaped;
    for (char c : text.toUtf8()) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray channelLabels(const Channel &channel)
{
    return "sta=\"" + labelValue(channel.sta) + "\",chan=\"" + labelValue(channel.chan) + "\",lcode=\""
           + labelValue(channel.lcode) + '"';
}

// Seventeen significant digits preserve a double exactly; with six, 1767225600 would become
// 1.76723e+09.
QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 17);
}

void family(QByteArray &text, const char *name, const char *help)
{
    text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + " gauge\n";
}

}  // namespace

QByteArray metricsText(const QVector<Station> &stations)
{
    QByteArray text;
    family(text, "halvex_channel_state",
           "State found by the latest check of the channel: 0 no data, 1 data, 2 data in the future.");
    for (const Station &station : stations) {
        for (const Channel *channel : station.channels)
            text += "halvex_channel_state{" + channelLabels(*channel) + "} "
                    + QByteArray::number(channel->history.latestState()) + '\n';
    }
    family(text, "halvex_channel_last_data_timestamp_seconds",
           "Time of the channel's latest data as its latest check found it; absent when it never had data.");
    for (const Station &station : stations) {
        for (const Channel *channel : station.channels) {
            // Tests whether a time is present, not its value, so a time of 0 is still written.
            if (const std::optional<double> data = channel->history.latestData())
                text += "halvex_channel_last_data_timestamp_seconds{" + channelLabels(*channel) + "} "
                        + number(*data) + '\n';
        }
    }
    family(text, "halvex_channel_last_check_timestamp_seconds", "Time of the channel's latest check.");
    for (const Station &station : stations) {
        for (const Channel *channel : station.channels)
            text += "halvex_channel_last_check_timestamp_seconds{" + channelLabels(*channel) + "} "
                    + number(channel->history.latestCheck()) + '\n';
    }
    family(text, "halvex_channel_availability_ratio",
           "Share of the checks in the window that found data; absent when the window holds no check.");
    for (const Station &station : stations) {
        for (const Channel *channel : station.channels) {
            for (int window = 0; window < windowCount; ++window) {
                const WindowCount &count = channel->history.window(window);
                // Guards the division below: 3 of 4 checks give 0.75, while an empty window has no
                // ratio.
                if (count.checks > 0)
                    text += "halvex_channel_availability_ratio{" + channelLabels(*channel) + ",window=\""
                            + windowLabels[window] + "\"} " + number(double(count.data) / count.checks) + '\n';
            }
        }
    }
    return text;
}
