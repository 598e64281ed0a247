// Test support for the drawing library: a Nelta database whose STATIS table
// holds 40 days of hourly checks of a few channels (with an absence, a
// channel gone silent, data in the future, a channel that never had data and
// a station code full of markup), the drawing's ini file, the library run
// exactly as the program runs it, and the tools that look at the site
// (promtool and a headless Chromium).
#pragma once

#include "testing/neltadb.h"
#include "testing/filebytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QMutex>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace dlfixture {

// The table as the program creates it when "datetime" works.
const char statisTable[] = "CREATE TABLE statis (id integer not null,sta varchar(6),chan varchar(8),lcode varchar(8),"
                           "maxtime datetime,maxitime double,checktime datetime,flags integer,primary key (id));\n";

// How many hourly checks back from now each channel has, and the station
// whose code must never reach a page unescaped.
const int checkHours = 40 * 24;
const QString hostileStation = QStringLiteral("<X&\"");

// A timestamp as the SQLite ODBC driver stores one: UTC text.
inline QString sqlTime(double instant)
{
    return QLatin1Char('\'')
           + QDateTime::fromSecsSinceEpoch(qint64(instant), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
           + QLatin1Char('\'');
}

// The data time that OBN BHN's last three checks found.
inline double bhnLatestData(double now)
{
    return now - 600 - 5 * 3600.0 - 60;
}

// Checks read: those of the last 30 days (the history span and the month).
const int checksRead = 4 * 30 * 24 + 24;

// The checks, hour k before `now` (minus ten minutes, so that no check sits
// on the edge of a window):
//   OBN BHZ 00    data, but none for 5 checks two days ago:  day 100.0, week 97.0, month 99.3
//   OBN BHN NULL  no data for the last 3 checks, which found an earlier
//                 data time than the check before them (FILELIST's rows of
//                 two hours removed):                        day 87.5, week 98.2, month 99.5
//   ANN HHZ ''    data in the future for the last 2 checks:   day 91.6, week 98.8, month 99.7
//   NEV BHZ ''    never had data:                             0.0 everywhere
//   <X&"  B'Z     data, checked over the last day only:       100.0 everywhere
// (The figures are cut, not rounded.)
inline QString statisRows(double now)
{
    QString sql = QStringLiteral("BEGIN;\n");
    int id = 0;
    const auto insert = [&sql, &id](const QString &sta, const QString &chan, const QString &lcode, double checkTime,
                                    const QVariant &dataTime, int flags) {
        sql += QStringLiteral("INSERT INTO statis VALUES (%1,%2,%3,%4,%5,%6,%7,%8);\n")
                   .arg(QString::number(++id), NeltaDb::literal(sta), NeltaDb::literal(chan), lcode,
                        dataTime.isNull() ? QStringLiteral("NULL") : sqlTime(dataTime.toDouble()),
                        dataTime.isNull() ? QStringLiteral("NULL") : QString::number(dataTime.toDouble(), 'f', 0),
                        sqlTime(checkTime), QString::number(flags));
    };
    // Oldest first, one run of the program after the other.
    for (int k = checkHours - 1; k >= 0; --k) {
        const double t = now - 600 - k * 3600.0;
        const bool obnGap = k >= 48 && k <= 52;
        insert(QStringLiteral("OBN"), QStringLiteral("BHZ"), QStringLiteral("'00'"), t,
               obnGap ? now - 600 - 53 * 3600.0 - 60 : t - 60, obnGap ? 0 : 1);
        insert(QStringLiteral("OBN"), QStringLiteral("BHN"), QStringLiteral("NULL"), t,
               k < 3 ? bhnLatestData(now) : t - 60, k < 3 ? 0 : 1);
        insert(QStringLiteral("ANN"), QStringLiteral("HHZ"), QStringLiteral("''"), t, k < 2 ? now + 7200 : t - 60,
               k < 2 ? 2 : 1);
        insert(QStringLiteral("NEV"), QStringLiteral("BHZ"), QStringLiteral("''"), t, QVariant(), 0);
        if (k < 24)
            insert(hostileStation, QStringLiteral("B'Z"), QStringLiteral("NULL"), t, t - 60, 1);
    }
    return sql + QStringLiteral("COMMIT;\n");
}

// The current time, whole seconds.
inline double nowSeconds()
{
    return std::floor(QDateTime::currentMSecsSinceEpoch() / 1000.0);
}

inline bool createNetwork(NeltaDb &db, double now, QString *error)
{
    return db.create({}, {}, error) && db.execute(QLatin1String(statisTable) + statisRows(now), error);
}

inline QByteArray iniText(const QByteArray &lang, const QByteArray &odbc, const QByteArray &dir,
                          const QByteArray &password = QByteArray())
{
    return "; the drawing's settings\r\n[SYSTEM]\r\nLANG=" + lang + "\r\n[DATABASE]\r\nODBC=" + odbc
           + "\r\nUSER=nelta\r\n" + (password.isEmpty() ? QByteArray() : "PASSWORD=" + password + "\r\n")
           + "[STATS]\r\nDIR=" + dir + "\r\nTITLE=Test network\r\nSPAN=30d\r\n";
}

// The exports in the order the program resolves them.
const char *const exportNames[34] = {"startDll",
                                     "stopDll",
                                     "setupA",
                                     "setupW",
                                     "setupIniA",
                                     "setupIniW",
                                     "run",
                                     "isDrawingHtml",
                                     "setNeedDBReload",
                                     "isDBError",
                                     "l_getHVXS",
                                     "getHVXS",
                                     "l_getHVXSSql",
                                     "getHVXSSql",
                                     "lastNG",
                                     "l_getStatStr",
                                     "getStatStr",
                                     "setCustomLog",
                                     "stas_count",
                                     "l_stas_at_sta",
                                     "stas_at_sta",
                                     "stas_at_ly",
                                     "set_stas_at_ly",
                                     "stas_at_lcs_count",
                                     "l_stas_at_lcs_at_lcode",
                                     "stas_at_lcs_at_lcode",
                                     "stas_at_lcs_at_chs_count",
                                     "l_stas_at_lcs_at_chs_at_chan",
                                     "stas_at_lcs_at_chs_at_chan",
                                     "stas_at_lcs_at_chs_at_spshs",
                                     "stas_at_lcs_at_chs_at_spshslen",
                                     "stas_at_lcs_at_chs_at_trs_count",
                                     "stas_at_lcs_at_chs_at_trs_at_checktime",
                                     "stas_at_lcs_at_chs_at_trs_at_flags"};

struct DrawRun
{
    QString missing;       // the first export that did not resolve, or a load error
    bool sawHtml = false;  // isDrawingHtml answered non-zero while run worked
    bool dbError = false;
    QStringList lines;  // what the library logged, "<kind>:<text>"
};

inline QMutex logMutex;
inline QStringList *logLines = nullptr;

inline void logCallback(const char16_t *text, int32_t kind)
{
    QMutexLocker lock(&logMutex);
    if (logLines)
        *logLines << QString::number(kind) + QLatin1Char(':') + QString::fromUtf16(text);
}

// Loads the library, resolves all 34 exports, and calls startDll,
// setCustomLog, setupIniW, run on a thread of its own while this thread
// polls isDrawingHtml, then isDBError and stopDll, and unloads it.
inline DrawRun runLibrary(const QString &libraryPath, const QString &iniPath)
{
    DrawRun result;
    QLibrary library(libraryPath);
    if (!library.load()) {
        result.missing = library.errorString();
        return result;
    }
    QFunctionPointer exports[34] = {};
    for (int i = 0; i < 34; ++i) {
        exports[i] = library.resolve(exportNames[i]);
        if (!exports[i]) {
            result.missing = QLatin1String(exportNames[i]);
            library.unload();
            return result;
        }
    }
    using Int32Call = int32_t (*)();
    using VoidCall = void (*)();
    reinterpret_cast<Int32Call>(exports[0])();
    {
        QMutexLocker lock(&logMutex);
        logLines = &result.lines;
    }
    reinterpret_cast<void (*)(void (*)(const char16_t *, int32_t))>(exports[17])(logCallback);
    const std::u16string path = iniPath.toStdU16String();
    reinterpret_cast<void (*)(const char16_t *)>(exports[5])(path.c_str());

    std::atomic<bool> finished{false};
    std::thread drawing([&] {
        reinterpret_cast<VoidCall>(exports[6])();
        finished = true;
    });
    while (!finished) {
        if (reinterpret_cast<Int32Call>(exports[7])() != 0)
            result.sawHtml = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    drawing.join();
    // A short drawing may end between two looks; the answer stays.
    if (reinterpret_cast<Int32Call>(exports[7])() != 0)
        result.sawHtml = true;
    result.dbError = reinterpret_cast<Int32Call>(exports[9])() != 0;
    reinterpret_cast<VoidCall>(exports[1])();
    {
        QMutexLocker lock(&logMutex);
        logLines = nullptr;
    }
    library.unload();
    return result;
}

inline QString chromiumBinary()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

// Runs headless Chromium on a page; with screenshot set it writes a PNG of
// the window size there, otherwise the rendered DOM comes back in *output.
inline bool chromium(const QString &page, const QString &screenshot, const QSize &window, QByteArray *output,
                     QString *error)
{
    QTemporaryDir profile;
    QStringList arguments{QStringLiteral("--headless"),
                          QStringLiteral("--no-sandbox"),
                          QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-dev-shm-usage"),
                          QStringLiteral("--hide-scrollbars"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--user-data-dir=") + profile.path(),
                          QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height())};
    arguments << (screenshot.isEmpty() ? QStringLiteral("--dump-dom") : QStringLiteral("--screenshot=") + screenshot);
    arguments << QStringLiteral("file://") + QFileInfo(page).absoluteFilePath();
    QProcess process;
    process.start(chromiumBinary(), arguments);
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        *error = QStringLiteral("chromium: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Width and height of a PNG file, from its header.
inline QSize pngSize(const QByteArray &png)
{
    if (!png.startsWith("\x89PNG\r\n\x1a\n") || png.size() < 24)
        return QSize();
    const auto big = [&png](int at) {
        return int((uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8)
                   | uchar(png[at + 3]));
    };
    return QSize(big(16), big(20));
}

}  // namespace dlfixture
