#include "files/blockingopen.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isNullDevice(const struct stat &status)
{
    struct stat null;
    return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode)
           && status.st_rdev == null.st_rdev;
}

}  // namespace

bool opensBlocking(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0
           && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

int openForReading(const QString &path)
{
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.  The
    // kind is taken from the open file, so that what is read is what was
    // examined.  A regular file reads the same with O_NONBLOCK as without.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status;
    int refused = 0;
    if (::fstat(fd, &status) != 0)
        refused = errno;
    else if (S_ISDIR(status.st_mode))
        refused = EISDIR;
    else if (!S_ISREG(status.st_mode) && !isNullDevice(status))
        refused = EINVAL;
    if (refused) {
        ::close(fd);
        errno = refused;
        return -1;
    }
    return fd;
}
