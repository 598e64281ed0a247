// RunLock: serializes the runs that share one main ini file, so that a run
// started while another still works never reads marks the other is about to
// replace, nor saves over the marks the other has saved.  The lock is an
// advisory flock on "<ini>.lock" beside the file the store writes (a linked
// ini is followed to its target); the kernel releases it when the process
// ends, however it ends.  The lock file is kept: removing it would let two
// runs lock two different files of the same name.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class RunLock
{
public:
    enum Outcome {
        Locked,      // this run holds the lock until release() or destruction
        TimedOut,    // another run held it for the whole wait
        Unavailable  // no lock file could be opened (lastErrorText says why)
    };

    explicit RunLock(const QString &iniPath);
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    // Takes the lock, waiting at most waitSeconds for a run that holds it;
    // whileBusy is called once, before the wait, when the lock is held.
    Outcome acquire(double waitSeconds, const std::function<void()> &whileBusy);
    void release();

    QString lockPath() const;
    QString lastErrorText() const;

private:
    QByteArray lockPath_;
    QString error_;
    int fd_ = -1;
};
