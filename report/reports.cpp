#include "report/reports.h"

#include "log/output.h"
#include "log/visiblecode.h"
#include "text/messages.h"
#include "timeutil/clock.h"
#include "timeutil/timeconv.h"

#include <algorithm>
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

QString localRunTimeLine(const QString &runTime)
{
    return tra(Msg::LocalRunTime, runTime, utcOffsetText());
}

// A latest data time before this (some three thousand years back) has no
// date the report could show: it reads as no data.
constexpr double earliestShownTime = -100000000000.0;

// One finding: station, channel, location code, and whether and up to when
// the channel has data, measured from the span's end.  Only a restoration
// of this very channel says RESTORED.
QString findingLine(const QString &sta, const Finding &finding, double spanEnd)
{
    QString line = tra(Msg::StationChannelLine, visibleCode(sta), visibleCode(finding.chan),
                       visibleCode(shownLcode(finding)));
    if (!finding.latest || *finding.latest < earliestShownTime)
        return line + tra(Msg::NoData);
    line += tra(Msg::Data) + QLatin1Char(' ');
    if (finding.kind == FindingKind::Restored)
        line += tra(Msg::Restored) + QLatin1Char(' ');
    else if (finding.kind == FindingKind::FutureRestored)
        line += tra(Msg::FutureRestored) + QLatin1Char(' ');
    const double time = *finding.latest;
    return line
           + tra(Msg::DataUpTo, instantText(time),
                 durationText(spanEnd, time, DurationFlag::Signed | DurationFlag::Separators));
}

// A quiet finding's line ends by saying so; a mail never carries one.
QString reportedLine(const QString &sta, const Finding &finding, double spanEnd)
{
    const QString line = findingLine(sta, finding, spanEnd);
    if (!finding.quiet)
        return line;
    return line + quietSuffix(*finding.quiet);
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
        report.header = localRunTimeLine(runTime);
    } else {
        prefix = logLinePrefix(runTime);
    }
    report.spanLine = prefix + inputs.spanText;
    const QString endMark = form == ReportForm::Log ? QStringLiteral("#") : QString();
    const int first = stationIndex == allStations ? 0 : stationIndex;
    const int last = stationIndex == allStations ? int(warnings.size()) - 1 : stationIndex;
    for (int s = first; s <= last; ++s) {
        const StationWarnings &station = warnings.at(s);
        for (const Finding &finding : station.findings)
            report.findings << prefix + reportedLine(station.sta, finding, inputs.spanEnd) + endMark;
    }
    return report;
}

QString mailSubject(const QString &sub, const StationWarnings &station)
{
    QString suffix;
    switch (mostUrgentKind(station)) {
    case FindingKind::Restored:
        suffix = QStringLiteral("_restored)");
        break;
    case FindingKind::Future:
        suffix = QStringLiteral("_future)");
        break;
    case FindingKind::FutureRestored:
        suffix = QStringLiteral("_Frestored)");
        break;
    case FindingKind::NoData:
        suffix = QStringLiteral("_no data)");
        break;
    }
    return sub + QLatin1String(" (") + station.sta + suffix;
}

// The findings as the mails carry them: without the quiet ones.  A station
// left without findings stays, empty, so that the indices agree with those
// of warnings.
WarningList mailedFindings(const WarningList &warnings)
{
    WarningList mailed = warnings;
    for (StationWarnings &station : mailed) {
        station.findings.erase(std::remove_if(station.findings.begin(), station.findings.end(),
                                              [](const Finding &finding) { return !isMailed(finding); }),
                               station.findings.end());
    }
    return mailed;
}

bool anyFinding(const WarningList &warnings)
{
    return std::any_of(warnings.cbegin(), warnings.cend(),
                       [](const StationWarnings &station) { return !station.findings.isEmpty(); });
}

