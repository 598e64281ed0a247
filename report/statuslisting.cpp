/*
 * Sorts each channel into one of four states, turns it into a row of text cells and pads the rows
 * into aligned columns. statusLines goes over the channels once: it counts the states, puts the
 * rows of problem channels after the titles and the others into a second list, and joins both
 * before alignedRows measures them. plannedMailLines lists the mails on its own. Nothing is
 * printed here; the callers get finished lines.
 */
#include "report/statuslisting.h"

#include "log/visiblecode.h"
#include "report/reports.h"
#include "text/messages.h"
#include "timeutil/timeconv.h"

#include <algorithm>

namespace {

// The titles' separator in Msg::StatusColumns.
constexpr QChar titleSeparator = QLatin1Char('|');
const QString columnGap = QStringLiteral("  ");

// Characters as a console shows them: a character beyond the basic plane
// is one, though it takes two UTF-16 units.
qsizetype characterCount(const QString &text)
{
    return text.toUcs4().size();
}

// The rows with every column but the last padded to its widest cell.
QStringList alignedRows(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Widths grow with the longest row met, so rows may differ in length; c rises by one,
            // so one new entry is enough.
            if (widths.size() <= c)
                widths << 0;
            widths[c] = std::max(widths.at(c), characterCount(row.at(c)));
        }
    }
    QStringList lines;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                line += columnGap;
            line += row.at(c);
            // The last cell stays unpadded, which avoids trailing blanks. With a widest cell of 5,
            // BHZ gets 2 blanks here and then the gap before the next column.
            if (c + 1 < row.size())
                line += QString(widths.at(c) - characterCount(row.at(c)), QLatin1Char(' '));
        }
        lines << line;
    }
    return lines;
}

// The listing's words, looked up once per listing: a lookup reads the
// message table, and a network has thousands of channels.
struct Words
{
    QString noData = tra(Msg::StatusNoData);
    QString future = tra(Msg::StatusFuture);
    QString restored = tra(Msg::StatusRestored);
    QString data = tra(Msg::StatusData);
    QString none = tra(Msg::StatusNone);
    QString neverData = tra(Msg::StatusNeverData);
    QString dueNow = tra(Msg::StatusDueNow);
    QString never = tra(Msg::StatusNever);

    QString state(StatusState state) const
    {
        switch (state) {
        case StatusState::NoData:
            return noData;
        case StatusState::Future:
            return future;
        case StatusState::Restored:
            return restored;
        case StatusState::Data:
            return data;
        }
        return QString();
    }
    QString storedState(const std::optional<ChannelState> &state) const
    {
        if (!state)
            return none;
        switch (*state) {
        case ChannelState::NoData:
            return noData;
        case ChannelState::Future:
            return future;
        case ChannelState::Data:
            return data;
        }
        return QString();
    }
    QString nextWarning(const NextWarning &next) const
    {
        switch (next.kind) {
        case NextWarningKind::DueNow:
            return dueNow;
        case NextWarningKind::At:
            return instantText(next.at);
        case NextWarningKind::Never:
            return never;
        }
        return QString();
    }
};

QStringList channelRow(const Words &words, const JudgedChannel &channel, StatusState state,
                       const ScheduleSettings &schedule, bool recipients)
{
    const ChannelResult &result = channel.result;
    const std::optional<double> latest = result.latest;
    // Without recipients the default NextWarning is used, the one shown as never. The quiet
    // setting is applied to the warning found here, so it has to come second.
    NextWarning next = recipients ? nextWarning(channel.stored, latest, schedule, channel.at) : NextWarning();
    if (channel.quiet)
        next = nextWarningUnder(*channel.quiet, next);
    // The cells follow the order of the titles in Msg::StatusColumns. The age is signed because
    // the latest data can lie after the check's time. The quiet suffix goes into the last cell,
    // the one without padding, so it moves no column.
    return {visibleCode(result.sta),
            visibleCode(result.chan),
            result.lcode ? visibleCode(*result.lcode) : QStringLiteral("NULL"),
            words.state(state),
            latest ? instantText(*latest) : words.neverData,
            latest ? durationText(channel.at, *latest, DurationFlag::Signed | DurationFlag::Separators) : words.none,
            words.storedState(channel.stored.state),
            channel.stored.mark ? instantText(*channel.stored.mark) : words.none,
            words.nextWarning(next) + (channel.quiet ? quietSuffix(*channel.quiet) : QString())};
}

bool isProblem(StatusState state)
{
    return state == StatusState::NoData || state == StatusState::Future;
}

}  // namespace

// The judgement decides first; the stored state matters only when there is data now. Stored NoData
// with data now gives Restored, while nothing stored gives Data, as no absence is known.
StatusState statusState(const JudgedChannel &channel)
{
    switch (channel.judgement.state) {
    case ChannelState::NoData:
        return StatusState::NoData;
    case ChannelState::Future:
        return StatusState::Future;
    case ChannelState::Data:
        break;
    }
    const std::optional<ChannelState> stored = channel.stored.state;
    return stored && *stored != ChannelState::Data ? StatusState::Restored : StatusState::Data;
}

QStringList statusLines(const QList<JudgedChannel> &channels, const ScheduleSettings &schedule, bool recipients)
{
    const Words words;
    // The titles are the first row, so they take part in the widths and stay above the problem
    // rows added behind them.
    QList<QStringList> rows{tra(Msg::StatusColumns).split(titleSeparator)};
    QList<QStringList> others;
    // Counts match this list by position: a Future channel raises counts[1]. A new StatusState has
    // to be added here too, or indexOf() below gives -1.
    const QList<StatusState> order{StatusState::NoData, StatusState::Future, StatusState::Restored,
                                   StatusState::Data};
    QList<int> counts(order.size(), 0);
    for (const JudgedChannel &channel : channels) {
        const StatusState state = statusState(channel);
        ++counts[order.indexOf(state)];
        (isProblem(state) ? rows : others) << channelRow(words, channel, state, schedule, recipients);
    }
    QStringList lines = alignedRows(rows + others);
    QStringList countTexts;
    for (qsizetype s = 0; s < order.size(); ++s)
        countTexts << tra(Msg::StatusCount, words.state(order.at(s)), QString::number(counts.at(s)));
    // Each channel was counted once, so the counts add up to this total; states with a count of 0
    // are listed too.
    lines << tra(Msg::StatusCounts, QString::number(channels.size()), countTexts.join(QLatin1String(", ")));
    return lines;
}

QStringList plannedMailLines(const QList<PlannedMail> &mails)
{
    if (mails.isEmpty())
        return {tra(Msg::StatusNoMails)};
    QStringList lines{tra(Msg::StatusMails)};
    for (const PlannedMail &mail : mails)
        lines << tra(Msg::StatusMail, visibleCode(mail.recipients.join(QLatin1String(", "))), visibleCode(mail.subject));
    return lines;
}
