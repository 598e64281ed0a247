/*
 * Decodes the log from Windows-1251, cuts it into lines and parts each line into stamp, text and
 * end mark. readLogLines() does this through readLogLine(), and logTexts() and hasLogRecord()
 * build on its result, while loggedTranscript() takes lines already parsed. startsWithLogStamp()
 * works on the raw bytes but shares the stamp pattern with the line parser.
 */
#include "testing/logreader.h"

#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>

namespace {

// The same characters as the tail of stampPattern(): the captured stamp leaves them out, so
// written() must put them back.
const QString tag = QStringLiteral(" #[HALVEX] ");

const QRegularExpression &stampPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\d\\d\\.\\d{4}) #\\[HALVEX\\] "));
    return pattern;
}

}  // namespace

bool LogLine::whole() const
{
    return !stamp.isEmpty() && endMark;
}

QString LogLine::written() const
{
    return (stamp.isEmpty() ? QString() : stamp + tag) + text + (endMark ? QStringLiteral("#") : QString());
}

QString logText(const QByteArray &bytes)
{
    return QTextCodec::codecForName("windows-1251")->toUnicode(bytes);
}

LogLine readLogLine(const QString &line)
{
    LogLine read;
    read.text = line;
    const QRegularExpressionMatch match = stampPattern().match(line);
    if (match.hasMatch()) {
        read.stamp = match.captured(1);
        read.text.remove(0, match.capturedLength());
    }
    // Looked for after the stamp is cut off. One mark is taken away, so "a##" reads as the text
    // "a#" with endMark set.
    read.endMark = read.text.endsWith(QLatin1Char('#'));
    if (read.endMark)
        read.text.chop(1);
    return read;
}

QList<LogLine> readLogLines(const QByteArray &bytes)
{
    QStringList lines = logText(bytes).split(QLatin1Char('\n'));
    // split() gives at least one element even for empty input, so last() has something to look at.
    // "a\n\n" still keeps one empty line after "a".
    if (lines.last().isEmpty())
        lines.removeLast();
    QList<LogLine> read;
    for (const QString &line : std::as_const(lines))
        read << readLogLine(line);
    return read;
}

QStringList logTexts(const QByteArray &bytes)
{
    QStringList texts;
    for (const LogLine &line : readLogLines(bytes))
        texts << line.text;
    return texts;
}

bool startsWithLogStamp(const QByteArray &bytes)
{
    // Stamp and tag take 19 + 11 = 30 characters, so 64 bytes are enough, and Latin-1 turns any
    // byte into one character.
    return stampPattern().match(QString::fromLatin1(bytes.left(64))).hasMatch();
}

bool hasLogRecord(const QByteArray &bytes, const QString &text)
{
    const QList<LogLine> lines = readLogLines(bytes);
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const LogLine &line) { return line.whole() && line.text == text; });
}

QStringList loggedTranscript(const QList<LogLine> &lines)
{
    QStringList transcript;
    bool inside = false;
    for (const LogLine &line : lines) {
        if (line.whole() && line.text == QLatin1String("EMAIL LOG ----")) {
            inside = true;
        } else if (line.whole() && line.text == QLatin1String("EMAIL LOG EOF ----")) {
            // An end line before any start line is passed over; a start line without an end falls
            // through to the last return.
            if (inside)
                return transcript;
        } else if (inside) {
            // The broken line is returned alone, without the texts gathered before it.
            if (!line.whole())
                return {QStringLiteral("(an unstamped line: ") + line.written() + QLatin1Char(')')};
            transcript << line.text;
        }
    }
    return {QStringLiteral("(no whole transcript in the log)")};
}
