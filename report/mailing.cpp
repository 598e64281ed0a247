#include "report/mailing.h"

#include "log/output.h"
#include "log/visiblecode.h"
#include "mail/smtpclient.h"
#include "text/language.h"
#include "text/messages.h"

QStringList mailRecipients(const QStringList &list)
{
    QStringList addresses;
    for (const QString &address : list) {
        if (!address.trimmed().isEmpty())
            addresses << address;
    }
    return addresses;
}

AdminRecipients adminRecipients(const MailSettings &mail)
{
    const QStringList admTo = mailRecipients(mail.admTo);
    if (!admTo.isEmpty())
        return {admTo, mail.admToText};
    const QStringList to = mailRecipients(mail.to);
    if (!to.isEmpty())
        return {to, mail.toText};
    return {};
}

namespace {

// The run's one tally; only sendOneMail writes it.
MailTally tally;

// How much of a long message a logged dialogue keeps: its head (the header
// fields and the first findings) and its end.  A mail of all the findings of
// a large network would otherwise fill the log, and its trim would cut away
// the run's own lines.
constexpr qsizetype shownHeadLines = 20;
constexpr qsizetype shownTailLines = 5;

// The dialogue as the log shows it: whole, except for the middle of a long
// message, which one line counts.
QStringList shownTranscript(const SmtpClient &client)
{
    QStringList lines = client.transcript();
    const std::optional<SmtpClient::LineSpan> message = client.messageSpan();
    const qsizetype leftOut = message ? message->count - shownHeadLines - shownTailLines : 0;
    // One line standing for one line would leave nothing out.
    if (leftOut < 2)
        return lines;
    const qsizetype from = message->first + shownHeadLines;
    lines.remove(from, leftOut);
    lines.insert(from, tra(Msg::EmailLogLinesLeftOut, QString::number(leftOut)));
    return lines;
}

}  // namespace

bool sendOneMail(const MailSettings &mail, const QStringList &recipients, const QString &subject,
                 const QStringList &body, QStringList *transcript)
{
    transcript->clear();
    SmtpClient client(mail.ms, QString(), QString(), smtpPort);
    client.setRussian(langIndex() == 1);
    if (client.sendMail(mail.from, recipients.first(), recipients.mid(1).join(QLatin1Char(',')), subject, body)) {
        ++tally.sent;
        return true;
    }
    ++tally.failed;
    *transcript = shownTranscript(client);
    return false;
}

MailTally mailTally()
{
    return tally;
}

void sendBatch(const QString &header, const SendOperation &send)
{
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
