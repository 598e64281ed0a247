#include "timeexpr.h"

#include "clock.h"
#include "timeconv.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

bool isCBlank(QChar c)
{
    return c == QLatin1Char(' ') || (c.unicode() >= 0x09 && c.unicode() <= 0x0d);
}

int digitValue(QChar c, int base)
{
    ushort u = c.unicode();
    int digit = -1;
    if (u >= '0' && u <= '9')
        digit = u - '0';
    else if (u >= 'a' && u <= 'f')
        digit = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        digit = u - 'A' + 10;
    return digit < base ? digit : -1;
}

// The whole text as a 64-bit integer by the C prefix rules: leading blanks,
// an optional sign, then hex digits after 0x, octal after 0, else decimal.
bool readCInteger(QStringView text, qint64 *value)
{
    qsizetype i = 0;
    while (i < text.size() && isCBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i + 1 < text.size() && text[i] == QLatin1Char('0')
        && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == QLatin1Char('0')) {
        base = 8;
    }
    if (i == text.size())
        return false;

    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        int digit = digitValue(text[i], base);
        if (digit < 0 || magnitude > (limit - quint64(digit)) / quint64(base))
            return false;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    if (!negative)
        *value = qint64(magnitude);
    else if (magnitude == quint64(1) << 63)
        *value = std::numeric_limits<qint64>::min();
    else
        *value = -qint64(magnitude);
    return true;
}

bool startsNegative(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isCBlank(text[i]))
        ++i;
    return i < text.size() && text[i] == QLatin1Char('-');
}

