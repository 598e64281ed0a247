// The drawing with the checks kept from the last drawing, under a fixed
// clock, against the test network in SQLite behind the SQLite3 ODBC driver:
// after each kind of change to STATIS or to the kept file, the site (every
// page, the style sheet and halvex.prom) is byte for byte the site of a
// full read at the same moment, and the kept checks are taken up exactly
// where they still stand.
#include "halvexdl/checkcache.h"
#include "halvexdl/checklog.h"
#include "halvexdl/drawing.h"
#include "halvexdl/halvexdl_fixture_test.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

#include <sys/stat.h>

using namespace dlfixture;

namespace {

// A whole second in December 2026.
const double firstNow = 1798200000;

enum class Change {
    NewRows,           // the program's next run: a check of each channel, one of a new channel, one skipped
    NothingNew,        // only the clock moves, checks leave the windows and the span
    ClockBack,         // the clock set back an hour: the span starts before the kept checks
    PrunedBelowSpan,   // the oldest rows deleted, none of them inside the span
    PrunedIntoSpan,    // the oldest rows deleted, up into the span
    InsertedInPast,    // new rows with check times inside and before the span
    DeletedInMiddle,   // one row inside the span gone
    DeletedLast,       // the latest row gone, then new rows
    RestoredOlder,     // the table of three hours earlier put back, then new rows
    TruncatedCache,    // the kept file cut short
    CorruptedCache,    // a byte of the kept file changed
    OlderVersionCache, // the kept file of another version, its checksum right
    OtherSource,       // another user of the data source
    OtherSpan,         // another history span
    CacheIsLink,       // the kept file replaced by a link to a good one
    CacheIsDirectory,  // the kept file replaced by a directory
    CacheIsPipe,       // the kept file replaced by a named pipe that nobody writes
};

// Every file of a site, by name.
QMap<QString, QByteArray> siteFiles(const QString &dir)
{
    QMap<QString, QByteArray> files;
    const QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        files.insert(name, readFileBytes(dir + QLatin1Char('/') + name));
    return files;
}

// A check of each of the network's channels at t, as the program's next run
// inserts them, with ids after the table's last.
QString nextRun(double t)
{
    QString sql;
    const QString found = sqlTime(t - 60) + QLatin1Char(',') + QString::number(t - 60, 'f', 0);
    for (const char *channel : {"'OBN','BHZ','00'", "'OBN','BHN',NULL", "'ANN','HHZ',''"})
        sql += QStringLiteral("INSERT INTO statis VALUES ((SELECT MAX(id)+1 FROM statis),%1,%2,%3,1);\n")
                   .arg(QLatin1String(channel), found, sqlTime(t));
    return sql + QStringLiteral("INSERT INTO statis VALUES ((SELECT MAX(id)+1 FROM statis),'NEV','BHZ','',NULL,NULL,%1,0);\n")
                     .arg(sqlTime(t));
}

QString row(const QString &sta, double checkTime, int flags)
{
    return QStringLiteral("INSERT INTO statis VALUES ((SELECT MAX(id)+1 FROM statis),'%1','BHZ','',NULL,NULL,%2,%3);\n")
        .arg(sta, sqlTime(checkTime), QString::number(flags));
}

}  // namespace

class CheckCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("db"))));
        db = std::make_unique<NeltaDb>(work.filePath(QStringLiteral("db")));
        QString error;
        QVERIFY2(db->create({}, {}, &error), qPrintable(error));
        db->useInThisProcess();
    }

    void pagesOfAFullRead_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("takenUp");
        QTest::newRow("new rows") << Change::NewRows << true;
        QTest::newRow("nothing new") << Change::NothingNew << true;
        QTest::newRow("clock set back") << Change::ClockBack << false;
        QTest::newRow("pruned below the span") << Change::PrunedBelowSpan << true;
        QTest::newRow("pruned into the span") << Change::PrunedIntoSpan << false;
        QTest::newRow("inserted in the past") << Change::InsertedInPast << true;
        QTest::newRow("deleted in the middle") << Change::DeletedInMiddle << false;
        QTest::newRow("latest row deleted") << Change::DeletedLast << false;
        QTest::newRow("older table restored") << Change::RestoredOlder << false;
        QTest::newRow("truncated cache") << Change::TruncatedCache << false;
        QTest::newRow("corrupted cache") << Change::CorruptedCache << false;
        QTest::newRow("cache of another version") << Change::OlderVersionCache << false;
        QTest::newRow("another user") << Change::OtherSource << false;
        QTest::newRow("another span") << Change::OtherSpan << false;
        QTest::newRow("cache is a link") << Change::CacheIsLink << false;
        QTest::newRow("cache is a directory") << Change::CacheIsDirectory << false;
        QTest::newRow("cache is a pipe") << Change::CacheIsPipe << false;
    }

    // The kept checks are taken up only where they are still STATIS's, and
    // the site drawn from them is the site of a full read, byte for byte.
    void pagesOfAFullRead()
    {
        QFETCH(Change, change);
        QFETCH(bool, takenUp);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString error;
        // The network, and a row that the fold skips, inside the span.
        QVERIFY2(db->execute(QStringLiteral("DROP TABLE IF EXISTS statis;\n") + QLatin1String(statisTable)
                                 + statisRows(firstNow) + row(QStringLiteral("SKP"), firstNow - 5 * 86400.0, 7),
                             &error),
                 qPrintable(error));

        const QString cachedSite = dir.filePath(QStringLiteral("cached/stats"));
        const QString fullSite = dir.filePath(QStringLiteral("full/stats"));
        const QString ini = dir.filePath(QStringLiteral("stat.ini"));
        QVERIFY(writeFileBytes(ini, iniText("en", "nelta", cachedSite.toUtf8())));
        QVERIFY(draw(ini, firstNow).first);
        const QString cache = checkCachePath(cachedSite);
        QVERIFY(QFileInfo(cache).isFile());

        double now = firstNow + 2 * 3600.0;
        QByteArray iniBytes = iniText("en", "nelta", cachedSite.toUtf8());
        QByteArray kept = readFileBytes(cache);
        switch (change) {
        case Change::NewRows:
            QVERIFY2(db->execute(nextRun(now - 3600 - 600) + nextRun(now - 600) + row(QStringLiteral("NEW"), now - 300, 1)
                                     + row(QStringLiteral("SKP"), now - 200, 9),
                                 &error),
                     qPrintable(error));
            break;
        case Change::NothingNew:
            now = firstNow + 3 * 3600.0 + 1800;
            break;
        case Change::ClockBack:
            now = firstNow - 3600;
            break;
        case Change::PrunedBelowSpan:
            QVERIFY2(db->execute(QStringLiteral("DELETE FROM statis WHERE checktime<%1;\n").arg(sqlTime(now - 31 * 86400.0))
                                     + nextRun(now - 600),
                                 &error),
                     qPrintable(error));
            break;
        case Change::PrunedIntoSpan:
            QVERIFY2(db->execute(QStringLiteral("DELETE FROM statis WHERE checktime<%1;\n").arg(sqlTime(now - 20 * 86400.0))
                                     + nextRun(now - 600),
                                 &error),
                     qPrintable(error));
            break;
        case Change::InsertedInPast:
            // Folded in the order of the ids, as a full read folds them.
            QVERIFY2(db->execute(nextRun(now - 600) + row(QStringLiteral("OBN"), now - 10 * 86400.0, 0)
                                     + row(QStringLiteral("PST"), now - 10 * 86400.0, 1)
                                     + row(QStringLiteral("OLD"), now - 35 * 86400.0, 1),
                                 &error),
                     qPrintable(error));
            break;
        case Change::DeletedInMiddle:
            QVERIFY2(db->execute(QStringLiteral("DELETE FROM statis WHERE id=(SELECT MAX(id)-500 FROM statis);\n")
                                     + nextRun(now - 600),
                                 &error),
                     qPrintable(error));
            break;
        case Change::DeletedLast:
            QVERIFY2(db->execute(QStringLiteral("DELETE FROM statis WHERE id=(SELECT MAX(id) FROM statis);\n")
                                     + nextRun(now - 600),
                                 &error),
                     qPrintable(error));
            break;
        case Change::RestoredOlder:
            QVERIFY2(db->execute(QStringLiteral("DROP TABLE statis;\n") + QLatin1String(statisTable)
                                     + statisRows(firstNow - 3 * 3600.0) + nextRun(now - 3600 - 600)
                                     + nextRun(now - 600),
                                 &error),
                     qPrintable(error));
            break;
        case Change::TruncatedCache:
            QVERIFY(writeFileBytes(cache, kept.left(kept.size() / 2)));
            break;
        case Change::CorruptedCache:
            kept[kept.size() / 2] = char(kept[kept.size() / 2] ^ 1);
            QVERIFY(writeFileBytes(cache, kept));
            break;
        case Change::OlderVersionCache: {
            // The version follows the first line; the checksum is made anew.
            const qsizetype at = kept.indexOf('\n') + 1;
            kept[at + 3] = char(kept[at + 3] - 1);
            kept.chop(32);
            kept += QCryptographicHash::hash(kept, logChecksum);
            QVERIFY(writeFileBytes(cache, kept));
            break;
        }
        case Change::OtherSource:
            iniBytes = iniText("en", "nelta", cachedSite.toUtf8()).replace("USER=nelta", "USER=other");
            break;
        case Change::OtherSpan:
            iniBytes = iniText("en", "nelta", cachedSite.toUtf8()).replace("SPAN=30d", "SPAN=20d");
            break;
        case Change::CacheIsLink: {
            const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
            QVERIFY(QFile::rename(cache, elsewhere));
            QVERIFY(QFile::link(elsewhere, cache));
            break;
        }
        case Change::CacheIsDirectory:
            QVERIFY(QFile::remove(cache));
            QVERIFY(QDir().mkpath(cache));
            break;
        case Change::CacheIsPipe:
            QVERIFY(QFile::remove(cache));
            QVERIFY(::mkfifo(QFile::encodeName(cache).constData(), 0600) == 0);
            break;
        }
        QVERIFY(writeFileBytes(ini, iniBytes));
        const auto [cachedRead, cachedLines] = draw(ini, now);
        QVERIFY2(cachedRead, qPrintable(cachedLines.join(QLatin1Char('\n'))));
        QCOMPARE(!cachedLines.filter(QStringLiteral("taken up again")).isEmpty(), takenUp);

        const QString fullIni = dir.filePath(QStringLiteral("full.ini"));
        QVERIFY(writeFileBytes(fullIni, QByteArray(iniBytes).replace(cachedSite.toUtf8(), fullSite.toUtf8())));
        const auto [fullRead, fullLines] = draw(fullIni, now);
        QVERIFY2(fullRead, qPrintable(fullLines.join(QLatin1Char('\n'))));
        QVERIFY(fullLines.filter(QStringLiteral("taken up again")).isEmpty());

        const QMap<QString, QByteArray> cachedFiles = siteFiles(cachedSite);
        const QMap<QString, QByteArray> fullFiles = siteFiles(fullSite);
        QCOMPARE(cachedFiles.keys(), fullFiles.keys());
        QVERIFY(cachedFiles.contains(QStringLiteral("halvex.prom")));
        for (auto it = fullFiles.begin(); it != fullFiles.end(); ++it)
            QVERIFY2(cachedFiles.value(it.key()) == it.value(), qPrintable(it.key()));
        // The same lines about what was read.
        QCOMPARE(cachedLines.filter(QStringLiteral("read")).filter(QStringLiteral("checks of")),
                 fullLines.filter(QStringLiteral("read")).filter(QStringLiteral("checks of")));

        if (change == Change::CacheIsLink)
            QCOMPARE(readFileBytes(dir.filePath(QStringLiteral("elsewhere"))), kept);
        // A file that is not the cache's own is never written through.
        if (change != Change::CacheIsDirectory) {
            QVERIFY(QFileInfo(cache).isFile() && !QFileInfo(cache).isSymLink());
            // The next drawing takes up what this one kept.
            const auto [againRead, againLines] = draw(ini, now + 60);
            QVERIFY(againRead);
            QCOMPARE(againLines.filter(QStringLiteral("taken up again")).size(), 1);
        }
    }

private:
    // Draws as of now; true when STATIS was read, with the lines logged.
    static std::pair<bool, QStringList> draw(const QString &ini, double now)
    {
        QStringList lines;
        DrawingHooks hooks;
        hooks.log = [&lines](const QString &text, bool error) {
            lines << (error ? QLatin1String("1:") : QLatin1String("0:")) + text;
        };
        hooks.readingDone = [] {};
        const bool read = runDrawingAt(ini, now, hooks);
        return {read, lines};
    }

    QTemporaryDir work;
    std::unique_ptr<NeltaDb> db;
};

QTEST_GUILESS_MAIN(CheckCacheTest)
#include "checkcache_test.moc"
