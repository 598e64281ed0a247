#include "check/channelcheck.h"

#include "db/qact.h"
#include "db/sqlstring.h"
#include "ini/qnsettings.h"
#include "log/output.h"
#include "text/messages.h"
#include "timeutil/timeconv.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCodec>

#include <cmath>

namespace {

// Longer station statements are named on the console by message 0 only.
constexpr int longStatementLimit = 320;


// A code without the blanks that pad it to its column's width.
QString withoutPadding(const QString &code)
{
    qsizetype end = code.size();
    while (end > 0 && code.at(end - 1) == QLatin1Char(' '))
        --end;
    return code.left(end);
}

// Whether text survives as an ini section name or key exactly as it is:
// the store trims names, ends a section header at its first "]", ends a key
// at its first "=" and takes "/" in a path for the section separator, a
// line break or other control character would split or spoil the line, and
// the file holds only what Windows-1251 can carry.  A name that fails here
// would land in another section or key, or add lines on every run.
bool survivesAsName(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return fileCodec()->canEncode(text);
}

bool survivesAsSection(const QString &sta)
{
    return survivesAsName(sta) && !sta.contains(QLatin1Char(']'));
}

bool survivesAsKey(const QString &chan, const QString &markKey)
{
    return !chan.isEmpty() && survivesAsName(markKey) && !markKey.contains(QLatin1Char('='))
           && !markKey.contains(QLatin1Char('/'));
}

// A stored number: decimal text with an optional fraction; anything else,
// infinities and NaN included, counts as absent.
bool readMark(const std::optional<QString> &text, double *mark)
{
    if (!text)
        return false;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    *mark = value;
    return true;
}

int readState(const std::optional<QString> &text)
{
    bool ok = false;
    const int state = text ? text->toInt(&ok) : -1;
    return ok ? state : -1;
}

double now()
{
    return nowSeconds(Clock::Utc);
}

// A channel without a readable mark is measured from a mark just older than
// the last pair's interval, so a warning is due at once in the common case.
double assumedMark(const ChannelCheckSettings &settings)
{
    if (settings.intervals.isEmpty())
        return now();
    return now() - settings.intervals.last().p2 - 1;
}

// The state of one run's walk over the station rows.
struct Walk
{
    Walk(const ChannelCheckSettings &settings, QNSettings &marks, WarningList &warnings, int &restoredCount)
        : settings(settings), marks(marks), warnings(warnings), restoredCount(restoredCount)
    {
    }
    const ChannelCheckSettings &settings;
    QNSettings &marks;
    WarningList &warnings;
    int &restoredCount;
    int emptiesCount = 0;
    // What the ini held for each mark key before this run first touched it;
    // a channel listed twice must not hand back what this run wrote.
    QHash<QString, StoredMark> before;
    bool unkeptReported = false;
};

// One channel while it is judged.
struct Channel
{
    ChannelResult result;
    QString markKey;
    QString stateKey;
    bool kept = true;          // its mark and state live in the ini file
    StoredMark before;
    bool markReadable = false;
    double mark = 0;
    int lastState = -1;
};

void record(Walk &walk, const Channel &channel, int kind)
{
    StationWarnings &entry = walk.warnings[findOrAddStation(walk.warnings, channel.result.sta)];
    entry.kind = kind;
    entry.channels << channel.result.chan;
    entry.lcodes << (channel.result.lcodeIsNull ? QStringLiteral("NULL") : channel.result.lcode);
    entry.times << (channel.result.neverHadData ? neverHadDataTime : channel.result.lastTime);
    entry.before << channel.before;
}

void writeMark(Walk &walk, const Channel &channel, double mark)
{
    if (channel.kept)
        walk.marks.setValue(channel.markKey, mark);
}

void writeState(Walk &walk, const Channel &channel, int state)
{
    if (channel.kept)
        walk.marks.setValue(channel.stateKey, state);
}

// Reads the channel's codes from the station row and its mark and state
// from the ini file, selecting the station's section.
Channel readChannel(Walk &walk, const QSqlQuery &stationQuery)
{
    Channel channel;
    ChannelResult &result = channel.result;
    result.sta = stationQuery.value(0).toString();
    result.chan = stationQuery.value(1).toString();
    const QVariant lcode = stationQuery.value(2);
    result.lcodeIsNull = lcode.isNull();
    result.lcode = result.lcodeIsNull ? QString() : lcode.toString();
    // CHAR columns hand codes over padded with blanks: the marks live under
    // the codes without them, as the ini store would trim them anyway.
    const QString section = withoutPadding(result.sta);
    const QString chan = withoutPadding(result.chan);
    channel.markKey = chan + QLatin1Char(':') + withoutPadding(result.lcode);
    channel.stateKey = stateKeyOf(channel.markKey);
    channel.kept = survivesAsSection(section) && survivesAsKey(chan, channel.markKey);

    if (!channel.kept) {
        // Checked as a channel without a mark; there is nothing to take back.
        channel.before.kept = false;
        if (!walk.unkeptReported) {
            walk.unkeptReported = true;
            logOut(tra(Msg::CodesNotKeptInIni, visibleCode(result.sta), visibleCode(result.chan),
                       result.lcodeIsNull ? QStringLiteral("NULL") : visibleCode(result.lcode)));
        }
    } else {
        walk.marks.setGroup(section);
        StoredMark stored;
        stored.markKey = channel.markKey;
        if (walk.marks.contains(channel.markKey))
            stored.mark = walk.marks.value(channel.markKey).toString();
        if (walk.marks.contains(channel.stateKey))
            stored.state = walk.marks.value(channel.stateKey).toString();
        const QString identity = section.toCaseFolded() + QLatin1Char('\n') + channel.markKey.toCaseFolded();
        channel.before = walk.before.contains(identity) ? walk.before.value(identity) : stored;
        walk.before.insert(identity, channel.before);
        channel.markReadable = readMark(stored.mark, &channel.mark);
        channel.lastState = readState(stored.state);
    }
    return channel;
}

// Runs the channel's latest-data statement; false when it failed.
bool readLatestData(const Walk &walk, QSqlQuery &workQuery, const QString &maxPrefix, ChannelResult *result)
{
    const QString sql = maxStatement(maxPrefix, result->sta, result->chan, result->lcode, result->lcodeIsNull);
    if (!runStatement(workQuery, sql, RowPosition::First, StatementLogging::Lookup, walk.settings.verbosity))
        return false;
    // NULL: no file at all.  A value that is no finite number gives no
    // usable time either, and counts the same way.  NULL is asked for
    // first: the servers' drivers give a NULL of a numeric type, which
    // would read as 0 without complaint.
    const QVariant value = workQuery.isValid() ? workQuery.value(0) : QVariant();
    bool readable = false;
    const double latest = value.isNull() ? 0 : value.toDouble(&readable);
    result->neverHadData = !readable || !std::isfinite(latest);
    result->lastTime = result->neverHadData ? 0 : latest;
    workQuery.finish();
    return true;
}

void decide(Walk &walk, Channel &channel)
{
    const ChannelCheckSettings &settings = walk.settings;
    ChannelResult &result = channel.result;
    if (!result.neverHadData && settings.spanStart <= result.lastTime && result.lastTime <= settings.spanEnd) {
        result.state = 1;
        writeMark(walk, channel, now());
        if (channel.lastState != 1) {
            writeState(walk, channel, 1);
            if (settings.restore) {
                ++walk.restoredCount;
                record(walk, channel, channel.lastState == 2 ? FutureRestoredFinding : RestoredFinding);
            }
        }
        return;
    }
    result.state = !result.neverHadData && result.lastTime > settings.spanEnd ? 2 : 0;
    const double measuredFrom = channel.markReadable ? channel.mark : assumedMark(settings);
    double mark = measuredFrom;
    if (isWarningDue(mark, result.lastTime, result.neverHadData, channel.lastState, settings)) {
        writeMark(walk, channel, mark);
        writeState(walk, channel, result.state);
        record(walk, channel, result.state == 2 ? FutureFinding : NoDataFinding);
        ++walk.emptiesCount;
    } else if (!channel.markReadable) {
        // The next run needs a mark to measure from: the assumed one.
        writeMark(walk, channel, measuredFrom);
        writeState(walk, channel, result.state);
    }
}

}  // namespace

