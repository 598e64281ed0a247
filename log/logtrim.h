// Log size control: the limit's grammar, the per-day file names, and the
// trimming applied to the log after it is closed.  Everything here goes by
// the LogPolicy it is handed; nothing of it is kept between calls.
// Trimming never reports anything (the log is closed by then); whatever it
// cannot do leaves the files as they were, and a single log keeps exactly a
// tail of its bytes, but for the closing run's start and result lines,
// which a trim by size keeps ahead of the tail (RunLines).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The limit when -maxlogsize is absent or does not read: 3 MB.
constexpr qint64 defaultLogLimit = 3145728;

// How a run's log is trimmed when it closes.  The default one is a single
// log file of at most defaultLogLimit bytes.
struct LogPolicy
{
    // The moment the run started, local date and time: it fixes the run's
    // day file and the age limits.  An age limit and a log directory need
    // it; a size limit on a single log does not read it.
    QDateTime runStart;
    // 0 or more: a size in bytes; -N: an age of N days (see parseLogLimit).
    qint64 limit = defaultLogLimit;
    // The per-day log directory, read as normalizedLogDirectory reads it;
    // empty for the one-file layout.
    QString directory;
    // The text of the line that marks where a trim by size left out lines
    // of the closing run (see RunLines); empty: nothing marks it.
    QString gapText;
};

// One line of the closing run as it was written to the log.
struct WrittenLine
{
    qint64 offset = 0;  // where it starts in the file
    QByteArray bytes;   // all of it, line feed included
};

// The closing run's lines that must survive a trim by size of a single log.
// Where the tail that fits would begin after the run's start line, the
// tail is shortened instead: the start line and then the result lines that
// lie before the tail go first, each run of left-out bytes marked by
// gapLine, and the shorter tail after them, all within the limit.  A line
// no longer found where it was written (another process trimmed the log
// meanwhile) counts as not given; without the start line, or with no room
// left for a tail, the log keeps a plain tail.
struct RunLines
{
    std::optional<WrittenLine> start;
    QList<WrittenLine> results;  // in the order written, after the start line
    QByteArray gapLine;          // a whole log line; empty: nothing marks the gaps
};

// The run's day as "yyyy_MM_dd", the name of its day file without ".log".
QString dayStamp(const QDateTime &runStart);
// The run's own day file in the policy's log directory:
// normalizedLogDirectory(directory) + dayStamp(runStart) + ".log".
QString dayFilePath(const LogPolicy &policy);
// The date a day-file name carries; invalid when the name has none.
QDate dayFileDate(const QString &fileName);

// 0 or more: a size in bytes; -N: an age of N days.
qint64 parseLogLimit(const QString &text);

// The per-day log directory as day-file paths are formed from it: empty
// stays empty (the one-file layout), anything else ends in "/", a trailing
// "\" read as "/".
QString normalizedLogDirectory(const QString &directory);

// Applies the policy's limit to the closed log at logPath (one-file layout)
// or to the day files of the policy's directory, where logPath, the run's
// own day file, is never deleted.  A single log is trimmed under the shared
// log lock (log/loglock.h), so lines other processes append meanwhile are
// kept; when the lock is not free within its bound the log stays as it is.
// Memory use is bounded by a few 64 KiB blocks whatever the size of the log.
// run: see RunLines; only a single log's trim by size reads it.
void trimLog(const QString &logPath, const LogPolicy &policy, const RunLines &run = RunLines());
