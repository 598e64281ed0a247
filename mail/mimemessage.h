// One plain-text MIME message at a time, ready for the SMTP dialogue: the
// envelope (sender and recipients) and the lines sent after DATA, with the
// subject as encoded words where it needs them, long header lines folded
// (address lists only between their addresses) and the body quoted-printable
// and dot-stuffed.  Composition works in memory and never fails for text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QTextCodec;

class MimeMessage
{
public:
    MimeMessage();

    // Rebuilds the envelope and the message lines.  A body that the charset
    // cannot carry switches it to "utf-8", for this and every later message.
    void composeMessage(const QString &from, const QString &to, const QString &cc, const QString &subject,
                        const QStringList &bodyLines);
    // The header field as its lines: plain, or as encoded words of whole
    // characters, folded so that no line passes 998 bytes.
    QList<QByteArray> encodeHeader(const QString &name, const QString &value) const;
    void setCharset(const QString &name);
    QString charset() const { return charsetName_; }

    // Each line without its line end: header lines, the blank line, body lines.
    const QList<QByteArray> &messageLines() const { return lines_; }
    // The addresses of to and then cc, split at commas outside double quotes,
    // each without its display name (what stands in its angle brackets),
    // trimmed; empty ones are left out.  The header lines keep the names.
    const QStringList &recipients() const { return recipientList_; }
    // The sender's address without its display name, for MAIL FROM.
    const QString &from() const { return mailFrom_; }
    // A line break would let an address end its SMTP command early and add
    // commands of its own.
    bool addressHasLineBreak() const;
    // The first address of the envelope (the sender's, then the
    // recipients') that is not plain ASCII: such a message goes out only
    // under SMTPUTF8, and its From, To and CC lines are UTF-8.  None when
    // every address is ASCII (display names may still be Cyrillic; those
    // lines are then Windows-1251 as the rest of the header).
    const std::optional<QString> &nonAsciiAddress() const { return nonAsciiAddress_; }

private:
    QString charsetName_;
    QTextCodec *bodyCodec_ = nullptr;  // found by the charset's name, "us-ascii" as ISO 8859-1
    QStringList headerCharsets_;
    QList<QTextCodec *> headerCodecs_;  // looked up once: a lookup by name is slow
    QTextCodec *plainCodec_;            // plain header values go out as the wire's Windows-1251
    QTextCodec *utf8Codec_;             // the address fields of a message sent under SMTPUTF8
    QList<QByteArray> lines_;
    QStringList recipientList_;
    QString mailFrom_;
    bool lineBreakInAddress_ = false;  // in from, to or cc
    std::optional<QString> nonAsciiAddress_;
};
