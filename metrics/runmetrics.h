// The figures of one run for a dashboard, and the Prometheus textfile
// (text exposition format 0.0.4) that they make for a node exporter's
// textfile collector.  Building the text is pure: every series is a gauge
// of this run, labels come only from fixed sets (never station codes), so
// the file holds the same few series on every run.
#pragma once

#include "check/channelcheck.h"

#include <QByteArray>

#include <optional>

struct RunMetrics
{
    double start = 0;     // UTC seconds, when the run started
    double duration = 0;  // seconds, from the start until the file is written
    int exitCode = 0;
    bool checkRan = false;        // the station statement ran
    bool checkSucceeded = false;  // every channel of the station statement was checked
    // The start of the last run whose check succeeded: this one's, or the
    // one carried over from the previous file; absent before the first.
    std::optional<double> lastSuccessfulCheck;
    ChannelCounts channels;
    int noDataFindings = 0;
    int futureFindings = 0;
    int restoredFindings = 0;
    int futureRestoredFindings = 0;
    int mailsSent = 0;
    int mailsFailed = 0;
    int quietChannels = 0;
    // How long opening the database connection took, also when it failed;
    // absent when the run tried none.
    std::optional<double> connectSeconds;
};

// The name of the series that carries lastSuccessfulCheck from one run's
// file to the next.
inline const char lastSuccessfulCheckName[] = "halvex_last_successful_check_timestamp_seconds";

// The check's figures: whether it ran and succeeded, the channels by class
// and the findings by kind.
void addCheckFigures(const CheckOutcome &check, RunMetrics *metrics);

// The file's text: each series with its # HELP and # TYPE lines, lines
// ended by "\n"; a figure that is absent leaves its series out.
QByteArray metricsText(const RunMetrics &metrics);

// The value of lastSuccessfulCheckName in a previous file's text: only
// that one series is read.  Absent when the text holds none, or holds it
// with labels, a value that is no finite time, anything after the value,
// or a time later than runStart, the start of the run that reads it: a
// check cannot have succeeded after it, and a time ahead (left by a clock
// that was ahead, say) would keep a dashboard from seeing that no check
// succeeds for as long as every run carries it over.
std::optional<double> lastSuccessfulCheckIn(const QByteArray &previousText, double runStart);
