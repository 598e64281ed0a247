// Sends N warning-like messages through one SmtpClient to the SMTP server on
// 127.0.0.1:25 (one connection per message, as the reports do) and prints
// "halvex <N> <seconds>".  Run by smtp_bench.sh inside a private network
// namespace, next to the same messages sent by Python's smtplib.
#include "mail/smtpclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;

    SmtpClient client(QStringLiteral("127.0.0.1"), QString(), QString(), 25);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QString station = QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0'));
        const QStringList body{
            QStringLiteral("Local run-time: 12:00:00 01.01.2009 (UTC+03h)"),
            station + QStringLiteral(" BHZ: no data, last data 09:45:00 01.01.2009 (-02:15:00)"),
            station + QString::fromUtf8(" BHN: нет данных, последние данные 09:45:00 01.01.2009 (-02:15:00)"),
            station + QString::fromUtf8(" BHE: нет данных, последние данные 09:45:00 01.01.2009 (-02:15:00)"),
        };
        if (!client.sendMail(QStringLiteral("halvex@nelta"), QStringLiteral("ops@nelta"),
                             QStringLiteral("duty@nelta"), QStringLiteral("Halvex ALERT (%1_no data)").arg(station),
                             body)) {
            QTextStream(stderr) << client.transcript().join(QLatin1Char('\n')) << '\n';
            return 1;
        }
    }
    std::printf("halvex %d %.3f\n", count, timer.nsecsElapsed() / 1e9);
    return 0;
}
