#include "metrics/metricsfile.h"

#include "files/blockingopen.h"
#include "files/durablewrite.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray readPreviousMetrics(const QString &path)
{
    // A run wrote a regular file; anything else at the path is never read,
    // since it could hold the run or never end (/dev/null reads as nothing).
    const int fd = openForReading(path);
    if (fd < 0)
        return QByteArray();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    return file.read(maxPreviousBytes);
}

bool writeMetricsFile(const QString &path, const QByteArray &text, QString *error)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".writing-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return false;
    }
    // The collector may run as another user: readable by all, written by
    // the owner only.
    int failed = writeAll(fd, text) ? 0 : errno;
    if (!failed && ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0)
        failed = errno;
    if (!failed && ::fsync(fd) != 0)
        failed = errno;
    if (::close(fd) != 0 && !failed)
        failed = errno;
    if (!failed && ::rename(temporary.constData(), target.constData()) != 0)
        failed = errno;
    if (failed) {
        ::unlink(temporary.constData());
        *error = qt_error_string(failed);
        return false;
    }
    if (const int unsynced = syncDirectory(path)) {
        *error = qt_error_string(unsynced);
        return false;
    }
    return true;
}
