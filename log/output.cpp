#include "output.h"

#include "files/blockingopen.h"
#include "log/loglock.h"
#include "log/logtrim.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {

// One lock for the console and the log: the main thread and the drawing
// thread both print, and every line must stay whole.
QMutex outputLock;
QTextCodec *consoleCodecInUse = nullptr;
// The console gets bare text: no byte-order mark, neither at the start nor in
// front of every line.
std::unique_ptr<QTextEncoder> consoleEncoder;
// The log's encoder, kept: a codec's own fromUnicode opens a converter for
// every line.
std::unique_ptr<QTextEncoder> logEncoder;
std::unique_ptr<QFile> logFile;
// Set when the shared lock on the log was not free within its bound: some
// program holds it and may never let go, so the rest of the run writes
// without it rather than wait that long for every line.
bool logLockGivenUp = false;
// The run's start line and its result lines as written, for the trim.
RunLines runLines;

// Codec lookups by name are costly; the codecs live as long as the process.
QTextCodec *defaultConsoleCodec()
{
    static QTextCodec *const codec = QTextCodec::codecForName("IBM 866");
    return codec;
}

void writeConsole(const QString &text, bool endLine)
{
    if (!consoleEncoder)
        consoleEncoder.reset(consoleCodec()->makeEncoder(QTextCodec::IgnoreHeader));
    // The line end goes through the codec too: in UTF-16 it is two bytes.
    const QByteArray bytes = consoleEncoder->fromUnicode(endLine ? text + QLatin1Char('\n') : text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// True when the log ends in the middle of a line: its last byte is no line
// feed.  Read through the log's own descriptor, so that it is the file the
// run writes, whatever is at its name now; a log opened write-only (this
// user may not read it) is taken to end whole.
bool endsInOpenLine(int descriptor)
{
    struct stat status;
    char last = '\n';
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
           && ::pread(descriptor, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

// The log's bytes of text.  A kept encoder would hold a high surrogate that
// ends the text for the next piece, which must not begin with what this
// piece left out; such a text goes through a converter of its own, which
// drops it, as every piece did before the encoder was kept.
QByteArray logBytes(const QString &text)
{
    if (!text.isEmpty() && text.back().isHighSurrogate())
        return fileCodec()->fromUnicode(text);
    if (!logEncoder)
        logEncoder.reset(fileCodec()->makeEncoder(QTextCodec::IgnoreHeader));
    return logEncoder->fromUnicode(text);
}

// A whole stamped log line as the log holds it.
QByteArray stampedLine(const QString &text)
{
    return logBytes(logLinePrefix(logStamp()) + text + QLatin1String("#\n"));
}

// firstOfRun: the run's start line, which must begin a line of its own even
// when another writer left the last line open (a full disk took its end, a
// run was killed half way, a run that shares the log is between the two
// pieces of a line).  Returns the line as it went into the file, when it
// went in whole under the lock (only then is its place known).
std::optional<WrittenLine> writeLog(const QString &text, bool endLine, bool stamp, bool firstOfRun = false)
{
    if (!logFile)
        return std::nullopt;
    QString line;
    if (stamp)
        line = logLinePrefix(logStamp());
    line += text;
    if (endLine)
        line += QLatin1String("#\n");
    const QByteArray bytes = logBytes(line);
    // Other runs and programs append to the same log and trim it; the lock
    // keeps a line from landing in the middle of their trim.  The file is
    // opened for appending, so the line goes to the end as it is now.
    const bool locked = !logLockGivenUp && lockLogFile(logFile->handle());
    logLockGivenUp = !locked;
    if (firstOfRun && endsInOpenLine(logFile->handle()))
        logFile->write("\n");
    struct stat status;
    const bool placed = locked && ::fstat(logFile->handle(), &status) == 0;
    const qint64 offset = placed ? qint64(status.st_size) : 0;
    const qint64 written = logFile->write(bytes);
    // A line that does not fit whole (a full disk, a file-size limit) is
    // taken back: a cut line would run into the next line that does fit, or
    // into the next run's start line.  Only under the lock is the end of the
    // file this line's own.
    if (locked && written > 0 && written < bytes.size() && ::fstat(logFile->handle(), &status) == 0)
        (void)::ftruncate(logFile->handle(), status.st_size - written);
    if (locked)
        unlockLogFile(logFile->handle());
    if (!placed || written != bytes.size())
        return std::nullopt;
    return WrittenLine{offset, bytes};
}

}  // namespace

void setConsoleCodec(QTextCodec *codec)
{
    QMutexLocker lock(&outputLock);
    consoleCodecInUse = codec;
    consoleEncoder.reset();
}

QTextCodec *consoleCodec()
{
    return consoleCodecInUse ? consoleCodecInUse : defaultConsoleCodec();
}

QTextCodec *fileCodec()
{
    static QTextCodec *const codec = QTextCodec::codecForName("windows-1251");
    return codec;
}

QString logStamp()
{
    // The text is made once a second: a line rarely starts a second of its
    // own, and the zone's offset changes only at the start of one.  Its own
    // lock, as the reports ask for a stamp outside the output lock.
    static QMutex stampLock;
    static qint64 stampSecond = 0;
    static QString stampText;
    const qint64 msecs = currentMSecsSinceEpoch();
    const qint64 second = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
    QMutexLocker lock(&stampLock);
    if (stampText.isEmpty() || second != stampSecond) {
        stampText = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).toString(QStringLiteral("HH:mm:ss dd.MM.yyyy"));
        stampSecond = second;
    }
    return stampText;
}

void consoleOut(const QString &text, LineEnd end)
{
    QMutexLocker lock(&outputLock);
    writeConsole(text, end == LineEnd::End);
}

void logOut(const QString &text, LineEnd end, Stamp stamp)
{
    QMutexLocker lock(&outputLock);
    writeLog(text, end == LineEnd::End, stamp == Stamp::Stamped);
}

void print(const QString &text, LineEnd end, Stamp stamp, const QString &logText)
{
    QMutexLocker lock(&outputLock);
    writeConsole(text, end == LineEnd::End);
    writeLog(logText.isEmpty() ? text : logText, end == LineEnd::End, stamp == Stamp::Stamped);
}

void printKept(const QString &text)
{
    QMutexLocker lock(&outputLock);
    writeConsole(text, true);
    if (const std::optional<WrittenLine> line = writeLog(text, true, true))
        runLines.results << *line;
}

void printText(const QString &text, char)
{
    print(text);
}

void printWide(const char16_t *text, qint32)
{
    print(text ? QString::fromUtf16(text) : QString());
}

void openLog(const QString &path, const QString &startLine)
{
    QMutexLocker lock(&outputLock);
    logFile.reset();
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: each line reaches the file in a write of its own, so a
    // line that does not fit is known while the lock is still held.  Read
    // access, where this user has it, only to see how the file ends.  A pipe
    // at the log's name would hold the run: it counts as a log that cannot
    // be opened.
    const QIODevice::OpenMode appending = QIODevice::Append | QIODevice::Unbuffered;
    if (path.isEmpty() || opensBlocking(path)
        || (!file->open(QIODevice::ReadWrite | appending) && !file->open(QIODevice::WriteOnly | appending)))
        return;
    logFile = std::move(file);
    logLockGivenUp = false;
    runLines = RunLines();
    runLines.start = writeLog(startLine, true, true, true);
}

void closeLog(const QString &stopLine, const LogPolicy &policy, const std::function<void()> &beforeClosing)
{
    {
        QMutexLocker lock(&outputLock);
        writeLog(stopLine, true, true);
    }
    // Outside the lock: what the caller releases here may still print.
    if (beforeClosing)
        beforeClosing();
    QMutexLocker lock(&outputLock);
    if (!logFile)
        return;
    const QString closedPath = logFile->fileName();
    logFile->close();
    logFile.reset();
    if (!policy.gapText.isEmpty())
        runLines.gapLine = stampedLine(policy.gapText);
    trimLog(closedPath, policy, runLines);
    runLines = RunLines();
}

bool logIsOpen()
{
    QMutexLocker lock(&outputLock);
    return logFile != nullptr;
}

QString logFilePath()
{
    QMutexLocker lock(&outputLock);
    return logFile ? logFile->fileName() : QString();
}

QString logLinePrefix(const QString &stamp)
{
    return stamp + QLatin1String(" #[") + QCoreApplication::applicationName() + QLatin1String("] ");
}
