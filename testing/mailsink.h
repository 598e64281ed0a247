// Test support for every test that sends mail, the end-to-end runs and the
// mail and report tests alike: an SMTP peer of the test's own on <host>:25
// (testing/mailsink.py), meant for the test's private network namespace.  By
// default a real SMTP server (aiosmtpd) that saves every message with its
// envelope, decoded by Python's email package, before it answers the end of
// the data, so that what a sender got an answer for is there to take; it can
// refuse one transaction at its RCPT or at the end of its data, or be a peer
// that stalls at a stage of the dialogue and hangs up a while later.
//
//   MailSink sink;                        // 127.0.0.1:25, takes everything
//   QVERIFY2(sink.start(&error), ...);
//   ... run halvex with -ms=127.0.0.1 ...
//   const QList<ReceivedMail> mails = sink.take();
#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct ReceivedMail
{
    bool accepted = false;   // false: the sink refused it at the end of its data
    int clientPort = 0;      // the sender's port: one per connection
    QString mailFrom;        // the envelope
    QStringList mailOptions; // the parameters of MAIL FROM, e.g. "SMTPUTF8"
    QStringList rcptTos;
    QString subject;         // decoded
    QString to;
    QString cc;
    QString charset;
    QString body;            // decoded by its charset
    QList<QStringList> headers;  // name and value as sent, in order
    int longestHeaderLine = 0;   // in bytes, without its line end

    // The value as sent of the first header field of that name (any letter
    // case), blanks around it removed, or "(none)".
    QString header(const QString &name) const;
};

// The subjects of mails in order; one the sink refused ends in " (refused)".
QStringList subjectsOf(const QList<ReceivedMail> &mails);

struct MailSinkBehaviour
{
    int refuseRcptOf = 0;  // refuse the RCPT of this transaction (from 1; 0: none)
    int refuseDataOf = 0;  // refuse this transaction at the end of its data
    QString stallAt;       // "connect", "greeting" or "data": a stalling peer
    double stallSeconds = 2;
    bool smtpUtf8 = true;  // offered in the reply to EHLO
};

class MailSink
{
public:
    explicit MailSink(const QString &host = QStringLiteral("127.0.0.1"),
                      const MailSinkBehaviour &behaviour = MailSinkBehaviour());
    ~MailSink();
    MailSink(const MailSink &) = delete;
    MailSink &operator=(const MailSink &) = delete;

    // Starts the peer and waits until it listens; false with *error.
    bool start(QString *error);
    // The messages saved since the last take, in the order they came.
    QList<ReceivedMail> take();
    // Waits until count messages have been saved since the last take, as a
    // relay passes them on a while after it took them; false after
    // timeoutMs.
    bool waitFor(int count, int timeoutMs = 60000) const;
    // The connections accepted since the start.
    int connections() const;

private:
    QString host_;
    MailSinkBehaviour behaviour_;
    QTemporaryDir dir_;
    QProcess process_;
    int taken_ = 0;
};
