#include "app/prepareini.h"

#include "check/silences.h"
#include "ini/qnsettings.h"

#include <QStringList>

namespace {

// The sections that the program and its drawing library read their options
// from; GROUPn are the station groups of SYSTEM's GROUPS.  Compared by the
// store's own form of a name, so that a name the store takes for one of
// these (" MAIL", "ſystem") is one of them here too.
bool isProgramSection(const QString &name)
{
    static const QStringList plain = {QStringLiteral("system"), QStringLiteral("database"),
                                      QStringLiteral("mail"), QStringLiteral("log"),
                                      QStringLiteral("stats")};
    const QString key = QNSettings::nameKey(name);
    if (plain.contains(key))
        return true;
    const QString group = QStringLiteral("group");
    if (!key.startsWith(group) || key.size() == group.size())
        return false;
    for (qsizetype at = group.size(); at < key.size(); ++at)
        if (key.at(at) < QLatin1Char('0') || key.at(at) > QLatin1Char('9'))
            return false;
    return true;
}

// A channel's time mark or state: the channel check keys them
// "CHAN:LCODE" and "CHAN:LCODE_TYPE"; no option has a ":" in its name.
bool isChannelMark(const QString &key)
{
    return key.contains(QLatin1Char(':'));
}

}  // namespace

void carryMarks(const QNSettings &previous, QNSettings *next)
{
    for (const QString &section : previous.sectionNames()) {
        // The silences are the administrator's alone, and their keys would
        // pass for marks: a silence removed from CONFIG ends.
        if (QNSettings::nameKey(section) == QNSettings::nameKey(quietSection))
            continue;
        const bool program = isProgramSection(section);
        if (!program && next->hasSection(section))
            continue;
        for (const QString &key : previous.keys(section)) {
            if (program && !isChannelMark(key))
                continue;
            if (!next->canHold(section, key))
                continue;
            next->setValue(section, key, *previous.text(section, key));
        }
    }
}