QString maxStatementPrefix(bool useTend)
{
    return useTend ? QStringLiteral("SELECT MAX(TEND) FROM FILELIST WHERE STA='")
                   : QStringLiteral("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='");
}

QString maxStatement(const QString &prefix, const QString &sta, const QString &chan, const QString &lcode,
                     bool lcodeIsNull)
{
    QString sql = prefix + doubledQuotes(sta) + QLatin1String("' AND CH='") + doubledQuotes(chan);
    if (lcodeIsNull || lcode == QLatin1String("??"))
        return sql + QLatin1String("' AND (LCODE='?\?' OR LCODE IS NULL);");
    return sql + QLatin1String("' AND LCODE='") + doubledQuotes(lcode) + QLatin1String("';");
}

int checkChannels(QSqlQuery &stationQuery, QSqlQuery &workQuery, const QString &maxPrefix,
                  const QString &stationStatement, const ChannelCheckSettings &settings, QNSettings &marks,
                  WarningList &warnings, int &restoredCount)
{
    restoredCount = 0;
    Walk walk(settings, marks, warnings, restoredCount);
    if (settings.statistics && !settings.statistics->start(workQuery))
        return -1;

    const QString shown = stationStatement.size() <= longStatementLimit
                              ? stationStatement
                              : tra(Msg::SqlTooLong, settings.logFileName);
    print(shown, LineEnd::End, Stamp::Stamped, stationStatement);
    if (!runStatement(stationQuery, stationStatement, RowPosition::BeforeFirst, StatementLogging::ShownByCaller,
                      settings.verbosity))
        return -1;
    consoleOut(QString());

    while (stationQuery.next()) {
        Channel channel = readChannel(walk, stationQuery);
        if (!readLatestData(walk, workQuery, maxPrefix, &channel.result)) {
            marks.clearGroup();
            break;
        }
        decide(walk, channel);
        marks.clearGroup();
        if (settings.statistics && !settings.statistics->insert(workQuery, channel.result))
            break;
    }
    // A row that could not be fetched ends the list early; the channels
    // after it were not checked, and that must not pass for a full list.
    if (stationQuery.lastError().isValid())
        print(queryErrorText(stationQuery.lastError()));

    consoleOut(QString());
    stationQuery.finish();
    return walk.emptiesCount;
}

bool isWarningDue(double &mark, double lastTime, bool neverHadData, int lastState,
                  const ChannelCheckSettings &settings)
{
    const double current = now();
    bool due = false;
    if (!neverHadData && lastTime > settings.spanEnd) {
        due = !settings.futureGiven || current - mark >= settings.futureInterval || lastState != 2;
    } else if (settings.intervals.isEmpty()) {
        due = true;
    } else {
        if (neverHadData)
            lastTime = current - settings.intervals.last().p1 - 1;
        if (lastState != 0) {
            due = true;
        } else {
            const double absence = settings.spanEnd - lastTime;
            WarningInterval pair = settings.intervals.last();
            for (const WarningInterval &candidate : settings.intervals) {
                if (candidate.p1 >= absence) {
                    pair = candidate;
                    break;
                }
            }
            due = current - mark >= pair.p2;
        }
    }
    if (due)
        mark = current;
    return due;
}

int findOrAddStation(WarningList &warnings, const QString &sta)
{
    for (int i = 0; i < warnings.size(); ++i)
        if (warnings[i].sta == sta)
            return i;
    StationWarnings entry;
    entry.sta = sta;
    warnings.append(entry);
    return int(warnings.size()) - 1;
}
