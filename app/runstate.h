// The state of one run, owned by the driver and read by every other
// subsystem.  There is exactly one, reached through runState().
#pragma once

#include "app/qnsettings.h"

#include <QStringList>

#include <memory>

struct RunState
{
    // The main ini file: options, and the per-channel marks written by the
    // channel check; saved when it is released at shutdown.
    std::unique_ptr<QNSettings> ini;
    // Column types tried, in this order, when the statistics table is created.
    QStringList statisTypes;
};

RunState &runState();
