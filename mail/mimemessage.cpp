#include "mail/mimemessage.h"

#include "mail/localname.h"
#include "timeutil/clock.h"
#include "timeutil/timeconv.h"

#include <QHostInfo>
#include <QTextCodec>

#include <algorithm>
#include <atomic>

#include <unistd.h>

namespace {

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

bool isSevenBit(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7E)
            return false;
    return true;
}

bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

QTextCodec *codecFor(const QString &name)
{
    return QTextCodec::codecForName(name.toLatin1());
}

// A header line should stay within 78 bytes and must within 998; an
// encoded word within 75 characters, and a line that holds one within 76.
constexpr qsizetype foldWidth = 78;
constexpr qsizetype maxLineBytes = 998;
constexpr qsizetype maxEncodedWord = 75;
constexpr qsizetype encodedFoldWidth = 76;

// One header field as its lines: folded before a blank where the line would
// grow past width (the blank then opens the continuation line, so the
// reader's unfolding gives back the field unchanged).  The blank after the
// field's name is no fold: the name keeps its first word.  A word longer
// than the width stays whole on a line of its own, and a fold never leaves
// a line of blanks only.
QList<QByteArray> folded(const QByteArray &field, qsizetype width = foldWidth)
{
    QList<QByteArray> lines;
    const qsizetype afterName = field.indexOf(": ") + 2;
    QByteArray line;
    qsizetype at = 0;
    while (at < field.size()) {
        qsizetype next = field.indexOf(' ', at + 1);
        while (next >= 0 && next < afterName)
            next = field.indexOf(' ', next + 1);
        if (next < 0)
            next = field.size();
        const QByteArray piece = field.mid(at, next - at);  // a blank and the word after it
        if (!line.isEmpty() && line.size() + piece.size() > width && piece.startsWith(' ')
            && !piece.trimmed().isEmpty()) {
            lines << line;
            line.clear();
        }
        line += piece;
        at = next;
    }
    lines << line;
    return lines;
}

// The value as encoded words of at most maxEncodedWord characters each,
// separated by blanks (which readers drop between encoded words), each of
// whole characters, so that every word decodes on its own.  The first word
// gets at most firstRoom characters, what the line has left after the name.
QByteArray encodedWords(const QString &value, const QByteArray &charset, QTextCodec *codec, qsizetype firstRoom)
{
    const QByteArray open = "=?" + charset + "?B?";
    const auto bytesIn = [&open](qsizetype room) { return qMax<qsizetype>(1, (room - open.size() - 2) / 4) * 3; };
    qsizetype maxBytes = bytesIn(qMin(firstRoom, maxEncodedWord));
    QByteArray words;
    QByteArray bytes;
    const auto flush = [&] {
        if (!words.isEmpty())
            words += ' ';
        words += open + bytes.toBase64() + "?=";
        bytes.clear();
        maxBytes = bytesIn(maxEncodedWord);
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const qsizetype length = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        const QByteArray character = codec->fromUnicode(value.mid(i, length));
        i += length - 1;
        if (!bytes.isEmpty() && bytes.size() + character.size() > maxBytes)
            flush();
        bytes += character;
    }
    flush();
    return words;
}

// A Message-ID no other mail has: the moment of composition, the process and
// a count of the process's mails left of the "@", the machine's name right
// of it (its bare host name where it knows no domain).
QByteArray newMessageId()
{
    static std::atomic<quint64> composed{0};
    QString host = fullyQualifiedHostName().value_or(QHostInfo::localHostName());
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    return "<" + QByteArray::number(currentMSecsSinceEpoch()) + '.' + QByteArray::number(qint64(::getpid())) + '.'
           + QByteArray::number(++composed) + '@' + host.toLatin1() + '>';
}

