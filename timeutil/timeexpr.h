// The expression language of instants (-tstart, -tend, -tstbegin) and the
// decimal-number reader shared by the time options.
#pragma once

#include <QString>
#include <QStringList>

// Absolute ("2000.11.23 12:00:00", omitted date parts from today, an omitted
// time is midnight) or relative to now after a leading "-" or "+"
// ("-1", "+0.0.7 6:00:00").  m0 makes the time of an absolute expression
// 00:00:00 and starts a relative one from 00:00:00 UTC of today.  A piece
// between the separators that is not a decimal whole number of 32 bits (its
// own sign allowed) counts as 0 and is no error: "-1h" is now.  Such pieces,
// as written and in order, go to *zeroPieces when it is given, so that the
// caller can name them.  On failure *instant and *zeroPieces are left alone.
bool parseInstant(const QString &text, bool m0, double *instant, QStringList *zeroPieces = nullptr);

// A decimal number with "." or "," as the decimal point in every locale (the
// default locale's own point, such as the Arabic one, too); the whole part and
// the digits of the fraction are read as C integers (0x hex, 0 octal: "010"
// is 8).  On failure *value is left alone.
bool optionReal(const QString &text, double *value);
