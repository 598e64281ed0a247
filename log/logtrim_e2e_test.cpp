// The log limits as an operator meets them: the real program trims the one
// log by size or age when it shuts down, and with a log directory keeps one
// file per day and deletes old day files; files it does not own stay.
#include "testing/neltadb.h"
#include "testing/runharness.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

// No summer time, and far from UTC: a run's day and stamps are local.
const char zone[] = "Asia/Yekaterinburg";
const QByteArray runStartLine = " #[HALVEX] Halvex v1.5 started, log-file opened#\n";
const QByteArray runStopLine = " #[HALVEX] Halvex v1.5 stopping, log-file closing#\n";

QByteArray stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss dd.MM.yyyy")).toLatin1();
}

// Lines of another program sharing the log, numbered, up to size bytes.
QByteArray otherLines(qint64 size)
{
    const QByteArray head = stamp(QDateTime::currentDateTime()) + " #[OTHER] line ";
    QByteArray bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += head + QByteArray::number(i) + QByteArray(i % 97, '.') + "#\n";
    bytes.truncate(bytes.lastIndexOf('\n', size - 1) + 1);
    return bytes;
}

// The path of a day file, or of a file named like one, in the log directory.
QString dayFile(const QDate &day, const QString &rest = QStringLiteral(".log"))
{
    return QStringLiteral("logs/") + day.toString(QStringLiteral("yyyy_MM_dd")) + rest;
}

// Runs the program on files made for the current day; once more when
// midnight passed meanwhile, since the run's day would then be another.
HalvexResult runOnOneDay(HalvexRun run, const std::function<void(const QDate &, HalvexRun *)> &prepare, QDate *day)
{
    HalvexResult result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *day = QDate::currentDate();
        HalvexRun prepared = run;
        prepare(*day, &prepared);
        result = runHalvex(prepared);
        if (QDate::currentDate() == *day)
            break;
    }
    return result;
}

}  // namespace

