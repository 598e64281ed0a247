// One log shared by several programs and runs: trims while other processes
// append, many runs trimming at once, and a lock that another program never
// lets go.  The other programs are real processes (halvex_logpeer) writing
// through the log functions; what must come out is always a tail of the
// lines written, whole lines only.
#include "log/logtrim.h"
#include "testing/filebytes.h"
#include "testing/logreader.h"
#include "log/output.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <csignal>
#include <memory>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString peerProgram = QStringLiteral(HALVEX_LOG_PEER);

// Lines "filler 0" ... in the peers' shape, up to just above size bytes.
QByteArray fillerLines(qint64 size, qint64 *last)
{
    QByteArray bytes;
    qint64 number = 0;
    while (bytes.size() <= size)
        bytes += "09:00:00 19.12.2026 #[HALVEX] filler " + QByteArray::number(number++) + "#\n";
    *last = number - 1;
    return bytes;
}

// Empty when log is a tail of what the writers wrote: whole lines only, and
// of every writer an unbroken run of its lines up to the last it wrote
// (lastNumber), nothing twice.  The filler came before every peer, so while
// any of it is left, every peer's lines are there from the first.
QString tailFault(const QByteArray &log, const QMap<QString, qint64> &lastNumber)
{
    if (!log.isEmpty() && !log.endsWith('\n'))
        return QStringLiteral("the log ends inside a line: ") + QString::fromLatin1(log.right(80).toPercentEncoding());
    static const QRegularExpression shape(QStringLiteral("^(\\S+) (\\d+)(?: start| stop)?$"));
    QMap<QString, qint64> first;
    QMap<QString, qint64> latest;
    const QList<LogLine> lines = readLogLines(log);
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = shape.match(lines.at(i).text);
        if (!lines.at(i).whole() || !match.hasMatch())
            return QStringLiteral("line %1 is no whole line: ").arg(i)
                   + QString::fromLatin1(lines.at(i).written().toLatin1().left(160).toPercentEncoding(" #[]:."));
        const QString name = match.captured(1);
        const qint64 number = match.captured(2).toLongLong();
        if (!lastNumber.contains(name))
            return QStringLiteral("line %1 comes from no writer: ").arg(i) + lines.at(i).written();
        if (latest.contains(name) && number != latest.value(name) + 1)
            return QStringLiteral("line %1: %2 %3 follows %2 %4").arg(i).arg(name).arg(number).arg(latest.value(name));
        if (!first.contains(name))
            first.insert(name, number);
        latest.insert(name, number);
    }
    for (auto it = latest.cbegin(); it != latest.cend(); ++it)
        if (it.value() != lastNumber.value(it.key()))
            return QStringLiteral("the lines of %1 after %2 are missing").arg(it.key()).arg(it.value());
    if (first.contains(QStringLiteral("filler")))
        for (auto it = lastNumber.cbegin(); it != lastNumber.cend(); ++it)
            if (it.key() != QLatin1String("filler") && first.value(it.key(), -1) != 0)
                return QStringLiteral("filler is left, but the first lines of %1 are not").arg(it.key());
    return QString();
}

// A peer that writes runs × linesPerRun lines, each run with its start and
// stop line and a trim to limit; the number of its last line.
qint64 startPeer(QProcess *peer, const QString &log, const QString &name, int runs, int linesPerRun,
                 int pauseMicroseconds, qint64 limit)
{
    peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer->setStandardOutputFile(QProcess::nullDevice());
    peer->start(peerProgram, {log, name, QString::number(runs), QString::number(linesPerRun),
                              QString::number(pauseMicroseconds), QString::number(limit)});
    return qint64(runs) * (linesPerRun + 2) - 1;
}

bool peerSucceeded(QProcess *peer)
{
    return (peer->state() == QProcess::NotRunning || peer->waitForFinished(300000))
           && peer->exitStatus() == QProcess::NormalExit && peer->exitCode() == 0;
}

}  // namespace

class LogLockTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QVERIFY(QFileInfo(peerProgram).isExecutable());
    }
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // Another process appends a line every 0.2 ms while this one trims the
    // log again and again: every line it wrote after the last cut is kept.
    void trimWhileAnotherProcessAppends()
    {
        const QString log = dir_->filePath(QStringLiteral("halvex.log"));
        QProcess peer;
        const qint64 last = startPeer(&peer, log, QStringLiteral("appender"), 1, 20000, 200,
                                      std::numeric_limits<qint64>::max());
        QVERIFY(peer.waitForStarted());
        // The limit keeps the lines of many trims, so a loss in any of them shows.
        const qint64 limit = 262144;
        const LogPolicy policy{QDateTime(), limit, QString(), QString()};
        while (!peer.waitForFinished(1))
            trimLog(log, policy);
        QVERIFY(peerSucceeded(&peer));
        const QString fault = tailFault(readFileBytes(log), {{QStringLiteral("appender"), last}});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        trimLog(log, policy);
        const QByteArray trimmed = readFileBytes(log);
        QVERIFY(trimmed.size() <= limit);
        QVERIFY(trimmed.size() > 0);
        const QString faultAfter = tailFault(trimmed, {{QStringLiteral("appender"), last}});
        QVERIFY2(faultAfter.isEmpty(), qPrintable(faultAfter));
    }

    void concurrentTrimmingRuns_data()
    {
        QTest::addColumn<int>("peers");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("linesPerRun");
        QTest::addColumn<int>("pause");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("many short runs") << 12 << 40 << 2 << 100 << qint64(8192);
        QTest::newRow("a larger limit, longer moves") << 8 << 40 << 10 << 50 << qint64(65536);
        QTest::newRow("no pauses") << 8 << 30 << 5 << 0 << qint64(4096);
    }

    // Many runs start at once over a log just above its limit; each writes
    // its lines and trims the log when it closes it.  The last thing done
    // to the log is a trim, so it ends within the limit.
    void concurrentTrimmingRuns()
    {
        QFETCH(int, peers);
        QFETCH(int, runs);
        QFETCH(int, linesPerRun);
        QFETCH(int, pause);
        QFETCH(qint64, limit);
        const QString log = dir_->filePath(QStringLiteral("halvex.log"));
        QMap<QString, qint64> lastNumber;
        qint64 fillerLast = 0;
        const QByteArray filler = fillerLines(limit, &fillerLast);
        lastNumber.insert(QStringLiteral("filler"), fillerLast);
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(filler), qint64(filler.size()));
        file.close();

        std::vector<std::unique_ptr<QProcess>> started;
        for (int i = 0; i < peers; ++i) {
            started.push_back(std::make_unique<QProcess>());
            const QString name = QStringLiteral("peer") + QString::number(i);
            lastNumber.insert(name, startPeer(started.back().get(), log, name, runs, linesPerRun, pause, limit));
        }
        for (const auto &peer : started)
            QVERIFY(peerSucceeded(peer.get()));
        const QByteArray after = readFileBytes(log);
        const QString fault = tailFault(after, lastNumber);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(after.size() <= limit, qPrintable(QString::number(after.size())));
        QVERIFY(!after.contains("filler"));
    }

    // Another program takes the lock and never lets it go: the run still
    // writes every line and ends, and leaves the trim to a later run.
    void lockHeldByAnotherProgram()
    {
        const QString log = dir_->filePath(QStringLiteral("halvex.log"));
        qint64 fillerLast = 0;
        const QByteArray filler = fillerLines(20000, &fillerLast);
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(filler), qint64(filler.size()));
        file.close();

        int ready[2];
        QCOMPARE(pipe(ready), 0);
        const QByteArray path = QFile::encodeName(log);
        const pid_t holder = fork();
        QVERIFY(holder >= 0);
        if (holder == 0) {
            const int fd = ::open(path.constData(), O_RDONLY);
            const char taken = fd >= 0 && flock(fd, LOCK_EX) == 0 ? '1' : '0';
            if (write(ready[1], &taken, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        ::close(ready[1]);
        char taken = 0;
        QCOMPARE(read(ready[0], &taken, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(taken, '1');

        const LogPolicy policy{QDateTime(), 16384, QString(), QString()};
        openLog(log, QStringLiteral("held 0 start"));
        logOut(QStringLiteral("held 1"));
        closeLog(QStringLiteral("held 2 stop"), policy);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        const QByteArray held = readFileBytes(log);
        QVERIFY(held.startsWith(filler));
        const QString fault = tailFault(held, {{QStringLiteral("filler"), fillerLast}, {QStringLiteral("held"), 2}});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        openLog(log, QStringLiteral("held 3 start"));
        closeLog(QStringLiteral("held 4 stop"), policy);
        const QByteArray trimmed = readFileBytes(log);
        QVERIFY(trimmed.size() <= 16384);
        const QString faultAfter =
            tailFault(trimmed, {{QStringLiteral("filler"), fillerLast}, {QStringLiteral("held"), 4}});
        QVERIFY2(faultAfter.isEmpty(), qPrintable(faultAfter));
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(LogLockTest)
#include "loglock_test.moc"
