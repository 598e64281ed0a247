#include "runlock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a waiting run tries again; short beside any wait worth having.
const int retryMilliseconds = 100;

// The ini the store will write: a link is followed, as the save follows it.
// Resolved on the bytes of the name, so that a directory named in another
// encoding than the locale's is still the one the store writes in.
QByteArray lockFileName(const QString &iniPath)
{
    const QByteArray given = QFile::encodeName(iniPath);
    char *resolved = ::realpath(given.constData(), nullptr);
    const QByteArray target = resolved ? QByteArray(resolved) : given;
    std::free(resolved);
    return target + ".lock";
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens the lock file, creating it when missing.  O_NOFOLLOW: a link
// planted as the lock file must not create or lock a file elsewhere;
// O_NONBLOCK: a FIFO planted there must not hold the run in open().  A lock
// file that this user cannot write is still locked through a read-only
// descriptor.  -1 with *error set when no regular file could be opened.
int openLockFile(const QByteArray &path, int *error)
{
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
    if (fd >= 0) {
        // Made here: readable for every user's runs, whatever the umask.
        ::fchmod(fd, 0644);
        return fd;
    }
    *error = errno;
    if (errno != EEXIST)
        return -1;
    fd = ::open(path.constData(), O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.constData(), O_RDONLY | flags);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0)
        *error = errno;
    else if (S_ISREG(status.st_mode))
        return fd;
    else
        *error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
}

// False with errno set when another description holds the lock.
bool tryLock(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool waitForLock(int fd, const QElapsedTimer &waited, qint64 limit)
{
    while (waited.elapsed() < limit) {
        QThread::msleep(ulong(qBound<qint64>(1, limit - waited.elapsed(), qint64(retryMilliseconds))));
        if (tryLock(fd))
            return true;
    }
    return false;
}

// The locked file is still the one at its name: not removed or replaced
// while this run waited for it.
bool stillAtItsName(int fd, const QByteArray &path)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

}  // namespace

RunLock::RunLock(const QString &iniPath) : lockPath_(lockFileName(iniPath)) {}

RunLock::~RunLock()
{
    release();
}

RunLock::Outcome RunLock::acquire(double waitSeconds, const std::function<void()> &whileBusy)
{
    release();
    // NaN and negative waits are none; the bound keeps the product in range.
    const qint64 limit = waitSeconds > 0 ? qint64(qMin(waitSeconds, 1e12) * 1000) : 0;
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    for (bool first = true;; first = false) {
        if (!first && waited.elapsed() >= limit)
            return TimedOut;
        int error = 0;
        fd_ = openLockFile(lockPath_, &error);
        if (fd_ < 0) {
            error_ = errnoText(error);
            return Unavailable;
        }
        bool locked = tryLock(fd_);
        if (!locked && errno != EWOULDBLOCK) {
            error_ = errnoText(errno);
            release();
            return Unavailable;
        }
        if (!locked) {
            if (!told && whileBusy)
                whileBusy();
            told = true;
            locked = waitForLock(fd_, waited, limit);
        }
        if (!locked) {
            release();
            return TimedOut;
        }
        if (stillAtItsName(fd_, lockPath_))
            return Locked;
        // Another file has the name now, and the next run would lock that one.
        release();
    }
}

void RunLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

QString RunLock::lockPath() const
{
    return QFile::decodeName(lockPath_);
}

QString RunLock::lastErrorText() const
{
    return error_;
}
