#include "halvexdl/drawing.h"

#include "halvexdl/channelhistory.h"
#include "halvexdl/checkcache.h"
#include "halvexdl/drawsettings.h"
#include "halvexdl/htmlpages.h"
#include "halvexdl/metrics.h"
#include "halvexdl/sitepublisher.h"
#include "halvexdl/statisreader.h"
#include "halvexdl/texts.h"
#include "odbc/login.h"
#include "timeutil/timeconv.h"

#include <QSqlDatabase>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The drawing's connection, apart from the program's own.
const char connectionName[] = "halvexdl";

// The threads that make station pages, and the pages made before they are
// written.
constexpr int pageThreads = 4;
constexpr int pagesPerBatch = 64;

// The checks read, kept for the next drawing.
struct KeptChecks
{
    QString path;
    CheckCacheWriter next;
    bool written = false;  // next holds the whole read
    QString error;         // why it does not
};

// Opens the connection, reads (taking up the last drawing's checks where
// they still stand), and removes the connection again.
bool readChannels(const DrawSettings &settings, const Texts &texts, double since, ChannelTable *table,
                  KeptChecks *kept, const DrawingHooks &hooks)
{
    bool read = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QLatin1String(connectionName));
        // The login goes to the driver as the program's own does, and what
        // is logged about it is masked by the program's rule.
        const QString odbc = withoutPwdValue(settings.odbc);
        const Login login = openLogin(database, settings.odbc, settings.user, settings.password);
        if (login.outcome == LoginOutcome::TooLong) {
            hooks.log(texts.get("logConnectFailed", {odbc, settings.user,
                                                     texts.get("loginTooLong", {QString::number(longestLoginValue)})}),
                      true);
        } else if (login.outcome == LoginOutcome::Failed) {
            hooks.log(texts.get("logConnectFailed", {odbc, settings.user, login.error.text()}), true);
        } else {
            hooks.log(texts.get("logReading", {odbc, settings.user, instantText(since)}), false);
            kept->path = checkCachePath(settings.outputDir);
            const std::unique_ptr<QFile> last = openCheckCache(kept->path);
            CheckCacheFiles cache;
            cache.origin = LogOrigin{odbc + QLatin1Char('\n') + settings.user, settings.historySpan};
            cache.last = last.get();
            if (kept->next.open(kept->path, &kept->error))
                cache.next = kept->next.device();
            StatisCounts counts;
            StatisOutcome outcome;
            QString error;
            read = readStatis(database, since, cache, table, &counts, &outcome, &error);
            if (!read)
                hooks.log(texts.get("logQueryFailed", {withoutPassword(error, settings.password)}), true);
            if (read && outcome.takenUpAfter)
                hooks.log(texts.get("logFromLog", {kept->path, QString::number(*outcome.takenUpAfter)}), false);
            kept->written = outcome.nextWritten;
            if (cache.next && !kept->written)
                kept->error = kept->path + QLatin1String(": ") + kept->next.device()->errorString();
            hooks.log(texts.get("logRead", {QString::number(counts.checks), QString::number(table->size())}), false);
            if (counts.skipped > 0)
                hooks.log(texts.get("logSkipped", {QString::number(counts.skipped), QString::number(longestCode)}),
                          true);
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
    return read;
}

bool writeSite(const DrawSettings &settings, const Texts &texts, double now, double historyStart,
               const QVector<Station> &stations, const DrawingHooks &hooks)
{
    SitePublisher site(settings.outputDir);
    hooks.log(texts.get("logWriting", {site.outputPath()}), false);
    const PageContext context{texts, settings.title.isEmpty() ? texts.get("title") : settings.title, now, historyStart};
    QString error;
    bool written = site.begin(&error) && site.write(QLatin1String(styleSheetName), styleSheet(), &error)
                   && site.write(QStringLiteral("index.html"), indexPage(context, stations), &error)
                   && site.write(QLatin1String(metricsFileName), metricsText(stations), &error);
    // The station pages are made a batch at a time by a few threads and
    // written in order, so that memory holds one batch, never the site.
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(pageThreads)));
    std::vector<QByteArray> pages(static_cast<size_t>(pagesPerBatch));
    for (int first = 0; written && first < stations.size(); first += pagesPerBatch) {
        const int count = std::min(pagesPerBatch, int(stations.size()) - first);
        std::vector<std::thread> makers;
        for (int t = 1; t < threads; ++t)
            makers.emplace_back([&, t] {
                for (int i = t; i < count; i += threads)
                    pages[size_t(i)] = stationPage(context, stations[first + i]);
            });
        for (int i = 0; i < count; i += threads)
            pages[size_t(i)] = stationPage(context, stations[first + i]);
        for (std::thread &maker : makers)
            maker.join();
        for (int i = 0; written && i < count; ++i)
            written = site.write(stationFileName(stations[first + i].sta), pages[size_t(i)], &error);
    }
    written = written && site.commit(&error);
    if (written)
        hooks.log(texts.get("logWritten", {QString::number(site.filesWritten()), site.outputPath()}), false);
    else
        hooks.log(texts.get("logWriteFailed", {error}), true);
    return written;
}

}  // namespace

bool runDrawing(const QString &iniPath, const DrawingHooks &hooks)
{
    return runDrawingAt(iniPath, nowSeconds(Clock::Utc), hooks);
}

bool runDrawingAt(const QString &iniPath, double now, const DrawingHooks &hooks)
{
    DrawSettings settings;
    QString error;
    const QString path = drawIniPath(iniPath);
    if (!readDrawSettings(path, &settings, &error)) {
        hooks.log(Texts().get("logIniFailed", {path, error}), true);
        return true;
    }
    const Texts texts(settings.language);

    const double historyStart = now - settings.historySpan;
    // The month's availability needs a month of checks, however short the
    // history drawn.
    const double since = std::min(historyStart, now - windowLengths[windowCount - 1]);
    ChannelTable table(now, historyStart);
    KeptChecks kept;
    if (!readChannels(settings, texts, since, &table, &kept, hooks))
        return false;
    table.finish();
    hooks.readingDone();

    // The checks are kept for the next drawing while the pages are made.
    std::thread keeping([&] { kept.written = kept.written && kept.next.commit(&kept.error); });
    writeSite(settings, texts, now, historyStart, table.stations(), hooks);
    keeping.join();
    if (!kept.written)
        hooks.log(texts.get("logLogFailed", {kept.error}), true);
    return true;
}
