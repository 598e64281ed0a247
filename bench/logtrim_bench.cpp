// Log trimming benchmark: cuts a 1 GiB single log down to its 3 MiB limit and
// times it against `tail -c 3145728 big.log > tail.log` on the same file in
// the same run.  The trim runs in a child process of its own, which reports
// its wall time and its own peak resident memory; the kept bytes are checked
// to be the tail of the original from the first line start at or after
// size - limit.  Only one gigabyte file exists at a time, and it is deleted
// after each measurement.
//
// Cutting a file in place hands its blocks back to the file system, which
// tail -c never does.  So each round also times a bare truncate(2) of a fresh
// gigabyte to the same size (the floor of any in-place cut there), and the
// trim of a log whose first gigabyte is a hole (the same search and move,
// almost nothing to hand back).
// Usage: logtrim_bench <directory> [rounds]
#include "log/logtrim.h"
#include "testing/filebytes.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr qint64 logSize = qint64(1) << 30;
constexpr qint64 limit = 3145728;
constexpr qint64 linesAfterHole = 8 << 20;

double secondsNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A megabyte of stamped lines of varied length, as the program writes them.
QByteArray lineChunk()
{
    QByteArray chunk;
    const char *texts[] = {"Halvex v1.5 started, log-file opened",
                           "Time span: from \"18.12.2026 10:00:00\" to \"19.12.2026 10:00:00\" (1 day)",
                           "Connecting to ODBC data source... done", "OBN/BHZ: data -03:10:00",
                           "Halvex v1.5 stopping, log-file closing"};
    for (int i = 0; chunk.size() < (1 << 20); ++i) {
        char line[256];
        const int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d 19.12.2026 #[HALVEX] %s#\n", i / 3600 % 24,
                                    i / 60 % 60, i % 60, texts[i % 5]);
        chunk.append(line, n);
    }
    chunk.truncate(chunk.lastIndexOf('\n') + 1);
    return chunk;
}

// A gigabyte of lines; with holeFirst only its last 8 MiB are written.
bool writeBigLog(const std::string &path, bool holeFirst)
{
    static const QByteArray chunk = lineChunk();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const qint64 first = holeFirst ? logSize - linesAfterHole : 0;
    bool ok = lseek(fd, first, SEEK_SET) == first;
    for (qint64 at = first; ok && at < logSize;) {
        const qint64 count = std::min<qint64>(chunk.size(), logSize - at);
        ok = write(fd, chunk.constData(), size_t(count)) == count;
        at += count;
    }
    // On the disk before the timing starts, so that neither side pays for it.
    ok = ok && fdatasync(fd) == 0;
    return close(fd) == 0 && ok;
}

// Runs argv with its standard output sent to outputPath, timed from spawn
// to exit.  Negative when it could not run or failed.
double runChild(const std::vector<std::string> &argv, const std::string &outputPath)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const double start = secondsNow();
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    const double seconds = secondsNow() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The child: trims the log and prints the trim's own wall time and the
// resident memory before it and at the process's peak.  (The rusage of a
// spawned child would also count pages of its parent.)
int trimChild(const char *path)
{
    const LogPolicy policy{QDateTime(), limit, QString(), QString()};
    const long rssBefore = statusKiB("VmRSS:");
    const double start = secondsNow();
    trimLog(QString::fromLocal8Bit(path), policy);
    const double seconds = secondsNow() - start;
    std::printf("%.6f %ld %ld\n", seconds, rssBefore, statusKiB("VmHWM:"));
    return 0;
}

struct Trim
{
    bool exact = false;
    double peerSeconds = 0;
    double trimSeconds = 0;
    double processSeconds = 0;
    long rssBeforeKiB = 0;
    long rssPeakKiB = 0;
    qint64 kept = 0;
};

