// A second program sharing a log, for the tests: it writes numbered lines
// through the log functions as a Halvex run does, run after run, and each
// run's closeLog trims the log to the given limit.
//
//   halvex_logpeer <log> <name> <runs> <lines per run> <pause in µs> <limit>
//
// Every line it writes carries its name and its own running number, so that
// a test can tell which lines of which writer are in the log and in what
// order: "<name> <n> start", "<name> <n>" ..., "<name> <n> stop".
#include "log/logtrim.h"
#include "log/output.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s <log> <name> <runs> <lines per run> <pause in us> <limit>\n", argv[0]);
        return 2;
    }
    QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const int runs = std::atoi(argv[3]);
    const int lines = std::atoi(argv[4]);
    const useconds_t pause = useconds_t(std::atoi(argv[5]));
    // As a Halvex run: the limit given, from the moment the peer starts.
    const LogPolicy policy{currentLocalDateTime(), std::atoll(argv[6]), QString(), QString()};
    qint64 number = 0;
    auto next = [&](const char *what) {
        return name + QLatin1Char(' ') + QString::number(number++) + QLatin1String(what);
    };
    for (int run = 0; run < runs; ++run) {
        openLog(path, next(" start"));
        for (int line = 0; line < lines; ++line) {
            if (pause > 0)
                usleep(pause);
            logOut(next(""));
        }
        closeLog(next(" stop"), policy);
    }
    return 0;
}
