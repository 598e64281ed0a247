// Periods (-t1 .. -t8, -tfuture): a number with a one-letter unit, and the
// pair of an absence period and its warning interval.
#pragma once

#include <QString>

struct WarningInterval
{
    double p1 = 0;  // how long data has been absent
    double p2 = 0;  // how often to warn during that stage
};

// Fails only for an empty text.  With wantPair false only p1 is produced.
bool parsePeriod(const QString &text, bool wantPair, double *p1, double *p2);
