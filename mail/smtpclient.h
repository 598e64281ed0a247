// The mail client: sends one plain-text message at a time (composed by
// MimeMessage) over its own plain SMTP connection, never through a proxy.
// The connection, name lookup included, and each whole reply are bounded by
// the timeout.  Everything said on the connection is kept as a transcript
// for the log.  The dialogue uses blocking waits; only the connection waits
// in a short event loop of its own, so the application object must exist.
#pragma once

#include "mail/mimemessage.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTcpSocket;
class QTextCodec;

class SmtpClient
{
public:
    SmtpClient(const QString &host, const QString &user, const QString &password, quint16 port);
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    void setRussian(bool russian);
    // Tests shorten the wait for a silent peer; the program keeps 60000 ms.
    void setTimeout(int milliseconds);

    // True only when the whole dialogue, QUIT included, got positive replies.
    // A message that cannot be sent as it stands (an address with a line
    // break, or no address at all in to and cc) is refused before any
    // connection: false, and the transcript is the one line that says why.
    bool sendMail(const QString &from, const QString &to, const QString &cc,
                  const QString &subject, const QStringList &bodyLines);
    QStringList transcript() const { return transcriptLines_; }

    // Where the message itself (the lines sent after DATA, before the
    // closing ".") sits in the transcript, so that a log can show a long one
    // shortened; absent when the dialogue did not get as far as sending it.
    struct LineSpan
    {
        qsizetype first = 0;
        qsizetype count = 0;
    };
    std::optional<LineSpan> messageSpan() const { return messageSpan_; }

    // A message with an address that is not plain ASCII goes out only where
    // the server offers SMTPUTF8.  Where it does not, the client quits
    // before MAIL FROM and sendMail fails; this then names the address and
    // the place in the transcript (before the QUIT) of the line that says
    // why, which the caller words in the run's language.
    struct UnsentAddress
    {
        QString address;
        qsizetype line = 0;
    };
    std::optional<UnsentAddress> unsentAddress() const { return unsentAddress_; }

private:
    // The credential lines of AUTH LOGIN stay out of the transcript.
    enum class Recording { Shown, Hidden };
    // Only the reply to EHLO announces extensions.
    enum class ReplyKind { Plain, Ehlo };
    // Interrupted: a reply line came before the last byte went out.
    enum class Writing { Done, Interrupted };

    // What has been read of one reply so far.
    struct Reply
    {
        qint16 code = 0;
        bool done = false;  // a final line was read
        int lineCount = 0;
    };

    qint16 sendCommand(const QString &text, Recording recording = Recording::Shown);
    qint16 readReply(ReplyKind kind);
    void takeReplyLine(QByteArray raw, ReplyKind kind, Reply &reply);
    bool connectSocket(const QString &server);
    bool runStep(int n);
    qint16 sendData();
    Writing writeAndFlush(const QByteArray &bytes);
    void addSocketErrorLines();
    void addErrorLines(QAbstractSocket::SocketError error, const QString &text);
    qint16 dropLongReply();
    void dropConnection();

    QString host_;
    QString user_;
    QString password_;
    quint16 port_;
    int timeout_ = 60000;
    bool russian_ = false;

    MimeMessage message_;

    QTextCodec *wireCodec_;
    QTextCodec *utf8Codec_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray received_;  // reply bytes read from the socket, not yet used
    bool connected_ = false;
    // The client's end of the connection, kept from the moment it is made:
    // the socket forgets it when the peer hangs up.
    QHostAddress localAddress_;
    bool esmtp_ = false;
    bool authLoginOffered_ = false;
    bool smtpUtf8Offered_ = false;
    bool eightBitMimeOffered_ = false;
    QStringList transcriptLines_;
    std::optional<LineSpan> messageSpan_;
    std::optional<UnsentAddress> unsentAddress_;
};