// tail -c, then the trim, on one freshly written log; both files deleted.
Trim measureTrim(const std::string &self, const std::string &dir, bool holeFirst)
{
    Trim trim;
    const std::string big = dir + "/big.log";
    const std::string tail = dir + "/tail.log";
    const std::string report = dir + "/trim.txt";
    if (!writeBigLog(big, holeFirst))
        return trim;
    trim.peerSeconds = runChild({"/usr/bin/tail", "-c", std::to_string(limit), big}, tail);
    // When the byte before the last 3 MiB is a line feed the cut is right there.
    char byteBefore = 0;
    const int fd = open(big.c_str(), O_RDONLY);
    const bool readBefore = fd >= 0 && pread(fd, &byteBefore, 1, logSize - limit - 1) == 1;
    if (fd >= 0)
        close(fd);
    trim.processSeconds = runChild({self, "--trim", big}, report);
    const QByteArray reportBytes = readFileBytes(QString::fromStdString(report));
    const bool reported = std::sscanf(reportBytes.constData(), "%lf %ld %ld", &trim.trimSeconds, &trim.rssBeforeKiB,
                                      &trim.rssPeakKiB) == 3;
    const QByteArray peerTail = readFileBytes(QString::fromStdString(tail));
    const QByteArray kept = readFileBytes(QString::fromStdString(big));
    trim.kept = kept.size();
    const qint64 skipped = peerTail.size() - kept.size();
    trim.exact = trim.peerSeconds >= 0 && trim.processSeconds >= 0 && reported && readBefore
        && peerTail.size() == limit && skipped >= 0 && peerTail.endsWith(kept)
        && (skipped == 0 ? byteBefore == '\n' : byteBefore != '\n' && peerTail.indexOf('\n') == skipped - 1);
    std::remove(big.c_str());
    std::remove(tail.c_str());
    std::remove(report.c_str());
    return trim;
}

// A bare truncate(2) of a freshly written gigabyte to size; negative on failure.
double measureTruncate(const std::string &dir, qint64 size)
{
    const std::string big = dir + "/big.log";
    if (!writeBigLog(big, false))
        return -1;
    const double start = secondsNow();
    const bool ok = truncate(big.c_str(), size) == 0;
    const double seconds = secondsNow() - start;
    std::remove(big.c_str());
    return ok ? seconds : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--trim") == 0)
        return trimChild(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory> [rounds]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength <= 0)
        return 1;
    self[selfLength] = 0;

    std::vector<double> peer, ours, process, truncateAlone, holePeer, holeOurs;
    long peakRss = 0, trimRssGrowth = 0;
    bool allExact = true;
    std::printf("round  tail -c (s)  trimLog (s)  trim process (s)  truncate alone (s)  "
                "hole first: tail -c (s)  trimLog (s)  peak RSS (KiB)  kept bytes\n");
    for (int round = 1; round <= rounds; ++round) {
        const Trim full = measureTrim(self, dir, false);
        const double released = measureTruncate(dir, full.kept);
        const Trim hole = measureTrim(self, dir, true);
        const bool exact = full.exact && hole.exact && released >= 0;
        allExact = allExact && exact;
        std::printf("%5d  %11.4f  %11.4f  %16.4f  %18.4f  %23.4f  %11.4f  %14ld  %lld%s\n", round, full.peerSeconds,
                    full.trimSeconds, full.processSeconds, released, hole.peerSeconds, hole.trimSeconds,
                    std::max(full.rssPeakKiB, hole.rssPeakKiB), static_cast<long long>(full.kept),
                    exact ? "" : "  WRONG CUT OR FAILED");
        peer.push_back(full.peerSeconds);
        ours.push_back(full.trimSeconds);
        process.push_back(full.processSeconds);
        truncateAlone.push_back(released);
        holePeer.push_back(hole.peerSeconds);
        holeOurs.push_back(hole.trimSeconds);
        peakRss = std::max({peakRss, full.rssPeakKiB, hole.rssPeakKiB});
        trimRssGrowth =
            std::max({trimRssGrowth, full.rssPeakKiB - full.rssBeforeKiB, hole.rssPeakKiB - hole.rssBeforeKiB});
    }
    std::printf("median: tail -c %.4f s; trimLog %.4f s, ratio %.2f (target <= 1.5); whole trim process %.4f s, "
                "ratio %.2f\n",
                median(peer), median(ours), median(ours) / median(peer), median(process),
                median(process) / median(peer));
    std::printf("median truncate(2) of the gigabyte alone %.4f s; trimLog / truncate alone %.2f\n",
                median(truncateAlone), median(ours) / median(truncateAlone));
    std::printf("hole first, median: tail -c %.4f s; trimLog %.4f s, ratio %.2f\n", median(holePeer),
                median(holeOurs), median(holeOurs) / median(holePeer));
    std::printf("peak RSS of the trim process %ld KiB (%.1f MiB, target < 16 MiB), of which the trim added %ld KiB\n",
                peakRss, peakRss / 1024.0, trimRssGrowth);
    return allExact ? 0 : 1;
}
