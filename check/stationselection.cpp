/*
 * Turns the STA text into station entries, and the entries into one SELECT over SITECHAN. The
 * parser is a small state machine: it reads one token per step, stores it in the list, then picks
 * the next state from the separators that followed it. The statement side works from the list
 * alone and passes each code through sqlString. An entry whose sta is exactly % replaces the
 * conditions of the other entries, the last such entry winning.
 */
#include "check/stationselection.h"

#include "db/sqlstring.h"
#include "log/output.h"
#include "text/messages.h"
#include "text/tokens.h"

namespace {

// Either quote lets a code hold separators: 'B;Z' is one channel code, and a doubled quote inside,
// as in 'O''B', stands for one.
const QString quoteCharacters = QStringLiteral("\"'");

// * and ? become the LIKE wildcards % and _; a % or _ written directly is
// kept and does not make the code a LIKE pattern.
QString mapWildcards(const QString &code, bool *like)
{
    // Quoting does not protect a wildcard, since the quotes are gone by now: the code K'* becomes
    // K'% and sets like.
    QString mapped = code;
    int changed = 0;
    for (QChar &c : mapped) {
        if (c == QLatin1Char('*')) {
            c = QLatin1Char('%');
            ++changed;
        } else if (c == QLatin1Char('?')) {
            c = QLatin1Char('_');
            ++changed;
        }
    }
    *like = changed > 0;
    return mapped;
}

QString comparison(const QString &field, const QString &value, bool like)
{
    return field + (like ? QLatin1String(" LIKE ") : QLatin1String("=")) + sqlString(value);
}

// The position is where the scanner stands after the last token and its separators, counted from
// 0, or -1 at the end of the text.
bool fail(const QString &key, int position, const QString &text)
{
    print(tra(key, QString::number(position), text));
    return false;
}

enum class State { Station, Channel, LocationCode };

// Gives (CHAN='BHN') OR (CHAN='BHE') without outer parentheses; the callers add them, because AND
// binds tighter than OR in SQL.
QString channelItems(const QList<ChannelEntry> &channels)
{
    QString items;
    for (int i = 0; i < channels.size(); ++i) {
        items += QLatin1Char('(') + comparison(QStringLiteral("CHAN"), channels[i].name, channels[i].like);
        items += i + 1 < channels.size() ? QLatin1String(") OR ") : QLatin1String(")");
    }
    return items;
}

QString locationClause(const QString &lcode)
{
    if (lcode.isEmpty() || lcode == QLatin1String("??"))
        return QStringLiteral(" AND (LCODE='?\?' OR LCODE IS NULL)");
    if (lcode == QLatin1String("NULL"))
        return QStringLiteral(" AND LCODE IS NULL");
    return QLatin1String(" AND LCODE=") + sqlString(lcode);
}

// An empty result means every row. The list needs at least one entry, which a successful parse
// provides.
QString condition(const StationList &stations)
{
    for (int i = int(stations.size()) - 1; i >= 0; --i) {
        const StationEntry &entry = stations[i];
        // The last all-stations entry decides alone; its location code is
        // not used.
        if (entry.sta == QLatin1String("%")) {
            if (entry.channels.isEmpty())
                return QString();
            return QLatin1Char('(') + channelItems(entry.channels) + QLatin1Char(')');
        }
    }
    QString text = QStringLiteral("(");
    for (int i = 0; i < stations.size(); ++i) {
        const StationEntry &entry = stations[i];
        text += QLatin1Char('(') + comparison(QStringLiteral("STA"), entry.sta, entry.staLike)
                + locationClause(entry.lcode);
        if (!entry.channels.isEmpty())
            text += QLatin1String(" AND (") + channelItems(entry.channels) + QLatin1Char(')');
        text += i + 1 < stations.size() ? QLatin1String(") OR ") : QLatin1String(")");
    }
    return text + QLatin1Char(')');
}

}  // namespace

bool parseStationOption(const QString &text, StationList *stations)
{
    State state = State::Station;
    int position = 0;
    QString run;
    while (position != -1) {
        switch (state) {
        case State::Station: {
            const QString token = nextToken(text, int(text.size()), &position, QStringLiteral(" :;"),
                                            quoteCharacters, &run);
            if (token.isEmpty()) {
                print(tra(Msg::BadStationName, text));
                return false;
            }
            StationEntry entry;
            entry.sta = mapWildcards(token, &entry.staLike);
            // Appended before the separator is checked, so the entry stays in the list when that
            // check fails, and last() is valid in the two later states.
            stations->append(entry);
            if (position == -1)
                return true;
            if (run.contains(QLatin1Char(';')))
                state = State::Station;
            else if (run.contains(QLatin1Char(':')))
                state = State::Channel;
            else
                return fail(Msg::StaColonMissing, position, text);
            break;
        }
        case State::Channel: {
            const QString token = nextToken(text, int(text.size()), &position, QStringLiteral(" ,;:"),
                                            quoteCharacters, &run);
            if (token.isEmpty())
                return fail(Msg::StaChannelsExpected, position, text);
            ChannelEntry channel;
            channel.name = mapWildcards(token, &channel.like);
            stations->last().channels.append(channel);
            if (position == -1)
                return true;
            // The semicolon is looked for first, so in OBN:BHZ:;KIV the run :; starts a new
            // station. With a comma the state stays Channel.
            if (run.contains(QLatin1Char(';')))
                state = State::Station;
            else if (run.contains(QLatin1Char(':')))
                state = State::LocationCode;
            else if (!run.contains(QLatin1Char(',')))
                return fail(Msg::StaCommaMissing, position, text);
            break;
        }
        case State::LocationCode: {
            // The colon is no separator here, so 00:01 is read as one location code.
            const QString token = nextToken(text, int(text.size()), &position, QStringLiteral(" ;"),
                                            quoteCharacters, &run);
            if (token.isEmpty()) {
                print(tra(Msg::BadLocationCode, text));
                return false;
            }
            stations->last().lcode = token;
            if (position == -1)
                return true;
            if (!run.contains(QLatin1Char(';')))
                return fail(Msg::StaSemicolonExpected, position, text);
            state = State::Station;
            break;
        }
        }
    }
    return true;
}

QString buildStationStatement(const StationList &stations)
{
    const QString where = condition(stations);
    QString statement = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN");
    if (!where.isEmpty())
        statement += QLatin1String(" WHERE ") + where;
    return statement + QLatin1String(" ORDER BY STA,CHAN,LCODE;");
}