// The address alone, for the envelope: what stands in the last angle
// brackets outside double quotes ("Halvex Monitor <halvex@nelta>" gives
// "halvex@nelta"), or the whole trimmed text where it has none.  A server
// refuses a display name inside MAIL FROM or RCPT TO.
QString bareAddress(const QString &text)
{
    qsizetype open = -1;
    qsizetype close = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char('<') && !quoted)
            open = i;
        else if (c == QLatin1Char('>') && !quoted && open >= 0 && close < open)
            close = i;
    }
    if (open >= 0 && close > open)
        return text.mid(open + 1, close - open - 1).trimmed();
    return text.trimmed();
}

// An address list split at the commas outside double quotes, each piece as
// given, quotes and blanks kept.
QStringList addressPieces(const QString &list)
{
    QStringList pieces;
    QString piece;
    bool quoted = false;
    for (const QChar c : list) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece;
    return pieces;
}

// The addresses of a list for the envelope, the quotes not kept.  Empty
// pieces (two commas in a row, as an empty element of the program's
// recipient list gives) name nobody, so they are left out: "RCPT TO: <>"
// would ask the server for the null address.
void appendAddresses(const QString &list, QStringList &out)
{
    for (QString piece : addressPieces(list)) {
        const QString address = bareAddress(piece.remove(QLatin1Char('"')));
        if (!address.isEmpty())
            out << address;
    }
}

// An address field (From, To, CC) as its lines, folded only after the
// commas between addresses, never inside one (a display name, a quoted
// string or what stands in angle brackets stays on one line).  A fold goes
// before the blank that follows the comma, so that unfolding gives back the
// value; a comma without a blank after it gets one on the continuation line,
// which changes no address.  An address too long for a line stays whole on
// a line of its own, and every line stays within 998 bytes as long as each
// address does.
QList<QByteArray> foldedAddresses(const QByteArray &head, const QString &value, QTextCodec *codec)
{
    const QStringList pieces = addressPieces(value);
    QList<QByteArray> lines;
    QByteArray line = head + codec->fromUnicode(pieces.first());
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        QByteArray next = codec->fromUnicode(pieces.at(i));
        line += ',';
        // An empty piece (",,") names nobody; it stays where it was given.
        if (line.size() + next.size() > foldWidth && !next.trimmed().isEmpty()
            && line.size() > head.size() + 1) {
            lines << line;
            line.clear();
            if (!next.startsWith(' ') && !next.startsWith('\t'))
                next.prepend(' ');
        }
        line += next;
    }
    lines << line;
    return lines;
}

// One body line as quoted-printable message lines of at most 76 bytes, each
// line that begins with "." carrying the extra dot that SMTP takes away.
void appendQuotedPrintable(const QString &line, QTextCodec *codec, QList<QByteArray> &out)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray raw = codec->fromUnicode(line);
    QByteArray b;
    b.reserve(raw.size() * 3 + 1);
    if (line.startsWith(QLatin1Char('.')))
        b += '.';
    for (const char c : raw) {
        const uchar u = static_cast<uchar>(c);
        if (u < 0x20 || u > 0x7E || u == '=') {
            b += '=';
            b += hex[u >> 4];
            b += hex[u & 15];
        } else {
            b += c;
        }
    }
    if (b.endsWith(' ')) {
        b.chop(1);
        b += "=20";
    }

    qsizetype cut = 0;
    for (bool first = true;; first = false) {
        const qsizetype restSize = b.size() - cut;
        const bool extraDot = !first && b.at(cut) == '.';
        QByteArray window = extraDot ? QByteArray(".") : QByteArray();
        if (restSize <= 75) {
            out << window + b.mid(cut);
            return;
        }
        window += b.mid(cut, 75 - window.size());
        // An escape must not be split by the soft line break.
        qsizetype width = 75;
        if (window.at(74) == '=')
            width = 74;
        else if (window.at(73) == '=')
            width = 73;
        window.truncate(width);
        cut += extraDot ? width - 1 : width;
        out << window + '=';
    }
}

} // namespace

