// Which files would hold a run that opens them, and which a run reads:
// every kind of file the program may meet at the name of its ini or its log.
#include "files/blockingopen.h"
#include "testing/pseudoterminal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

class BlockingOpenTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup()
    {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        terminal_.reset();
    }

    // blocking: whether opening it for writing would hold the run; opened:
    // the errno of opening it for reading, 0 when it opens, and then what
    // it reads.  A terminal may be written to (the log may be one), but a
    // read of it waits for input; /dev/zero never ends.
    void kindsOfFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<int>("opened");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("regular file") << "file" << false << 0 << QByteArray("[SYSTEM]\n");
        QTest::newRow("directory") << "directory" << false << EISDIR << QByteArray();
        QTest::newRow("missing") << "missing" << false << ENOENT << QByteArray();
        QTest::newRow("the null device") << "device" << false << 0 << QByteArray();
        QTest::newRow("named pipe") << "fifo" << true << EINVAL << QByteArray();
        QTest::newRow("socket") << "socket" << true << ENXIO << QByteArray();
        QTest::newRow("symbolic link to a named pipe") << "link to fifo" << true << EINVAL << QByteArray();
        QTest::newRow("symbolic link to a regular file") << "link to file" << false << 0 << QByteArray("[SYSTEM]\n");
        QTest::newRow("dangling symbolic link") << "dangling link" << false << ENOENT << QByteArray();
        QTest::newRow("symbolic link to a terminal") << "link to terminal" << false << EINVAL << QByteArray();
        QTest::newRow("symbolic link to /dev/zero") << "link to zero" << false << EINVAL << QByteArray();
        QTest::newRow("symbolic link to the null device") << "link to null" << false << 0 << QByteArray();
    }
    void kindsOfFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, blocking);
        QFETCH(int, opened);
        QFETCH(QByteArray, read);
        if (kind == QLatin1String("link to terminal")) {
            terminal_ = std::make_unique<PseudoTerminal>();
            if (terminal_->path().isEmpty())
                QSKIP("no pseudo-terminal here");
        }
        QString path;
        QVERIFY(make(kind, &path));
        QCOMPARE(opensBlocking(path), blocking);
        errno = 0;
        const int fd = openForReading(path);
        QCOMPARE(fd < 0 ? errno : 0, opened);
        if (fd < 0)
            return;
        QFile file;
        QVERIFY(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(file.readAll(), read);
        QCOMPARE(file.error(), QFileDevice::NoError);
    }

private:
    // Makes a file of the given kind in the test's directory and sets made
    // to its path; false when it cannot be made.
    bool make(const QString &kind, QString *made)
    {
        const QString path = dir_->filePath(QStringLiteral("halvex.ini"));
        const QByteArray name = QFile::encodeName(path);
        QString target = path;
        if (kind == QLatin1String("file") || kind == QLatin1String("link to file")) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("[SYSTEM]\n") != 9)
                return false;
        } else if (kind == QLatin1String("directory")) {
            if (!QDir().mkdir(path))
                return false;
        } else if (kind == QLatin1String("device")) {
            *made = QStringLiteral("/dev/null");
            return true;
        } else if (kind == QLatin1String("fifo") || kind == QLatin1String("link to fifo")) {
            if (::mkfifo(name.constData(), 0600) != 0)
                return false;
        } else if (kind == QLatin1String("link to terminal")) {
            target = terminal_->path();
        } else if (kind == QLatin1String("link to zero")) {
            target = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("link to null")) {
            target = QStringLiteral("/dev/null");
        } else if (kind == QLatin1String("socket")) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (size_t(name.size()) >= sizeof address.sun_path)
                return false;
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                return false;
        }
        *made = path;
        if (!kind.contains(QLatin1String("link")))
            return true;
        *made = dir_->filePath(QStringLiteral("link.ini"));
        return QFile::link(target, *made);
    }

    std::unique_ptr<QTemporaryDir> dir_;
    int socket_ = -1;
    std::unique_ptr<PseudoTerminal> terminal_;  // the terminal that a link names
};

QTEST_GUILESS_MAIN(BlockingOpenTest)
#include "blockingopen_test.moc"
