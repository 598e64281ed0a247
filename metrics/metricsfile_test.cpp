// The metrics file on disk: written whole with mode 0644 whatever the
// umask, over an old file of any mode; a write that cannot be done leaves
// what was there and no temporary; the previous file is read without
// hanging on a FIFO and without reading a huge file whole.
#include "metrics/metricsfile.h"

#include "testing/filebytes.h"
#include "testing/pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

const QByteArray text = "# HELP halvex_run_exit_code Exit code.\n# TYPE halvex_run_exit_code gauge\n"
                        "halvex_run_exit_code 0\n";

mode_t modeOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return mode_t(-1);
    return status.st_mode & 07777;
}

// The umask of a test, put back afterwards.
class Umask
{
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

QStringList namesIn(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class MetricsFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // A textfile collector may run as another user: the file is readable by
    // all, new or replacing one of another mode, under any umask.
    void modeIsAlways0644_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("oldMode");  // -1: no old file
        QTest::newRow("new, umask 077") << 0077 << -1;
        QTest::newRow("new, umask 022") << 0022 << -1;
        QTest::newRow("new, umask 0") << 0 << -1;
        QTest::newRow("over a private file, umask 077") << 0077 << 0600;
        QTest::newRow("over a file all may write") << 0 << 0666;
    }
    void modeIsAlways0644()
    {
        QFETCH(int, mask);
        QFETCH(int, oldMode);
        const QString path = dir_->filePath("halvex_run.prom");
        if (oldMode >= 0) {
            QVERIFY(writeFileBytes(path, "old\n"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)) == 0);
        }
        QString error;
        {
            const Umask underMask{mode_t(mask)};
            QVERIFY2(writeMetricsFile(path, text, &error), qPrintable(error));
        }
        QCOMPARE(readFileBytes(path), text);
        QCOMPARE(int(modeOf(path)), 0644);
        QCOMPARE(namesIn(dir_->path()), QStringList{"halvex_run.prom"});
    }

    // The file is replaced whole or not at all; the reason is the system's.
    void writeThatCannotBeDone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing directory") << "missing/halvex_run.prom" << "No such file or directory";
        QTest::newRow("a directory at the path") << "taken" << "Is a directory";
        QTest::newRow("a file in the way of the directory") << "plain/halvex_run.prom" << "Not a directory";
    }
    void writeThatCannotBeDone()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QVERIFY(QDir(dir_->path()).mkpath("taken/inside"));
        QVERIFY(writeFileBytes(dir_->filePath("plain"), "kept\n"));
        const QStringList before = namesIn(dir_->path());
        QString reason;
        QVERIFY(!writeMetricsFile(dir_->filePath(name), text, &reason));
        QCOMPARE(reason, error);
        QCOMPARE(namesIn(dir_->path()), before);
        QCOMPARE(namesIn(dir_->filePath("taken")), QStringList{"inside"});
        QCOMPARE(readFileBytes(dir_->filePath("plain")), QByteArray("kept\n"));
    }

    // Nothing to read is no text; a FIFO or a device is not read (a FIFO
    // would wait for a writer, a terminal for input, for ever; /dev/zero
    // never ends); a huge file is read only as far as the limit.
    void previousFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("size");
        QTest::newRow("missing") << "missing" << 0;
        QTest::newRow("directory") << "directory" << 0;
        QTest::newRow("fifo") << "fifo" << 0;
        QTest::newRow("a link to a device") << "device" << 0;
        QTest::newRow("a link to a terminal") << "terminal" << 0;
        QTest::newRow("a link to a file") << "link" << int(text.size());
        QTest::newRow("a file") << "file" << int(text.size());
        QTest::newRow("a huge file") << "huge" << int(maxPreviousBytes);
    }
    void previousFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, size);
        const QString path = dir_->filePath("halvex_run.prom");
        if (kind == "directory")
            QVERIFY(QDir(dir_->path()).mkdir("halvex_run.prom"));
        if (kind == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        if (kind == "file")
            QVERIFY(writeFileBytes(path, text));
        if (kind == "device")
            QVERIFY(QFile::link("/dev/zero", path));
        PseudoTerminal terminal;
        if (kind == "terminal") {
            if (terminal.path().isEmpty())
                QSKIP("no pseudo-terminal here");
            QVERIFY(QFile::link(terminal.path(), path));
        }
        if (kind == "link") {
            QVERIFY(writeFileBytes(dir_->filePath("written.prom"), text));
            QVERIFY(QFile::link("written.prom", path));
        }
        if (kind == "huge")
            QVERIFY(writeFileBytes(path, QByteArray(int(maxPreviousBytes) + 4096, '#')));
        const QByteArray read = readPreviousMetrics(path);
        QCOMPARE(int(read.size()), size);
        if (kind == "file" || kind == "link")
            QCOMPARE(read, text);
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(MetricsFileTest)
#include "metricsfile_test.moc"
