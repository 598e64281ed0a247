// Hostile mail servers against the real program: one whole run of halvex
// per peer, its two warnings mailed to a scripted peer on 127.0.0.1:25 (run
// inside a private network namespace, see hostile_smtp_bench.sh), with the
// run's wall time and peak resident memory (the child's ru_maxrss, from
// wait4), beside a well-behaved server as the baseline.  The runs take place
// in the directory given, which holds the data source "nelta" (odbc.ini and
// odbcinst.ini) that the script made.
// Usage: hostile_smtp_bench <directory> [peer name ...]   (all peers when none is given)
#include "mail/scriptedpeer.h"
#include "testing/filebytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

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
    QFile::remove(dir + "/halvex.log");
    if (!writeFileBytes(dir + "/halvex.ini", "[SYSTEM]\r\nSTA=*\r\nT1=1h-15n\r\n[DATABASE]\r\nODBC=nelta\r\n"
                                        "[MAIL]\r\nMS=127.0.0.1\r\nFROM=halvex@nelta\r\nTO=ops@nelta\r\n"))
        return {};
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
        if (chdir(workDir.constData()) != 0)
            _exit(127);
        if (!freopen(consoleFile.constData(), "w", stdout))
            _exit(127);
        char tz[] = "TZ=UTC";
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
    measured.mailFailed = readFileBytes(dir + "/console.txt").contains("... FAILED!");
    return measured;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString greeting = QStringLiteral("220 peer ready\n");
    const QStringList accepting{greeting, "250 peer\n", "250 ok\n", "250 ok\n", "354 go\n", "250 ok\n", "221 bye\n"};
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: hostile_smtp_bench <directory> [peer name ...]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QStringList chosen;
    for (int i = 2; i < argc; ++i)
        chosen << QString::fromLocal8Bit(argv[i]);
    std::printf("%-40s %8s %10s %10s %6s %s\n", "peer", "exit", "wall s", "peak KiB", "mail", "log bytes");
    for (const Peer &peer : peers) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromLatin1(peer.name)))
            continue;
        ScriptedPeer scripted(peer.script, QHostAddress::LocalHost, 25);
        if (scripted.begin() != 25) {
            std::fprintf(stderr, "port 25 is taken\n");
            return 1;
        }
        const Measured run = runHalvex(dir);
        scripted.finish();
        std::printf("%-40s %8d %10.2f %10ld %6s %lld\n", peer.name, run.exitCode, run.seconds, run.peakKiB,
                    run.mailFailed ? "FAILED" : "Done", static_cast<long long>(run.logBytes));
        std::fflush(stdout);
        if (!run.ok)
            return 1;
    }
    return 0;
}
