// The reporting step of a run: the result lines, the findings as text for the
// log and the console, and the warning mails, each sent through sendBatch
// (report/mailing.h).  A station whose mail did not go out is handed back
// to the caller, which takes its findings back in the main ini so that the
// next run warns again.
#pragma once

#include "check/channelcheck.h"
#include "check/warnings.h"
#include "report/mailing.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the reports read besides the check's outcome.
struct ReportInputs
{
    MailSettings mail;
    double spanEnd = 0;
    QString spanText;     // the printed span line of the run
};

// The first line of every mail: "Local run-time: <stamp> (UTC+03h)".
QString localRunTimeLine();

// What ends the line of a quiet channel: " (quiet until ...)", or
// " (quiet)" for a silence that is always.
QString quietSuffix(const Silence &silence);

// The stationIndex that selects every station of the list.
constexpr int allStations = -1;

// Plain: the "Local run-time" header, the span line, then one line per
// finding, for the console and the mails.  Log: every line carries the log
// line stamp and end mark of its own, for writing to the log unstamped.
enum class ReportForm { Plain, Log };

// The report of warnings[stationIndex], or of all stations, as lines without
// line ends: the header (plain form only), the span line, the findings.  A
// mail's body.
QStringList reportLines(const ReportInputs &inputs, const WarningList &warnings, int stationIndex,
                        ReportForm form);
// The report as one text for the console or the log: the header (plain form
// only) and the findings, each ended by a line end; the span line, which
// the run has shown already, is left out.
QString reportText(const ReportInputs &inputs, const WarningList &warnings, int stationIndex, ReportForm form);

// One warning mail of a run: the first recipient gets it, the others in CC;
// it reports one station, or every station (allStations) when united.
struct WarningMail
{
    QStringList recipients;
    QString subject;
    int stationIndex = allStations;
};

// The warning mails a run sends for warnings, in the order it sends them:
// one for all stations with -um, else one per station (restored ones only
// with -restore); none without findings or without recipients.  Quiet
// findings go in no mail, and a station with no other gets none.
QList<WarningMail> warningMails(const MailSettings &mail, const WarningList &warnings);

// Sends the warning mails of warningMails: one for all stations with -um, else one per
// station (restored ones only with -restore), stopping at the first failure.
// True when every mail went out, or when there was nothing to send.  On a
// failure *transcript gets the mail dialogue and *unsent the indices of the
// stations whose findings did not go out.
bool sendWarnings(const ReportInputs &inputs, const WarningList &warnings, QList<int> *unsent,
                  QStringList *transcript);

// The reporting step, after the channel check and after the database
// connection is gone: the result lines, the findings in the log and on the
// console, and the warning mails when there are findings and recipients.
// Returns the indices of the stations whose mail did not go out.  The
// statistics notice follows separately.
QList<int> reportResults(const CheckOutcome &outcome, const ReportInputs &inputs);
