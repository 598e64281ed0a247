// The two steps that make a file written beside its final name durable: all
// of its bytes written, and the directory entry of a rename or a new file
// synced.  For the saves that replace a file by renaming a temporary over it.
#pragma once

#include <QByteArray>
#include <QString>

// Writes all of data to fd, going on after short writes and interruptions;
// false, with errno set, when a write fails (a full disk, a file-size limit).
bool writeAll(int fd, const QByteArray &data);

// Syncs the directory that holds fileName, so that a rename into it or a
// newly created entry survives a crash; 0, or the errno of a failed sync.  A
// directory that cannot be opened cannot be synced and counts as synced:
// the rename stands.
int syncDirectory(const QString &fileName);
