// The metrics file on disk: the previous run's, read back for the one
// figure carried over, and this run's, written so that a collector never
// reads half a file and can always read it, whoever it runs as.
#pragma once

#include <QByteArray>
#include <QString>

// The file at path as the previous run left it: its first maxPreviousBytes
// bytes, or nothing when there is no such file or it cannot be read.
// Anything but a regular file at path (after links) gives nothing and is
// never waited for: a FIFO, a socket, a terminal or another device.
constexpr qint64 maxPreviousBytes = 1 << 20;
QByteArray readPreviousMetrics(const QString &path);

// Writes text as the file at path: a temporary beside it (the name, then
// ".writing-" and six letters or digits) gets the bytes and mode 0644,
// whatever the umask, is synced and renamed over path, and the directory is
// synced.  False, with *error the system's reason, when any step fails;
// no temporary is left, and the file at path is as it was, unless only the
// sync of the directory failed: the new file is then in place but may not
// survive a crash.
bool writeMetricsFile(const QString &path, const QByteArray &text, QString *error);
