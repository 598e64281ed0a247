#include "runlock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How often a waiting run tries again; short beside any wait worth having.
const int retryMilliseconds = 100;

// The ini the store will write: a link is followed, as the save follows it.
QString storedIniPath(const QString &iniPath)
{
    const QString target = QFileInfo(iniPath).canonicalFilePath();
    return target.isEmpty() ? iniPath : target;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

}  // namespace

RunLock::RunLock(const QString &iniPath) : m_lockPath(storedIniPath(iniPath) + QLatin1String(".lock")) {}

RunLock::~RunLock()
{
    release();
}

RunLock::Outcome RunLock::acquire(double waitSeconds, const std::function<void()> &whileBusy)
{
    release();
    const QByteArray path = QFile::encodeName(m_lockPath);
    // O_NOFOLLOW: a link planted as the lock file must not create or lock
    // a file elsewhere.  A lock file that exists in a directory this run
    // cannot write is still locked through a read-only descriptor.
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m_fd < 0 && (errno == EACCES || errno == EROFS))
        m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0) {
        m_error = errnoText(errno);
        return Unavailable;
    }
    if (tryLock(m_fd))
        return Locked;
    if (errno != EWOULDBLOCK) {
        m_error = errnoText(errno);
        release();
        return Unavailable;
    }
    if (whileBusy)
        whileBusy();
    QElapsedTimer waited;
    waited.start();
    // NaN and negative waits are none; the bound keeps the product in range.
    const qint64 limit = waitSeconds > 0 ? qint64(qMin(waitSeconds, 1e12) * 1000) : 0;
    while (waited.elapsed() < limit) {
        QThread::msleep(ulong(qBound<qint64>(1, limit - waited.elapsed(), qint64(retryMilliseconds))));
        if (tryLock(m_fd))
            return Locked;
    }
    release();
    return TimedOut;
}

void RunLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QString RunLock::lockPath() const
{
    return m_lockPath;
}

QString RunLock::lastErrorText() const
{
    return m_error;
}
