#include "files/blockingopen.h"

#include <QFile>

#include <sys/stat.h>

bool opensBlocking(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0
           && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}
