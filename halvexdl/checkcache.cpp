/*
 * Locates, reads and replaces the file that carries one drawing's checks to the next. A writer
 * goes through open, takes data through device and ends with commit, and these share the temporary
 * name and the descriptor. A descriptor that is not negative marks a temporary file still to be
 * committed, and the destructor removes such a file.
 */
#include "halvexdl/checkcache.h"

#include <QDir>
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
    // With any trailing slash gone, the last part of the path is the name: /srv/stats/ and
    // /srv/stats both give /srv/.stats.halvexdl-cache.
    const QFileInfo output(QDir::cleanPath(QDir(outputDir).absolutePath()));
    return output.path() + QLatin1String("/.") + output.fileName() + QLatin1String(".halvexdl-cache");
}

std::unique_ptr<QFile> openCheckCache(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Never waits for a writer: a pipe there is no cache either.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status = {};
    auto file = std::make_unique<QFile>();
    // The open descriptor is examined, not the path, so what is tested is what will be read. The
    // QFile takes over the descriptor only when its open succeeds; until then it has to be closed
    // here.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

CheckCacheWriter::~CheckCacheWriter()
{
    if (fd_ < 0)
        return;
    // The QFile may still write out its buffer, so it closes before the descriptor it was lent.
    file_.close();
    ::close(fd_);
    ::unlink(temporaryName_.constData());
}

bool CheckCacheWriter::open(const QString &path, QString *error)
{
    path_ = path;
    // The output directory's parent may not be there yet (the site
    // publisher makes it too).
    if (!QDir().mkpath(QFileInfo(path).path())) {
        *error = path + QLatin1String(": the directory cannot be made");
        return false;
    }
    // The same directory keeps both names on one file system, which rename needs.
    const QString temporary =
        path + QLatin1String(".new-") + QString::number(QRandomGenerator::system()->generate64(), 16);
    temporaryName_ = QFile::encodeName(temporary);
    fd_ = ::open(temporaryName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        *error = systemError(temporary);
        return false;
    }
    // On failure fd_ stays set, so the destructor still closes and removes the new file.
    if (!file_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        *error = temporary + QLatin1String(": ") + file_.errorString();
        return false;
    }
    return true;
}

bool CheckCacheWriter::commit(QString *error)
{
    const QString temporary = QFile::decodeName(temporaryName_);
    const bool flushed = file_.flush();
    file_.close();
    // The contents must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    const bool written = flushed && ::fsync(fd_) == 0;
    *error = written ? QString() : systemError(temporary);
    if (::close(fd_) != 0 && written)
        *error = systemError(temporary);
    // From here the destructor has nothing to do; a failure below removes the temporary file
    // itself.
    fd_ = -1;
    if (error->isEmpty() && ::rename(temporaryName_.constData(), QFile::encodeName(path_).constData()) != 0)
        *error = systemError(path_);
    if (!error->isEmpty()) {
        ::unlink(temporaryName_.constData());
        return false;
    }
    // The rename itself lasts once the directory is synced.
    const int directory = ::open(QFile::encodeName(QFileInfo(path_).path()).constData(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}
