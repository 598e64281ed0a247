// The state of one run.  The driver owns the one RunState for the whole run
// and hands other subsystems what they read as const references or plain
// arguments, and the main ini store where they write.
//
// State that lives elsewhere, each with its one writer:
// - the language and the console codec: text/language (selectLanguage);
// - the open log: log/output (openLog, by the driver);
// - the clock seam and utcOffset: timeutil/clock (fixed only by tests) and
//   initUtcOffset, called once by the driver;
// - the mails sent and failed: report/mailing (sendOneMail counts them).
#pragma once

#include "app/optionlist.h"
#include "app/runsettings.h"
#include "check/channelcheck.h"
#include "ini/qnsettings.h"
#include "ini/runlock.h"
#include "drawing/dbthread.h"
#include "log/logtrim.h"
#include "timeutil/period.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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
    // channel check; saved explicitly at shutdown.
    std::unique_ptr<QNSettings> ini;
    // Held from before the ini is read until the run has ended; null for
    // help, which only reads.
    std::unique_ptr<RunLock> iniLock;

    // How the log is trimmed when it closes: the run start from start-up,
    // the directory once the log is a day file there, the limit once the
    // ini is merged in (a run that ends before keeps the default).
    LogPolicy logPolicy;

    // -status: the run only looks; it writes no file at all, the metrics
    // file of -prom among them.
    bool statusOnly = false;

    QString spanText;  // the printed span line of settings' span, repeated in the reports

    // Column types tried, in this order, when the statistics table is created.
    QStringList statisTypes;

    // When the run started (UTC seconds) and the timer of its duration,
    // from the first thing it does: for the metrics file of -prom.
    double startedAt = 0;
    QElapsedTimer runTimer;
    // How long opening the database connection took, also when it failed;
    // absent while no connection was tried.
    std::optional<double> connectSeconds;

    // What the channel check found, read by the reports.
    CheckOutcome check;

    // The drawing thread object of -stdr, kept until the log closes.
    std::unique_ptr<dbthread> drawing;
};
