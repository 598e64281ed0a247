// The drawing library's host for its benchmark: loads the library given on
// the command line through dbthread, exactly as `halvex -stdr` does, runs it
// on the ini file given, and prints how long the reading and the drawing
// took ("read <s> draw <s> total <s> dberror <0|1>").  The library's log
// lines go to standard error.
// Usage: halvexdl_bench <library> <ini file>
#include "drawing/dbthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void libraryLog(const char16_t *text, qint32)
{
    std::fprintf(stderr, "%s\n", QString::fromUtf16(text).toUtf8().constData());
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: halvexdl_bench <library> <ini file>\n");
        return 2;
    }
    dbthread drawing;
    if (!drawing.setLibrary(QString::fromLocal8Bit(argv[1])))
        return 1;
    drawing.setCustomLog(libraryLog);
    drawing.setup(QString::fromLocal8Bit(argv[2]));

    QElapsedTimer clock;
    clock.start();
    qint64 readMs = -1;
    drawing.start();
    while (!drawing.wait(1)) {
        if (readMs < 0 && drawing.isDrawingHtml())
            readMs = clock.elapsed();
    }
    const qint64 totalMs = clock.elapsed();
    if (readMs < 0)
        readMs = totalMs;
    std::printf("read %.3f draw %.3f total %.3f dberror %d\n", readMs / 1000.0, (totalMs - readMs) / 1000.0,
                totalMs / 1000.0, drawing.isDBError() ? 1 : 0);
    return 0;
}
