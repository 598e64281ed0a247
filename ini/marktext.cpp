/*
 * Rounds to 15 significant digits in exponent form, then sets the decimal point by hand from the
 * exponent.
 */
#include "ini/marktext.h"

#include <cmath>

QString markText(double seconds)
{
    if (!std::isfinite(seconds))
        return QString::number(seconds);
    if (seconds == 0)
        return QStringLiteral("0");
    // QString::number ignores the locale and rounds once, to nearest: the
    // form d.dddddddddddddde±x holds the 15 digits and where the point goes.
    const QString scientific = QString::number(seconds, 'e', 14);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    // Digits before the point: exponent 9 gives 10, exponent -1 gives 0.
    const int wholeDigits = scientific.mid(e + 1).toInt() + 1;
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('-'));
    digits.remove(QLatin1Char('.'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString text = seconds < 0 ? QStringLiteral("-") : QString();
    if (wholeDigits <= 0) {
        // 1.23e-07 has wholeDigits -6: six zeros, then 123, make 0.000000123.
        text += QLatin1String("0.") + QString(-wholeDigits, QLatin1Char('0')) + digits;
    } else if (wholeDigits >= digits.size()) {
        // 1.5e20 has digits "15" and 21 whole digits, so 19 zeros follow.
        text += digits + QString(wholeDigits - digits.size(), QLatin1Char('0'));
    } else {
        text += digits.left(wholeDigits) + QLatin1Char('.') + digits.mid(wholeDigits);
    }
    return text;
}
