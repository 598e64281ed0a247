// Instants (double seconds since 1970-01-01 00:00:00 UTC) and their UTC
// calendar parts, and the program's four text forms of them.  Every function
// gives a defined result for any argument, however large or odd.
#pragma once

#include <QFlags>
#include <QString>

struct CalendarParts
{
    qint64 year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    double seconds = 0;  // keeps the instant's fraction
};

// Which clock nowSeconds reads: the current instant, or the local wall
// clock read as if it were UTC (the current instant plus utcOffset()).
enum class Clock { Utc, Local };
double nowSeconds(Clock clock);

// Proleptic Gregorian calendar, no time zone.  Instants beyond about three
// million million years either side of 1970 are taken as that limit.
CalendarParts splitTime(double instant);
// Plain arithmetic: parts beyond their usual range run on (31 February is in
// March, hour 25 is 01:00 of the next day); a month outside 1..12 counts
// whole years on or back.
double composeTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, double seconds);
double utcDayStart(double instant);

// "HH:mm:ss dd.MM.yyyy" of the UTC parts, seconds truncated.
QString instantText(double instant);
// The length from t0 to t1: "00:05", "01:15", "01:02:05", "1d 01:01:01"
// with Separators, "1d010101" without; Signed adds "-" when t1 < t0, else
// "+".  HoursOnly, meant for separators off, keeps the prefix and the hours
// ("+03"), and gives "00" for less than an hour.
enum class DurationFlag { Signed = 0x1, Separators = 0x2, HoursOnly = 0x4 };
Q_DECLARE_FLAGS(DurationFlags, DurationFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(DurationFlags)
QString durationText(double t0, double t1, DurationFlags flags);
// ODBC timestamp literal of the UTC parts: {ts '2008-11-17 14:03:27'}.
QString sqlTimestamp(double instant);
// Date header value of a mail at the current local time, with the zone's
// hours and minutes: "Sat, 19 Dec 2026 07:05:09 +0300", "... +0530".
QString mailDate();
