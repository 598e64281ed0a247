// The one place the program reads the clock and the local zone offset from.
// The program always reads the real clock; tests may fix "now".
#pragma once

#include <QtGlobal>

qint64 currentMSecsSinceEpoch();

// utcOffset: seconds by which the local wall clock is ahead of UTC, read once
// at start by the driver.
void initUtcOffset();
qint64 utcOffset();
