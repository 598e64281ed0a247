// Processor time of the program's drawing phase beyond the library's own
// work: runs runDrawingPhase on the library and ini file given, exactly as
// `halvex -stdr` does, and prints the processor seconds of the main thread
// (the polling and the messages) against those of the whole process less
// the main thread (the library's reading and drawing).
// Usage: drawingphase_bench <library> <ini file>
#include "drawing/drawingphase.h"

#include <QCoreApplication>

#include <cstdio>
#include <sys/resource.h>

namespace {

double seconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpu(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: drawingphase_bench <library> <ini file>\n");
        return 2;
    }
    const double mainBefore = cpu(RUSAGE_THREAD);
    const double processBefore = cpu(RUSAGE_SELF);
    std::unique_ptr<dbthread> drawing = runDrawingPhase(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const double host = cpu(RUSAGE_THREAD) - mainBefore;
    const double library = cpu(RUSAGE_SELF) - processBefore - host;
    std::printf("host %.3f library %.3f share %.2f %%\n", host, library, library > 0 ? 100 * host / library : 0.0);
    return 0;
}
