// Whether opening a file would hold the run.  Nobody watches a run, so a
// file that Halvex opens by name must not be one whose opening waits for
// another process, nor, for a file it reads, one whose reading does: such a
// file counts as one that cannot be opened.
#pragma once

#include <QString>

// True when path names a FIFO or a socket, after symbolic links: opening a
// FIFO waits for a process at its other end, for ever if none comes, and a
// socket is no file to read or write.  False for every other kind of file,
// and for a path that does not exist or cannot be examined (opening it then
// fails by itself).  For a file that is written, as the log, which may well
// be a terminal.
bool opensBlocking(const QString &path);

// Opens the file at path for reading without waiting, and keeps it open only
// when it reads to its end without waiting: a regular file (after symbolic
// links), or the null device, which reads as empty.  The descriptor
// (close-on-exec), or -1 with errno set: the open's own error (a socket
// cannot be opened at all), EISDIR for a directory, EINVAL for any other
// kind of file (a FIFO, a terminal, which waits for input, another device
// such as /dev/zero, which never ends).  For the files that a run reads, as
// its ini file.
int openForReading(const QString &path);
