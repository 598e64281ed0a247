// Fuzz target: the encoders of the mail composition.  A subject goes out as
// header lines without CR or LF, none over 998 bytes, whose plain text or
// encoded words, unfolded, decode back to the subject; the body lines go out quoted-printable in lines of at
// most 76 printable bytes that, once the SMTP server has taken away the
// extra dots and the soft line breaks are joined, decode in the charset the
// message names back to the body lines.
#include "fuzz/fuzzcheck.h"
#include "mail/mimemessage.h"

#include <QTextCodec>

namespace {

const QStringList charsets = {QStringLiteral("windows-1251"), QStringLiteral("us-ascii"),
                              QStringLiteral("koi8-r"), QStringLiteral("utf-8")};

// Input: one byte of layout (how the text is encoded, the charset first
// set), then the text: the subject, and after each LF a body line.
QString textOf(uint8_t encoding, const QByteArray &bytes)
{
    switch (encoding & 3) {
    case 0:
        return QString::fromUtf8(bytes);
    case 1:
        return QTextCodec::codecForName("windows-1251")->toUnicode(bytes);
    case 2:
        return QString::fromLatin1(bytes);
    default:
        // Whole UTF-16, as station codes and report texts always are: a
        // lone surrogate becomes a replacement character.
        return QString::fromUtf8(
            QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2).toUtf8());
    }
}

QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// One encoded word of the subject, of at most 75 characters, decoded.
QString decodedWord(const QByteArray &encoded, const QString &where)
{
    fuzzCheck(encoded.startsWith("=?") && encoded.endsWith("?=") && encoded.size() <= 75,
              "a subject not sent plainly is encoded words of at most 75 characters", where);
    const QByteArray word = encoded.mid(2, encoded.size() - 4);
    const qsizetype marker = word.indexOf("?B?");
    fuzzCheck(marker > 0, "an encoded word names its charset and Base64", where);
    const QByteArray charset = word.left(marker);
    fuzzCheck(charset == "koi8-r" || charset == "windows-1251" || charset == "utf-8" || charset == "iso 8859-1",
              "an encoded word names a charset of the header list", where);
    const QByteArray base64 = word.mid(marker + 3);
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    fuzzCheck(bool(decoded), "an encoded word is valid Base64", where);
    // A word that opens with U+FEFF keeps it, as a mail reader's decoder
    // does: it is no byte-order mark of the whole text.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray bytes = *decoded;
    return QTextCodec::codecForName(charset)->toUnicode(bytes.constData(), int(bytes.size()), &state);
}

