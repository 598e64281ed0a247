// The lock that serializes runs on one ini: a held lock makes a second
// taker wait and then time out, a released or dead holder lets it in, a
// link is followed to the file the store writes, and a lock file that
// cannot be opened is reported rather than waited for.
#include "ini/runlock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class RunLockTest : public QObject
{
    Q_OBJECT

private slots:
    void freeLockIsTakenAtOnce()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("halvex.ini");
        RunLock lock(ini);
        bool busy = false;
        QCOMPARE(lock.acquire(600, [&] { busy = true; }), RunLock::Locked);
        QVERIFY(!busy);
        QCOMPARE(lock.lockPath(), ini + ".lock");
        QVERIFY(QFile::exists(ini + ".lock"));
        // The ini itself is neither created nor touched.
        QVERIFY(!QFile::exists(ini));
    }

    // A second taker waits for the first, tells of it once, and gets the
    // lock as soon as the first lets go (a wait of ten minutes that ends
    // when the holder releases).
    void secondTakerWaitsForRelease()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("halvex.ini");
        RunLock first(ini);
        QCOMPARE(first.acquire(0, nullptr), RunLock::Locked);

        std::atomic<int> busyCalls{0};
        std::atomic<int> outcome{-1};
        std::thread second([&] {
            RunLock lock(ini);
            outcome = lock.acquire(600, [&] { ++busyCalls; });
        });
        QTRY_COMPARE_WITH_TIMEOUT(busyCalls.load(), 1, 60000);
        QCOMPARE(outcome.load(), -1);
        first.release();
        second.join();
        QCOMPARE(outcome.load(), int(RunLock::Locked));
        QCOMPARE(busyCalls.load(), 1);
    }

    void waitEndsAtItsBound_data()
    {
        QTest::addColumn<double>("waitSeconds");
        QTest::newRow("no wait") << 0.0;
        QTest::newRow("a short wait") << 0.3;
        QTest::newRow("a negative wait") << -5.0;
        QTest::newRow("not a number") << qQNaN();
    }
    void waitEndsAtItsBound()
    {
        QFETCH(double, waitSeconds);
        QTemporaryDir dir;
        const QString ini = dir.filePath("halvex.ini");
        RunLock first(ini);
        QCOMPARE(first.acquire(0, nullptr), RunLock::Locked);
        RunLock second(ini);
        int busyCalls = 0;
        QCOMPARE(second.acquire(waitSeconds, [&] { ++busyCalls; }), RunLock::TimedOut);
        QCOMPARE(busyCalls, 1);
        // Still the first one's, and free for the next taker once released.
        QCOMPARE(second.acquire(0, nullptr), RunLock::TimedOut);
        first.release();
        QCOMPARE(second.acquire(0, nullptr), RunLock::Locked);
    }

    // Another process holds the lock (the flock tool); once it is killed,
    // as a crashed run would be, the kernel has let the lock go.
    void deadHolderLetsGo()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("halvex.ini");
        QProcess holder;
        // One process from the lock to the kill: the shell becomes the sleep.
        holder.start("sh", {"-c", "exec 9>>\"$0\" && flock --exclusive 9 && echo held && exec sleep 600", ini + ".lock"});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(60000));
        QCOMPARE(holder.readAll(), QByteArray("held\n"));
        RunLock lock(ini);
        QCOMPARE(lock.acquire(0, nullptr), RunLock::TimedOut);
        holder.kill();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(lock.acquire(0, nullptr), RunLock::Locked);
    }

    // The store writes where a linked ini points; so does the lock, and
    // the link's name and the target's name share one lock.
    void linkedIniLocksItsTarget()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("real"));
        const QString target = dir.filePath("real/obn.ini");
        QVERIFY(writeFile(target, "[SYSTEM]\r\n"));
        const QString link = dir.filePath("halvex.ini");
        QVERIFY(QFile::link(target, link));
        RunLock byLink(link);
        QCOMPARE(byLink.acquire(0, nullptr), RunLock::Locked);
        QCOMPARE(byLink.lockPath(), QFileInfo(target).canonicalFilePath() + ".lock");
        RunLock byTarget(target);
        QCOMPARE(byTarget.acquire(0, nullptr), RunLock::TimedOut);
        QVERIFY(!QFile::exists(link + ".lock"));
    }

    // A lock file that cannot be opened is not waited for: the caller hears
    // why at once.  A link planted as the lock file is not followed.
    void unopenableLockFile_data()
    {
        QTest::addColumn<QString>("setUp");  // what stands at halvex.ini.lock
        QTest::newRow("missing directory") << "no directory";
        QTest::newRow("planted link") << "link";
    }
    void unopenableLockFile()
    {
        QFETCH(QString, setUp);
        QTemporaryDir dir;
        QString ini = dir.filePath("halvex.ini");
        if (setUp == "no directory")
            ini = dir.filePath("missing/halvex.ini");
        else
            QVERIFY(QFile::link(dir.filePath("elsewhere"), ini + ".lock"));
        RunLock lock(ini);
        bool busy = false;
        QCOMPARE(lock.acquire(600, [&] { busy = true; }), RunLock::Unavailable);
        QVERIFY(!busy);
        QVERIFY(!lock.lastErrorText().isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("elsewhere")));
    }

    // An existing lock file in a directory this run cannot write still
    // locks (a read-only descriptor), against the other takers too.
    void readOnlyLockFileStillLocks()
    {
        if (::geteuid() == 0)
            QSKIP("file modes do not bind root");
        QTemporaryDir dir;
        const QString ini = dir.filePath("halvex.ini");
        QVERIFY(writeFile(ini + ".lock", ""));
        QVERIFY(QFile::setPermissions(ini + ".lock", QFileDevice::ReadOwner));
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        RunLock lock(ini);
        const RunLock::Outcome outcome = lock.acquire(0, nullptr);
        RunLock other(ini);
        const RunLock::Outcome otherOutcome = other.acquire(0, nullptr);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(outcome, RunLock::Locked);
        QCOMPARE(otherOutcome, RunLock::TimedOut);
    }
};

QTEST_GUILESS_MAIN(RunLockTest)
#include "runlock_test.moc"
