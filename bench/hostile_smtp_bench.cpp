// Hostile mail servers against the real program: one whole run of halvex
// per peer, its two warnings mailed to a scripted peer on 127.0.0.1:25 (run
// inside a private network namespace, see hostile_smtp_bench.sh), with the
// run's wall time and peak resident memory (the child's ru_maxrss, from
// wait4), beside a well-behaved server as the baseline.
// Usage: hostile_smtp_bench [peer name ...]   (all peers when none is given)
#include "mail/scriptedpeer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One scripted mail server: a label and the strings handed to ScriptedPeer. The table in main
// holds one entry per case.
struct Peer
{
    // Serves both as the row label and as the command-line argument that selects the peer.
    const char *name;
    QStringList script;
};

// A short write counts as failure too, so callers can chain calls with &&.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A Nelta database with two channels absent for two hours and one with
// data, behind the SQLite3 ODBC driver.
bool makeDatabase(const QString &dir)
{
    // Each stretch of data is 600 s long, matching its third number. KIV runs from now - 660 to
    // now - 60 and so is current; OBN ends at now - 7200, two hours ago; ZAK gets no FILELIST row
    // at all.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString sql = QStringLiteral(
                            "CREATE TABLE SITECHAN (STA varchar(6), CHAN varchar(8), LCODE varchar(8));\n"
                            "CREATE TABLE FILELIST (STA varchar(6), CH varchar(8), LCODE varchar(8),"
                            " TBEGIN double precision, TEND double precision, TQTY double precision);\n"
                            "INSERT INTO SITECHAN VALUES ('KIV','BHZ',NULL),('OBN','BHZ',NULL),('ZAK','BHZ',NULL);\n"
                            "INSERT INTO FILELIST VALUES ('KIV','BHZ',NULL,%1,%2,600),('OBN','BHZ',NULL,%3,%4,600);\n")
                            .arg(now - 660).arg(now - 60).arg(now - 7800).arg(now - 7200);
    QProcess sqlite;
    // With -bail sqlite3 stops at the first failing statement and exits non-zero, which the exit
    // code test below relies on.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), dir + QStringLiteral("/nelta.db")});
    if (!sqlite.waitForStarted())
        return false;
    sqlite.write(sql.toUtf8());
    // End of input is what makes sqlite3 exit; without it waitForFinished would run into its
    // timeout.
    sqlite.closeWriteChannel();
    return sqlite.waitForFinished() && sqlite.exitCode() == 0
           && writeFile(dir + "/odbcinst.ini", "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n")
           && writeFile(dir + "/odbc.ini", "[nelta]\nDriver=SQLite3\nDatabase=" + dir.toUtf8() + "/nelta.db\nStepAPI=1\n");
}

// The defaults describe a run that could not be started or waited for, so runHalvex can return
// early with them.
struct Measured
{
    // True when the child exited by itself, whatever its exit code; a child killed by a signal
    // leaves it false and exitCode at -1.
    bool ok = false;
    int exitCode = -1;
    double seconds = 0;
    long peakKiB = 0;
    qint64 logBytes = 0;
    bool mailFailed = false;
};

