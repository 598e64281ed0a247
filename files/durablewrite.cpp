/*
 * Loops over write() until a buffer is handed over, and fsyncs a file's parent directory, which
 * must come after the rename or creation.
 */
#include "files/durablewrite.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

bool writeAll(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // With 4 of 10 bytes taken, the next pass offers 6 from offset 4.
        at += written;
        left -= written;
    }
    return true;
}

int syncDirectory(const QString &fileName)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The errno is saved before close(), which may overwrite it.
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}
