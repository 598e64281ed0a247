// How the program mails: the mail options of a run, the one operation that
// sends one message over its own SMTP connection, and sendBatch, through
// which every mail sending of a run goes, so that each ends its progress
// line with " Done!" or " FAILED!" and puts the transcript of a failed
// dialogue into the log.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The mail options of a run.
struct MailSettings
{
    QString toText;      // TO as given, shown in the progress line
    QStringList to;      // the warning recipients split from it
    QString admToText;   // ADMTO as given
    QStringList admTo;   // the administrators split from it
    QString from;        // FROM
    QString sub;         // SUB, the subject
    QString ms;          // MS, the SMTP server
    bool um = false;     // UM: one mail for all stations
    bool restore = false;  // RESTORE: notices of returned data are mailed too
};

// The addresses of a recipient list that hold something.  A list with no
// such address means no recipients: nothing is shown and nothing is sent.
QStringList mailRecipients(const QStringList &list);

// Who gets the notices meant for administrators: the addresses of ADMTO,
// or those of TO when ADMTO holds none; shownText is the option as given,
// for the progress line.  No addresses: no one to send them to.
struct AdminRecipients
{
    QStringList addresses;
    QString shownText;
};
AdminRecipients adminRecipients(const MailSettings &mail);

// Every mail of a run goes to the SMTP port, without authentication.
constexpr quint16 smtpPort = 25;

// Sends one message from the run's sender through the run's server, to the
// first of recipients with the others in CC (recipients holds at least
// one), in the run's language.  False when it did not go out; *transcript
// then holds the dialogue, a long message in it shown by its first and last
// lines around one line that counts those left out (Msg::EmailLogLinesLeftOut).
bool sendOneMail(const MailSettings &mail, const QStringList &recipients, const QString &subject,
                 const QStringList &body, QStringList *transcript);

// The mails of this run so far, as sendOneMail counts them: one that went
// out, and one that was tried and did not.  The mails that a run leaves
// untried after a failure count in neither.
struct MailTally
{
    int sent = 0;
    int failed = 0;
};
MailTally mailTally();

// One mail sending: fills *transcript with the dialogue when it fails.
using SendOperation = std::function<bool(QStringList *transcript)>;

// Shows header (console and log, the line left open), runs send and ends the
// line with " Done!" or " FAILED!"; a failure's transcript goes to the log
// only, between "EMAIL LOG ----" and "EMAIL LOG EOF ----".
void sendBatch(const QString &header, const SendOperation &send);