// One run of halvex in dir, waited for with wait4.
Measured runHalvex(const QString &dir)
{
    // All peers share one directory, so a log left by the previous run would be counted in
    // logBytes.
    QFile::remove(dir + "/halvex.log");
    if (!writeFile(dir + "/halvex.ini", "[SYSTEM]\r\nSTA=*\r\nT1=1h-15n\r\n[DATABASE]\r\nODBC=nelta\r\n"
                                        "[MAIL]\r\nMS=127.0.0.1\r\nFROM=halvex@nelta\r\nTO=ops@nelta\r\n"))
        return {};
    // The child's argv and env hold bare pointers into these arrays, so they must stay alive and
    // unchanged until execve.
    const QByteArray binary = HALVEX_BINARY;
    const QByteArray odbcIni = "ODBCINI=" + dir.toUtf8() + "/odbc.ini";
    const QByteArray odbcSysIni = "ODBCSYSINI=" + dir.toUtf8();
    const QByteArray home = "HOME=" + dir.toUtf8();
    const QByteArray workDir = dir.toUtf8();
    const QByteArray consoleFile = dir.toUtf8() + "/console.txt";
    std::fflush(stdout);  // the child would write what is buffered once more
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        // Failures in the child leave through _exit, which skips the exit handlers and stdio
        // buffers copied from the parent. The parent then sees exit code 127.
        if (chdir(workDir.constData()) != 0)
            _exit(127);
        // Descriptor 1 stays open across execve, so what halvex prints lands in console.txt, where
        // the parent looks for the failure message.
        if (!freopen(consoleFile.constData(), "w", stdout))
            _exit(127);
        char tz[] = "TZ=UTC";
        // This is the whole environment: nothing is inherited from the caller. The two ODBC
        // variables lead to the files makeDatabase wrote.
        char *const env[] = {const_cast<char *>(odbcIni.constData()), const_cast<char *>(odbcSysIni.constData()),
                             const_cast<char *>(home.constData()), tz, nullptr};
        char *const argv[] = {const_cast<char *>(binary.constData()), const_cast<char *>("-tstart=-1:0:0"),
                              const_cast<char *>("-tend=+0:0:0"), const_cast<char *>("-um"), nullptr};
        execve(binary.constData(), argv, env);
        _exit(127);
    }
    Measured measured;
    int status = 0;
    rusage usage = {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return measured;
    measured.seconds = double(timer.nsecsElapsed()) / 1e9;
    measured.ok = WIFEXITED(status);
    measured.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    measured.peakKiB = usage.ru_maxrss;
    measured.logBytes = QFileInfo(dir + "/halvex.log").size();
    QFile console(dir + "/console.txt");
    // A failed delivery is recognised only by this text on the console, not by the exit code.
    measured.mailFailed = console.open(QIODevice::ReadOnly) && console.readAll().contains("... FAILED!");
    return measured;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString greeting = QStringLiteral("220 peer ready\n");
    // Replies in SMTP order: greeting, EHLO or HELO, MAIL FROM, RCPT TO, DATA, end of data, QUIT.
    // The hostile scripts below depart from this sequence at different steps.
    const QStringList accepting{greeting, "250 peer\n", "250 ok\n", "250 ok\n", "354 go\n", "250 ok\n", "221 bye\n"};
    // The noise greeting needs its explicit length of 17 because it contains a NUL byte, where a
    // plain C string would end after two bytes.
    const QList<Peer> peers{
        {"well-behaved", accepting},
        {"noise greeting", {QString::fromLatin1(QByteArray("\xff\xfe\0 \x1b[2J\x07\r noise\n", 17))}},
        {"continuation flood", {greeting, "<lines>"}},
        {"continuation drip", {greeting, "<drip>"}},
        {"endless line (4 MB, no line end)", {greeting, "<bytes>"}},
        {"8 MB line after MAIL FROM", {greeting, "250 peer\n", "<huge>"}},
        {"hang-up mid-reply", {greeting, "250-peer\n250-SI<close>"}},
        {"hang-up instead of end-of-data reply", {greeting, "250 peer\n", "250 ok\n", "250 ok\n", "354 go\n", "<close>"}},
        {"silent server", {"", ""}},
        {"endless line trickling in", {greeting, "<trickle>" + QString(100000, 'x')}},
    };
    // Names must match in full: "continuation" does not select "continuation flood".
    QStringList chosen;
    for (int i = 1; i < argc; ++i)
        chosen << QString::fromLocal8Bit(argv[i]);

    QTemporaryDir dir;
    if (!dir.isValid() || !makeDatabase(dir.path())) {
        std::fprintf(stderr, "cannot make the database\n");
        return 1;
    }
    std::printf("%-40s %8s %10s %10s %6s %s\n", "peer", "exit", "wall s", "peak KiB", "mail", "log bytes");
    for (const Peer &peer : peers) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromLatin1(peer.name)))
            continue;
        ScriptedPeer scripted(peer.script, QHostAddress::LocalHost, 25);
        // The ini file written by runHalvex names only the host, so the peer has to hold port 25
        // itself.
        if (scripted.begin() != 25) {
            std::fprintf(stderr, "port 25 is taken\n");
            return 1;
        }
        // This blocks in wait4 until halvex exits, so the peer must be listening before the call
        // and is finished only after it.
        const Measured run = runHalvex(dir.path());
        scripted.finish();
        std::printf("%-40s %8d %10.2f %10ld %6s %lld\n", peer.name, run.exitCode, run.seconds, run.peakKiB,
                    run.mailFailed ? "FAILED" : "Done", static_cast<long long>(run.logBytes));
        std::fflush(stdout);
        // The row is printed first, then a run that did not exit by itself ends the benchmark. A
        // non-zero exit code alone does not.
        if (!run.ok)
            return 1;
    }
    return 0;
}
