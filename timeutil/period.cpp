/*
 * Turns a period text into seconds in one pass from left to right: a number, a run of unit letters
 * and dashes, then perhaps a second number with its own unit. optionReal reads both numbers, so
 * its rules on decimal commas and octal hold here too. No state is kept between calls.
 */
#include "period.h"

#include "timeexpr.h"

namespace {

const QString unitLetters = QStringLiteral("snhdwmy");

double unitSeconds(QChar unit)
{
    switch (unit.unicode()) {
    case 'n':
        return 60;
    case 'h':
        return 3600;
    case 'd':
        return 86400;
    case 'w':
        return 604800;
    case 'm':
        return 2592000;
    case 'y':
        return 31536000;
    default:  // "s", "-", or no letter at all
        return 1;
    }
}

bool isUnitLetter(QChar c)
{
    return unitLetters.contains(c);
}

// A number that does not read counts as 0, and is told to zeroNumbers.
double periodValue(QStringView number, QChar unit, QStringList *zeroNumbers)
{
    double value;
    if (!optionReal(number.toString(), &value)) {
        *zeroNumbers << number.toString();
        return 0;
    }
    return value * unitSeconds(unit);
}

}  // namespace

bool parsePeriod(const QString &text, bool wantPair, double *p1, double *p2, QStringList *zeroNumbers)
{
    if (text.isEmpty())
        return false;

    auto isUnitOrDash = [](QChar c) { return isUnitLetter(c) || c == QLatin1Char('-'); };
    qsizetype numberEnd = 0;
    while (numberEnd < text.size() && !isUnitOrDash(text[numberEnd]))
        ++numberEnd;
    // The whole run is skipped, but only its first character sets the unit: in "1hd-2" the run is
    // "hd-", h gives 3600 and the second number is 2.
    qsizetype runEnd = numberEnd;
    while (runEnd < text.size() && isUnitOrDash(text[runEnd]))
        ++runEnd;
    QStringList zeros;
    QStringView first = QStringView(text).left(numberEnd);
    QChar firstUnit = numberEnd < text.size() ? text[numberEnd] : QLatin1Char('s');
    *p1 = periodValue(first, firstUnit, &zeros);
    if (wantPair && runEnd == text.size()) {
        *p2 = *p1 * 0.25;
    } else if (wantPair) {
        // A dash does not end this scan, so "1h-2-3" yields "2-3", which does not read and counts
        // as 0.
        qsizetype secondEnd = runEnd;
        while (secondEnd < text.size() && !isUnitLetter(text[secondEnd]))
            ++secondEnd;
        QChar secondUnit = secondEnd < text.size() ? text[secondEnd] : QLatin1Char('s');
        *p2 = periodValue(QStringView(text).mid(runEnd, secondEnd - runEnd), secondUnit, &zeros);
    }
    if (zeroNumbers)
        *zeroNumbers = zeros;
    return true;
}
