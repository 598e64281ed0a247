// Runs of the real binary killed with SIGKILL at random moments, as a
// scheduler's timeout or the out-of-memory killer would: every run walks a
// few thousand channels of the SQLite data source, rewrites every mark, mails
// the channels without data to a real SMTP server on 127.0.0.1:25 (in a
// private network namespace, see CMakeLists.txt) and saves the ini file.
// After each kill the ini file must be the whole old one or a whole new one
// with its bits kept, the log must still hold everything earlier runs left,
// and the next run must go on from there as if nothing had happened.
//
// The kill moments come from a seeded generator whose seed is printed, so a
// failing sequence can be replayed: HALVEX_CRASH_SEED=<seed>.  The number of
// kills is HALVEX_CRASH_KILLS (a few tens by default; scripts/crash.sh runs
// a thousand).
#include "e2e/scenario_test.h"
#include "testing/filebytes.h"
#include "testing/mailsink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace {

constexpr int stations = 300;
constexpr int channelsPerStation = 10;
constexpr quint64 defaultSeed = 20240917;
constexpr int defaultKills = 30;
const QString iniName = QStringLiteral("halvex.ini");
const QString logName = QStringLiteral("halvex.log");
// Kept beside the ini by every run, by design.
const QString lockName = QStringLiteral("halvex.ini.lock");
const QByteArray password = "crash-test-secret";
const QByteArray startLine = "Halvex v" HALVEX_VERSION " started, log-file opened#\n";
const QByteArray stopLine = "Halvex v" HALVEX_VERSION " stopping, log-file closing#\n";

// Channel i is BH<i % 10> of station S<i / 10>, NULL location code.  Every
// 300th channel has had no data for ages, the one 150 after it never had
// any: 20 channels without data on 20 stations, 20 mails a run.
bool isAbsent(int i)
{
    return i % 300 == 0 || i % 300 == 150;
}
QString stationOf(int i)
{
    return QStringLiteral("S%1").arg(i / channelsPerStation, 3, 10, QLatin1Char('0'));
}
QString markPath(int i)
{
    return stationOf(i) + QStringLiteral("/BH") + QString::number(i % channelsPerStation) + QLatin1Char(':');
}

QStringList expectedSubjects()
{
    QStringList subjects;
    for (int i = 0; i < stations * channelsPerStation; ++i)
        if (isAbsent(i))
            subjects << QStringLiteral("Halvex ALERT (") + stationOf(i) + QStringLiteral("_no data)");
    return subjects;
}

const QStringList seedIni{"; Halvex under kills", "[SYSTEM]", "STA=*", "TSTART=-1:0:0", "TEND=+10:0",
                          "[DATABASE]", "ODBC=nelta", "PASSWORD=" + QString::fromLatin1(password), "[MAIL]",
                          "MS=127.0.0.1", "FROM=halvex@nelta", "TO=ops@nelta",
                          // Far above what the runs write: the log is never trimmed.
                          "[LOG]", "MAXLOGSIZE=1024m"};

// A mark or state line: the key of a channel ends in ":" or ":_TYPE".
bool isMarkLine(const QByteArray &line)
{
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0 || line.startsWith(';'))
        return false;
    const QByteArray key = line.left(equals);
    return key.endsWith(':') || key.endsWith(":_TYPE");
}

// The ini's lines with the values of the marks and states blotted out: every
// whole save of the same channels has this shape.
QList<QByteArray> shapeOf(const QByteArray &ini)
{
    QList<QByteArray> lines = ini.split('\n');
    for (QByteArray &line : lines)
        if (isMarkLine(line))
            line = line.left(line.indexOf('=') + 1) + '*';
    return lines;
}

struct Marks
{
    QVector<double> mark;
    QVector<int> state;
};

