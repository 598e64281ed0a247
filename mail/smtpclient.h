// The mail client: composes one plain-text MIME message at a time (encoded
// subject, quoted-printable body, dot-stuffed lines) and sends it over its own
// plain SMTP connection with blocking waits, each bounded by the timeout.
// Everything said on the connection is kept as a transcript for the log.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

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
    bool sendMail(const QString &from, const QString &to, const QString &cc,
                  const QString &subject, const QStringList &bodyLines);
    QStringList transcript() const { return transcriptLines; }

    // Composition runs before any connection is made; it is public so that the
    // exact lines can be checked without a server.
    void composeMessage(const QString &from, const QString &to, const QString &cc,
                        const QString &subject, const QStringList &bodyLines);
    QByteArray encodeHeader(const QString &name, const QString &value) const;
    void setCharset(const QString &name);
    QString charset() const { return charsetName; }
    const QList<QByteArray> &messageLines() const { return lines; }
    const QStringList &recipients() const { return recipientList; }

private:
    qint16 sendCommand(const QString &text, bool recorded = true);
    qint16 readReply(bool ehlo);
    bool runStep(int n);
    qint16 sendData();
    void writeAndFlush(const QByteArray &bytes);
    void addSocketErrorLines();
    qint16 dropLongReply();
    void dropConnection();

    QString host;
    QString user;
    QString password;
    quint16 port;
    int timeout = 60000;
    bool russian = false;

    QString charsetName;
    QTextCodec *bodyCodec = nullptr;  // found by the charset's name, "us-ascii" as ISO 8859-1
    QStringList headerCharsets;
    QList<QTextCodec *> headerCodecs;  // looked up once: a lookup by name is slow
    QList<QByteArray> lines;
    QStringList recipientList;
    QString mailFrom;

    QTextCodec *wireCodec;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;  // reply bytes read from the socket, not yet used
    bool connected = false;
    bool esmtp = false;
    bool authLoginOffered = false;
    QStringList transcriptLines;
};
