// The channel check against a real SQLite database through QODBC: the walk
// writing what the decision asks for, the warning schedule over many runs
// with a fixed clock, location codes, failures in the middle
// of the walk, the statistics seam, and codes from the database that the
// ini file cannot hold.
#include "check/channelcheck.h"
#include "testing/filebytes.h"
#include "ini/qnsettings.h"
#include "log/output.h"
#include "testing/logreader.h"
#include "testing/neltadb.h"
#include "testing/stdoutcapture.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The span and the FILELIST times are whole seconds; the clock reads 123 ms
// past the span's end, so every mark written shows its fraction.
constexpr double spanEndTime = 1700000000;
// The same instant as spanEndTime, in milliseconds and 123 ms later. nowText spells it as the
// store writes a double, so the three constants have to change together, and with them the
// hand-computed marks in decisionTable_data.
constexpr qint64 clockMs = 1700000000123;
const QString nowText = QStringLiteral("1700000000.123");

// Pairs of p1, the longest absence a pair covers, and p2, the least time between two warnings at
// that absence. isWarningDue takes the first pair whose p1 reaches the absence, and the last pair
// when none does: an absence of 7200 s skips 3600, stops at 10800 and gives an interval of 1800 s.
const QList<WarningInterval> schedule = {{3600, 900}, {10800, 1800}, {86400, 3600}, {604800, 86400}};
// A last pair with a shorter interval than an earlier one: the assumed mark
// is then not always old enough for a warning.
const QList<WarningInterval> shrinking = {{10800, 1800}, {86400, 900}};

const QString allRows = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN ORDER BY STA,CHAN,LCODE;");

// The log's lines without stamps and end marks.
QStringList logLines(const QString &path)
{
    return logTexts(readFileBytes(path));
}

// One file of FILELIST ending at end.
FileListRow fileEnding(const QVariant &sta, const QVariant &ch, const QVariant &lcode, double end)
{
    // The last three values are TBEGIN, TEND and TQTY. They agree with each other, so MAX(TEND)
    // and MAX(TBEGIN+TQTY) find the same time: for an end of 1000 the row holds 940, 1000 and 60,
    // and 940 + 60 is 1000 again.
    return {sta, ch, lcode, end - 60, end, 60.0};
}

ChannelCheckSettings settingsWith(const QList<WarningInterval> &intervals)
{
    ChannelCheckSettings settings;
    settings.schedule.spanStart = spanEndTime - 3600;
    settings.schedule.spanEnd = spanEndTime;
    settings.schedule.intervals = intervals;
    settings.logFileName = QStringLiteral("halvex.log");
    return settings;
}

// A station's findings as lists, in the order they were recorded.
QStringList channelsOf(const StationWarnings &station)
{
    QStringList channels;
    for (const Finding &finding : station.findings)
        channels << finding.chan;
    return channels;
}
QStringList lcodesOf(const StationWarnings &station)
{
    QStringList lcodes;
    for (const Finding &finding : station.findings)
        lcodes << shownLcode(finding);
    return lcodes;
}
QList<int> kindsOf(const StationWarnings &station)
{
    QList<int> kinds;
    for (const Finding &finding : station.findings)
        kinds << int(finding.kind);
    return kinds;
}
// The latest data times; never stands for a channel that never had data.
constexpr double never = -1e300;
QList<double> timesOf(const StationWarnings &station)
{
    QList<double> times;
    for (const Finding &finding : station.findings)
        times << finding.latest.value_or(never);
    return times;
}

// A database, the main ini file and a connection, and runs of the check
// on them as the driver makes them.
class CheckRig
{
public:
    // Leaves marks_ null and opens no connection. setUp has to succeed before run, reloadIni,
    // marks or stored is called, because they dereference marks_.
    explicit CheckRig(const QString &dir) : dir_(dir), db_(dir) {}
    // The body runs before the members are destroyed, so the connection is given up while db_
    // still exists. It also frees the connection name for the next rig, including after a test
    // that returned early on a failed check.
    ~CheckRig() { close(); }