// Every channel's mark and state, read through the program's own store; an
// empty text, or what is missing or unreadable.
QString readMarks(const QString &scratchDir, const QByteArray &ini, Marks *marks)
{
    const QString path = scratchDir + QStringLiteral("/read.ini");
    if (!writeFileBytes(path, ini))
        return QStringLiteral("cannot write ") + path;
    QNSettings store(path, QNSettings::ReadOnly);
    if (!store.isOk())
        return QStringLiteral("the ini does not load: ") + store.lastErrorText();
    const int count = stations * channelsPerStation;
    marks->mark.resize(count);
    marks->state.resize(count);
    for (int i = 0; i < count; ++i) {
        const QString mark = markPath(i);
        bool markOk = false, stateOk = false;
        marks->mark[i] = store.value(mark).toString().toDouble(&markOk);
        marks->state[i] = store.value(mark + QStringLiteral("_TYPE")).toString().toInt(&stateOk);
        if (!markOk || !stateOk)
            return QStringLiteral("no readable mark or state for ") + mark;
    }
    return QString();
}

// The marks of a run that saved: each one newer than the one it replaced,
// taken while the run ran, and the state its data calls for.
QString marksDefects(const Marks &now, const Marks &before, double startedAt, double endedAt)
{
    for (int i = 0; i < now.mark.size(); ++i) {
        const QString where = markPath(i) + QStringLiteral(" = ") + QString::number(now.mark[i], 'f', 3);
        if (before.mark.size() == now.mark.size() && now.mark[i] <= before.mark[i])
            return where + QStringLiteral(", not after the mark before it, ")
                   + QString::number(before.mark[i], 'f', 3);
        // Marks have millisecond steps.
        if (now.mark[i] < startedAt - 0.001 || now.mark[i] > endedAt + 0.001)
            return where + QStringLiteral(", outside the run (%1 .. %2)").arg(startedAt, 0, 'f', 3).arg(endedAt, 0, 'f', 3);
        if (now.state[i] != (isAbsent(i) ? 0 : 1))
            return where + QStringLiteral(", state ") + QString::number(now.state[i]);
    }
    return QString();
}

QString modeDefect(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
    if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0640)
        return path + QStringLiteral(": mode ") + QString::number(st.st_mode, 8) + QStringLiteral(", not 100640");
    return QString();
}

// Files of the run directory that no finished run leaves: anything but the
// ini, its lock and the log.
QStringList strayFiles(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    names.removeAll(iniName);
    names.removeAll(logName);
    names.removeAll(lockName);
    return names;
}

// When a run is killed, measured from its start (seconds).
struct KillPlan
{
    enum Kind { None, AtDelay, AfterSaveStarts } kind = None;
    double delay = 0;
};

struct RunRecord
{
    double startedAt = 0;   // UTC wall clock before the start
    double endedAt = 0;     // and after the process was reaped
    double length = 0;      // seconds from start to reaping
    double saveStart = -1;  // seconds from start to the save's temporary (-1: none seen)
    double saveEnd = -1;    // to the rename onto the ini
    bool killed = false;
    bool exitedNormally = false;
    int exitCode = -1;
    QString spawnError;
};

