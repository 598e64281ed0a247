// The one place the program reads the clock and the local zone offset from.
// The program always reads the real clock; only tests fix "now" (fixClock).
#pragma once

#include <QDateTime>
#include <QtGlobal>

// Current time in milliseconds since 1970-01-01 00:00:00 UTC.
qint64 currentMSecsSinceEpoch();
// The same moment as a UTC date-time, and as a date-time of the machine's
// local time zone.
QDateTime currentUtcDateTime();
QDateTime currentLocalDateTime();

// utcOffset: seconds by which the local wall clock is ahead of UTC, read once
// at start by the driver.
void initUtcOffset();
qint64 utcOffset();

// Tests only: every reading returns msecsSinceEpoch until releaseClock().
void fixClock(qint64 msecsSinceEpoch);
void releaseClock();
