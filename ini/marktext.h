// The text of a per-channel time mark (seconds since 1970 UTC) as the main
// ini file keeps it: plain decimal rounded to 15 significant digits, never
// an exponent, "." as the decimal point whatever the locale, and neither
// trailing fraction zeros nor a trailing point (1226930607.12346,
// 1700000000, 0.5, -2.25).  Any decimal reader gives the number back to
// those 15 digits.  QNSettings::setValue writes every double this way.
#pragma once

#include <QString>

#include <optional>

// Zero (of either sign) is "0"; a value that is not finite gets Qt's own
// text ("nan", "inf", "-inf").
QString markText(double seconds);

// The number in text exactly as QString::toDouble reads it (blanks around
// it, a sign, an exponent, "inf" and "nan" included); absent where toDouble
// fails.  A plain decimal, as markText writes it, is read without Qt's
// locale machinery.
std::optional<double> markNumber(const QString &text);