// Spawns the binary directly, so that the moment of the kill is as exact as
// a process can make it: the child's end and the directory's events are
// watched in one poll.
class Launcher
{
public:
    Launcher(const QString &runDir, const QString &outputDir, const QMap<QString, QString> &odbcEnv)
        : runDir_(runDir), outputDir_(outputDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.insert(QStringLiteral("HOME"), runDir);
        for (auto it = odbcEnv.cbegin(); it != odbcEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        for (const QString &entry : env.toStringList())
            envBytes_ << entry.toLocal8Bit();
        notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notify_ >= 0)
            ::inotify_add_watch(notify_, QFile::encodeName(runDir).constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~Launcher()
    {
        if (notify_ >= 0)
            ::close(notify_);
    }
    bool isValid() const { return notify_ >= 0; }
    QString console() const { return QString::fromLocal8Bit(readFileBytes(outputDir_ + QStringLiteral("/console"))); }
    QString errors() const { return QString::fromLocal8Bit(readFileBytes(outputDir_ + QStringLiteral("/errors"))); }

    RunRecord run(const KillPlan &plan)
    {
        RunRecord record;
        drainEvents(nullptr, record);
        const QByteArray binary = QFile::encodeName(halvexBinary());
        const QByteArray dir = QFile::encodeName(runDir_);
        const QByteArray console = QFile::encodeName(outputDir_ + QStringLiteral("/console"));
        const QByteArray errors = QFile::encodeName(outputDir_ + QStringLiteral("/errors"));
        std::vector<char *> envp;
        for (QByteArray &entry : envBytes_)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char *argv[] = {const_cast<char *>(binary.constData()), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, console.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
        pid_t pid = -1;
        record.startedAt = utcNow();
        QElapsedTimer clock;
        clock.start();
        const int spawned = ::posix_spawn(&pid, binary.constData(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            record.spawnError = QStringLiteral("posix_spawn: ") + QString::fromLocal8Bit(strerror(spawned));
            return record;
        }
        const int exited = int(::syscall(SYS_pidfd_open, pid, 0));
        double deadline = plan.kind == KillPlan::AtDelay ? plan.delay : -1;
        for (;;) {
            const double elapsed = clock.nsecsElapsed() / 1e9;
            if (deadline >= 0 && elapsed >= deadline) {
                ::kill(pid, SIGKILL);
                break;
            }
            struct pollfd fds[2] = {{notify_, POLLIN, 0}, {exited, POLLIN, 0}};
            struct timespec wait = {1, 0};
            if (deadline >= 0) {
                const double left = deadline - elapsed;
                wait.tv_sec = time_t(left);
                wait.tv_nsec = long((left - double(wait.tv_sec)) * 1e9);
            }
            ::ppoll(fds, exited >= 0 ? 2 : 1, &wait, nullptr);
            if (fds[0].revents & POLLIN) {
                drainEvents(&clock, record);
                if (plan.kind == KillPlan::AfterSaveStarts && deadline < 0 && record.saveStart >= 0)
                    deadline = record.saveStart + plan.delay;
            }
            if (exited >= 0 && (fds[1].revents & POLLIN))
                break;
            if (exited < 0 && ::waitpid(pid, nullptr, WNOHANG | WNOWAIT) != 0)
                break;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        record.length = clock.nsecsElapsed() / 1e9;
        record.endedAt = utcNow();
        if (exited >= 0)
            ::close(exited);
        // What the run did before it died is queued already.
        drainEvents(&clock, record);
        record.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        record.exitedNormally = WIFEXITED(status);
        record.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return record;
    }

private:
    // A created name beside the ini (other than its lock) is a save's
    // temporary; a name moved onto the ini is the save's last step.
    void drainEvents(const QElapsedTimer *clock, RunRecord &record)
    {
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(notify_, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                at += ssize_t(sizeof(struct inotify_event) + event->len);
                if (!clock || event->len == 0)
                    continue;
                const QString name = QFile::decodeName(event->name);
                const double when = clock->nsecsElapsed() / 1e9;
                if ((event->mask & IN_CREATE) && name.startsWith(iniName + QLatin1Char('.')) && name != lockName
                    && record.saveStart < 0)
                    record.saveStart = when;
                if ((event->mask & IN_MOVED_TO) && name == iniName && record.saveEnd < 0)
                    record.saveEnd = when;
            }
        }
    }

    QString runDir_;
    QString outputDir_;
    QList<QByteArray> envBytes_;
    int notify_ = -1;
};

quint64 environmentNumber(const char *name, quint64 fallback)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? value : fallback;
}

}  // namespace

class CrashE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(startSink(&error), qPrintable(error));
    }

    // Kills at random moments of runs that rewrite 3000 marks; after each,
    // the ini, the log and the directory are checked, and a normal run must
    // go on from there.
    void killedRunsLeaveWholeState();

private:
    // The server keeps every mail in one directory and looks through it for
    // each new one, so a long sequence gets a fresh server now and then.
    bool startSink(QString *error)
    {
        sink.reset();
        sink = std::make_unique<MailSink>();
        return sink->start(error);
    }
    // Sets FILELIST so the channels with data have data up to a minute ago.
    bool advanceData(QString *error)
    {
        const qint64 upTo = qint64(utcNow()) - 60;
        return db->execute(QStringLiteral("UPDATE FILELIST SET TBEGIN = %1, TEND = %2 WHERE TEND > 1000000;")
                               .arg(upTo - 600)
                               .arg(upTo),
                           error);
    }

