// Test support: a real Postfix (Debian's package) on 127.0.0.1:25, for the
// mail tests' private network namespace, that relays every mail to a host of
// the test's own on port 25 (a MailSink there shows what Postfix passed on).
// Its configuration, queue and data live in a temporary directory of its
// own; start() runs testing/postfixserver.py on it, and the destructor (or
// the test's end, whatever the way) stops the master daemon with every
// process it started.  Postfix needs root to start.
//
//   MailSink relayed(QStringLiteral("127.0.0.2"));
//   PostfixServer postfix(QStringLiteral("127.0.0.2"), {"strict_rfc821_envelopes = yes"});
//   QVERIFY2(relayed.start(&error) && postfix.start(&error), qPrintable(error));
//   ... run halvex with -ms=127.0.0.1 ...
//   QVERIFY2(relayed.waitFor(1), qPrintable(postfix.log()));
//   const QList<ReceivedMail> mails = relayed.take();
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PostfixServer
{
public:
    // settings: main.cf lines of the test's profile, after the common ones.
    PostfixServer(const QString &relayHost, const QStringList &settings);
    ~PostfixServer();
    PostfixServer(const PostfixServer &) = delete;
    PostfixServer &operator=(const PostfixServer &) = delete;

    // Writes the configuration, starts Postfix and waits until it greets on
    // 127.0.0.1:25; false with *error (Postfix missing, a configuration it
    // refuses, no greeting).
    bool start(QString *error);
    // Postfix's own log so far, for the message of a failed check.
    QString log() const;

private:
    QString relayHost_;
    QStringList settings_;
    QTemporaryDir dir_;
    QProcess process_;
};
