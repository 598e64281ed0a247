/*
 * Builds the new site in a staging directory beside the output directory and swaps the two by
 * renaming. On one object the calls go begin, then write for each page, then commit. They share
 * the staging path: begin sets it, write puts files under it, and commit empties it once the
 * directory has moved. While it is not empty the destructor deletes what it names, so giving up at
 * any step needs no cleanup by the caller.
 */
#include "halvexdl/sitepublisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

// The code is a parameter because errno may be overwritten before the message is built, as by the
// rollback rename in commit.
QString systemError(const QString &what, int code)
{
    return what + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(code));
}

bool removeTree(const QString &path)
{
    QFileInfo info(path);
    // isDir follows links, so the link test comes first: a link is removed itself and the
    // directory it leads to is left alone. A path that is already gone counts as removed.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path) || !QFileInfo::exists(path);
    return QDir(path).removeRecursively();
}

}  // namespace

// Made absolute here, so a later change of the working directory does not move the target.
SitePublisher::SitePublisher(const QString &outputDir) : output(QDir::cleanPath(QDir(outputDir).absolutePath())) {}

SitePublisher::~SitePublisher()
{
    // An empty path means the current directory to QDir, so this test keeps a publisher without
    // staging from deleting that.
    if (!staging.isEmpty())
        QDir(staging).removeRecursively();
}

const char siteMarkName[] = ".halvexdl-site";

bool SitePublisher::begin(QString *error)
{
    QFileInfo target(output);
    // A link names the directory that holds the site.
    if (target.isSymLink()) {
        // From here on output is the real directory, so staging lies beside it and commit renames
        // the directory, not the link.
        output = target.canonicalFilePath();
        if (output.isEmpty()) {
            *error = target.filePath() + QLatin1String(": the link leads nowhere");
            return false;
        }
        target = QFileInfo(output);
    }
    // The old directory is removed as a whole once replaced: only an empty
    // one or an earlier site may go.
    if (target.exists()) {
        const QDir old(output);
        // Hidden and system entries count as content: a directory holding just one dot file other
        // than the mark is refused.
        if (!target.isDir()
            || (!old.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                && !QFileInfo::exists(old.filePath(QLatin1String(siteMarkName))))) {
            *error = output + QLatin1String(": not a statistics site of halvexdl, so it is not replaced");
            return false;
        }
    }
    QDir parent = target.dir();
    if (!parent.exists() && !parent.mkpath(QStringLiteral("."))) {
        *error = parent.path() + QLatin1String(": the directory cannot be created");
        return false;
    }
    // mkdir of a name nobody else uses: the umask decides its rights, as for
    // any directory the operator's programs create.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QLatin1Char('.') + target.fileName() + QLatin1String(".new-")
                             + QString::number(QRandomGenerator::global()->generate64(), 36);
        if (parent.exists(name))
            continue;
        // A taken name costs one attempt, but a failing mkdir ends the loop, as missing rights or
        // a full disk would fail under another name too.
        if (!parent.mkdir(name))
            break;
        // Set before the mark is written, so the destructor also clears up when that write fails.
        // The mark counts as a file: two pages make filesWritten 3.
        staging = parent.filePath(name);
        return write(QLatin1String(siteMarkName),
                     "This directory is a statistics site of halvexdl: every drawing replaces it as a whole.\n", error);
    }
    *error = parent.path() + QLatin1String(": no new directory can be created beside ") + target.fileName();
    return false;
}

bool SitePublisher::write(const QString &name, const QByteArray &content, QString *error)
{
    QFile file(QDir(staging).filePath(name));
    // The flush brings a full disk to light here, while the error can still be reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()
        || !file.flush()) {
        *error = file.fileName() + QLatin1String(": ") + file.errorString();
        return false;
    }
    file.close();
    ++files;
    return true;
}

bool SitePublisher::commit(QString *error)
{
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(output);
#ifdef RENAME_EXCHANGE
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        // The staging name now holds the old site.
        removeTree(staging);
        staging.clear();
        return true;
    }
    const int exchangeError = errno;
    // The exchange needs both names to exist, so a first site gives ENOENT; EINVAL and ENOSYS mean
    // that the file system or kernel lacks it. These three go on to the plain renames.
    if (exchangeError != ENOENT && exchangeError != EINVAL && exchangeError != ENOSYS) {
        *error = systemError(output, exchangeError);
        return false;
    }
#endif
    // exists is also false for a link that leads nowhere, hence the second test: this branch is
    // for a free name.
    if (!QFileInfo::exists(output) && !QFileInfo(output).isSymLink()) {
        if (std::rename(from.constData(), to.constData()) != 0) {
            *error = systemError(output, errno);
            return false;
        }
        staging.clear();
        return true;
    }
    const QString aside = staging + QLatin1String(".old");
    if (std::rename(to.constData(), QFile::encodeName(aside).constData()) != 0) {
        *error = systemError(output, errno);
        return false;
    }
    if (std::rename(from.constData(), to.constData()) != 0) {
        const int code = errno;
        // Puts the old site back. Staging stays set, so the destructor removes the new one.
        std::rename(QFile::encodeName(aside).constData(), to.constData());
        *error = systemError(output, code);
        return false;
    }
    staging.clear();
    removeTree(aside);
    return true;
}
