/*
 * Works on the findings of a run: StationLookup builds the list station by station, mostUrgentKind
 * and shownLcode read it, and takeBackFindings undoes a station's ini writes from the texts noted
 * in each finding. Taking back changes only the settings object that is passed in; it does not
 * call save(), so that step stays with the caller.
 */
#include "warnings.h"

#include "ini/qnsettings.h"

FindingKind mostUrgentKind(const StationWarnings &station)
{
    const auto urgency = [](FindingKind kind) {
        switch (kind) {
        case FindingKind::NoData:
            return 0;
        case FindingKind::Future:
            return 1;
        case FindingKind::FutureRestored:
            return 2;
        case FindingKind::Restored:
            return 3;
        }
        return 3;
    };
    // Kinds Restored, Future, NoData rank 3, 1, 0, so urgent moves twice and ends at NoData.
    FindingKind urgent = station.findings.first().kind;
    for (const Finding &finding : station.findings)
        if (urgency(finding.kind) < urgency(urgent))
            urgent = finding.kind;
    return urgent;
}

QString shownLcode(const Finding &finding)
{
    return finding.lcode.value_or(QStringLiteral("NULL"));
}

int StationLookup::findOrAddStation(const QString &sta)
{
    const auto found = index_.constFind(sta);
    if (found != index_.constEnd())
        return *found;
    StationWarnings entry;
    entry.sta = sta;
    warnings_.append(entry);
    // An index stays right when append moves the list's storage, where a pointer would not; it
    // relies on entries being neither removed nor reordered.
    const int at = int(warnings_.size()) - 1;
    index_.insert(sta, at);
    return at;
}

void takeBackFindings(QNSettings &ini, const StationWarnings &station)
{
    // Last first: should a key have been recorded twice, its earliest text,
    // the one from before the run, is the one that stays.
    for (auto finding = station.findings.crbegin(); finding != station.findings.crend(); ++finding) {
        if (!finding->before || !isMailed(*finding))
            continue;
        const StoredMark &stored = *finding->before;
        const QString stateKey = stateKeyOf(stored.markKey);
        if (stored.mark)
            ini.setValue(stored.section, stored.markKey, *stored.mark);
        else
            ini.remove(stored.section, stored.markKey);
        if (stored.state)
            ini.setValue(stored.section, stateKey, *stored.state);
        else
            ini.remove(stored.section, stateKey);
    }
}
