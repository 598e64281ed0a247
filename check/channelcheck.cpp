#include "check/channelcheck.h"

#include "db/qact.h"
#include "db/sqlstring.h"
#include "ini/qnsettings.h"
#include "log/output.h"
#include "log/visiblecode.h"
#include "text/messages.h"
#include "timeutil/timeconv.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace {

// Longer station statements are named on the console by Msg::SqlTooLong
// only, as the log has them whole; a run without a log (-status, -log=)
// shows them whole.
constexpr int longStatementLimit = 320;


// A code without the blanks that pad it to its column's width.
QString withoutPadding(const QString &code)
{
    qsizetype end = code.size();
    while (end > 0 && code.at(end - 1) == QLatin1Char(' '))
        --end;
    return code.left(end);
}

// The first names of a list, for one log line; the count says how many there are.
QString listedNames(const QStringList &names)
{
    constexpr int shownNames = 20;
    QString text = names.mid(0, shownNames).join(QLatin1String(", "));
    if (names.size() > shownNames)
        text += QLatin1String(", ...");
    return text;
}

// The time of each channel's judgement, as marks record it.
double now()
{
    return nowSeconds(Clock::Utc);
}

// The state of one run's walk over the station rows.
struct Walk
{
    Walk(const ChannelCheckSettings &settings, QNSettings &marks, WarningList &warnings)
        : settings(settings), marks(marks), stations(warnings)
    {
    }
    const ChannelCheckSettings &settings;
    QNSettings &marks;
    StationLookup stations;
    // What the ini held for each mark key before this run first touched it;
    // a channel listed twice must not hand back what this run wrote.
    QHash<QString, StoredMark> before;
    bool unkeptReported = false;
    // The channels whose stored mark was ahead of the clock, as "STA/CHAN:LCODE".
    QStringList marksAhead;
};

// One channel while it is judged.
struct Channel
{
    ChannelResult result;
    // Absent when the codes cannot be a section and key of the ini: the
    // channel is then checked as one without a mark, and nothing is written.
    std::optional<StoredMark> before;
    StoredChannel stored;
};

// Reads the channel's codes from the station row and its mark and state
// from the ini file.
// Whether a station's section, case-folded, is one of the program's own
// sections that keep no marks; the list is folded once, not per channel.
bool isStationlessSection(const QString &foldedSection)
{
    static const QStringList folded = [] {
        QStringList names;
        for (const QString &name : stationlessSections)
            names << name.toCaseFolded();
        return names;
    }();
    return folded.contains(foldedSection);
}

Channel readChannel(Walk &walk, const QSqlQuery &stationQuery)
{
    Channel channel;
    ChannelResult &result = channel.result;
    result.sta = stationQuery.value(0).toString();
    result.chan = stationQuery.value(1).toString();
    const QVariant lcode = stationQuery.value(2);
    if (!lcode.isNull())
        result.lcode = lcode.toString();
    // CHAR columns hand codes over padded with blanks: the marks live under
    // the codes without them, as the ini store would trim them anyway.
    const QString section = withoutPadding(result.sta);
    const QString chan = withoutPadding(result.chan);
    const QString markKey = chan + QLatin1Char(':') + withoutPadding(result.lcode.value_or(QString()));

    const QString foldedSection = section.toCaseFolded();
    if (chan.isEmpty() || !walk.marks.canHold(section, markKey)
        || isStationlessSection(foldedSection)) {
        if (!walk.unkeptReported) {
            walk.unkeptReported = true;
            logOut(tra(Msg::CodesNotKeptInIni, visibleCode(result.sta), visibleCode(result.chan),
                       result.lcode ? visibleCode(*result.lcode) : QStringLiteral("NULL")));
        }
        return channel;
    }
    StoredMark stored;
    stored.section = section;
    stored.markKey = markKey;
    const QString stateKey = stateKeyOf(markKey);
    stored.mark = walk.marks.text(section, markKey);
    stored.state = walk.marks.text(section, stateKey);
    const QString identity = foldedSection + QLatin1Char('\n') + markKey.toCaseFolded();
    auto earlier = walk.before.find(identity);
    if (earlier == walk.before.end())
        earlier = walk.before.insert(identity, stored);
    channel.before = *earlier;
    channel.stored.mark = readStoredMark(stored.mark);
    channel.stored.state = readStoredState(stored.state);
    return channel;
}