    std::unique_ptr<MailSink> sink;
    std::unique_ptr<NeltaDb> db;
};

void CrashE2eTest::killedRunsLeaveWholeState()
{
    const quint64 seed = environmentNumber("HALVEX_CRASH_SEED", defaultSeed);
    const int kills = int(environmentNumber("HALVEX_CRASH_KILLS", defaultKills));
    qInfo("crash: seed %llu (replay with HALVEX_CRASH_SEED=%llu), %d kills", seed, seed, kills);
    std::mt19937_64 random(seed);

    QTemporaryDir dbDir, runDirectory, outputDir, scratchDir;
    QVERIFY(dbDir.isValid() && runDirectory.isValid() && outputDir.isValid() && scratchDir.isValid());
    const QString runDir = runDirectory.path();
    const QString iniPath = runDir + QLatin1Char('/') + iniName;
    const QString logPath = runDir + QLatin1Char('/') + logName;
    db = std::make_unique<NeltaDb>(dbDir.path());
    QString error;
    QVERIFY2(db->create({}, {}, &error), qPrintable(error));
    // Channels without data: those with old data have it from 1970, those
    // that never had any have no FILELIST row at all.
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                                .arg(stations * channelsPerStation - 1);
    const QString codes = QStringLiteral("printf('S%03d', i / 10), printf('BH%d', i % 10), NULL");
    QVERIFY2(db->execute(numbers + "INSERT INTO SITECHAN SELECT " + codes + " FROM n;\n" + numbers
                             + "INSERT INTO FILELIST SELECT " + codes
                             + ", 100000, 100600, 600 FROM n WHERE i % 300 = 0;\n" + numbers
                             + "INSERT INTO FILELIST SELECT " + codes
                             + ", 0, 1000000000, 600 FROM n WHERE i % 300 NOT IN (0, 150);\n",
                         &error),
             qPrintable(error));

    const QByteArray seedBytes = iniOf(seedIni);
    QVERIFY(writeFileBytes(iniPath, seedBytes));
    QVERIFY(QFile::setPermissions(iniPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    Launcher launcher(runDir, outputDir.path(), db->environment());
    QVERIFY2(launcher.isValid(), "no inotify");
    const QStringList subjects = expectedSubjects();

    QByteArray ini = seedBytes;
    QByteArray log;
    Marks marks;
    QList<QByteArray> shape;
    // Every run starts on data that has moved on and with the mails of the
    // runs before it taken.
    auto launch = [&](const KillPlan &plan, RunRecord *record) -> QString {
        QString failure;
        if (!advanceData(&failure))
            return failure;
        sink->take();
        *record = launcher.run(plan);
        return record->spawnError;
    };
    // A run that ended by itself: with 0, whole marks newer than those
    // before it saved, the log kept and a whole run appended to it, every
    // channel without data mailed, and nothing beside the ini but its lock
    // (what killed runs left is removed too).
    auto checkFinished = [&](const RunRecord &record, const QString &label) -> QString {
        const auto failure = [&](const QString &what) {
            return label + QStringLiteral(": ") + what + QStringLiteral("\nconsole:\n") + launcher.console().right(3000)
                   + QStringLiteral("\nerrors:\n") + launcher.errors().right(3000);
        };
        const QByteArray newIni = readFileBytes(iniPath);
        const QByteArray newLog = readFileBytes(logPath);
        Marks newMarks;
        QString defect;
        if (!record.exitedNormally || record.exitCode != 0)
            return failure(QStringLiteral("ended with %1 (normal end: %2)").arg(record.exitCode).arg(record.exitedNormally));
        if (!(defect = modeDefect(iniPath)).isEmpty())
            return failure(defect);
        if (!shape.isEmpty() && shapeOf(newIni) != shape)
            return failure(QStringLiteral("the ini has another shape:\n") + QString::fromLatin1(newIni.left(3000)));
        if (!(defect = readMarks(scratchDir.path(), newIni, &newMarks)).isEmpty()
            || !(defect = marksDefects(newMarks, marks, record.startedAt, record.endedAt)).isEmpty())
            return failure(defect);
        if (!newLog.startsWith(log))
            return failure(QStringLiteral("the log lost what was there (%1 bytes before, %2 now)")
                               .arg(log.size())
                               .arg(newLog.size()));
        if (!newLog.mid(log.size()).contains(startLine) || !newLog.endsWith(stopLine))
            return failure(QStringLiteral("the log did not get a whole run:\n")
                           + QString::fromLatin1(newLog.mid(log.size()).right(3000)));
        if (!launcher.console().contains(QStringLiteral("Empties = %1").arg(subjects.size())))
            return failure(QStringLiteral("the console shows no \"Empties = %1\"").arg(subjects.size()));
        // A killed run's last mail may reach the server just after its end.
        const QList<ReceivedMail> mails = sink->take();
        QStringList got;
        for (const ReceivedMail &mail : mails.mid(qMax(0, int(mails.size()) - int(subjects.size()))))
            got << mail.subject + (mail.accepted ? QString() : QStringLiteral(" (refused)"));
        if (got != subjects)
            return failure(QStringLiteral("mailed ") + got.join(QStringLiteral(", ")));
        const QStringList strays = strayFiles(runDir);
        if (!strays.isEmpty())
            return failure(QStringLiteral("beside the ini afterwards: ") + strays.join(QStringLiteral(", ")));
        ini = newIni;
        log = newLog;
        marks = newMarks;
        return QString();
    };
    auto normalRun = [&](const QString &label, RunRecord *record) -> QString {
        const QString failure = launch(KillPlan(), record);
        return failure.isEmpty() ? checkFinished(*record, label + QStringLiteral(", the normal run after it"))
                                 : failure;
    };

    // The first run adds every mark to the seed; its save is the shape
    // every later save must have.
    QElapsedTimer total;
    total.start();
    RunRecord measured;
    QString failure = normalRun(QStringLiteral("the start"), &measured);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    {
        QList<QByteArray> kept;
        for (const QByteArray &line : ini.split('\n'))
            if (!isMarkLine(line))
                kept << line.trimmed();
        for (const QByteArray &line : seedBytes.split('\n'))
            QVERIFY2(kept.contains(line.trimmed()),
                     qPrintable("the first save lost the line " + QString::fromLatin1(line)));
    }
    shape = shapeOf(ini);
    failure = normalRun(QStringLiteral("the second run"), &measured);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const double firstLength = measured.length;
    QVERIFY2(measured.saveStart >= 0 && measured.saveEnd > measured.saveStart,
             "a normal run's save was not seen beside the ini");
    qInfo("crash: an unkilled run takes %.0f ms, its save %.1f ms from %.0f ms on", measured.length * 1000,
          (measured.saveEnd - measured.saveStart) * 1000, measured.saveStart * 1000);

    int killed = 0, missed = 0, beforeSave = 0, duringSave = 0, afterSave = 0, oldIni = 0, newIni = 0;
    int killsLeavingFiles = 0, filesLeft = 0, filesWithPassword = 0;
    qint64 bytesLeft = 0;
    double lengthSum = 0;
    int lengthCount = 0;
    while (killed < kills && missed <= kills) {
        // Half the kills fall anywhere in a run, a quarter in its last
        // fifth, a quarter a random part of the save's length after its
        // temporary appears.
        KillPlan plan;
        const double length = measured.length;
        const double save = qMax(measured.saveEnd - measured.saveStart, 0.0005);
        const int kind = std::uniform_int_distribution<int>(0, 3)(random);
        if (kind <= 1)
            plan = {KillPlan::AtDelay, std::uniform_real_distribution<double>(0, length)(random)};
        else if (kind == 2)
            plan = {KillPlan::AtDelay, std::uniform_real_distribution<double>(0.8 * length, length)(random)};
        else
            plan = {KillPlan::AfterSaveStarts, std::uniform_real_distribution<double>(0, save)(random)};
        const QString what = QStringLiteral("kill %1 (%2 %3 ms, seed %4)")
                                 .arg(killed + 1)
                                 .arg(plan.kind == KillPlan::AtDelay ? QStringLiteral("at") : QStringLiteral("save +"))
                                 .arg(plan.delay * 1000, 0, 'f', 2)
                                 .arg(seed);
        RunRecord record;
        failure = launch(plan, &record);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (!record.killed) {
            ++missed;
            failure = checkFinished(record, what + QStringLiteral(", which ended before it"));
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            measured = record;
            continue;
        }
        ++killed;
        if (record.saveEnd >= 0)
            ++afterSave;
        else if (record.saveStart >= 0)
            ++duringSave;
        else
            ++beforeSave;

        // The ini: the whole old file, or a whole new one of the same shape
        // whose marks this run took; its bits kept either way.
        const QByteArray afterKill = readFileBytes(iniPath);
        QString defect = modeDefect(iniPath);
        QVERIFY2(defect.isEmpty(), qPrintable(what + QStringLiteral(": ") + defect));
        // Only the rename that ends the save puts the new file in place.
        QVERIFY2((afterKill != ini) == (record.saveEnd >= 0),
                 qPrintable(what + (record.saveEnd >= 0 ? QStringLiteral(": the save was renamed onto the ini, yet the old one is there")
                                                        : QStringLiteral(": the ini changed before its save was renamed onto it"))));
        if (afterKill == ini) {
            ++oldIni;
        } else {
            ++newIni;
            QVERIFY2(shapeOf(afterKill) == shape,
                     qPrintable(what + QStringLiteral(": the ini is neither the old one nor a whole new one:\n")
                                + QString::fromLatin1(afterKill.right(2000))));
            Marks newMarks;
            defect = readMarks(scratchDir.path(), afterKill, &newMarks);
            if (defect.isEmpty())
                defect = marksDefects(newMarks, marks, record.startedAt, record.endedAt);
            QVERIFY2(defect.isEmpty(), qPrintable(what + QStringLiteral(": the new ini: ") + defect));
            ini = afterKill;
            marks = newMarks;
        }
        // The log: what the earlier runs left is all there, at its start.
        const QByteArray logAfterKill = readFileBytes(logPath);
        QVERIFY2(logAfterKill.startsWith(log),
                 qPrintable(what + QStringLiteral(": the log lost what earlier runs left (%1 bytes before, %2 now)")
                                       .arg(log.size())
                                       .arg(logAfterKill.size())));
        log = logAfterKill;
        // What the kill left beside the ini, for the next run to remove.
        const QStringList left = strayFiles(runDir);
        killsLeavingFiles += left.isEmpty() ? 0 : 1;
        for (const QString &name : left) {
            const QByteArray bytes = readFileBytes(runDir + QLatin1Char('/') + name);
            ++filesLeft;
            bytesLeft += bytes.size();
            filesWithPassword += bytes.contains("PASSWORD=" + password) ? 1 : 0;
        }

        failure = normalRun(what, &measured);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        lengthSum += measured.length;
        ++lengthCount;
        if (killed % 100 == 0) {
            qInfo("crash: %d kills in %.0f s", killed, total.elapsed() / 1000.0);
            QVERIFY2(startSink(&error), qPrintable(error));
        }
    }
    QVERIFY2(killed == kills, qPrintable(QStringLiteral("only %1 of %2 runs were killed").arg(killed).arg(killed + missed)));

    qInfo("crash: %d kills in %.1f s (%d more runs ended before their kill); normal runs %.0f ms on average "
          "(%.0f ms at first)",
          killed, total.elapsed() / 1000.0, missed, lengthCount ? lengthSum / lengthCount * 1000 : 0.0,
          firstLength * 1000);
    qInfo("crash: kills before the save %d, during it %d, after it %d", beforeSave, duringSave, afterSave);
    qInfo("crash: ini after a kill: the old one %d, a whole new one %d (mode 0640 kept every time); "
          "log kept every time; a normal run went on after every kill",
          oldIni, newIni);
    qInfo("crash: files left beside the ini: %d (%lld bytes, %d of them with the database password), "
          "by %d kills; each removed by the next run",
          filesLeft, bytesLeft, filesWithPassword, killsLeavingFiles);
}

QTEST_GUILESS_MAIN(CrashE2eTest)
#include "crash_e2e_test.moc"
