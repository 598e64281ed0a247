// Support for the report tests: a fixed run time, its span, and warning lists
// with every kind of finding, as the channel check would leave them.
#pragma once

#include "report/reports.h"
#include "check/warnings.h"
#include "timeutil/clock.h"

#include <QString>
#include <QStringList>

#include <optional>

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

// One finding as a test row writes it: the location code as the report
// shows it ("NULL" for a NULL code), no time for a channel that never had data.
struct FindingRow
{
    QString channel;
    QString lcode;
    std::optional<double> time;
    FindingKind kind;
};

inline StationWarnings stationOf(const QString &sta, const QList<FindingRow> &rows)
{
    StationWarnings station;
    station.sta = sta;
    for (const FindingRow &row : rows) {
        Finding finding;
        finding.chan = row.channel;
        if (row.lcode != QLatin1String("NULL"))
            finding.lcode = row.lcode;
        finding.latest = row.time;
        finding.kind = row.kind;
        finding.before = StoredMark{sta, row.channel + QLatin1Char(':') + finding.lcode.value_or(QString()), {}, {}};
        station.findings << finding;
    }
    return station;
}

constexpr FindingKind noData = FindingKind::NoData;
constexpr FindingKind future = FindingKind::Future;
constexpr FindingKind restored = FindingKind::Restored;
constexpr FindingKind futureRestored = FindingKind::FutureRestored;

// OBN: data stopped 3 h 10 min before the span's end, and a channel that
// never had data; KIV: a channel that never had data, then one restored (the
// kind of the station); ANN: data a day ahead; TIX: back from the future.
inline StationWarnings obnNoData()
{
    return stationOf("OBN", {{"BHZ", "00", runSpanEnd - 11400, noData}, {"HHZ", "NULL", std::nullopt, noData}});
}
inline StationWarnings kivRestored()
{
    return stationOf("KIV", {{"BHE", "10", std::nullopt, noData}, {"BHN", "10", runSpanEnd - 59.5, restored}});
}
inline StationWarnings annFuture()
{
    return stationOf("ANN", {{"BHZ", "", runSpanEnd + 90061, future}});
}
inline StationWarnings tixFutureRestored()
{
    return stationOf("TIX", {{"LHZ", "00", runSpanEnd - 725, futureRestored}});
}
inline WarningList everyKind()
{
    return {obnNoData(), kivRestored(), annFuture(), tixFutureRestored()};
}

// The station with the findings of the given channels silenced, until the
// given time or, without one, always.
inline StationWarnings quieted(StationWarnings station, const QStringList &channels,
                               std::optional<double> until = std::nullopt)
{
    for (Finding &finding : station.findings) {
        if (channels.contains(finding.chan))
            finding.quiet = Silence{until};
    }
    return station;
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
    inputs.mail.toText = QStringLiteral("ops@nelta,duty@nelta");
    inputs.mail.to = QStringList{"ops@nelta", "duty@nelta"};
    inputs.mail.from = QStringLiteral("halvex@nelta");
    inputs.mail.sub = QStringLiteral("Halvex ALERT");
    inputs.mail.ms = QStringLiteral("127.0.0.1");
    inputs.spanEnd = runSpanEnd;
    inputs.spanText = runSpanText;
    return inputs;
}