    // Builds the database, then the ini file, then the store that reads it, then the connection.
    // False means the rig is not usable, so callers wrap the call in QVERIFY. An empty iniText
    // leaves no ini file at all, which is the state of a first run.
    bool setUp(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList,
               const QByteArray &iniText = QByteArray())
    {
        // Releases the connection of an earlier setUp on this rig. Qt replaces a connection that
        // is added again under the same name, and warns about it.
        close();
        QString error;
        if (!db_.create(siteChan, fileList, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        db_.useInThisProcess();
        // The rigs of this test share one directory and one ini name. Without the removal, a row
        // that starts without ini text would find the marks of the row before it.
        QFile::remove(iniPath());
        if (!iniText.isEmpty() && !writeFileBytes(iniPath(), iniText))
            return false;
        // Loaded after the text above has been written, because the store is meant to start from
        // that content.
        marks_ = std::make_unique<QNSettings>(iniPath(), QNSettings::ReadWrite);
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
        database.setDatabaseName(db_.dsn());
        if (!database.open()) {
            qWarning("%s", qPrintable(database.lastError().text()));
            return false;
        }
        return true;
    }

    // Saves the ini file and loads it again, as the next run would.
    bool reloadIni()
    {
        // Saving comes first, since run leaves its marks in the store and does not save them.
        // make_unique then builds a second store from the file, so what is read afterwards has
        // passed through the file's encoding and syntax, not just through memory.
        if (!marks_->save())
            return false;
        marks_ = std::make_unique<QNSettings>(iniPath(), QNSettings::ReadWrite);
        return marks_->isOk();
    }

    // The no-data and future findings, -1 when the check could not run.
    int run(const ChannelCheckSettings &settings, const QString &statement = allRows)
    {
        warnings.clear();
        restoredCount = -7;
        QSqlDatabase database = QSqlDatabase::database(connectionName);
        QSqlQuery stationQuery(database);
        QSqlQuery workQuery(database);
        stationQuery.setForwardOnly(true);
        workQuery.setForwardOnly(true);
        CapturedStdout capture(dir_ + QLatin1String("/console"));
        const CheckOutcome outcome = checkChannels(stationQuery, workQuery, statement, settings, *marks_);
        warnings = outcome.warnings;
        restoredCount = outcome.restored;
        channels = outcome.channels;
        failure = outcome.failure;
        console = capture.bytes();
        return outcome.ran ? outcome.empties : -1;
    }

    QNSettings &marks() { return *marks_; }
    NeltaDb &db() { return db_; }
    QString iniPath() const { return dir_ + QLatin1String("/halvex.ini"); }
    // The text at a station's key, null when the key is absent.
    QString stored(const QString &sta, const QString &key)
    {
        return marks_->text(sta, key).value_or(QString());
    }

    WarningList warnings;
    int restoredCount = 0;
    ChannelCounts channels;
    std::optional<CheckFailure> failure;
    QByteArray console;

private:
    // Does nothing when the name is not registered, so setUp can call it on a fresh rig. The
    // handle in the first statement is a temporary and is gone before removeDatabase, which warns
    // when a connection is still in use; the queries in run are locals for the same reason.
    void close()
    {
        if (QSqlDatabase::contains(connectionName)) {
            QSqlDatabase::database(connectionName).close();
            QSqlDatabase::removeDatabase(connectionName);
        }
    }

    // One fixed name for all rigs, so two of them cannot be set up at the same time: the second
    // would take over the first one's connection.
    static inline const QString connectionName = QStringLiteral("channelcheck_test");
    QString dir_;
    NeltaDb db_;
    // Null until setUp; replaced by reloadIni with a store freshly read from the file.
    std::unique_ptr<QNSettings> marks_;
};

// Records what the check hands to the statistics table; fails on request.
class RecordingStatistics : public ChannelStatistics
{
public:
    bool start(QSqlQuery &, QString *error) override
    {
        ++starts;
        if (!startSucceeds)
            *error = QStringLiteral("no first id");
        return startSucceeds;
    }
    std::optional<StatisticsStop> insert(QSqlQuery &, const ChannelResult &channel) override
    {
        inserted << channel;
        if (inserted.size() == failingInsert)
            return StatisticsStop{};
        if (inserted.size() == failingCommit)
            return StatisticsStop{true, 2};
        return std::nullopt;
    }
    std::optional<StatisticsStop> finish(QSqlQuery &) override
    {
        ++finishes;
        if (failingCommit == finishCommit)
            return StatisticsStop{true, 3};
        return std::nullopt;
    }
    static constexpr int finishCommit = 100;
    bool startSucceeds = true;
    int failingInsert = 0;  // 1-based; 0 never fails
    int failingCommit = 0;  // 1-based: the commit with that insert, or finishCommit; 0 never fails
    int starts = 0;
    int finishes = 0;
    QList<ChannelResult> inserted;
};

// Ini text for station OBN and channel BHZ with a NULL location code. The code after the colon is
// then empty, so the keys are "BHZ:" and "BHZ:_TYPE". A null argument leaves its key out, which
// the check treats differently from a key with unreadable text; with both null, the bare section
// header remains.
QByteArray iniFor(const QString &mark, const QString &state)
{
    QByteArray text = "[OBN]\n";
    if (!mark.isNull())
        text += "BHZ:=" + mark.toLatin1() + "\n";
    if (!state.isNull())
        text += "BHZ:_TYPE=" + state.toLatin1() + "\n";
    return text;
}

}  // namespace

class ChannelCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QVERIFY(dir.isValid());
    }
    // Qt Test calls this before each test function and each data row, so a test that moved the
    // clock does not pass its time on to the next.
    void init() { fixClock(clockMs); }
    // Runs after a failed check as well. QVERIFY and QCOMPARE return from the test at once and
    // skip its own closeLog, so a log left open is closed here; otherwise the next row would start
    // with the previous row's log still open.
    void cleanup()
    {
        releaseClock();
        if (logIsOpen())
            closeLog(QStringLiteral("stop"));
    }

    // The walk writes what the decision asks for, exactly as the ini keeps
    // it, counts the findings and records what the ini held before.
    void walkWritesTheJudgement_data()
    {
        QTest::addColumn<QString>("mark");   // null: no mark stored
        QTest::addColumn<QString>("state");  // null: no state stored
        QTest::addColumn<double>("latest");  // never: no file
        QTest::addColumn<QString>("markAfter");
        QTest::addColumn<QString>("stateAfter");
        QTest::addColumn<int>("kind");  // -1: nothing recorded
        QTest::addColumn<int>("empties");
        QTest::addColumn<int>("restored");
        const QString none;
        const QString recent = QStringLiteral("1699999900.123");
        QTest::newRow("restored") << recent << "0" << spanEndTime - 600 << nowText << "1"
                                  << int(FindingKind::Restored) << 0 << 1;
        QTest::newRow("state kept, mark moved") << recent << "1" << spanEndTime - 600 << nowText << "1" << -1 << 0
                                                << 0;
        QTest::newRow("no data, not due: nothing written")
            << recent << "0" << spanEndTime - 7200 << recent << "0" << -1 << 0 << 0;
        QTest::newRow("future, no mark, not due: the assumed mark kept")
            << none << "2" << spanEndTime + 600 << "1699913599.123" << "2" << -1 << 0 << 0;
        QTest::newRow("never had data, unreadable state")
            << recent << "x" << never << nowText << "0" << int(FindingKind::NoData) << 1 << 0;
        QTest::newRow("future") << recent << "1" << spanEndTime + 600 << nowText << "2" << int(FindingKind::Future)
                                << 1 << 0;
    }
    void walkWritesTheJudgement()
    {
        QFETCH(QString, mark);
        QFETCH(QString, state);
        QFETCH(double, latest);
        QFETCH(QString, markAfter);
        QFETCH(QString, stateAfter);
        QFETCH(int, kind);
        QFETCH(int, empties);
        QFETCH(int, restored);

        QList<FileListRow> files;
        if (latest != never)
            files << fileEnding("OBN", "BHZ", QVariant(), latest);
        // Another channel's later file never counts for this one.
        files << fileEnding("OBN", "BHN", QVariant(), spanEndTime - 10);
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}}, files, iniFor(mark, state)));
        ChannelCheckSettings settings = settingsWith(schedule);
        settings.schedule.restore = true;
        settings.schedule.futureGiven = true;
        settings.schedule.futureInterval = 200000;
        QCOMPARE(rig.run(settings), empties);
        QCOMPARE(rig.restoredCount, restored);
        QCOMPARE(rig.stored("OBN", "BHZ:"), markAfter);
        QCOMPARE(rig.stored("OBN", "BHZ:_TYPE"), stateAfter);
        if (kind < 0) {
            QVERIFY(rig.warnings.isEmpty());
            return;
        }
        QCOMPARE(rig.warnings.size(), 1);
        const StationWarnings &entry = rig.warnings.first();
        QCOMPARE(entry.sta, QStringLiteral("OBN"));
        QCOMPARE(int(entry.findings.first().kind), kind);
        QCOMPARE(channelsOf(entry), QStringList({"BHZ"}));
        QCOMPARE(lcodesOf(entry), QStringList({"NULL"}));
        QCOMPARE(timesOf(entry), QList<double>({latest}));
        const std::optional<StoredMark> &before = entry.findings.first().before;
        QVERIFY(before);
        QCOMPARE(before->section, QStringLiteral("OBN"));
        QCOMPARE(before->markKey, QStringLiteral("BHZ:"));
        QCOMPARE(before->mark.value_or(QString()), mark);
        QCOMPARE(before->mark.has_value(), !mark.isNull());
        QCOMPARE(before->state.value_or(QString()), state);
        QCOMPARE(before->state.has_value(), !state.isNull());
    }

    // A channel whose data stopped, checked every 5 minutes with the span
    // ending at the run: warned at once, then every 15 minutes during the
    // first hour, every 30 up to 3 hours, hourly up to a day and daily after
    // that, also beyond a week.
    void workedSchedule()
    {
        const double last = spanEndTime;
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}}, {fileEnding("OBN", "BHZ", QVariant(), last)},
                          "[OBN]\nBHZ:=1700000000\nBHZ:_TYPE=1\n"));
        QList<int> expected{300};
        for (int t = 1200; t <= 3000; t += 900)
            expected << t;
        for (int t = 4800; t <= 10200; t += 1800)
            expected << t;
        for (int t = 13800; t <= 85800; t += 3600)
            expected << t;
        for (int t = 172200; t <= 8 * 86400; t += 86400)
            expected << t;

        QList<int> warned;
        for (int t = 300; t <= 8 * 86400; t += 300) {
            fixClock(qint64(last + t) * 1000);
            ChannelCheckSettings settings = settingsWith(schedule);
            settings.schedule.spanEnd = last + t;
            settings.schedule.spanStart = settings.schedule.spanEnd - 60;
            const int empties = rig.run(settings);
            QVERIFY(empties == 0 || empties == 1);
            if (empties == 1) {
                warned << t;
                QCOMPARE(timesOf(rig.warnings.first()), QList<double>({last}));
            }
        }
        QCOMPARE(warned, expected);
        QCOMPARE(rig.stored("OBN", "BHZ:_TYPE"), QStringLiteral("0"));
    }

    // Never had data: warned on the first run, then at the last pair's rate.
    void neverHadDataIsWarnedAtTheLastPairsRate()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", "00"}}, {fileEnding("OBN", "BHZ", "01", spanEndTime)}));
        QList<int> warned;
        for (int hour = 0; hour <= 72; ++hour) {
            fixClock(qint64(spanEndTime + hour * 3600) * 1000);
            ChannelCheckSettings settings = settingsWith(schedule);
            settings.schedule.spanEnd = spanEndTime + hour * 3600;
            settings.schedule.spanStart = settings.schedule.spanEnd - 86400;
            if (rig.run(settings) == 1) {
                warned << hour;
                QCOMPARE(timesOf(rig.warnings.first()), QList<double>({never}));
                QCOMPARE(lcodesOf(rig.warnings.first()), QStringList({"00"}));
            }
        }
        QCOMPARE(warned, QList<int>({0, 24, 48, 72}));
        QCOMPARE(rig.stored("OBN", "BHZ:00_TYPE"), QStringLiteral("0"));
    }

    void futureOverRuns_data()
    {
        QTest::addColumn<double>("tfuture");
        QTest::addColumn<QList<int>>("warnedRuns");
        QTest::newRow("every 3 hours and when first seen") << 10800.0 << QList<int>({0, 6, 12, 18, 24});
        QList<int> every;
        for (int run = 0; run <= 24; ++run)
            every << run;
        QTest::newRow("without -tfuture on every run") << 0.0 << every;
    }
    void futureOverRuns()
    {
        QFETCH(double, tfuture);
        QFETCH(QList<int>, warnedRuns);
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}},
                          {fileEnding("OBN", "BHZ", QVariant(), spanEndTime + 10 * 86400)},
                          "[OBN]\nBHZ:=1699999000\nBHZ:_TYPE=1\n"));
        QList<int> warned;
        for (int run = 0; run <= 24; ++run) {
            fixClock(qint64(spanEndTime + run * 1800) * 1000);
            ChannelCheckSettings settings = settingsWith(schedule);
            settings.schedule.spanEnd = spanEndTime + run * 1800;
            settings.schedule.futureGiven = tfuture > 0;
            settings.schedule.futureInterval = tfuture;
            if (rig.run(settings) == 1) {
                warned << run;
                QCOMPARE(int(rig.warnings.first().findings.first().kind), int(FindingKind::Future));
            }
        }
        QCOMPARE(warned, warnedRuns);
    }

    // One entry per station in the order of first findings; each finding
    // keeps its own kind.
    void stationsCollectTheirFindings()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHE", QVariant()}, {"OBN", "BHZ", QVariant()}, {"KIV", "BHZ", QVariant()},
                           {"ARU", "BHZ", QVariant()}},
                          {fileEnding("OBN", "BHE", QVariant(), spanEndTime - 7200),
                           fileEnding("OBN", "BHZ", QVariant(), spanEndTime - 60),
                           fileEnding("KIV", "BHZ", QVariant(), spanEndTime - 7200),
                           fileEnding("ARU", "BHZ", QVariant(), spanEndTime - 60)},
                          "[OBN]\nBHE:=1699999900\nBHE:_TYPE=1\nBHZ:=1699999900\nBHZ:_TYPE=0\n"
                          "[ARU]\nBHZ:=1699999900\nBHZ:_TYPE=1\n"));
        ChannelCheckSettings settings = settingsWith(schedule);
        settings.schedule.restore = true;
        QCOMPARE(rig.run(settings), 2);
        QCOMPARE(rig.restoredCount, 1);
        QCOMPARE(rig.warnings.size(), 2);
        QCOMPARE(rig.warnings[0].sta, QStringLiteral("KIV"));
        QCOMPARE(kindsOf(rig.warnings[0]), QList<int>({int(FindingKind::NoData)}));
        QCOMPARE(rig.warnings[1].sta, QStringLiteral("OBN"));
        QCOMPARE(kindsOf(rig.warnings[1]), QList<int>({int(FindingKind::NoData), int(FindingKind::Restored)}));
        QCOMPARE(channelsOf(rig.warnings[1]), QStringList({"BHE", "BHZ"}));
        QCOMPARE(timesOf(rig.warnings[1]), QList<double>({spanEndTime - 7200, spanEndTime - 60}));
        // The console shows the statement between empty lines, nothing per channel.
        QCOMPARE(rig.console, allRows.toLatin1() + "\n\n\n");
    }

    // The channels are counted by the class found, whether a finding is due
    // or not; a channel that the statement lists twice counts twice.
    void channelsCountedByClass()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"ARU", "BHZ", QVariant()}, {"KIV", "BHZ", QVariant()}, {"OBN", "BHN", QVariant()},
                           {"OBN", "BHZ", QVariant()}},
                          {fileEnding("KIV", "BHZ", QVariant(), spanEndTime - 60),
                           fileEnding("OBN", "BHN", QVariant(), spanEndTime - 7200),
                           fileEnding("OBN", "BHZ", QVariant(), spanEndTime + 600)},
                          "[OBN]\nBHN:=1699999900\nBHN:_TYPE=0\n"));
        const QString twice = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN UNION ALL "
                                             "SELECT STA,CHAN,LCODE FROM SITECHAN WHERE STA='KIV';");
        QVERIFY(rig.run(settingsWith(schedule), twice) >= 0);
        QCOMPARE(rig.channels.noData, 2);
        QCOMPARE(rig.channels.data, 2);
        QCOMPARE(rig.channels.future, 1);
    }

    // A NULL and a ?? location code both match ?? and NULL in FILELIST; any
    // other code matches only itself.  The statements are those in the log.
    void locationCodes_data()
    {
        QTest::addColumn<bool>("useTend");
        QTest::newRow("TBEGIN+TQTY") << false;
        QTest::newRow("TEND") << true;
    }
    void locationCodes()
    {
        QFETCH(bool, useTend);
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}, {"OBN", "BHZ", "??"}, {"OBN", "BHZ", "00"}},
                          {fileEnding("OBN", "BHZ", QVariant(), 1000), fileEnding("OBN", "BHZ", "??", 2000),
                           fileEnding("OBN", "BHZ", "00", 3000), fileEnding("OBN", "BHZ", "01", 4000),
                           fileEnding("OBN", "BHN", QVariant(), 5000)}));
        const QString logPath = openFreshLog("lcodes");
        ChannelCheckSettings settings = settingsWith({});
        settings.verbosity = 2;
        settings.useTend = useTend;
        QCOMPARE(rig.run(settings), 3);
        closeLog(QStringLiteral("stop"));

        QCOMPARE(rig.warnings.size(), 1);
        QCOMPARE(lcodesOf(rig.warnings[0]), QStringList({"NULL", "00", "??"}));
        QCOMPARE(timesOf(rig.warnings[0]), QList<double>({2000, 3000, 2000}));
        for (const QString &key : QStringList({"BHZ:", "BHZ:00", "BHZ:?\?"})) {
            QCOMPARE(rig.stored("OBN", key), nowText);
            QCOMPARE(rig.stored("OBN", key + QLatin1String("_TYPE")), QStringLiteral("0"));
        }
        const QString prefix = useTend ? QStringLiteral("SELECT MAX(TEND) FROM FILELIST WHERE STA='OBN' AND CH='BHZ'")
                                       : QStringLiteral("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='OBN' AND CH='BHZ'");
        const QString nullOrUnknown = prefix + QLatin1String(" AND (LCODE='?\?' OR LCODE IS NULL);");
        QCOMPARE(logLines(logPath), QStringList({"start", allRows, nullOrUnknown, prefix + " AND LCODE='00';",
                                                 nullOrUnknown, "stop"}));
    }

    void maxStatementDoublesQuotes()
    {
        QCOMPARE(maxStatement(maxStatementPrefix(true), "O'B", "B'Z", QString("0'")),
                 QStringLiteral("SELECT MAX(TEND) FROM FILELIST WHERE STA='O''B' AND CH='B''Z' AND LCODE='0''';"));
        QCOMPARE(maxStatement(maxStatementPrefix(false), "O'B", "BHZ", std::nullopt),
                 QStringLiteral("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='O''B' AND CH='BHZ' AND "
                                "(LCODE='?\?' OR LCODE IS NULL);"));
    }

    // The latest-data statement fails for the second station: the first
    // keeps its finding and mark, the walk stops there, the failure is
    // logged with its statement even at verbosity 0.
    void failingMaxStatementStopsTheWalk()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"AAA", "BHZ", QVariant()}, {"BAD", "BHZ", QVariant()}, {"CCC", "BHZ", QVariant()}},
                          {fileEnding("AAA", "BHZ", QVariant(), 1000), fileEnding("BAD", "BHZ", QVariant(), 1000),
                           fileEnding("CCC", "BHZ", QVariant(), 1000)}));
        // Reading BAD's times raises an integer overflow inside SQLite.
        QString error;
        QVERIFY2(rig.db().execute(QStringLiteral(
                                      "ALTER TABLE FILELIST RENAME TO FILES;"
                                      "CREATE VIEW FILELIST AS SELECT STA, CH, LCODE, TEND, TQTY,"
                                      " CASE WHEN STA='BAD' THEN abs(-9223372036854775807-1) ELSE TBEGIN END AS TBEGIN"
                                      " FROM FILES;"),
                                  &error),
                 qPrintable(error));
        const QString logPath = openFreshLog("maxfails");
        QCOMPARE(rig.run(settingsWith(schedule)), 1);
        closeLog(QStringLiteral("stop"));

        QCOMPARE(rig.warnings.size(), 1);
        QCOMPARE(rig.warnings[0].sta, QStringLiteral("AAA"));
        QCOMPARE(rig.stored("AAA", "BHZ:_TYPE"), QStringLiteral("0"));
        QCOMPARE(rig.stored("BAD", "BHZ:"), QString());
        QCOMPARE(rig.stored("CCC", "BHZ:"), QString());
        const QStringList lines = logLines(logPath);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[1], allRows);
        QCOMPARE(lines[2], QStringLiteral("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='BAD' AND CH='BHZ' AND "
                                          "(LCODE='?\?' OR LCODE IS NULL);"));
        QVERIFY2(lines[3].startsWith(QLatin1String("[SQLite]integer overflow")), qPrintable(lines[3]));
        QVERIFY(rig.console.contains(lines[3].toUtf8() + "\n"));
        QVERIFY(rig.console.endsWith("\n\n"));
        // BAD and CCC were not checked, and the outcome says so.
        QVERIFY(rig.failure);
        QCOMPARE(int(rig.failure->step), int(CheckStep::LatestData));
        QCOMPARE(rig.failure->errorText, lines[3]);
        QCOMPARE(rig.failure->unchecked, std::optional<int>(2));
        // Only the channel checked before the stop is counted.
        QCOMPARE(rig.channels.noData + rig.channels.data + rig.channels.future, 1);
    }

    void failingStationStatementEndsTheCheck()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}}, {}));
        const QString statement = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHANS ORDER BY STA,CHAN,LCODE;");
        QCOMPARE(rig.run(settingsWith(schedule), statement), -1);
        QVERIFY(rig.failure);
        QCOMPARE(int(rig.failure->step), int(CheckStep::StationStatement));
        QVERIFY(rig.failure->errorText.contains(QLatin1String("SITECHANS")));
        QCOMPARE(rig.restoredCount, 0);
        QVERIFY(rig.warnings.isEmpty());
        QCOMPARE(rig.console, statement.toLatin1() + "\n[SQLite]no such table: SITECHANS (1) QODBC: Unable to execute "
                                                     "statement\n");
    }

    // A station row that cannot be fetched ends the walk with its error
    // shown, never as if the list had ended there.
    void stationRowThatCannotBeFetched()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"AAA", "BHZ", QVariant()}, {"BAD", "BHZ", QVariant()}, {"CCC", "BHZ", QVariant()}},
                          {fileEnding("AAA", "BHZ", QVariant(), 1000)}));
        const QString statement = QStringLiteral(
            "SELECT STA,CHAN,CASE WHEN STA='BAD' THEN abs(-9223372036854775807-1) ELSE LCODE END FROM SITECHAN;");
        QCOMPARE(rig.run(settingsWith(schedule), statement), 1);
        QCOMPARE(rig.warnings.size(), 1);
        QCOMPARE(rig.warnings[0].sta, QStringLiteral("AAA"));
        QCOMPARE(rig.stored("CCC", "BHZ:"), QString());
        QCOMPARE(rig.console, statement.toLatin1() + "\n\n[SQLite]integer overflow (1) QODBC: Unable to fetch next\n\n");
        QVERIFY(rig.failure);
        QCOMPARE(int(rig.failure->step), int(CheckStep::StationRows));
        QCOMPARE(rig.failure->unchecked, std::nullopt);
    }

    void longStatementIsNamedOnTheConsole()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}}, {fileEnding("OBN", "BHZ", QVariant(), spanEndTime)}));
        QString statement = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN WHERE STA='OBN'");
        // The statement grows until it is longer than longStatementLimit, whose value is repeated
        // here. A statement of exactly 320 characters would still be printed in full.
        while (statement.size() <= 320)
            statement += QLatin1String(" OR STA='XXXXXXXX'");
        statement += QLatin1Char(';');
        const QString logPath = openFreshLog("long");
        QCOMPARE(rig.run(settingsWith(schedule), statement), 0);
        closeLog(QStringLiteral("stop"));
        // The file name comes from settings.logFileName, not from the log that is really open,
        // which has another name here. The log itself receives the full statement.
        QCOMPARE(rig.console,
                 QByteArray("SQL is too long (>320 chars), check logfile (halvex.log) to see full SQL.\n\n\n"));
        QCOMPARE(logLines(logPath), QStringList({"start", statement, "stop"}));
    }

    // The statistics see every channel after its decision.  A failing
    // first id ends the check before the station statement; a failing
    // insert or commit ends only the statistics: the walk goes on, every
    // channel is judged and warned, and nothing more is inserted in this
    // run; the rows still waiting are kept once the walk is over.
    void statisticsSeam_data()
    {
        QTest::addColumn<bool>("startSucceeds");
        QTest::addColumn<int>("failingInsert");
        QTest::addColumn<int>("failingCommit");
        QTest::addColumn<int>("empties");
        QTest::addColumn<int>("inserts");
        QTest::addColumn<QByteArray>("stopMessage");
        const QByteArray insertStop =
            "A row could not be inserted into STATIS: no more statistics are kept in this run; the channels are "
            "still checked.\n";
        const QByteArray commitStop = "The last rows inserted into STATIS could not be committed and are not kept "
                                      "(2): no more statistics are kept in this run; the channels are still checked.\n";
        const QByteArray finishStop = "The last rows inserted into STATIS could not be committed and are not kept "
                                      "(3): no more statistics are kept in this run; the channels are still checked.\n";
        QTest::newRow("every channel inserted") << true << 0 << 0 << 2 << 3 << QByteArray();
        QTest::newRow("first id fails") << false << 0 << 0 << -1 << 0 << QByteArray();
        QTest::newRow("first insert fails") << true << 1 << 0 << 2 << 1 << insertStop;
        QTest::newRow("second insert fails") << true << 2 << 0 << 2 << 2 << insertStop;
        QTest::newRow("a commit with the second insert fails") << true << 0 << 2 << 2 << 2 << commitStop;
        QTest::newRow("the last commit fails") << true << 0 << RecordingStatistics::finishCommit << 2 << 3
                                               << finishStop;
    }
    void statisticsSeam()
    {
        QFETCH(bool, startSucceeds);
        QFETCH(int, failingInsert);
        QFETCH(int, failingCommit);
        QFETCH(int, empties);
        QFETCH(int, inserts);
        QFETCH(QByteArray, stopMessage);
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"AAA", "BHZ", QVariant()}, {"BBB", "BHZ", "00"}, {"CCC", "BHZ", QVariant()}},
                          {fileEnding("AAA", "BHZ", QVariant(), 1000), fileEnding("CCC", "BHZ", QVariant(), spanEndTime)}));
        RecordingStatistics statistics;
        statistics.startSucceeds = startSucceeds;
        statistics.failingInsert = failingInsert;
        statistics.failingCommit = failingCommit;
        ChannelCheckSettings settings = settingsWith(schedule);
        settings.statistics = &statistics;
        QCOMPARE(rig.run(settings), empties);
        QCOMPARE(statistics.starts, 1);
        QCOMPARE(statistics.inserted.size(), inserts);
        if (!startSucceeds) {
            QCOMPARE(rig.failure->errorText, QStringLiteral("no first id"));
            // Nothing else happened, not even the station statement.
            QVERIFY(rig.console.isEmpty());
            QVERIFY(rig.warnings.isEmpty());
            QCOMPARE(statistics.finishes, 0);
            return;
        }
        // The rows still waiting are committed only while statistics are on.
        QCOMPARE(statistics.finishes, inserts == 3 ? 1 : 0);
        // Every channel was checked, whether its row went in or not.
        QVERIFY(!rig.failure);
        for (const QByteArray &line : rig.console.split('\n'))
            if (line.contains("STATIS"))
                QCOMPARE(line + '\n', stopMessage);
        if (!stopMessage.isEmpty())
            QCOMPARE(int(rig.console.count(stopMessage)), 1);
        const ChannelResult &first = statistics.inserted[0];
        QCOMPARE(first.sta, QStringLiteral("AAA"));
        QCOMPARE(first.chan, QStringLiteral("BHZ"));
        QVERIFY(!first.lcode);
        QCOMPARE(first.latest.value_or(0), 1000.0);
        QVERIFY(first.latest);
        QCOMPARE(int(first.state), 0);
        if (inserts >= 2) {
            const ChannelResult &second = statistics.inserted[1];
            QCOMPARE(second.lcode.value_or(QString()), QStringLiteral("00"));
            QVERIFY(second.lcode);
            QVERIFY(!second.latest);
        }
        if (inserts == 3)
            QCOMPARE(int(statistics.inserted[2].state), 1);
        // The channels at and after a failed insert keep their ini updates
        // and findings.
        QCOMPARE(rig.stored("BBB", "BHZ:00_TYPE"), QStringLiteral("0"));
        QCOMPARE(rig.stored("CCC", "BHZ:"), nowText);
        QCOMPARE(rig.stored("CCC", "BHZ:_TYPE"), QStringLiteral("1"));
        QCOMPARE(rig.warnings.size(), 2);
        QCOMPARE(rig.warnings[0].sta, QStringLiteral("AAA"));
        QCOMPARE(rig.warnings[1].sta, QStringLiteral("BBB"));
    }

    // A channel listed twice hands back what the ini held before the run,
    // not what its first listing wrote.
    void beforeIsWhatTheRunFound()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}, {"OBN", "BHZ", QVariant()}}, {},
                          "[OBN]\nbhz:=1699999900.5\n"));
        QCOMPARE(rig.run(settingsWith({})), 2);
        QCOMPARE(rig.warnings.size(), 1);
        QCOMPARE(rig.warnings[0].findings.size(), 2);
        for (const Finding &finding : rig.warnings[0].findings) {
            QVERIFY(finding.before);
            const StoredMark &before = *finding.before;
            QCOMPARE(before.markKey, QStringLiteral("BHZ:"));
            QCOMPARE(before.mark.value_or(QString()), QStringLiteral("1699999900.5"));
            QVERIFY(!before.state.has_value());
        }
    }

    // A latest time that is no number cannot be measured from: the channel
    // counts as one that never had data, and its mark is still kept.
    void latestTimeThatIsNoNumber()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}},
                          {{"OBN", "BHZ", QVariant(), 1000.0, "soon", 60.0}, fileEnding("OBN", "BHZ", QVariant(), 2000)},
                          "[OBN]\nBHZ:=1699999900\nBHZ:_TYPE=1\n"));
        ChannelCheckSettings settings = settingsWith(schedule);
        settings.useTend = true;
        QCOMPARE(rig.run(settings), 1);
        QCOMPARE(timesOf(rig.warnings[0]), QList<double>({never}));
        QCOMPARE(rig.stored("OBN", "BHZ:"), nowText);
        QCOMPARE(rig.stored("OBN", "BHZ:_TYPE"), QStringLiteral("0"));
    }

    // Codes the ini file cannot hold as they are: the channel is checked
    // and warned as one without a mark, nothing is written for it, the other
    // channels' marks stay whole, and the log says so once.
    void codesTheIniCannotHold_data()
    {
        QTest::addColumn<QVariant>("sta");
        QTest::addColumn<QVariant>("chan");
        QTest::addColumn<QVariant>("lcode");
        QTest::addColumn<QString>("shown");  // the codes as the log line shows them

        QTest::newRow("line feed in station") << QVariant("OB\nN") << QVariant("BHZ") << QVariant() << "OB\\x0aN|BHZ|NULL";
        QTest::newRow("bracket in station") << QVariant("OB]N") << QVariant("BHZ") << QVariant() << "OB]N|BHZ|NULL";
        QTest::newRow("leading blank in station") << QVariant(" OBN") << QVariant("BHZ") << QVariant()
                                                  << " OBN|BHZ|NULL";
        QTest::newRow("no-break space around station") << QVariant("\u00a0OBN") << QVariant("BHZ") << QVariant()
                                                       << "\u00a0OBN|BHZ|NULL";
        QTest::newRow("empty station") << QVariant("") << QVariant("BHZ") << QVariant() << "|BHZ|NULL";
        QTest::newRow("NULL station") << QVariant() << QVariant("BHZ") << QVariant() << "|BHZ|NULL";
        QTest::newRow("equals sign in channel") << QVariant("OBN") << QVariant("B=Z") << QVariant() << "OBN|B=Z|NULL";
        QTest::newRow("slash in channel") << QVariant("OBN") << QVariant("B/Z") << QVariant() << "OBN|B/Z|NULL";
        QTest::newRow("tab in channel") << QVariant("OBN") << QVariant("B\tZ") << QVariant() << "OBN|B\\x09Z|NULL";
        QTest::newRow("leading blank in channel") << QVariant("OBN") << QVariant(" BHZ") << QVariant()
                                                  << "OBN| BHZ|NULL";
        QTest::newRow("empty channel") << QVariant("OBN") << QVariant("") << QVariant("00") << "OBN||00";
        QTest::newRow("NULL channel") << QVariant("OBN") << QVariant() << QVariant() << "OBN||NULL";
        QTest::newRow("carriage return in location") << QVariant("OBN") << QVariant("BHZ") << QVariant("0\r")
                                                     << "OBN|BHZ|0\\x0d";
        QTest::newRow("equals sign in location") << QVariant("OBN") << QVariant("BHZ") << QVariant("0=1")
                                                 << "OBN|BHZ|0=1";
        QTest::newRow("the section of the check's health") << QVariant("Halvex-Check") << QVariant("BHZ") << QVariant()
                                                           << "Halvex-Check|BHZ|NULL";
        QTest::newRow("the section of the silences") << QVariant("quiet") << QVariant("BHZ") << QVariant()
                                                     << "quiet|BHZ|NULL";
        QTest::newRow("beyond Windows-1251") << QVariant("OBN") << QVariant("BHZ") << QVariant("\u4e2d")
                                             << "OBN|BHZ|?";
    }
    void codesTheIniCannotHold()
    {
        QFETCH(QVariant, sta);
        QFETCH(QVariant, chan);
        QFETCH(QVariant, lcode);
        QFETCH(QString, shown);
        CheckRig rig(dir.path());
        const QByteArray ini = "; marks\n[OBN]\nBHZ:=1699999900.123\nBHZ:_TYPE=1\n";
        // The odd channel is listed twice and has files of its own that end
        // long ago; OBN/BHZ has data.
        QVERIFY(rig.setUp({{"OBN", "BHZ", QVariant()}, {sta, chan, lcode}, {sta, chan, lcode}},
                          {fileEnding("OBN", "BHZ", QVariant(), spanEndTime - 60), fileEnding(sta, chan, lcode, 1000)},
                          ini));
        const QString logPath = openFreshLog("codes");
        ChannelCheckSettings settings = settingsWith(schedule);
        QCOMPARE(rig.run(settings), 2);
        closeLog(QStringLiteral("stop"));

        QCOMPARE(rig.warnings.size(), 1);
        const StationWarnings &entry = rig.warnings[0];
        QCOMPARE(entry.sta, sta.toString());
        QCOMPARE(channelsOf(entry), QStringList({chan.toString(), chan.toString()}));
        // FILELIST rows with a NULL code match no statement.
        const double latest = sta.isNull() || chan.isNull() ? never : 1000;
        QCOMPARE(timesOf(entry), QList<double>({latest, latest}));
        for (const Finding &finding : entry.findings)
            QVERIFY(!finding.before);
        QVERIFY(rig.reloadIni());
        QCOMPARE(readFileBytes(rig.iniPath()), QByteArray("; marks\n[OBN]\nBHZ:=1700000000.123\nBHZ:_TYPE=1\n"));

        const QStringList parts = shown.split(QLatin1Char('|'));
        const QString notice = QStringLiteral("SITECHAN gave codes that cannot be kept in the ini file (station \"%1\", "
                                              "channel \"%2\", location code \"%3\"): such channels are checked as if "
                                              "they had no time mark, and no mark is kept for them.")
                                   .arg(parts[0], parts[1], parts[2]);
        const QStringList lines = logLines(logPath);
        QCOMPARE(lines.count(notice), 1);
        QCOMPARE(lines.size(), 4);
    }

    // Odd codes that the ini file does hold: their marks read back on the
    // next run exactly as written.
    void oddCodesThatTheIniHolds_data()
    {
        QTest::addColumn<QString>("sta");
        QTest::addColumn<QString>("chan");
        QTest::addColumn<QVariant>("lcode");
        QTest::newRow("station opening with a bracket") << "[OB" << "BHZ" << QVariant();
        QTest::newRow("channel opening with a bracket") << "OBN" << "[BH" << QVariant();
        QTest::newRow("channel opening with a semicolon") << "OBN" << ";BH" << QVariant("00");
        QTest::newRow("equals sign in station") << "O=B" << "BHZ" << QVariant();
        QTest::newRow("slash in station") << "O/B" << "BHZ" << QVariant();
        QTest::newRow("colon in location") << "OBN" << "BHZ" << QVariant("0:1");
        QTest::newRow("inner blank") << "O B" << "B Z" << QVariant("0 1");
        QTest::newRow("quotes") << "\"OBN\"" << "'BHZ'" << QVariant("\"");
        QTest::newRow("Cyrillic") << QString::fromUtf8("ОБН") << QString::fromUtf8("БХЗ") << QVariant();
        QTest::newRow("longer than the columns") << QString(40, QLatin1Char('S')) << QString(30, QLatin1Char('C'))
                                                 << QVariant(QString(20, QLatin1Char('L')));
    }
    void oddCodesThatTheIniHolds()
    {
        QFETCH(QString, sta);
        QFETCH(QString, chan);
        QFETCH(QVariant, lcode);
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{sta, chan, lcode}, {"KIV", "BHZ", QVariant()}},
                          {fileEnding(sta, chan, lcode, spanEndTime - 7200),
                           fileEnding("KIV", "BHZ", QVariant(), spanEndTime - 7200)}));
        ChannelCheckSettings settings = settingsWith(schedule);
        QCOMPARE(rig.run(settings), 2);
        const int at = rig.warnings.first().sta == sta ? 0 : 1;
        QCOMPARE(rig.warnings[at].sta, sta);
        QCOMPARE(channelsOf(rig.warnings[at]), QStringList({chan}));
        QCOMPARE(lcodesOf(rig.warnings[at]), QStringList({lcode.isNull() ? QStringLiteral("NULL") : lcode.toString()}));
        QVERIFY(rig.warnings[at].findings.first().before);

        QVERIFY(rig.reloadIni());
        const QString key = chan + QLatin1Char(':') + lcode.toString();
        QCOMPARE(rig.stored(sta, key), nowText);
        QCOMPARE(rig.stored(sta, key + QLatin1String("_TYPE")), QStringLiteral("0"));
        // The next run reads the mark and state back: warned just now, so
        // nothing is due.
        fixClock(clockMs + 300000);
        QCOMPARE(rig.run(settings), 0);
        QVERIFY(rig.warnings.isEmpty());
    }

    // Codes padded with blanks to their column's width, as CHAR columns hand
    // them over: the marks live under the codes without the padding, and the
    // next run finds them.
    void paddedCodesKeepTheirMarks_data()
    {
        QTest::addColumn<QString>("sta");
        QTest::addColumn<QString>("chan");
        QTest::addColumn<QVariant>("lcode");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("station") << "OBN   " << "BHZ" << QVariant() << "OBN" << "BHZ:";
        QTest::newRow("channel") << "OBN" << "BHZ     " << QVariant() << "OBN" << "BHZ:";
        QTest::newRow("location code") << "OBN" << "BHZ" << QVariant("00      ") << "OBN" << "BHZ:00";
        QTest::newRow("all three") << "OBN   " << "BHZ     " << QVariant("00      ") << "OBN" << "BHZ:00";
    }
    void paddedCodesKeepTheirMarks()
    {
        QFETCH(QString, sta);
        QFETCH(QString, chan);
        QFETCH(QVariant, lcode);
        QFETCH(QString, section);
        QFETCH(QString, key);
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{sta, chan, lcode}}, {fileEnding(sta, chan, lcode, 1000)}));
        ChannelCheckSettings settings = settingsWith(schedule);
        QCOMPARE(rig.run(settings), 1);
        QVERIFY(rig.warnings.first().findings.first().before);
        QVERIFY(rig.reloadIni());
        QCOMPARE(rig.stored(section, key), nowText);
        QCOMPARE(rig.stored(section, key + QLatin1String("_TYPE")), QStringLiteral("0"));
        // Warned just now: the next run five minutes later stays quiet.
        fixClock(clockMs + 300000);
        QCOMPARE(rig.run(settings), 0);
        QVERIFY(rig.warnings.isEmpty());
    }

    // A silenced channel is found by its codes as the marks are, padding
    // and letter case aside; its due warning is recorded as quiet and leaves
    // its mark and state.  Once the silence is over, the next run warns at
    // once.
    void quietChannelsKeepTheirMarks()
    {
        CheckRig rig(dir.path());
        QVERIFY(rig.setUp({{"OBN   ", "BHZ     ", QVariant()}, {"OBN   ", "HHZ", "00"}},
                          {fileEnding("OBN", "BHZ", QVariant(), spanEndTime - 7200),
                           fileEnding("OBN", "HHZ", "00", spanEndTime - 7200)},
                          "[OBN]\nBHZ:=1699990000\nBHZ:_TYPE=1\nHHZ:00=1699990000\nHHZ:00_TYPE=1\n"));
        ChannelCheckSettings settings = settingsWith(schedule);
        QList<QuietEntry> unreadable;
        settings.silences = Silences::fromEntries({{"obn:bhz:null", "always"}}, &unreadable);
        QVERIFY(unreadable.isEmpty());
        QCOMPARE(rig.run(settings), 2);
        QCOMPARE(rig.warnings.size(), 1);
        const QList<Finding> &findings = rig.warnings[0].findings;
        QCOMPARE(channelsOf(rig.warnings[0]), QStringList({"BHZ     ", "HHZ"}));
        QVERIFY(findings[0].quiet);
        QVERIFY(!findings[0].quiet->until);
        QVERIFY(!findings[1].quiet);
        QVERIFY(rig.reloadIni());
        QCOMPARE(rig.stored("OBN", "BHZ:"), QStringLiteral("1699990000"));
        QCOMPARE(rig.stored("OBN", "BHZ:_TYPE"), QStringLiteral("1"));
        QCOMPARE(rig.stored("OBN", "HHZ:00"), nowText);
        QCOMPARE(rig.stored("OBN", "HHZ:00_TYPE"), QStringLiteral("0"));

        // Five minutes on the silence is gone: the quiet channel is due at
        // once, the other one was warned just now.
        fixClock(clockMs + 300000);
        QCOMPARE(rig.run(settingsWith(schedule)), 1);
        QCOMPARE(channelsOf(rig.warnings[0]), QStringList({"BHZ     "}));
        QVERIFY(!rig.warnings[0].findings[0].quiet);
        QCOMPARE(rig.stored("OBN", "BHZ:"), QStringLiteral("1700000300.123"));
    }

    void findOrAddStationIsExact()
    {
        WarningList warnings;
        StationLookup lookup(warnings);
        QCOMPARE(lookup.findOrAddStation("OBN"), 0);
        QCOMPARE(lookup.findOrAddStation("obn"), 1);
        QCOMPARE(lookup.findOrAddStation("OBN"), 0);
        QCOMPARE(lookup.findOrAddStation("OBN "), 2);
        QCOMPARE(warnings.size(), 3);
        QVERIFY(warnings[2].findings.isEmpty());
    }

private:
    // A log of its own for each test row, opened fresh.
    QString openFreshLog(const char *name)
    {
        // The data tag makes the name differ between rows, as in "lcodes-TBEGIN+TQTY.log". Tests
        // without data rows have a null tag, which becomes an empty string and gives
        // "maxfails-.log". A tag with "/" in it would point into a subdirectory.
        const QString path = dir.filePath(QLatin1String(name) + QLatin1Char('-')
                                          + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
                                          + QLatin1String(".log"));
        // Removed before opening so that the line counts in the tests cover this row alone.
        QFile::remove(path);
        openLog(path, QStringLiteral("start"));
        return path;
    }

    // Shared by all tests of the class and deleted with the test object, so databases, ini files,
    // logs and console captures leave nothing behind.
    QTemporaryDir dir;
};

// Creates a QCoreApplication without any GUI, which the SQL plugins need for loading. The include
// after it brings in the moc output, necessary because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(ChannelCheckTest)
#include "channelcheck_test.moc"
