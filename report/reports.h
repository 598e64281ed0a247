// The reporting step of a run: the result lines, the findings as text for the
// log and the console, and the warning mails.  Every mail sending of the
// program goes through sendBatch, which ends its progress line with " Done!"
// or " FAILED!" and puts the transcript of a failed dialogue into the log.
// A finding whose mail did not go out is taken back in the main ini, so the
// next run warns again.
#pragma once

#include "check/warnings.h"

#include <QString>
#include <QStringList>

#include <functional>

class QNSettings;

// What the reports read besides the warning list, taken from the run's
// options and span.
struct ReportInputs
{
    QString toText;       // the TO option as given, shown in the progress line
    QStringList to;       // the recipients split from it; empty elements are skipped
    QString from;         // FROM
    QString sub;          // SUB, the subject
    QString ms;           // MS, the SMTP server
    bool um = false;      // UM: one mail for all stations
    bool restore = false; // RESTORE: notices of returned data are mailed too
    double spanEnd = 0;
    QString spanText;     // the printed span line of the run
    bool russian = false; // the run's language, for the mail client's own texts
};

// The addresses of a recipient list that hold something.  A list with no
// such address means no recipients: nothing is shown and nothing is sent.
QStringList mailRecipients(const QStringList &list);

// The stationIndex that selects every station of the list.
constexpr int allStations = -1;

// Plain: the "Local run-time" header, the span line, then one line per
// finding, for the console and the mails.  Log: every line carries the log
// line stamp and end mark of its own, for writing to the log unstamped.
enum class ReportForm { Plain, Log };

// The report of warnings[stationIndex], or of all stations, as lines without
// line ends: the header (plain form only), the span line, the findings.
void composeReport(const ReportInputs &inputs, const WarningList &warnings, int stationIndex, ReportForm form,
                   QStringList *lines);
// The same as one text: the header (plain form only) and the findings, each
// ended by a line end; the span line is left out.
void composeReport(const ReportInputs &inputs, const WarningList &warnings, int stationIndex, ReportForm form,
                   QString *text);

// Sends the warning mails: one for all stations with -um, else one per
// station (restored ones only with -restore), stopping at the first failure.
// True when every mail went out, or when there was nothing to send.  On a
// failure *transcript gets the mail dialogue, and the findings of every
// station whose mail did not go out are taken back in ini.
bool sendWarnings(const ReportInputs &inputs, const WarningList &warnings, QNSettings &ini,
                  QStringList *transcript);

// Every mail of a run (warnings, the statistics notice) goes to the SMTP
// port, without authentication.
constexpr quint16 smtpPort = 25;

// One mail sending: fills *transcript with the dialogue when it fails.
using SendOperation = std::function<bool(QStringList *transcript)>;

// Shows header (console and log, the line left open), runs send and ends the
// line with " Done!" or " FAILED!"; a failure's transcript goes to the log
// only, between "EMAIL LOG ----" and "EMAIL LOG EOF ----".  When the
// precondition does not hold nothing at all happens.
void sendBatch(const QString &header, const SendOperation &send, const std::function<bool()> &precondition);

// The reporting step, after the channel check (emptiesCount -1: the check
// could not run) and after the database connection is gone: the result
// lines, the findings in the log and on the console, and the warning mails
// when there are findings and recipients.  The statistics notice follows
// separately.
void reportResults(int emptiesCount, int restoredCount, const WarningList &warnings, const ReportInputs &inputs,
                   QNSettings &ini);
