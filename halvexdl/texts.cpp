#include "halvexdl/texts.h"

#include <QFile>

#include <cmath>

namespace {

// The instants a date can show: from 0001-01-01 00:00:00 to
// 9999-12-31 23:59:59 UTC, in whole seconds since 1970.
constexpr double firstShownSecond = -62135596800.0;
constexpr double lastShownSecond = 253402300799.0;
// The longest duration between two of them, a little over 9999 years.
constexpr double longestShownDuration = lastShownSecond - firstShownSecond;

}  // namespace

bool readableInstant(double instant)
{
    // The comparisons are false for NaN.
    const double second = std::floor(instant);
    return second >= firstShownSecond && second <= lastShownSecond;
}

// The comparison is case-sensitive: "ru_RU" gives Russian, "RU" English.
Language languageOf(const QString &langOption)
{
    return langOption.startsWith(QLatin1String("ru")) ? Language::Russian : Language::English;
}

Texts::Texts(Language language)
    : language_(language), locale(language == Language::Russian ? QLocale::Russian : QLocale::English)
{
    QFile file(language == Language::Russian ? QStringLiteral(":/halvexdl/texts_ru.txt")
                                             : QStringLiteral(":/halvexdl/texts_en.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The first ": " separates, so a text may hold more of them: "a: b: c" gives key "a" and
        // text "b: c". Lines without a key are dropped, and a repeated key keeps its last text.
        const int colon = line.indexOf(QLatin1String(": "));
        if (colon > 0)
            texts.insert(line.left(colon), line.mid(colon + 2));
    }
}

QString fillPlaceholders(QStringView text, const QStringList &arguments)
{
    const QLatin1String marks("###");
    QString filled;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(marks); at >= 0;) {
        const bool placeholder = at + 7 <= text.size() && text[at + 3] >= QLatin1Char('0')
                                 && text[at + 3] <= QLatin1Char('9') && text.mid(at + 4, 3) == marks;
        if (!placeholder) {
            at = text.indexOf(marks, at + 1);
            continue;
        }
        const int number = text[at + 3].unicode() - '0';
        if (number < arguments.size()) {
            filled += text.mid(from, at - from);
            filled += arguments.at(number);
            from = at + 7;
        }
        at = text.indexOf(marks, at + 7);
    }
    filled += text.mid(from);
    return filled;
}

QString Texts::get(const char *key, const QStringList &arguments) const
{
    const auto found = texts.constFind(QLatin1String(key));
    if (found == texts.constEnd())
        return QLatin1Char('?') + QLatin1String(key) + QLatin1Char('?');
    // Most lookups (labels, formats) have nothing to fill.
    if (arguments.isEmpty())
        return *found;
    return fillPlaceholders(*found, arguments);
}

QString Texts::decimal(double value, int digits) const
{
    return locale.toString(value, 'f', digits);
}

QString Texts::utcTime(double instant, const char *formatKey) const
{
    // STATIS holds whatever a run wrote; a time no date can show (NaN, an
    // infinity, a number of seconds beyond the year 9999) would overflow the
    // milliseconds.
    if (!readableInstant(instant))
        return get("unreadableTime");
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(instant)) * 1000, Qt::UTC);
    return locale.toString(time, get(formatKey));
}

QString Texts::duration(double seconds) const
{
    // The span between an unreadable time and another one.
    if (!(std::fabs(seconds) <= longestShownDuration))
        return get("unreadableTime");
    qint64 rest = qint64(std::llround(std::fabs(seconds)));
    const qint64 days = rest / 86400, hours = rest / 3600 % 24, minutes = rest / 60 % 60;
    rest %= 60;
    // A number never parts from its unit at a line break.
    const auto unit = [this](const char *key, qint64 amount) {
        return get(key, {QString::number(amount)}).replace(QLatin1Char(' '), QChar(0x00A0));
    };
    if (days > 0)
        return hours > 0 ? unit("unitDays", days) + QLatin1Char(' ') + unit("unitHours", hours)
                         : unit("unitDays", days);
    if (hours > 0)
        return minutes > 0 ? unit("unitHours", hours) + QLatin1Char(' ') + unit("unitMinutes", minutes)
                           : unit("unitHours", hours);
    if (minutes > 0)
        return unit("unitMinutes", minutes);
    return unit("unitSeconds", rest);
}

QString Texts::htmlLanguage() const
{
    return language_ == Language::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}