// The subject as a mail reader gets it back from the header lines: unfolded,
// then each encoded word decoded on its own.
void checkSubject(const QList<QByteArray> &lines, const QString &subject, const QString &shown)
{
    QByteArray line;
    for (const QByteArray &part : lines) {
        fuzzCheck(!part.contains('\r') && !part.contains('\n'), "a header line has no CR or LF",
                  shown + QStringLiteral("\nheader: ") + hexOf(part));
        fuzzCheck(part.size() <= 998, "a header line has at most 998 bytes",
                  shown + QStringLiteral("\nheader: ") + hexOf(part));
        fuzzCheck(line.isEmpty() || part.startsWith(' '), "a continuation line opens with a blank",
                  shown + QStringLiteral("\nheader: ") + hexOf(part));
        line += part;
    }
    const QString where = shown + QStringLiteral("\nheader: ") + hexOf(line);
    const QByteArray head = "Subject: ";
    fuzzCheck(line.startsWith(head), "the subject line is named Subject", where);
    const QByteArray value = line.mid(head.size());
    // Plain text the same as the subject is taken as it stands, even where
    // it has the form of an encoded word.
    if (value == subject.toLatin1() && QString::fromLatin1(value) == subject)
        return;
    QString back;
    for (const QByteArray &word : value.split(' '))
        back += decodedWord(word, where);
    fuzzCheck(back == subject, "the encoded words decode to the subject",
              where + QStringLiteral("\ndecoded: ") + back);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The body part of the message lines as the receiver decodes it: an extra
// dot off each line that begins with one, soft line breaks joined, escapes
// turned back into bytes, the bytes decoded in the codec.
QStringList decodedBody(const QList<QByteArray> &lines, qsizetype first, QTextCodec *codec, const QString &shown)
{
    QStringList body;
    QByteArray bytes;
    bool open = false;
    for (qsizetype i = first; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        const auto where = [&] {
            return shown + QStringLiteral("\nline %1: %2").arg(i).arg(QString::fromLatin1(lines[i]));
        };
        fuzzCheck(line.size() <= 76, "a quoted-printable line has at most 76 bytes", where);
        for (char c : line)
            fuzzCheck(c >= 0x20 && c <= 0x7E, "a quoted-printable line holds only printable ASCII", where);
        fuzzCheck(!line.endsWith(' '), "a quoted-printable line does not end in a space", where);
        if (line.startsWith('.'))
            line.remove(0, 1);
        const bool soft = line.endsWith('=');
        if (soft)
            line.chop(1);
        for (qsizetype at = 0; at < line.size(); ++at) {
            if (line[at] != '=') {
                bytes += line[at];
                continue;
            }
            const int high = at + 2 < line.size() ? hexDigit(line[at + 1]) : -1;
            const int low = at + 2 < line.size() ? hexDigit(line[at + 2]) : -1;
            fuzzCheck(high >= 0 && low >= 0, "every \"=\" of a line is a whole escape or its soft line break",
                      where);
            bytes += char(high * 16 + low);
            at += 2;
        }
        open = soft;
        if (!soft) {
            body << codec->toUnicode(bytes);
            bytes.clear();
        }
    }
    fuzzCheck(!open, "the last body line ends without a soft line break", shown);
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = textOf(data[0], fuzzBytes(data + 1, size - 1));
    QStringList bodyLines = text.split(QLatin1Char('\n'));
    const QString subject = bodyLines.takeFirst();
    const QString shown = QStringLiteral("input (hex) %1").arg(hexOf(fuzzBytes(data, size)));

    MimeMessage message;
    message.setCharset(charsets[(data[0] >> 2) & 3]);
    const QList<QByteArray> subjectLines = message.encodeHeader(QStringLiteral("Subject"), subject);
    checkSubject(subjectLines, subject, shown);

    message.composeMessage(QStringLiteral("halvex@localhost"), QStringLiteral("operator@localhost"), QString(),
                           subject, bodyLines);
    const QList<QByteArray> &lines = message.messageLines();
    const qsizetype blank = lines.indexOf(QByteArray());
    fuzzCheck(blank > 0, "an empty line ends the header", shown);
    QByteArray charset;
    for (qsizetype i = 0; i < blank; ++i) {
        fuzzCheck(!lines[i].contains('\r') && !lines[i].contains('\n'), "a header line has no CR or LF",
                  shown + QStringLiteral("\nheader: ") + hexOf(lines[i]));
        if (lines[i].startsWith("Subject: "))
            fuzzCheck(lines.mid(i, subjectLines.size()) == subjectLines, "the message carries the subject lines",
                      shown);
        const QByteArray contentType = "Content-Type: text/plain; charset=";
        if (lines[i].startsWith(contentType))
            charset = lines[i].mid(contentType.size());
    }
    fuzzCheck(charset == message.charset().toLatin1(), "the message names its charset", shown);
    QTextCodec *codec = QTextCodec::codecForName(charset == "us-ascii" ? QByteArray("iso 8859-1") : charset);
    fuzzCheck(codec != nullptr, "the charset named has a codec", shown);
    const QStringList back = decodedBody(lines, blank + 1, codec, shown);
    fuzzCheck(back == bodyLines, "the body decodes back to its lines",
              shown + QStringLiteral("\ndecoded: [%1]").arg(back.join(QStringLiteral("|"))));
    return 0;
}
