// Instants (double seconds since 1970-01-01 00:00:00 UTC) and their UTC
// calendar parts, and the program's four text forms of them.
#pragma once

#include <QString>

struct CalendarParts
{
    qint64 year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    double seconds = 0;
};

double nowSeconds(bool utc);
CalendarParts splitTime(double instant);
double composeTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, double seconds);
double utcDayStart(double instant);
QString instantText(double instant);
QString durationText(double t0, double t1, bool isSigned, bool separators, bool hoursOnly);
QString sqlTimestamp(double instant);
QString mailDate();