MimeMessage::MimeMessage()
    : headerCharsets_{QStringLiteral("iso 8859-1"), QStringLiteral("koi8-r"), QStringLiteral("windows-1251"),
                     QStringLiteral("utf-8")}
    , plainCodec_(QTextCodec::codecForName("windows-1251"))
    , utf8Codec_(QTextCodec::codecForName("utf-8"))
{
    setCharset(QStringLiteral("windows-1251"));
    for (const QString &name : std::as_const(headerCharsets_))
        headerCodecs_ << codecFor(name);
}

void MimeMessage::setCharset(const QString &name)
{
    charsetName_ = name.toLower();
    bodyCodec_ = codecFor(charsetName_ == QLatin1String("us-ascii") ? QStringLiteral("iso 8859-1") : charsetName_);
}

QList<QByteArray> MimeMessage::encodeHeader(const QString &name, const QString &value) const
{
    // A line break written plainly would start a header line of the value's
    // choosing (subjects carry station codes from the database), so such a
    // value always goes as encoded words.  So does a Latin-1 letter: a plain
    // header goes out in Windows-1251, which lacks most of them ("café" would
    // arrive as "caf?").  "utf-8" carries every text.  So does a plain value
    // with a word too long for any line.
    const QByteArray head = name.toLatin1() + ": ";
    int chosen = hasLineBreak(value) || !isSevenBit(value) ? 1 : 0;
    if (chosen == 0) {
        const QList<QByteArray> lines = folded(head + plainCodec_->fromUnicode(value));
        if (std::all_of(lines.begin(), lines.end(), [](const QByteArray &line) { return line.size() <= maxLineBytes; }))
            return lines;
        chosen = 1;
    }
    while (chosen < headerCodecs_.size() - 1 && !headerCodecs_[chosen]->canEncode(value))
        ++chosen;
    const QByteArray words =
        encodedWords(value, headerCharsets_[chosen].toLatin1(), headerCodecs_[chosen], encodedFoldWidth - head.size());
    return folded(head + words, encodedFoldWidth);
}

void MimeMessage::composeMessage(const QString &from, const QString &to, const QString &cc,
                                 const QString &subject, const QStringList &bodyLines)
{
    lines_.clear();
    mailFrom_ = bareAddress(from);
    lineBreakInAddress_ = hasLineBreak(from) || hasLineBreak(to) || hasLineBreak(cc);
    recipientList_.clear();
    appendAddresses(to, recipientList_);
    appendAddresses(cc, recipientList_);

    // An address that is not plain ASCII goes out under SMTPUTF8, which
    // carries the header fields as UTF-8; the fields that hold addresses are
    // then UTF-8, so that the header names the same mailbox as the envelope.
    nonAsciiAddress_.reset();
    for (const QString &address : QStringList{mailFrom_} + recipientList_) {
        if (!isAscii(address)) {
            nonAsciiAddress_ = address;
            break;
        }
    }
    QTextCodec *addressCodec = nonAsciiAddress_ ? utf8Codec_ : plainCodec_;
    lines_ << foldedAddresses("From: ", from, addressCodec);
    lines_ << foldedAddresses("To: ", to, addressCodec);
    if (!cc.isEmpty())
        lines_ << foldedAddresses("CC: ", cc, addressCodec);
    lines_ << encodeHeader(QStringLiteral("Subject"), subject);
    lines_ << "Date: " + plainCodec_->fromUnicode(mailDate());
    lines_ << "Message-ID: " + newMessageId();
    lines_ << "MIME-Version: 1.0";

    if (!bodyCodec_ || !bodyCodec_->canEncode(bodyLines.join(QStringLiteral("\r\n")))) {
        charsetName_ = QStringLiteral("utf-8");
        bodyCodec_ = codecFor(charsetName_);
    }
    lines_ << "Content-Type: text/plain; charset=" + charsetName_.toLatin1();
    lines_ << "Content-Disposition: inline";
    lines_ << "Content-transfer-encoding: quoted-printable";
    lines_ << QByteArray();
    for (const QString &line : bodyLines)
        appendQuotedPrintable(line, bodyCodec_, lines_);
}

bool MimeMessage::addressHasLineBreak() const
{
    return lineBreakInAddress_;
}
