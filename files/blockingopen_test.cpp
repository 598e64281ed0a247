// Which files would hold a run that opens them: every kind of file the
// program may meet at the name of its ini or its log.
#include "files/blockingopen.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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
    }

    void kindsOfFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("blocking");
        QTest::newRow("regular file") << "file" << false;
        QTest::newRow("directory") << "directory" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("character device") << "device" << false;
        QTest::newRow("named pipe") << "fifo" << true;
        QTest::newRow("socket") << "socket" << true;
        QTest::newRow("symbolic link to a named pipe") << "link to fifo" << true;
        QTest::newRow("symbolic link to a regular file") << "link to file" << false;
        QTest::newRow("dangling symbolic link") << "dangling link" << false;
    }
    void kindsOfFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, blocking);
        QString path;
        QVERIFY(make(kind, &path));
        QCOMPARE(opensBlocking(path), blocking);
    }

private:
    // Makes a file of the given kind in the test's directory and sets made
    // to its path; false when it cannot be made.
    bool make(const QString &kind, QString *made)
    {
        const QString path = dir_->filePath(QStringLiteral("halvex.ini"));
        const QByteArray name = QFile::encodeName(path);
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
        return QFile::link(path, *made);
    }

    std::unique_ptr<QTemporaryDir> dir_;
    int socket_ = -1;
};

QTEST_GUILESS_MAIN(BlockingOpenTest)
#include "blockingopen_test.moc"
