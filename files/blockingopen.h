// Whether opening a file would hold the run.  Nobody watches a run, so a
// file that Halvex opens by name must not be one whose opening waits for
// another process: such a file counts as one that cannot be opened.
#pragma once

#include <QString>

// True when path names a FIFO or a socket, after symbolic links: opening a
// FIFO waits for a process at its other end, for ever if none comes, and a
// socket is no file to read or write.  False for every other kind of file,
// and for a path that does not exist or cannot be examined (opening it then
// fails by itself).
bool opensBlocking(const QString &path);
