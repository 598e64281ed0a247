#include "timeconv.h"

#include "clock.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const int secondsPerDay = 86400;
// 1e20 seconds is about 3.2e12 years: the day count stays far inside 64 bits.
const double instantLimit = 1e20;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

QString twoDigits(qint64 n)
{
    if (n >= 0 && n < 100) {
        const QChar digits[2] = {QChar(char16_t(u'0' + n / 10)), QChar(char16_t(u'0' + n % 10))};
        return QString(digits, 2);
    }
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// The same appended to text, without a string of its own for the usual
// 0..99 of a clock or calendar field.
void appendTwoDigits(QString &text, qint64 n)
{
    if (n >= 0 && n < 100) {
        text += QChar(char16_t(u'0' + n / 10));
        text += QChar(char16_t(u'0' + n % 10));
    } else {
        text += twoDigits(n);
    }
}

// Whole seconds in 64 bits, saturating instead of overflowing; NaN gives 0.
qint64 wholeSeconds(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    if (seconds >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (seconds < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(seconds);
}

}  // namespace

double nowSeconds(Clock clock)
{
    qint64 msecs = currentMSecsSinceEpoch();
    if (clock == Clock::Local)
        msecs += utcOffset() * 1000;
    return double(msecs) / 1000.0;
}

CalendarParts splitTime(double instant)
{
    if (std::isnan(instant))
        instant = 0;
    instant = std::clamp(instant, -instantLimit, instantLimit);

    double dayCount = std::floor(instant / secondsPerDay);
    double secondOfDay = instant - dayCount * secondsPerDay;
    // Rounding can only push this out of the day for instants far beyond any
    // real date; keep the parts in range there.
    secondOfDay = std::clamp(secondOfDay, 0.0, std::nextafter(double(secondsPerDay), 0.0));

    // Days since 1970 to a civil date, with years starting in March so that
    // the leap day comes last.
    qint64 z = qint64(dayCount) + 719468;
    qint64 era = floorDiv(z, 146097);
    qint64 dayOfEra = z - era * 146097;
    qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    qint64 marchMonth = (5 * dayOfYear + 2) / 153;

    CalendarParts parts;
    parts.day = int(dayOfYear - (153 * marchMonth + 2) / 5 + 1);
    parts.month = int(marchMonth < 10 ? marchMonth + 3 : marchMonth - 9);
    parts.year = yearOfEra + era * 400 + (parts.month <= 2 ? 1 : 0);
    parts.hour = int(secondOfDay / 3600);
    parts.minute = int((secondOfDay - parts.hour * 3600.0) / 60);
    parts.seconds = secondOfDay - parts.hour * 3600.0 - parts.minute * 60.0;
    return parts;
}

double composeTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, double seconds)
{
    static const int daysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

    // Fold the month into 1..12; the year then goes on in double, where no
    // argument can overflow (and every real date stays exact).
    qint64 yearShift = month / 12;
    qint64 monthIndex = month % 12 - 1;  // -12..10
    if (monthIndex < 0) {
        monthIndex += 12;
        --yearShift;
    }
    double y = double(year) + double(yearShift);

    bool leap = std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0);
    double days = 365 * y + std::floor(y / 4) - std::floor(y / 100) + std::floor(y / 400)
                  + daysBeforeMonth[monthIndex] + double(day)
                  - (leap && monthIndex < 2 ? 1 : 0) - 719528;
    return days * secondsPerDay + double(hour) * 3600 + double(minute) * 60 + seconds;
}

double utcDayStart(double instant)
{
    CalendarParts parts = splitTime(instant);
    return composeTime(parts.year, parts.month, parts.day, 0, 0, 0);
}

QString instantText(double instant)
{
    CalendarParts parts = splitTime(instant);
    QString text;
    text.reserve(24);
    appendTwoDigits(text, parts.hour);
    text += QLatin1Char(':');
    appendTwoDigits(text, parts.minute);
    text += QLatin1Char(':');
    appendTwoDigits(text, qint64(parts.seconds));
    text += QLatin1Char(' ');
    appendTwoDigits(text, parts.day);
    text += QLatin1Char('.');
    appendTwoDigits(text, parts.month);
    text += QLatin1Char('.');
    text += QString::number(parts.year);
    return text;
}

QString durationText(double t0, double t1, DurationFlags flags)
{
    const bool isSigned = flags.testFlag(DurationFlag::Signed);
    const bool separators = flags.testFlag(DurationFlag::Separators);
    const bool hoursOnly = flags.testFlag(DurationFlag::HoursOnly);
    qint64 length = wholeSeconds(std::fabs(t1 - t0));
    if (hoursOnly && length < 3600)
        return QStringLiteral("00");

    QString text;
    text.reserve(32);
    if (isSigned)
        text += t1 < t0 ? QLatin1Char('-') : QLatin1Char('+');
    const QLatin1String colon = separators ? QLatin1String(":") : QLatin1String("");
    qint64 rest = length % secondsPerDay;
    if (length < 60) {
        text += QLatin1String("00");
        text += colon;
        appendTwoDigits(text, length);
    } else if (length < 3600) {
        appendTwoDigits(text, length / 60);
        text += colon;
        appendTwoDigits(text, length % 60);
    } else {
        if (length >= secondsPerDay) {
            text += QString::number(length / secondsPerDay);
            text += separators ? QLatin1String("d ") : QLatin1String("d");
        }
        appendTwoDigits(text, rest / 3600);
        text += colon;
        appendTwoDigits(text, rest % 3600 / 60);
        text += colon;
        appendTwoDigits(text, rest % 60);
    }
    if (hoursOnly)
        text.chop(4);
    return text;
}

QString sqlTimestamp(double instant)
{
    CalendarParts parts = splitTime(instant);
    return QLatin1String("{ts '") + QString::number(parts.year) + QLatin1Char('-') + twoDigits(parts.month)
           + QLatin1Char('-') + twoDigits(parts.day) + QLatin1Char(' ') + twoDigits(parts.hour) + QLatin1Char(':')
           + twoDigits(parts.minute) + QLatin1Char(':') + twoDigits(qint64(parts.seconds)) + QLatin1String("'}");
}

QString mailDate()
{
    QDateTime local = currentLocalDateTime();
    int offset = local.offsetFromUtc();
    int size = std::abs(offset);
    // The zone keeps its minutes (+0530, -0330): a mail reader turns the
    // header back into an instant, so an hours-only zone would shift it.
    return QLocale::c().toString(local, QStringLiteral("ddd, d MMM yyyy HH:mm:ss "))
           + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + twoDigits(size / 3600)
           + twoDigits(size % 3600 / 60);
}
