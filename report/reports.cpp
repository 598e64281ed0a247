#include "reports.h"

#include "ini/qnsettings.h"
#include "log/output.h"
#include "mail/smtpclient.h"
#include "text/messages.h"
#include "timeutil/clock.h"
#include "timeutil/timeconv.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// The hours by which local time is ahead of UTC, as in "UTC+03h".  One clock
// reading in whole seconds: u + utcOffset is then exact, so the difference is
// the offset itself and never an hour less.
QString utcOffsetText()
{
    const double u = std::floor(nowSeconds(Clock::Utc));
    return durationText(u, u + double(utcOffset()), DurationFlag::Signed | DurationFlag::HoursOnly);
}

// One finding: station, channel, location code, and whether and up to when
// the channel has data, measured from the span's end.
QString findingLine(const StationWarnings &station, int i, double spanEnd)
{
    QString line = tra(Msg::StationChannelLine, visibleCode(station.sta), visibleCode(station.channels.at(i)),
                       visibleCode(station.lcodes.at(i)));
    const double time = station.times.at(i);
    if (time < neverHadDataLimit)
        return line + tra(Msg::NoData);
    line += tra(Msg::Data) + QLatin1Char(' ');
    // The station's last finding marks every line of it.
    if (station.kind == RestoredFinding)
        line += tra(Msg::Restored) + QLatin1Char(' ');
    else if (station.kind == FutureRestoredFinding)
        line += tra(Msg::FutureRestored) + QLatin1Char(' ');
    return line
           + tra(Msg::DataUpTo, instantText(time),
                 durationText(spanEnd, time, DurationFlag::Signed | DurationFlag::Separators));
}

struct Report
{
    QString header;       // empty in the log form
    QString spanLine;
    QStringList findings; // each with the prefix and, in the log form, the end mark
};

Report buildReport(const ReportInputs &inputs, const WarningList &warnings, int stationIndex, ReportForm form)
{
    const QString runTime = logStamp();
    Report report;
    QString prefix;
    if (form == ReportForm::Plain) {
        report.header = tra(Msg::LocalRunTime, runTime, utcOffsetText());
    } else {
        prefix = runTime + QLatin1String(" #[") + QCoreApplication::applicationName() + QLatin1String("] ");
    }
    report.spanLine = prefix + inputs.spanText;
    const QString endMark = form == ReportForm::Log ? QStringLiteral("#") : QString();
    const int first = stationIndex == allStations ? 0 : stationIndex;
    const int last = stationIndex == allStations ? int(warnings.size()) - 1 : stationIndex;
    for (int s = first; s <= last; ++s) {
        const StationWarnings &station = warnings.at(s);
        for (int i = 0; i < station.channels.size(); ++i)
            report.findings << prefix + findingLine(station, i, inputs.spanEnd) + endMark;
    }
    return report;
}

QString mailSubject(const QString &sub, const StationWarnings &station)
{
    QString suffix;
    switch (station.kind) {
    case RestoredFinding:
        suffix = QStringLiteral("_restored)");
        break;
    case FutureFinding:
        suffix = QStringLiteral("_future)");
        break;
    case FutureRestoredFinding:
        suffix = QStringLiteral("_Frestored)");
        break;
    default:
        suffix = QStringLiteral("_no data)");
        break;
    }
    return sub + QLatin1String(" (") + station.sta + suffix;
}

// Per-station mails carry restored notices only with -restore.
bool mailedPerStation(const ReportInputs &inputs, const StationWarnings &station)
{
    return inputs.restore || station.kind == NoDataFinding || station.kind == FutureFinding;
}

}  // namespace

QStringList mailRecipients(const QStringList &list)
{
    QStringList addresses;
    for (const QString &address : list) {
        if (!address.trimmed().isEmpty())
            addresses << address;
    }
    return addresses;
}

void composeReport(const ReportInputs &inputs, const WarningList &warnings, int stationIndex, ReportForm form,
                   QStringList *lines)
{
    const Report report = buildReport(inputs, warnings, stationIndex, form);
    lines->clear();
    if (!report.header.isEmpty())
        *lines << report.header;
    *lines << report.spanLine << report.findings;
}

