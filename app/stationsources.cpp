/*
 * Turns the station option into its final value before a run. An option that is present and does
 * not start with "@" is left exactly as it is; otherwise numbered group sections, of either the
 * main ini or the named list file, are walked in order and joined into one string. Each group adds
 * station, station:channels or station:channels:location, with ";" between groups. Both entry
 * points return false only after printing a message.
 */
#include "app/stationsources.h"

#include "ini/qnsettings.h"
#include "log/output.h"
#include "text/messages.h"
#include "text/tokens.h"

namespace {

const QString doubleQuote = QStringLiteral("\"");

// A missing key and a blank value both come back empty, so callers test only isEmpty().
QString trimmedValue(QNSettings &store, const QString &key)
{
    // contains() first: value() would create the section of a missing group.
    return store.contains(key) ? store.value(key).toString().trimmed() : QString();
}

}  // namespace

bool buildStaFromGroups(OptionList *options, QNSettings &store)
{
    int groups = 0;
    const QString groupsKey = QStringLiteral("system/groups");
    if (!store.contains(groupsKey) || !readTrimmedInt(store.value(groupsKey).toString(), &groups) || groups <= 0) {
        print(tra(Msg::GroupsMissing, store.fileName()));
        return false;
    }
    QString sta;
    for (int i = 1; i <= groups; ++i) {
        // Numbers carry no leading zeros: group 1 is looked up as "group1", never "group01".
        const QString section = QStringLiteral("group") + QString::number(i);
        store.setGroup(section);
        const QString station = trimmedValue(store, QStringLiteral("STATION"));
        if (station.isEmpty()) {
            print(tra(Msg::GroupWithoutStation, section));
            continue;
        }
        // Testing sta rather than i > 1 avoids a leading ";" when the first groups are skipped.
        if (!sta.isEmpty())
            sta += QLatin1Char(';');
        sta += station;
        const QString chan = trimmedValue(store, QStringLiteral("CHAN"));
        // LCODE counts only after CHAN; "A:00" would put the location code in the channel field.
        if (chan.isEmpty())
            continue;
        sta += QLatin1Char(':') + chan;
        const QString quotedLcode = trimmedValue(store, QStringLiteral("LCODE"));
        int position = 0;
        const QString lcode = nextToken(quotedLcode, int(quotedLcode.size()), &position, QString(), doubleQuote);
        if (!lcode.isEmpty())
            sta += QLatin1Char(':') + lcode;
    }
    store.clearGroup();
    // Replace overwrites an "@path" value. If every group was skipped, sta is empty and the result
    // is still true.
    setOption(options, QStringLiteral("sta"), sta, OnExisting::Replace);
    print(tra(Msg::StaFromIni, sta));
    consoleOut(QString());
    return true;
}

bool resolveStationSource(OptionList *options, QNSettings &mainIni)
{
    const int index = findOption(*options, QStringLiteral("sta"));
    // Only an absent option falls back to the groups; a present but empty one is returned
    // unchanged below.
    if (index < 0)
        return buildStaFromGroups(options, mainIni);
    const QString value = options->values.at(index);
    if (!value.startsWith(QLatin1Char('@')))
        return true;
    // The station-list file of the Lormick program: only its groups are read.
    const QString path = value.mid(1);
    QNSettings listStore(path, QNSettings::ReadOnly);
    if (!listStore.isOk()) {
        print(tra(Msg::StationListOpenError, path));
        print(listStore.lastErrorText());
        return false;
    }
    return buildStaFromGroups(options, listStore);
}
