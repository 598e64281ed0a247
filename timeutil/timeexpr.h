// The expression language of instants (-tstart, -tend, -tstbegin) and the
// decimal-number reader shared by the time options.
#pragma once

#include <QString>

bool parseInstant(const QString &text, bool m0, double *instant);
bool optionReal(const QString &text, double *value);