void composeReport(const ReportInputs &inputs, const WarningList &warnings, int stationIndex, ReportForm form,
                   QString *text)
{
    const Report report = buildReport(inputs, warnings, stationIndex, form);
    *text = report.header;
    for (const QString &line : report.findings) {
        if (!text->isEmpty())
            *text += QLatin1Char('\n');
        *text += line;
    }
    *text += QLatin1Char('\n');
}

bool sendWarnings(const ReportInputs &inputs, const WarningList &warnings, QNSettings &ini,
                  QStringList *transcript)
{
    transcript->clear();
    const QStringList recipients = mailRecipients(inputs.to);
    if (warnings.isEmpty() || recipients.isEmpty())
        return true;
    const QString to = recipients.first();
    const QString cc = recipients.mid(1).join(QLatin1Char(','));
    SmtpClient client(inputs.ms, QString(), QString(), smtpPort);
    client.setRussian(inputs.russian);
    QStringList body;

    if (inputs.um) {
        composeReport(inputs, warnings, allStations, ReportForm::Plain, &body);
        if (client.sendMail(inputs.from, to, cc, inputs.sub, body))
            return true;
        *transcript << client.transcript();
        for (const StationWarnings &station : warnings)
            takeBackFindings(ini, station);
        return false;
    }

    bool failed = false;
    for (int s = 0; s < warnings.size(); ++s) {
        const StationWarnings &station = warnings.at(s);
        if (!mailedPerStation(inputs, station))
            continue;
        if (!failed) {
            composeReport(inputs, warnings, s, ReportForm::Plain, &body);
            if (client.sendMail(inputs.from, to, cc, mailSubject(inputs.sub, station), body))
                continue;
            *transcript << client.transcript();
            failed = true;
        }
        // The failed station and those left unsent stay due for the next run.
        takeBackFindings(ini, station);
    }
    return !failed;
}

void sendBatch(const QString &header, const SendOperation &send, const std::function<bool()> &precondition)
{
    if (!precondition())
        return;
    print(header, LineEnd::Open);
    QStringList transcript;
    if (send(&transcript)) {
        print(tra(Msg::Done), LineEnd::End, Stamp::Bare);
        return;
    }
    print(tra(Msg::Failed), LineEnd::End, Stamp::Bare);
    if (transcript.isEmpty())
        return;
    logOut(tra(Msg::EmailLogStart));
    // The server's replies are its own bytes: shown like codes, so that a
    // carriage return or an escape sequence in a reply cannot garble or
    // forge a log line.
    for (const QString &line : transcript)
        logOut(visibleCode(line));
    logOut(tra(Msg::EmailLogEnd));
}

void reportResults(int emptiesCount, int restoredCount, const WarningList &warnings, const ReportInputs &inputs,
                   QNSettings &ini)
{
    if (emptiesCount < 0) {
        print(tra(Msg::NoResults));
        return;
    }
    print(tra(Msg::Result));
    QString counts = tra(Msg::Empties, QString::number(emptiesCount));
    if (inputs.restore)
        counts += tra(Msg::RestoredCount, QString::number(restoredCount));
    print(counts);

    if (!warnings.isEmpty()) {
        // The log text's lines carry their own stamps, end marks and line ends.
        QString text;
        composeReport(inputs, warnings, allStations, ReportForm::Log, &text);
        logOut(text, LineEnd::Open, Stamp::Bare);
        composeReport(inputs, warnings, allStations, ReportForm::Plain, &text);
        consoleOut(text, LineEnd::Open);
    }

    // Without recipients (no TO, or one that names no address) nothing about
    // mail is shown and no connection is made.
    sendBatch(
        tra(Msg::SendingWarnings, inputs.toText),
        [&](QStringList *transcript) { return sendWarnings(inputs, warnings, ini, transcript); },
        [&] { return !warnings.isEmpty() && !mailRecipients(inputs.to).isEmpty(); });
}
