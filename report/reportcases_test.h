// Support for the report tests: a fixed run time, its span, and warning lists
// with every kind of finding, as the channel check would leave them.
#pragma once

#include "report/reports.h"
#include "check/warnings.h"
#include "timeutil/clock.h"

#include <QString>
#include <QStringList>

// The run happens at 2009-01-15 12:00:00.250 UTC and examines the hour
// before 12:00:00.
constexpr qint64 runMSecs = 1232020800250;
constexpr double runSpanStart = 1232017200.0;
constexpr double runSpanEnd = 1232020800.0;
inline const QString runSpanText = QStringLiteral(
    "Time span: 15.01.2009 11:00:00 - 15.01.2009 12:00:00 (01:00:00)");

// Fixes the clock at the run time and reads the zone offset as the driver
// does at start.
inline void fixRunClock(qint64 msecs = runMSecs)
{
    fixClock(msecs);
    initUtcOffset();
}

struct Finding
{
    QString channel;
    QString lcode;
    double time;
};

inline StationWarnings stationOf(const QString &sta, int kind, const QList<Finding> &findings)
{
    StationWarnings station;
    station.sta = sta;
    station.kind = kind;
    for (const Finding &finding : findings) {
        station.channels << finding.channel;
        station.lcodes << finding.lcode;
        station.times << finding.time;
        station.before << StoredMark{finding.channel + QLatin1Char(':') + finding.lcode, {}, {}};
    }
    return station;
}

// OBN: data stopped 3 h 10 min before the span's end, and a channel that
// never had data; KIV: a channel that never had data, then one restored (the
// kind of the station); ANN: data a day ahead; TIX: back from the future.
inline StationWarnings obnNoData()
{
    return stationOf("OBN", NoDataFinding,
                     {{"BHZ", "00", runSpanEnd - 11400}, {"HHZ", "NULL", neverHadDataTime}});
}
inline StationWarnings kivRestored()
{
    return stationOf("KIV", RestoredFinding, {{"BHE", "10", neverHadDataTime}, {"BHN", "10", runSpanEnd - 59.5}});
}
inline StationWarnings annFuture()
{
    return stationOf("ANN", FutureFinding, {{"BHZ", "", runSpanEnd + 90061}});
}
inline StationWarnings tixFutureRestored()
{
    return stationOf("TIX", FutureRestoredFinding, {{"LHZ", "00", runSpanEnd - 725}});
}
inline WarningList everyKind()
{
    return {obnNoData(), kivRestored(), annFuture(), tixFutureRestored()};
}

// The finding lines of those stations, as every form shows them.
inline const QString obnLine1 = QStringLiteral(
    "Station OBN, channel BHZ, location code 00: data up to \"08:50:00 15.01.2009\" (-03:10:00)");
inline const QString obnLine2 = QStringLiteral("Station OBN, channel HHZ, location code NULL: no data");
inline const QString kivLine1 = QStringLiteral("Station KIV, channel BHE, location code 10: no data");
inline const QString kivLine2 = QStringLiteral(
    "Station KIV, channel BHN, location code 10: data RESTORED up to \"11:59:00 15.01.2009\" (-00:59)");
inline const QString annLine = QStringLiteral(
    "Station ANN, channel BHZ, location code : data up to \"13:01:01 16.01.2009\" (+1d 01:01:01)");
inline const QString tixLine = QStringLiteral(
    "Station TIX, channel LHZ, location code 00: data f-RESTORED up to \"11:47:55 15.01.2009\" (-12:05)");

inline ReportInputs runInputs()
{
    ReportInputs inputs;
    inputs.toText = QStringLiteral("ops@nelta,duty@nelta");
    inputs.to = QStringList{"ops@nelta", "duty@nelta"};
    inputs.from = QStringLiteral("halvex@nelta");
    inputs.sub = QStringLiteral("Halvex ALERT");
    inputs.ms = QStringLiteral("127.0.0.1");
    inputs.spanEnd = runSpanEnd;
    inputs.spanText = runSpanText;
    return inputs;
}