// The silence of the channel at now, by its codes without their padding.
std::optional<Silence> silenceOf(const Silences &silences, const ChannelResult &result, double now)
{
    const std::optional<QString> lcode = result.lcode ? std::optional<QString>(withoutPadding(*result.lcode))
                                                      : std::nullopt;
    return silences.quietUntil(withoutPadding(result.sta), withoutPadding(result.chan), lcode, now);
}

// Runs the channel's latest-data statement; false, with *error, when it failed.
bool readLatestData(const Walk &walk, QSqlQuery &workQuery, const QString &maxPrefix, ChannelResult *result,
                    QString *error)
{
    const QString sql = maxStatement(maxPrefix, result->sta, result->chan, result->lcode);
    if (!runStatement(workQuery, sql, RowPosition::First, StatementLogging::Lookup, walk.settings.verbosity, error))
        return false;
    // NULL: no file at all.  A value that is no finite number gives no
    // usable time either, and counts the same way.  NULL is asked for
    // first: the servers' drivers give a NULL of a numeric type, which
    // would read as 0 without complaint.
    const QVariant value = workQuery.isValid() ? workQuery.value(0) : QVariant();
    bool readable = false;
    const double latest = value.isNull() ? 0 : value.toDouble(&readable);
    if (readable && std::isfinite(latest))
        result->latest = latest;
    workQuery.finish();
    return true;
}

// Writes what the judgement asks for into the ini and records its finding.
void apply(Walk &walk, const Channel &channel, const ChannelJudgement &judgement,
           const std::optional<Silence> &quiet, CheckOutcome &outcome)
{
    if (channel.before) {
        const StoredMark &names = *channel.before;
        if (judgement.markToWrite)
            walk.marks.setValue(names.section, names.markKey, *judgement.markToWrite);
        if (judgement.stateToWrite)
            walk.marks.setValue(names.section, stateKeyOf(names.markKey), int(*judgement.stateToWrite));
    }
    if (!judgement.finding)
        return;
    const FindingKind kind = *judgement.finding;
    if (kind == FindingKind::Restored || kind == FindingKind::FutureRestored)
        ++outcome.restored;
    else
        ++outcome.empties;
    const ChannelResult &result = channel.result;
    StationWarnings &entry = outcome.warnings[walk.stations.findOrAddStation(result.sta)];
    entry.findings << Finding{result.chan, result.lcode, result.latest, kind, channel.before, quiet};
}

void countChannel(ChannelState state, ChannelCounts *counts)
{
    switch (state) {
    case ChannelState::NoData:
        ++counts->noData;
        break;
    case ChannelState::Data:
        ++counts->data;
        break;
    case ChannelState::Future:
        ++counts->future;
        break;
    }
}

void reportStatisticsStop(const StatisticsStop &stop)
{
    if (stop.commitFailed)
        print(tra(Msg::StatisOffAfterCommit, QString::number(stop.unkeptRows)));
    else
        print(tra(Msg::StatisOffAfterInsert));
}

}  // namespace

QString maxStatementPrefix(bool useTend)
{
    return useTend ? QStringLiteral("SELECT MAX(TEND) FROM FILELIST WHERE STA='")
                   : QStringLiteral("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='");
}

QString maxStatement(const QString &prefix, const QString &sta, const QString &chan,
                     const std::optional<QString> &lcode)
{
    QString sql = prefix + doubledQuotes(sta) + QLatin1String("' AND CH='") + doubledQuotes(chan);
    if (!lcode || *lcode == QLatin1String("??"))
        return sql + QLatin1String("' AND (LCODE='?\?' OR LCODE IS NULL);");
    return sql + QLatin1String("' AND LCODE='") + doubledQuotes(*lcode) + QLatin1String("';");
}

