// Log size control: the limit's grammar, the per-day file names, and the
// trimming applied to the log after it is closed.  The run start (local date
// and time, read once) fixes the day file and the age limits for the run.
// Trimming never reports anything (the log is closed by then); whatever it
// cannot do leaves the files as they were, and a single log keeps exactly a
// tail of its bytes.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

void setRunStart(const QDateTime &localStart);
// The moment set by setRunStart, or the clock's reading the first time it is
// asked for when nothing was set.
QDateTime runStart();

// The run's day as "yyyy_MM_dd", the name of its day file without ".log".
QString dayStamp();
// The date a day-file name carries; invalid when the name has none.
QDate dayFileDate(const QString &fileName);

// The limit when -maxlogsize is absent or does not read: 3 MB.
constexpr qint64 defaultLogLimit = 3145728;

// 0 or more: a size in bytes; -N: an age of N days.
qint64 parseLogLimit(const QString &text);
void setLogLimit(qint64 limit);

// The per-day log directory as day-file paths are formed from it: empty
// stays empty (the one-file layout), anything else ends in "/", a trailing
// "\" read as "/".  The day file is normalizedLogDirectory(dir) + dayStamp()
// + ".log".
QString normalizedLogDirectory(const QString &directory);
// The per-day log directory, normalized as above; empty for the one-file layout.
void setLogDirectory(const QString &directory);

// Applies the limit to the closed log at logPath (one-file layout) or to the
// day files of the log directory, where logPath, the run's own day file, is
// never deleted.  A single log is trimmed under the shared log lock
// (log/loglock.h), so lines other processes append meanwhile are kept; when
// the lock is not free within its bound the log stays as it is.  Memory use
// is bounded by a few 64 KiB blocks whatever the size of the log.
void trimLog(const QString &logPath);
