// The advisory lock (flock) that keeps a trim of the log and the log writes
// of Halvex runs apart, when several programs and runs share one log.  A
// trim holds it while it moves the kept tail; a write only while it appends
// one line.  Waiting for it is bounded, so a holder that never lets go
// delays a run by that bound but never stops it.
#pragma once

// Takes the exclusive lock on the open file; false when it was not free
// within the bound, or the file system has no such locks.
bool lockLogFile(int descriptor);
void unlockLogFile(int descriptor);