CheckOutcome checkChannels(QSqlQuery &stationQuery, QSqlQuery &workQuery, const QString &stationStatement,
                           const ChannelCheckSettings &settings, QNSettings &marks)
{
    CheckOutcome outcome;
    Walk walk(settings, marks, outcome.warnings);
    QString error;
    ChannelStatistics *statistics = settings.statistics;
    if (statistics && !statistics->start(workQuery, &error)) {
        outcome.failure = CheckFailure{CheckStep::StatisticsStart, error, std::nullopt};
        return outcome;
    }

    const QString shown = stationStatement.size() <= longStatementLimit || settings.logFileName.isEmpty()
                              ? stationStatement
                              : tra(Msg::SqlTooLong, settings.logFileName);
    print(shown, LineEnd::End, Stamp::Stamped, stationStatement);
    if (!runStatement(stationQuery, stationStatement, RowPosition::BeforeFirst, StatementLogging::ShownByCaller,
                      settings.verbosity, &error)) {
        outcome.failure = CheckFailure{CheckStep::StationStatement, error, std::nullopt};
        return outcome;
    }
    outcome.ran = true;
    consoleOut(QString());

    const QString maxPrefix = maxStatementPrefix(settings.useTend);
    while (stationQuery.next()) {
        Channel channel = readChannel(walk, stationQuery);
        if (!readLatestData(walk, workQuery, maxPrefix, &channel.result, &error)) {
            // This channel was not checked either.
            outcome.failure = CheckFailure{CheckStep::LatestData, error, 1};
            break;
        }
        const double at = now();
        const std::optional<Silence> quiet = silenceOf(settings.silences, channel.result, at);
        if (quiet)
            ++outcome.quietChannels;
        const ChannelJudgement judgement = judgeChannel(channel.stored, channel.result.latest, settings.schedule, at,
                                                        quiet ? Quiet::Yes : Quiet::No);
        channel.result.state = judgement.state;
        countChannel(judgement.state, &outcome.channels);
        if (judgement.markAheadOfClock)
            walk.marksAhead << visibleCode(channel.before->section + QLatin1Char('/') + channel.before->markKey);
        apply(walk, channel, judgement, quiet, outcome);
        if (settings.judged)
            settings.judged(JudgedChannel{channel.result, channel.stored, judgement, at, quiet});
        // A statistics row is never worth a channel's warning: after a
        // failed insert or commit (its error already shown) the walk goes on
        // without statistics.
        if (statistics) {
            if (const std::optional<StatisticsStop> stop = statistics->insert(workQuery, channel.result)) {
                reportStatisticsStop(*stop);
                statistics = nullptr;
            }
        }
    }
    if (statistics) {
        if (const std::optional<StatisticsStop> stop = statistics->finish(workQuery))
            reportStatisticsStop(*stop);
    }
    // The rows after a stop were not checked: counted, so that the failed
    // check can say how many.
    if (outcome.failure) {
        while (stationQuery.next())
            ++*outcome.failure->unchecked;
    }
    // A row that could not be fetched ends the list early; the channels
    // after it were not checked, and that must not pass for a full list.
    if (stationQuery.lastError().isValid()) {
        const QString rowsError = queryErrorText(stationQuery.lastError());
        print(visibleCode(rowsError));
        if (outcome.failure)
            outcome.failure->unchecked.reset();
        else
            outcome.failure = CheckFailure{CheckStep::StationRows, rowsError, std::nullopt};
    }

    if (!walk.marksAhead.isEmpty())
        logOut(tra(Msg::MarksAheadOfClock, QString::number(walk.marksAhead.size()), listedNames(walk.marksAhead)));
    consoleOut(QString());
    stationQuery.finish();
    return outcome;
}
