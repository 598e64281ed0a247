// The lock that serializes runs on one ini: a held lock makes a second
// taker wait and then time out, a released or dead holder lets it in, a
// link is followed to the file the store writes, and a lock file that
// cannot be opened is reported rather than waited for.
#include "ini/runlock.h"
#include "testing/filebytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A second taker in a thread of its own.  On every way out of a test,
// failed checks too, the holders let go first and the thread is joined.
class Waiter
{
public:
    Waiter(const QString &ini, std::initializer_list<RunLock *> holders) : holders_(holders)
    {
        thread_ = std::thread([this, ini] {
            RunLock lock(ini);
            outcome = lock.acquire(600, [this] { ++busyCalls; });
        });
    }
    ~Waiter() { join(); }
    void join()
    {
        for (RunLock *holder : holders_)
            holder->release();
        if (thread_.joinable())
            thread_.join();
    }

    std::atomic<int> busyCalls{0};
    std::atomic<int> outcome{-1};

private:
    QList<RunLock *> holders_;
    std::thread thread_;
};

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

        Waiter second(ini, {&first});
        QTRY_COMPARE_WITH_TIMEOUT(second.busyCalls.load(), 1, 60000);
        QCOMPARE(second.outcome.load(), -1);
        first.release();
        second.join();
        QCOMPARE(second.outcome.load(), int(RunLock::Locked));
        QCOMPARE(second.busyCalls.load(), 1);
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
        QVERIFY(writeFileBytes(target, "[SYSTEM]\r\n"));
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
        QTest::newRow("a directory") << "directory";
        // Opening a FIFO for reading would wait for a writer for ever.
        QTest::newRow("a FIFO") << "fifo";
    }
    void unopenableLockFile()
    {
        QFETCH(QString, setUp);
        QTemporaryDir dir;
        QString ini = dir.filePath("halvex.ini");
        if (setUp == "no directory")
            ini = dir.filePath("missing/halvex.ini");
        else if (setUp == "link")
            QVERIFY(QFile::link(dir.filePath("elsewhere"), ini + ".lock"));
        else if (setUp == "directory")
            QVERIFY(QDir(dir.path()).mkdir("halvex.ini.lock"));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(ini + ".lock").constData(), 0644), 0);
        RunLock lock(ini);
        bool busy = false;
        QCOMPARE(lock.acquire(600, [&] { busy = true; }), RunLock::Unavailable);
        QVERIFY(!busy);
        QVERIFY(!lock.lastErrorText().isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("elsewhere")));
    }

    // The lock file was removed while a taker waited for it, and a third
    // run made a new one: the waiter must not go on with the old file,
    // which nobody else will ever lock again, but wait for the new one.
    void replacedLockFileIsTakenAgain()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("halvex.ini");
        RunLock first(ini);
        QCOMPARE(first.acquire(0, nullptr), RunLock::Locked);
        RunLock third(ini);
        Waiter second(ini, {&first, &third});
        QTRY_COMPARE_WITH_TIMEOUT(second.busyCalls.load(), 1, 60000);
        QVERIFY(QFile::remove(ini + ".lock"));
        QCOMPARE(third.acquire(0, nullptr), RunLock::Locked);
        first.release();
        // The waiter now holds the removed file for a moment, finds another
        // file at the name, and waits for the third run.
        QTest::qWait(500);
        QCOMPARE(second.outcome.load(), -1);
        third.release();
        second.join();
        QCOMPARE(second.outcome.load(), int(RunLock::Locked));
        QCOMPARE(second.busyCalls.load(), 1);
    }

    // A directory whose name is no UTF-8 (a Windows-1251 "станция"): the
    // lock file lands beside the ini, not in a directory of mangled name.
    void directoryNamedInAnotherEncoding()
    {
        QTemporaryDir dir;
        const QByteArray named = QFile::encodeName(dir.path()) + "/\xF1\xF2\xE0\xED\xF6\xE8\xFF";
        QCOMPARE(::mkdir(named.constData(), 0755), 0);
        const QString here = QDir::currentPath();
        QCOMPARE(::chdir(named.constData()), 0);
        QVERIFY(writeFileBytes(QStringLiteral("halvex.ini"), "[SYSTEM]\r\n"));
        RunLock lock(QStringLiteral("./halvex.ini"));
        const RunLock::Outcome outcome = lock.acquire(0, nullptr);
        struct stat status;
        const bool beside = ::stat((named + "/halvex.ini.lock").constData(), &status) == 0;
        QVERIFY(QDir::setCurrent(here));
        QCOMPARE(outcome, RunLock::Locked);
        QVERIFY(beside);
    }

    // A run under a strict umask (a root run by hand with 077) must not
    // leave a lock file that the scheduled runs of another user cannot open.
    void newLockFileIsReadableByEveryone()
    {
        QTemporaryDir dir;
        const mode_t before = ::umask(077);
        RunLock lock(dir.filePath("halvex.ini"));
        const RunLock::Outcome outcome = lock.acquire(0, nullptr);
        ::umask(before);
        QCOMPARE(outcome, RunLock::Locked);
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("halvex.ini.lock")).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0644);
    }

    // An existing lock file in a directory this run cannot write still
    // locks (a read-only descriptor), against the other takers too.
    void readOnlyLockFileStillLocks()
    {
        if (::geteuid() == 0)
            QSKIP("file modes do not bind root");
        QTemporaryDir dir;
        const QString ini = dir.filePath("halvex.ini");
        QVERIFY(writeFileBytes(ini + ".lock", ""));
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
