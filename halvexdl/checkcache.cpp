#include "halvexdl/checkcache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const QString &path)
{
    return path + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

QString checkCachePath(const QString &outputDir)
{
    const QFileInfo output(QDir::cleanPath(QDir(outputDir).absolutePath()));
    return output.path() + QLatin1String("/.") + output.fileName() + QLatin1String(".halvexdl-cache");
}

std::optional<CheckLog> loadCheckCache(const QString &path, const LogOrigin &origin)
{
    const QByteArray name = QFile::encodeName(path);
    // Never waits for a writer: a pipe there is no cache either.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status = {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return CheckLog::read(&file, origin);
}

bool saveCheckCache(const QString &path, const CheckLog &log, const LogOrigin &origin, QString *error)
{
    // The output directory's parent may not be there yet (the site
    // publisher makes it too).
    if (!QDir().mkpath(QFileInfo(path).path())) {
        *error = path + QLatin1String(": the directory cannot be made");
        return false;
    }
    const QString temporary =
        path + QLatin1String(".new-") + QString::number(QRandomGenerator::system()->generate64(), 16);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError(temporary);
        return false;
    }
    bool written = false;
    {
        QFile file;
        written = file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) && log.write(&file, origin)
                  && file.flush();
    }
    written = written && ::fsync(fd) == 0;
    *error = written ? QString() : systemError(temporary);
    if (::close(fd) != 0 && written)
        *error = systemError(temporary);
    if (error->isEmpty() && ::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        *error = systemError(path);
    if (!error->isEmpty()) {
        ::unlink(temporaryName.constData());
        return false;
    }
    // The rename itself lasts once the directory is synced.
    const int directory = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}