class LogTrimE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", zone);
        tzset();
    }

    void sizeLimit_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("3.5 MB under the default 3 MB")
            << QStringList() << QByteArray() << otherLines(3670016) << qint64(3145728);
        QTest::newRow("-maxlogsize=16k") << QStringList{"-maxlogsize=16k"} << QByteArray() << otherLines(40000)
                                         << qint64(16384);
        QTest::newRow("-maxlogsize=100 is raised to 16 KB")
            << QStringList{"-maxlogsize=100"} << QByteArray() << otherLines(40000) << qint64(16384);
        QTest::newRow("MAXLOGSIZE in the ini") << QStringList() << QByteArray("[LOG]\r\nMAXLOGSIZE=20k\r\n")
                                               << otherLines(60000) << qint64(20480);
        QTest::newRow("the command line wins over the ini")
            << QStringList{"-maxlogsize=16k"} << QByteArray("[LOG]\r\nMAXLOGSIZE=20k\r\n") << otherLines(60000)
            << qint64(16384);
        QTest::newRow("-log names the log") << QStringList{"-log=other.log", "-maxlogsize=16k"} << QByteArray()
                                            << otherLines(40000) << qint64(16384);
        QTest::newRow("last line without a line feed")
            << QStringList{"-maxlogsize=16k"} << QByteArray() << otherLines(40000).chopped(1) << qint64(16384);
        QTest::newRow("below the limit: untouched")
            << QStringList{"-maxlogsize=16k"} << QByteArray() << otherLines(10000) << qint64(16384);
    }

    // The log afterwards is the tail of what the run left, cut at the first
    // line end that brings it within the limit.
    void sizeLimit()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, iniText);
        QFETCH(QByteArray, before);
        QFETCH(qint64, limit);
        const QString logName = args.contains(QStringLiteral("-log=other.log")) ? QStringLiteral("other.log")
                                                                                 : QStringLiteral("halvex.log");
        HalvexRun run;
        run.args = args;
        run.iniText = iniText;
        run.tz = zone;
        run.files.insert(logName, before);
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        const QByteArray after = result.file(logName);
        QVERIFY2(after.endsWith(runStopLine), after.right(200).constData());
        const qint64 runLines = after.size() - after.indexOf(runStartLine) + 19;
        QVERIFY(after.indexOf(runStartLine) >= 19);
        QByteArray keptBefore = after.left(after.size() - runLines);
        // A last line left open is ended before the run's start line.
        if (!before.isEmpty() && !before.endsWith('\n')) {
            QVERIFY(keptBefore.endsWith('\n'));
            keptBefore.chop(1);
        }
        QVERIFY(before.endsWith(keptBefore));
        if (before.size() + runLines <= limit) {
            QCOMPARE(keptBefore, before);
            return;
        }
        QVERIFY2(after.size() <= limit, qPrintable(QString::number(after.size())));
        const qint64 cut = before.size() - keptBefore.size();
        QVERIFY(cut > 0);
        QCOMPARE(before.at(cut - 1), '\n');
        // One line fewer would not have done.
        const qint64 lastCutLine = cut - (before.lastIndexOf('\n', cut - 2) + 1);
        QVERIFY(after.size() + lastCutLine > limit);
    }

    // A run whose own lines outgrow the limit (a finding for each of 2,000
    // channels without data, in a 16 KB log, after lines of another
    // program): its start line and its result lines ("Result:" and the
    // count) stay at the top, the left-out lines are marked, and the tail
    // that fits ends with its stop line.
    void runLongerThanTheLimit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        NeltaDb db(dir.path());
        QString error;
        QVERIFY2(db.create({}, {}, &error), qPrintable(error));
        QVERIFY2(db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
                                           "INSERT INTO SITECHAN SELECT printf('S%04d', i), 'BHZ', NULL FROM n;"),
                            &error),
                 qPrintable(error));
        HalvexRun run;
        run.args = QStringList{"-sta=*", "-maxlogsize=16k"};
        run.iniText = "[DATABASE]\r\nODBC=" + db.dsn().toUtf8() + "\r\n";
        run.env.insert(db.environment());
        run.tz = zone;
        const QByteArray before = otherLines(10000);
        run.files.insert(QStringLiteral("halvex.log"), before);
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        const QByteArray after = result.file(QStringLiteral("halvex.log"));
        QVERIFY2(after.size() <= 16384, qPrintable(QString::number(after.size())));
        QVERIFY2(after.size() > 16384 - 200, qPrintable(QString::number(after.size())));

        const QList<QByteArray> lines = after.split('\n');
        const QByteArray gap = " #[HALVEX] [Some of this run's lines were left out here to keep the log within its "
                               "size limit.]#";
        QVERIFY2(lines.value(0).mid(19) + '\n' == runStartLine, after.left(300).constData());
        QCOMPARE(lines.value(1).mid(19), gap);
        QCOMPARE(lines.value(2).mid(19), QByteArray(" #[HALVEX] Result:#"));
        QCOMPARE(lines.value(3).mid(19), QByteArray(" #[HALVEX] Empties = 2000#"));
        QCOMPARE(lines.value(4).mid(19), gap);
        // The tail: the last findings, then the stop line.
        QVERIFY2(lines.value(5).contains(": no data#"), lines.value(5).constData());
        QVERIFY(after.contains(" #[HALVEX] Station S1999, channel BHZ, location code NULL: no data#\n"));
        QVERIFY2(after.endsWith(runStopLine), after.right(200).constData());
        QVERIFY(!after.contains("#[OTHER]"));
        QCOMPARE(int(after.count(runStartLine)), 1);
        QVERIFY(after.contains(": no data#\n"));
    }

    void ageLimit_data()
    {
        QTest::addColumn<QString>("maxlogsize");
        QTest::addColumn<QList<int>>("minutesAgo");  // -1: an unstamped line
        QTest::addColumn<int>("firstKept");          // index into minutesAgo; -1: none
        const int day = 24 * 60;
        QTest::newRow("2 days: old records and their continuation lines go")
            << "2d" << QList<int>{3 * day, -1, 2 * day + 10, -1, 2 * day - 10, -1, 60} << 4;
        QTest::newRow("every line new enough") << "2d" << QList<int>{2 * day - 10, -1, 5} << 0;
        QTest::newRow("every line too old") << "1d" << QList<int>{3 * day, 2 * day, day + 10, -1} << -1;
        QTest::newRow("unstamped lines at the top go") << "7d" << QList<int>{-1, -1, 60, -1} << 2;
        QTest::newRow("0d counts as one day") << "0d" << QList<int>{day + 10, day - 10} << 1;
        QTest::newRow("empty log") << "1d" << QList<int>{} << -1;
    }

    void ageLimit()
    {
        QFETCH(QString, maxlogsize);
        QFETCH(QList<int>, minutesAgo);
        QFETCH(int, firstKept);
        HalvexRun run;
        run.args = QStringList{QStringLiteral("-maxlogsize=") + maxlogsize};
        run.tz = zone;
        const QDateTime now = QDateTime::currentDateTime();
        QByteArray before;
        qint64 keptFrom = -1;
        for (int i = 0; i < minutesAgo.size(); ++i) {
            if (i == firstKept)
                keptFrom = before.size();
            if (minutesAgo[i] < 0)
                before += "continuation " + QByteArray::number(i) + "\n";
            else
                before += stamp(now.addSecs(-60 * minutesAgo[i])) + " #[OTHER] record " + QByteArray::number(i) + "#\n";
        }
        run.files.insert(QStringLiteral("halvex.log"), before);
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        const QByteArray kept = keptFrom < 0 ? QByteArray() : before.mid(keptFrom);
        QVERIFY2(result.log.startsWith(kept), result.log.constData());
        const QByteArray runLines = result.log.mid(kept.size());
        QCOMPARE(runLines.mid(19, runStartLine.size()), runStartLine);
        QVERIFY(runLines.endsWith(runStopLine));
    }

    void garbageAndEmptyLogs_data()
    {
        QTest::addColumn<QString>("maxlogsize");
        QTest::addColumn<QByteArray>("before");
        QByteArray garbage;
        for (int i = 0; i < 200000; ++i)
            garbage += char((i * 7919 + i / 13) % 256);
        garbage += '\n';
        QTest::newRow("binary garbage, age limit") << "1d" << garbage;
        QTest::newRow("binary garbage, size limit") << "16k" << garbage;
        QTest::newRow("0-byte log, age limit") << "1d" << QByteArray();
        QTest::newRow("0-byte log, size limit") << "16k" << QByteArray();
    }

    // Nothing of the garbage is stamped, and it is far over the size limit:
    // what stays is the run's own lines, or for the size limit whole pieces
    // of the garbage's tail before them.
    void garbageAndEmptyLogs()
    {
        QFETCH(QString, maxlogsize);
        QFETCH(QByteArray, before);
        HalvexRun run;
        run.args = QStringList{QStringLiteral("-maxlogsize=") + maxlogsize};
        run.tz = zone;
        run.files.insert(QStringLiteral("halvex.log"), before);
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        const qint64 runLinesAt = result.log.indexOf(runStartLine) - 19;
        QVERIFY(runLinesAt >= 0);
        QVERIFY(before.endsWith(result.log.left(runLinesAt)));
        QVERIFY(result.log.endsWith(runStopLine));
        if (maxlogsize.endsWith(QLatin1Char('d')))
            QCOMPARE(runLinesAt, qint64(0));
        else
            QVERIFY(result.log.size() <= 16384);
    }

    void dayFiles_data()
    {
        QTest::addColumn<QString>("maxlogsize");
        QTest::addColumn<QList<int>>("sized");    // days back from today, 10000 bytes each; -1: tomorrow
        QTest::addColumn<QList<int>>("deleted");  // days back of the day files that go
        QTest::newRow("2 days, files of the last five days") << "2d" << QList<int>{4, 3, 2, 1, 0}
                                                              << QList<int>{4, 3, 2};
        QTest::newRow("1 day keeps today's file only") << "1d" << QList<int>{2, 1, 0} << QList<int>{2, 1};
        QTest::newRow("16384 bytes, 10000 a day") << "16384" << QList<int>{2, 1, 0} << QList<int>{2};
        QTest::newRow("16k with tomorrow's file, neither counted nor deleted")
            << "16k" << QList<int>{3, 2, 1, 0, -1} << QList<int>{3, 2};
        QTest::newRow("size: gaps between the days do not matter") << "16k" << QList<int>{40, 20, 0}
                                                                    << QList<int>{40};
    }

    // Besides the day files: files of other names, a directory named like an
    // old day file, and the day files of tomorrow, all of which stay.
    void dayFiles()
    {
        QFETCH(QString, maxlogsize);
        QFETCH(QList<int>, sized);
        QFETCH(QList<int>, deleted);
        HalvexRun run;
        run.args = QStringList{QStringLiteral("-dir=logs"), QStringLiteral("-maxlogsize=") + maxlogsize};
        run.tz = zone;
        QDate today;
        const HalvexResult result = runOnOneDay(run, [&](const QDate &day, HalvexRun *prepared) {
            for (int back : sized)
                prepared->files.insert(dayFile(day.addDays(-back)), QByteArray(10000, 'x'));
            prepared->files.insert(QStringLiteral("logs/notes.log"), QByteArray(50000, 'n'));
            prepared->files.insert(dayFile(day, QStringLiteral(".LOG")), "capital");
            prepared->files.insert(dayFile(day.addDays(-30), QStringLiteral(".txt")), "t");
            prepared->files.insert(dayFile(day.addDays(-30), QStringLiteral(".log/inside")), "d");
        }, &today);
        QVERIFY(result.finished);
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        for (int back : sized) {
            const QString name = dayFile(today.addDays(-back));
            QVERIFY2(QFileInfo::exists(result.path(name)) != deleted.contains(back), qPrintable(name));
        }
        const QByteArray todays = result.file(dayFile(today));
        QCOMPARE(todays.count(runStartLine), 1);
        QVERIFY(todays.endsWith(runStopLine));
        QVERIFY(!QFileInfo::exists(result.path(QStringLiteral("halvex.log"))));
        QCOMPARE(result.file(QStringLiteral("logs/notes.log")).size(), qsizetype(50000));
        QCOMPARE(result.file(dayFile(today, QStringLiteral(".LOG"))), QByteArray("capital"));
        QVERIFY(QFileInfo::exists(result.path(dayFile(today.addDays(-30), QStringLiteral(".txt")))));
        QVERIFY(QFileInfo(result.path(dayFile(today.addDays(-30)))).isDir());
    }

    // "logs\\" names the directory logs on this platform too: the day file
    // goes there and is trimmed there, and no stray file appears beside it.
    void backslashEndsTheLogDirectory()
    {
        HalvexRun run;
        run.args = QStringList{QStringLiteral("-dir=logs\\"), QStringLiteral("-maxlogsize=1d")};
        run.tz = zone;
        QDate today;
        const HalvexResult result = runOnOneDay(run, [&](const QDate &day, HalvexRun *prepared) {
            prepared->files.insert(dayFile(day.addDays(-5)), "old");
        }, &today);
        QVERIFY(result.finished);
        QCOMPARE(result.file(dayFile(today)).count(runStartLine), 1);
        QVERIFY(!QFileInfo::exists(result.path(dayFile(today.addDays(-5)))));
        const QStringList beside = QDir(result.dir->path()).entryList(QDir::Files);
        QVERIFY2(std::none_of(beside.cbegin(), beside.cend(),
                              [](const QString &name) { return name.startsWith(QLatin1String("logs")); }),
                 qPrintable(beside.join(QLatin1Char(' '))));
    }

    void unusableLogDirectory_data()
    {
        QTest::addColumn<QString>("maxlogsize");
        QTest::newRow("age limit") << "1d";
        QTest::newRow("size limit") << "16k";
    }

    // The run goes on without a log; nothing is created or changed.
    void unusableLogDirectory()
    {
        QFETCH(QString, maxlogsize);
        HalvexRun run;
        run.args = QStringList{QStringLiteral("-dir=missing"), QStringLiteral("-maxlogsize=") + maxlogsize};
        run.tz = zone;
        const HalvexResult missing = runHalvex(run);
        QVERIFY(missing.finished);
        QVERIFY2(missing.errors.isEmpty(), missing.errors.constData());
        QVERIFY(!QFileInfo::exists(missing.path(QStringLiteral("missing"))));
        QVERIFY(missing.console.contains("Halvex v1.5 Program for checking data in database."));

        run.args[0] = QStringLiteral("-dir=afile/");
        run.files.insert(QStringLiteral("afile"), "a file where the directory should be");
        const HalvexResult file = runHalvex(run);
        QVERIFY(file.finished);
        QVERIFY2(file.errors.isEmpty(), file.errors.constData());
        QCOMPARE(file.file(QStringLiteral("afile")), QByteArray("a file where the directory should be"));
    }
};

QTEST_GUILESS_MAIN(LogTrimE2eTest)
#include "logtrim_e2e_test.moc"
