#include "warnings.h"

#include "ini/qnsettings.h"

void takeBackFindings(QNSettings &ini, const StationWarnings &station)
{
    ini.setGroup(station.sta);
    // Last first: should a key have been recorded twice, its earliest text,
    // the one from before the run, is the one that stays.
    for (auto stored = station.before.crbegin(); stored != station.before.crend(); ++stored) {
        if (!stored->kept)
            continue;
        const QString stateKey = stateKeyOf(stored->markKey);
        if (stored->mark)
            ini.setValue(stored->markKey, *stored->mark);
        else
            ini.remove(stored->markKey);
        if (stored->state)
            ini.setValue(stateKey, *stored->state);
        else
            ini.remove(stateKey);
    }
    ini.clearGroup();
}

QString visibleCode(const QString &code)
{
    QString shown;
    for (const QChar c : code) {
        if (c.category() == QChar::Other_Control)
            shown += QLatin1String("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