// Per-station mails carry restored notices only with -restore.
bool mailedPerStation(const MailSettings &mail, const StationWarnings &station)
{
    const FindingKind kind = mostUrgentKind(station);
    return mail.restore || kind == FindingKind::NoData || kind == FindingKind::Future;
}

}  // namespace

QString localRunTimeLine()
{
    return localRunTimeLine(logStamp());
}

QStringList reportLines(const ReportInputs &inputs, const WarningList &warnings, int stationIndex,
                        ReportForm form)
{
    const Report report = buildReport(inputs, warnings, stationIndex, form);
    QStringList lines;
    if (!report.header.isEmpty())
        lines << report.header;
    lines << report.spanLine << report.findings;
    return lines;
}

QString reportText(const ReportInputs &inputs, const WarningList &warnings, int stationIndex, ReportForm form)
{
    const Report report = buildReport(inputs, warnings, stationIndex, form);
    QString text = report.header;
    for (const QString &line : report.findings) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += line;
    }
    text += QLatin1Char('\n');
    return text;
}

QList<WarningMail> warningMails(const MailSettings &mail, const WarningList &warnings)
{
    const QStringList recipients = mailRecipients(mail.to);
    const WarningList mailed = mailedFindings(warnings);
    if (!anyFinding(mailed) || recipients.isEmpty())
        return {};
    if (mail.um)
        return {WarningMail{recipients, mail.sub, allStations}};
    QList<WarningMail> mails;
    for (int s = 0; s < mailed.size(); ++s) {
        const StationWarnings &station = mailed.at(s);
        if (!station.findings.isEmpty() && mailedPerStation(mail, station))
            mails << WarningMail{recipients, mailSubject(mail.sub, station), s};
    }
    return mails;
}

bool sendWarnings(const ReportInputs &inputs, const WarningList &warnings, QList<int> *unsent,
                  QStringList *transcript)
{
    transcript->clear();
    unsent->clear();
    const WarningList mailed = mailedFindings(warnings);
    bool failed = false;
    for (const WarningMail &mail : warningMails(inputs.mail, warnings)) {
        if (!failed) {
            if (sendOneMail(inputs.mail, mail.recipients, mail.subject,
                            reportLines(inputs, mailed, mail.stationIndex, ReportForm::Plain), transcript))
                continue;
            failed = true;
        }
        // The failed mail's stations and those left unsent stay due for the
        // next run.
        if (mail.stationIndex != allStations) {
            *unsent << mail.stationIndex;
            continue;
        }
        for (int s = 0; s < warnings.size(); ++s)
            *unsent << s;
    }
    return !failed;
}

QList<int> reportResults(const CheckOutcome &outcome, const ReportInputs &inputs)
{
    if (!outcome.ran) {
        printKept(tra(Msg::NoResults));
        return {};
    }
    printKept(tra(Msg::Result));
    QString counts = tra(Msg::Empties, QString::number(outcome.empties));
    if (inputs.mail.restore)
        counts += tra(Msg::RestoredCount, QString::number(outcome.restored));
    printKept(counts);

    const WarningList &warnings = outcome.warnings;
    if (!warnings.isEmpty()) {
        // The log text's lines carry their own stamps, end marks and line ends.
        logOut(reportText(inputs, warnings, allStations, ReportForm::Log), LineEnd::Open, Stamp::Bare);
        consoleOut(reportText(inputs, warnings, allStations, ReportForm::Plain), LineEnd::Open);
    }

    // Without recipients (no TO, or one that names no address) nothing about
    // mail is shown and no connection is made.
    QList<int> unsent;
    if (anyFinding(mailedFindings(warnings)) && !mailRecipients(inputs.mail.to).isEmpty())
        sendBatch(tra(Msg::SendingWarnings, inputs.mail.toText),
                  [&](QStringList *transcript) { return sendWarnings(inputs, warnings, &unsent, transcript); });
    return unsent;
}

QString quietSuffix(const Silence &silence)
{
    return silence.until ? tra(Msg::QuietUntil, instantText(*silence.until)) : tra(Msg::QuietAlways);
}
