// Fuzz target: the silences read from [QUIET] entries, one "KEY=VALUE" per
// line.  Every entry is either read or handed back as unreadable, word for
// word; and each entry that was read decides for the codes it names, while
// its silence lasts and not after: a location's entry for its own codes, a
// channel's for a location code no entry can name, a station's for a
// channel no entry can name.
#include "check/silences.h"
#include "fuzz/fuzzcheck.h"
#include "timeutil/clock.h"

#include <cmath>

namespace {

// No key can name a code with a ":" in it.
const QString unnamed = QStringLiteral(":");

QString shown(const SilenceEntry &entry)
{
    return QStringLiteral("sta \"%1\" chan \"%2\" lcode \"%3\" until %4")
        .arg(entry.sta, entry.chan, entry.lcode.value_or(QStringLiteral("(NULL)")))
        .arg(entry.silence.until ? QString::number(*entry.silence.until, 'g', 17) : QStringLiteral("always"));
}

// The silence the lookup gives for the entry's own scope at now.
std::optional<Silence> lookUp(const Silences &silences, const SilenceEntry &entry, double now)
{
    switch (entry.reach) {
    case SilenceReach::Station:
        return silences.quietUntil(entry.sta, unnamed, std::nullopt, now);
    case SilenceReach::Channel:
        return silences.quietUntil(entry.sta, entry.chan, unnamed, now);
    case SilenceReach::Location:
        break;
    }
    return silences.quietUntil(entry.sta, entry.chan, entry.lcode, now);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A fixed "now" (2024-03-31 10:20:30.250 UTC) makes every input replay
    // alike.
    fixClock(1711880430250);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QuietEntry> entries;
    for (const QString &line : fuzzText(data, size).split(QLatin1Char('\n')))
        entries.append(QuietEntry{line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1)});
    QList<QuietEntry> unreadable;
    const Silences silences = Silences::fromEntries(entries, &unreadable);
    fuzzCheck(silences.entries().size() + unreadable.size() <= entries.size(), "no entry is read twice");
    int from = 0;
    for (const QuietEntry &entry : unreadable) {
        while (from < entries.size()
               && (entries.at(from).key != entry.key || entries.at(from).value != entry.value))
            ++from;
        fuzzCheck(from < entries.size(), "an unreadable entry is handed back as written, in order",
                  entry.key + QLatin1Char('=') + entry.value);
        ++from;
    }

    for (const SilenceEntry &entry : silences.entries()) {
        fuzzCheck(!entry.sta.isEmpty() && (entry.reach == SilenceReach::Station || !entry.chan.isEmpty()),
                  "an entry names its codes", shown(entry));
        if (!entry.silence.until) {
            const std::optional<Silence> found = lookUp(silences, entry, 0);
            fuzzCheck(found && !found->until, "an entry always quiet decides for its scope", shown(entry));
            continue;
        }
        const double until = *entry.silence.until;
        fuzzCheck(std::isfinite(until), "a silence ends at a finite time", shown(entry));
        const double before = until - 1;
        if (before < until) {
            const std::optional<Silence> found = lookUp(silences, entry, before);
            fuzzCheck(found && found->until == until, "an entry decides for its scope while it lasts", shown(entry));
        }
        fuzzCheck(!lookUp(silences, entry, until), "a silence is over at its end", shown(entry));
    }
    return 0;
}
