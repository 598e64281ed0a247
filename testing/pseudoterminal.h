// A pseudo-terminal for the tests of files that a run must never read from
// a terminal: its far end stays open and silent as long as the object
// lives, so a read of the terminal's own end would wait for ever.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        farEnd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (farEnd_ >= 0 && (::grantpt(farEnd_) != 0 || ::unlockpt(farEnd_) != 0)) {
            ::close(farEnd_);
            farEnd_ = -1;
        }
    }
    ~PseudoTerminal()
    {
        if (farEnd_ >= 0)
            ::close(farEnd_);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // The terminal's own end (as /dev/pts/3); empty when this machine has no
    // pseudo-terminal to give.
    QString path() const { return farEnd_ >= 0 ? QFile::decodeName(::ptsname(farEnd_)) : QString(); }

private:
    int farEnd_ = -1;
};
