#include "check/silences.h"

#include "ini/qnsettings.h"
#include "timeutil/timeexpr.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString nullCode = QStringLiteral("NULL");

// The key of a scope in the index: a line break cannot be part of an ini key.
QString scopeKey(SilenceReach reach, const QString &sta, const QString &chan, const std::optional<QString> &lcode)
{
    QString key = QString::number(int(reach)) + QLatin1Char('\n') + sta.toCaseFolded();
    if (reach != SilenceReach::Station)
        key += QLatin1Char('\n') + chan.toCaseFolded();
    if (reach == SilenceReach::Location)
        key += lcode ? QLatin1Char('\n') + lcode->toCaseFolded() : QStringLiteral("\nNULL");
    return key;
}

// The scope of a key: one to three codes between ":", none of them empty.
bool readScope(const QString &key, SilenceEntry *entry)
{
    QStringList parts = key.split(QLatin1Char(':'));
    if (parts.size() > 3)
        return false;
    for (QString &part : parts) {
        part = part.trimmed();
        if (part.isEmpty())
            return false;
    }
    entry->sta = parts.at(0);
    entry->reach = SilenceReach::Station;
    if (parts.size() >= 2) {
        entry->chan = parts.at(1);
        entry->reach = SilenceReach::Channel;
    }
    if (parts.size() == 3) {
        entry->reach = SilenceReach::Location;
        if (parts.at(2).compare(nullCode, Qt::CaseInsensitive) != 0)
            entry->lcode = parts.at(2);
    }
    return true;
}

// Whether an instant's text fixes its moment alone: a date of three parts
// none of which is 0, and no part below 0.  An expression takes an omitted
// or 0 date part from the day it is read on, and a part below 0 from the
// time it is read at; every run reads [QUIET] again, so "18:30:00" would
// silence a station until 18:30 of every day, never ending.
bool namesItsOwnMoment(const QString &text)
{
    static const QRegularExpression date(QStringLiteral("^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\s|$)"));
    const QRegularExpressionMatch match = date.match(text);
    if (!match.hasMatch() || text.contains(QLatin1Char('-')))
        return false;
    for (int part = 1; part <= 3; ++part) {
        if (match.captured(part).toLongLong() == 0)
            return false;
    }
    return true;
}

// The end of a silence: "always", or an absolute instant whose every part
// reads (a typo must not silence a station until some other day) and that
// is the same moment in every run.
bool readSilence(const QString &value, Silence *silence)
{
    const qsizetype comment = value.indexOf(QLatin1Char(';'));
    const QString text = (comment >= 0 ? value.left(comment) : value).trimmed();
    if (text.compare(QLatin1String("always"), Qt::CaseInsensitive) == 0) {
        silence->until.reset();
        return true;
    }
    if (!namesItsOwnMoment(text))
        return false;
    double instant = 0;
    QStringList zeroPieces;
    if (!parseInstant(text, false, &instant, &zeroPieces) || !zeroPieces.isEmpty())
        return false;
    silence->until = instant;
    return true;
}

}  // namespace

Silences Silences::fromEntries(const QList<QuietEntry> &entries, QList<QuietEntry> *unreadable)
{
    Silences silences;
    for (const QuietEntry &line : entries) {
        SilenceEntry entry;
        if (!readScope(line.key, &entry) || !readSilence(line.value, &entry.silence)) {
            unreadable->append(line);
            continue;
        }
        // Keys that differ only in blanks around the ":" name one scope:
        // the later entry counts, as the later line of a repeated key does.
        const QString key = scopeKey(entry.reach, entry.sta, entry.chan, entry.lcode);
        const auto earlier = silences.index_.constFind(key);
        if (earlier != silences.index_.constEnd()) {
            silences.entries_[*earlier] = entry;
            continue;
        }
        silences.index_.insert(key, int(silences.entries_.size()));
        silences.entries_.append(entry);
    }
    return silences;
}

std::optional<Silence> Silences::quietUntil(const QString &sta, const QString &chan,
                                            const std::optional<QString> &lcode, double now) const
{
    if (entries_.isEmpty())
        return std::nullopt;
    for (const SilenceReach reach : {SilenceReach::Location, SilenceReach::Channel, SilenceReach::Station}) {
        const auto found = index_.constFind(scopeKey(reach, sta, chan, lcode));
        if (found == index_.constEnd())
            continue;
        const Silence &silence = entries_.at(*found).silence;
        if (silence.until && *silence.until <= now)
            return std::nullopt;
        return silence;
    }
    return std::nullopt;
}

QList<QuietEntry> quietEntries(const QNSettings &ini)
{
    QList<QuietEntry> entries;
    for (const QString &key : ini.keys(quietSection))
        entries.append(QuietEntry{key, ini.text(quietSection, key).value_or(QString())});
    return entries;
}
