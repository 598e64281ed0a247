// The drawing's cache: the log of checks of the last drawing (see
// checklog.h), kept in a file beside the output directory and named after
// it (".<name>.halvexdl-cache"), since the site publisher replaces the
// output directory as a whole.  The file is replaced atomically (a new file
// written and synced, then renamed over the old one), so a drawing finds
// the old log or the new one, never a mixture; anything but a regular file
// is no cache.
#pragma once

#include <QFile>
#include <QString>

#include <memory>

// The cache file of an output directory.
QString checkCachePath(const QString &outputDir);

// The cache open for reading; null when there is none, or it is a link, a
// directory or a pipe.
std::unique_ptr<QFile> openCheckCache(const QString &path);

// The next cache file, written beside the old one under a name of its own
// and put in its place by commit.  A file never committed is removed.
class CheckCacheWriter
{
public:
    CheckCacheWriter() = default;
    ~CheckCacheWriter();
    CheckCacheWriter(const CheckCacheWriter &) = delete;
    CheckCacheWriter &operator=(const CheckCacheWriter &) = delete;

    // Makes the directory when needed.  False with *error when no new file
    // can be made there.
    bool open(const QString &path, QString *error);
    // Null until open succeeds.
    QIODevice *device() { return file_.isOpen() ? &file_ : nullptr; }
    // Syncs the new file and renames it over the old one.  False with
    // *error when it cannot; the old one then stays.
    bool commit(QString *error);

private:
    QString path_;
    QByteArray temporaryName_;
    int fd_ = -1;
    QFile file_;
};
