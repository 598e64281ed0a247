// Periods (-t1 .. -t8, -tfuture): a number with a one-letter unit, and the
// pair of an absence period and its warning interval.
#pragma once

#include <QString>
#include <QStringList>

struct WarningInterval
{
    double p1 = 0;  // how long data has been absent
    double p2 = 0;  // how often to warn during that stage
};

// "1d-1h", "1h15n", "3600": seconds in s (or none), n, h, d, w, m (30 days)
// and y (365 days).  A single period warns every quarter of it.  Fails only
// for an empty text; a number that does not read counts as 0 ("1H" is 0,
// "-1h" a period of 0 and an interval of an hour), and such numbers, as
// written and in order, go to *zeroNumbers when it is given.  With wantPair
// false only p1 is produced, only its number is read, and p2 may be null.
bool parsePeriod(const QString &text, bool wantPair, double *p1, double *p2, QStringList *zeroNumbers = nullptr);
