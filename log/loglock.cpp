#include "loglock.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Far longer than a trim of a log of the usual limits takes, short enough
// that a run meeting a lock left held by a stuck program still ends soon.
constexpr int waitBoundMs = 5000;
constexpr useconds_t firstPauseUs = 100;
constexpr useconds_t longestPauseUs = 20000;

}  // namespace

bool lockLogFile(int descriptor)
{
    // flock itself cannot time out, so the lock is tried again and again
    // with growing pauses: a write waits only as long as a trim goes on.
    const QDeadlineTimer deadline(waitBoundMs);
    useconds_t pause = firstPauseUs;
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            return false;
        usleep(pause);
        pause = std::min(pause * 2, longestPauseUs);
    }
}

void unlockLogFile(int descriptor)
{
    ::flock(descriptor, LOCK_UN);
}
