// The state of one run, owned by the driver and read by every other
// subsystem.  There is exactly one, reached through runState().
#pragma once

#include "app/options.h"
#include "app/qnsettings.h"
#include "timeutil/period.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct RunState
{
    // Command-line options first (commandLineCount of them), ini values
    // merged in behind them.
    OptionList options;
    int commandLineCount = 0;
    RunSettings settings;
    // -t1 .. -t8 in their order: the warning schedule of an absent channel.
    QList<WarningInterval> warningIntervals;

    // The main ini file: options, and the per-channel marks written by the
    // channel check; saved when it is released at shutdown.
    std::unique_ptr<QNSettings> ini;
    // The station-list file of an "@path" STA, only while it is in use.
    std::unique_ptr<QNSettings> stationListStore;

    // The examined span, UTC seconds; spanStart is never after spanEnd.
    double spanStart = 0;
    double spanEnd = 0;
    QString spanText;  // the printed span line, repeated in the reports

    // Column types tried, in this order, when the statistics table is created.
    QStringList statisTypes;
};

RunState &runState();