// A number of an expression: decimal, 32-bit, with its own optional sign.
// Anything else is no number; the caller counts it as 0.
std::optional<qint64> expressionNumber(QStringView piece)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == QLatin1Char('+') || piece[i] == QLatin1Char('-')))
        negative = piece[i++] == QLatin1Char('-');
    if (i == piece.size())
        return std::nullopt;
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 magnitude = 0;
    for (; i < piece.size(); ++i) {
        int digit = digitValue(piece[i], 10);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

bool isExpressionSeparator(QChar c)
{
    return c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char(' ');
}

enum Place { Year, Month, Day, Hour, Minute, Second, PlaceCount };
enum class Group { None, Date, Time };

// The six places of an expression, each group filled from the right.
struct ExpressionPlaces
{
    qint64 value[PlaceCount] = {};
    QStringList zeroPieces;  // the pieces that are no number, each counted as 0
    Group current = Group::None;
    int count = 0;
    bool dateSeen = false;
    bool timeSeen = false;

    bool push(Group group, qint64 n)
    {
        qint64 *first = value + (group == Group::Date ? Year : Hour);
        switch (count) {
        case 0:
            break;
        case 1:
            first[1] = first[2];
            break;
        case 2:
            first[0] = first[1];
            first[1] = first[2];
            break;
        default:
            return false;
        }
        first[2] = n;
        return true;
    }

    // A number followed by ":" or ".": it belongs to that group.
    bool addToGroup(Group group, qint64 n)
    {
        bool &seen = group == Group::Time ? timeSeen : dateSeen;
        if (current == group) {
            ++count;
        } else {
            if (seen)
                return false;
            seen = true;
            count = 0;
        }
        current = group;
        return push(group, n);
    }

    // A number with no divider after it: it closes its group, or stands
    // alone as the day, then as the second.
    bool addClosing(qint64 n)
    {
        ++count;
        if (current != Group::None) {
            Group group = current;
            current = Group::None;
            return push(group, n);
        }
        if (!dateSeen) {
            dateSeen = true;
            value[Day] = n;
        } else if (!timeSeen) {
            timeSeen = true;
            value[Second] = n;
        } else {
            return false;
        }
        return true;
    }
};

bool readPlaces(QStringView text, ExpressionPlaces *places)
{
    qsizetype at = 0;
    do {
        qsizetype pieceEnd = at;
        while (pieceEnd < text.size() && !isExpressionSeparator(text[pieceEnd]))
            ++pieceEnd;
        if (pieceEnd == at)
            return false;
        const QStringView piece = text.mid(at, pieceEnd - at);
        const std::optional<qint64> number = expressionNumber(piece);
        if (!number)
            places->zeroPieces << piece.toString();
        const qint64 n = number.value_or(0);

        QChar divider;
        int dividers = 0;
        at = pieceEnd;
        for (; at < text.size() && isExpressionSeparator(text[at]); ++at) {
            if (text[at] != QLatin1Char(' ')) {
                divider = text[at];
                ++dividers;
            }
        }
        if (dividers > 1)
            return false;

        bool ok;
        if (divider == QLatin1Char(':'))
            ok = places->addToGroup(Group::Time, n);
        else if (divider == QLatin1Char('.'))
            ok = places->addToGroup(Group::Date, n);
        else
            ok = places->addClosing(n);
        if (!ok)
            return false;
    } while (at < text.size());
    return true;
}

bool isLeapYear(qint64 year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(qint64 year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

int localOffsetAt(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc();
}

// The instant at which the local wall clock shows wallMSecs (a local date and
// time counted as if it were UTC).  The zone's offsets a day either side
// cover every reading, since no zone is more than a day from UTC.  A time
// the clock shows twice after an autumn change is taken at its first
// showing, the same in every run whatever local times were converted before;
// a time the clock skips keeps fallbackOffset.
qint64 localWallClockToUtc(qint64 wallMSecs, int fallbackOffset)
{
    const qint64 day = qint64(86400) * 1000;
    qint64 earliest = 0;
    bool found = false;
    for (qint64 probe : {wallMSecs - day, wallMSecs, wallMSecs + day}) {
        const int offset = localOffsetAt(probe);
        const qint64 reading = wallMSecs - qint64(offset) * 1000;
        if (localOffsetAt(reading) == offset && (!found || reading < earliest)) {
            earliest = reading;
            found = true;
        }
    }
    return found ? earliest : wallMSecs - qint64(fallbackOffset) * 1000;
}

// Years and months are calendar steps of the local wall clock: one month on
// from 10:00 in winter is 10:00 in summer, whatever the zone did between.
double shiftCalendar(qint64 baseMSecs, qint64 years, qint64 months)
{
    QDateTime local = QDateTime::fromMSecsSinceEpoch(baseMSecs, Qt::LocalTime);
    QDate date = local.date();
    QTime time = local.time();

    qint64 year = date.year() + years;
    int day = std::min(date.day(), daysInMonth(year, date.month()));
    qint64 monthIndex = date.month() - 1 + months;
    qint64 yearShift = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
    year += yearShift;
    int month = int(monthIndex - yearShift * 12) + 1;
    day = std::min(day, daysInMonth(year, month));

    // The platform's zone rules serve the years they describe; beyond them
    // the base's own offset is kept.
    if (year >= 1 && year <= 9999) {
        qint64 wallMSecs = qint64(composeTime(year, month, day, time.hour(), time.minute(), time.second())) * 1000
                           + time.msec();
        return double(localWallClockToUtc(wallMSecs, local.offsetFromUtc())) / 1000.0;
    }
    return composeTime(year, month, day, time.hour(), time.minute(), time.second() + time.msec() / 1000.0)
           - local.offsetFromUtc();
}

}  // namespace

bool parseInstant(const QString &text, bool m0, double *instant, QStringList *zeroPieces)
{
    int sign = 0;
    QStringView body(text);
    if (text.startsWith(QLatin1Char('-')))
        sign = -1;
    else if (text.startsWith(QLatin1Char('+')))
        sign = 1;
    if (sign != 0)
        body = body.mid(1);
    if (body.isEmpty())
        return false;

    ExpressionPlaces places;
    if (!readPlaces(body, &places))
        return false;
    qint64 *v = places.value;
    if (zeroPieces)
        *zeroPieces = places.zeroPieces;

    if (sign == 0) {
        QDateTime now = currentUtcDateTime();
        const qint64 today[PlaceCount] = {now.date().year(), now.date().month(), now.date().day(),
                                          now.time().hour(), now.time().minute(), now.time().second()};
        for (int p = Year; p <= Day; ++p) {
            if (v[p] == 0)
                v[p] = today[p];
        }
        for (int p = Hour; p <= Second; ++p) {
            if (m0)
                v[p] = 0;
            else if (v[p] < 0)
                v[p] = today[p];
        }
        *instant = composeTime(v[Year], v[Month], v[Day], v[Hour], v[Minute], double(v[Second]));
        return true;
    }

    for (qint64 &place : places.value)
        place *= sign;
    qint64 baseMSecs = currentMSecsSinceEpoch();
    if (m0)
        baseMSecs = qint64(utcDayStart(double(baseMSecs) / 1000.0)) * 1000;
    double base = double(baseMSecs) / 1000.0;
    if (v[Year] != 0 || v[Month] != 0)
        base = shiftCalendar(baseMSecs, v[Year], v[Month]);
    *instant = base + double(v[Day] * 86400 + v[Hour] * 3600 + v[Minute] * 60 + v[Second]);
    return true;
}

bool optionReal(const QString &text, double *value)
{
    // "." and "," are decimal points in every locale, and so is the point of
    // the default locale (the system's: the driver sets it at start) where
    // it is another one, such as the Arabic one.  The first of each reads
    // as ".".
    QString number = text;
    auto firstToDot = [&number](const QString &mark) {
        qsizetype at = number.indexOf(mark);
        if (at >= 0)
            number.replace(at, mark.size(), QLatin1Char('.'));
    };
    firstToDot(QStringLiteral(","));
    const QString localePoint = QLocale().decimalPoint();
    if (localePoint != QLatin1String(".") && localePoint != QLatin1String(","))
        firstToDot(localePoint);

    qsizetype at = number.indexOf(QLatin1Char('.'));
    QStringView whole = at < 0 ? QStringView(number) : QStringView(number).left(at);
    qint64 integer;
    if (!readCInteger(whole, &integer))
        return false;
    QStringView fraction = at < 0 ? QStringView() : QStringView(number).mid(at + 1);
    if (fraction.isEmpty()) {
        *value = double(integer);
        return true;
    }

    // Leading zeros of the fraction are skipped so that "1.08" is not read
    // as an octal number.
    qsizetype zeros = 0;
    while (zeros < fraction.size() && fraction[zeros] == QLatin1Char('0'))
        ++zeros;
    qint64 digits = 0;
    if (zeros < fraction.size() && !readCInteger(fraction.mid(zeros), &digits))
        return false;
    double part = double(digits) / std::pow(10.0, double(fraction.size()));
    *value = startsNegative(whole) ? double(integer) - part : double(integer) + part;
    return true;
}
