// The decision for one channel on plain values: every stored state against
// every class of finding, what is written back and what is recorded, and how
// stored texts are read.
#include "check/channeldecision.h"

#include <QtTest>

#include <optional>

namespace {

// The span is the hour before spanEnd; the clock reads 123 ms past it.
constexpr double spanEnd = 1700000000;
constexpr double now = 1700000000.123;

const QList<WarningInterval> schedule = {{3600, 900}, {10800, 1800}, {86400, 3600}, {604800, 86400}};
// A last pair with a shorter interval than an earlier one: the assumed mark
// is then not always old enough for a warning.
const QList<WarningInterval> shrinking = {{10800, 1800}, {86400, 900}};

constexpr double recent = 1699999900.123;  // 100 s ago
constexpr double old = 1699900000;         // more than a day ago

// The latest data times by what they are.
constexpr double data = spanEnd - 600;
constexpr double spanStartData = spanEnd - 3600;
constexpr double absent = spanEnd - 7200;
constexpr double future = spanEnd + 600;
constexpr std::nullopt_t never = std::nullopt;

using State = ChannelState;
using Kind = FindingKind;

struct Row
{
    const char *name;
    StoredChannel stored;
    std::optional<double> latest;
    QList<WarningInterval> intervals = schedule;
    bool restore = false;
    std::optional<double> tfuture = std::nullopt;  // -tfuture, when given
    // Expected:
    State state;
    std::optional<double> markToWrite;
    std::optional<State> stateToWrite;
    std::optional<Kind> finding;
    bool markAhead = false;
    Quiet quiet = Quiet::No;  // given: the channel is silenced
};

QString text(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'f', 3) : QStringLiteral("(none)");
}
template <typename Enum>
int number(const std::optional<Enum> &value)
{
    return value ? int(*value) : -1;
}

}  // namespace

Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(StoredChannel)
Q_DECLARE_METATYPE(std::optional<double>)

class ChannelDecisionTest : public QObject
{
    Q_OBJECT

private slots:
    void judge_data()
    {
        QTest::addColumn<Row>("row");
        const std::nullopt_t none = std::nullopt;
        const QList<Row> rows = {
            // Data.
            {"none, data", {none, none}, data, schedule, false, none, State::Data, now, State::Data, none},
            // Seen for the first time: not a restoration.
            {"none, data, R", {none, none}, data, schedule, true, none, State::Data, now, State::Data, none},
            {"unreadable state, data, R", {recent, none}, data, schedule, true, none, State::Data, now, State::Data,
             none},
            {"1, data, R", {recent, State::Data}, data, schedule, true, none, State::Data, now, none, none},
            {"0, data", {recent, State::NoData}, data, schedule, false, none, State::Data, now, State::Data, none},
            {"0, data, R", {recent, State::NoData}, data, schedule, true, none, State::Data, now, State::Data,
             Kind::Restored},
            {"2, data, R", {recent, State::Future}, data, schedule, true, none, State::Data, now, State::Data,
             Kind::FutureRestored},
            {"2, data", {recent, State::Future}, data, schedule, false, none, State::Data, now, State::Data, none},
            {"0, data at the span's start", {recent, State::NoData}, spanStartData, schedule, true, none, State::Data,
             now, State::Data, Kind::Restored},
            {"0, data at the span's end", {recent, State::NoData}, spanEnd, schedule, true, none, State::Data, now,
             State::Data, Kind::Restored},
            // No data.
            {"none, no data", {none, none}, absent, schedule, true, none, State::NoData, now, State::NoData,
             Kind::NoData},
            {"1, no data", {recent, State::Data}, absent, schedule, false, none, State::NoData, now, State::NoData,
             Kind::NoData},
            {"2, no data", {recent, State::Future}, absent, schedule, false, none, State::NoData, now, State::NoData,
             Kind::NoData},
            {"0, no data, interval not passed", {recent, State::NoData}, absent, schedule, false, none,
             State::NoData, none, none, none},
            {"0, no data, interval passed", {old, State::NoData}, absent, schedule, false, none, State::NoData, now,
             State::NoData, Kind::NoData},
            {"0, no data, no mark", {none, State::NoData}, absent, schedule, false, none, State::NoData, now,
             State::NoData, Kind::NoData},
            // Measured from the assumed mark, now - 900 - 1, which the next run needs.
            {"0, no data, no mark, not due", {none, State::NoData}, absent, shrinking, false, none, State::NoData,
             now - 900 - 1, State::NoData, none},
            {"unreadable state, no data", {recent, none}, absent, schedule, false, none, State::NoData, now,
             State::NoData, Kind::NoData},
            {"0, no data, no intervals", {recent, State::NoData}, absent, {}, false, none, State::NoData, now,
             State::NoData, Kind::NoData},
            // Never had data: absent for longer than the last pair's period,
            // so warned daily.
            {"1, never had data", {recent, State::Data}, never, schedule, false, none, State::NoData, now,
             State::NoData, Kind::NoData},
            {"0, never had data, last interval not passed", {now - 20000, State::NoData}, never, schedule, false,
             none, State::NoData, none, none, none},
            {"0, never had data, last interval passed", {old, State::NoData}, never, schedule, false, none,
             State::NoData, now, State::NoData, Kind::NoData},
            // Data in the future.
            {"none, future", {none, none}, future, schedule, false, 10800.0, State::Future, now, State::Future,
             Kind::Future},
            {"0, future, seen first", {recent, State::NoData}, future, schedule, false, 10800.0, State::Future, now,
             State::Future, Kind::Future},
            {"1, future, seen first", {recent, State::Data}, future, schedule, false, 10800.0, State::Future, now,
             State::Future, Kind::Future},
            {"2, future, interval not passed", {recent, State::Future}, future, schedule, false, 10800.0,
             State::Future, none, none, none},
            {"2, future, no -tfuture", {recent, State::Future}, future, schedule, false, none, State::Future, now,
             State::Future, Kind::Future},
            {"2, future, interval passed", {old, State::Future}, future, schedule, false, 10800.0, State::Future,
             now, State::Future, Kind::Future},
            // A mark ahead of the clock counts as unreadable: measured from
            // the assumed mark, the warning is due at once.
            {"0, no data, mark a year ahead", {now + 365 * 86400.0, State::NoData}, absent, schedule, false, none,
             State::NoData, now, State::NoData, Kind::NoData, true},
            {"2, future, mark ahead", {now + 1, State::Future}, future, schedule, false, 10800.0, State::Future, now,
             State::Future, Kind::Future, true},
            {"0, no data, mark 1e300", {1e300, State::NoData}, absent, schedule, false, none, State::NoData, now,
             State::NoData, Kind::NoData, true},
            {"0, no data, mark ahead, not due", {now + 10, State::NoData}, absent, shrinking, false, none,
             State::NoData, now - 900 - 1, State::NoData, none, true},
            {"1, data, mark ahead", {now + 3600, State::Data}, data, schedule, true, none, State::Data, now, none,
             none, true},
            {"0, no data, mark exactly now", {now, State::NoData}, absent, schedule, false, none, State::NoData,
             none, none, none},
            // Measured from the assumed mark, now - 86400 - 1.
            {"2, future, no mark, not due", {none, State::Future}, future, schedule, false, 200000.0,
             State::Future, now - 86400 - 1, State::Future, none},
            // Quiet: the finding is recorded, but a due warning leaves the
            // mark and state of the last warning sent.
            {"quiet, 1, no data", {recent, State::Data}, absent, schedule, false, none, State::NoData, none,
             none, Kind::NoData, false, Quiet::Yes},
            {"quiet, 0, no data, interval passed", {old, State::NoData}, absent, schedule, false, none,
             State::NoData, none, none, Kind::NoData, false, Quiet::Yes},
            {"quiet, 0, no data, interval not passed", {recent, State::NoData}, absent, schedule, false, none,
             State::NoData, none, none, none, false, Quiet::Yes},
            {"quiet, never had data, no mark", {none, none}, never, schedule, false, none, State::NoData,
             now - 86400 - 1, State::NoData, Kind::NoData, false, Quiet::Yes},
            {"quiet, 0, no data, mark ahead", {now + 3600, State::NoData}, absent, schedule, false, none,
             State::NoData, now - 86400 - 1, State::NoData, Kind::NoData, true, Quiet::Yes},
            {"quiet, 2, future, interval passed", {old, State::Future}, future, schedule, false, 10800.0,
             State::Future, none, none, Kind::Future, false, Quiet::Yes},
            {"quiet, 1, future", {recent, State::Data}, future, schedule, false, 10800.0, State::Future, none, none,
             Kind::Future, false, Quiet::Yes},
            // Data moves the mark as usual, and a restoration is recorded.
            {"quiet, 0, data, R", {recent, State::NoData}, data, schedule, true, none, State::Data, now,
             State::Data, Kind::Restored, false, Quiet::Yes},
        };
        for (const Row &row : rows)
            QTest::newRow(row.name) << row;
    }
    void judge()
    {
        QFETCH(Row, row);
        ScheduleSettings settings;
        settings.spanStart = spanEnd - 3600;
        settings.spanEnd = spanEnd;
        settings.intervals = row.intervals;
        settings.restore = row.restore;
        settings.futureGiven = row.tfuture.has_value();
        settings.futureInterval = row.tfuture.value_or(0);
        const ChannelJudgement judgement = judgeChannel(row.stored, row.latest, settings, now, row.quiet);
        QCOMPARE(int(judgement.state), int(row.state));
        QCOMPARE(text(judgement.markToWrite), text(row.markToWrite));
        QCOMPARE(number(judgement.stateToWrite), number(row.stateToWrite));
        QCOMPARE(number(judgement.finding), number(row.finding));
        QCOMPARE(judgement.markAheadOfClock, row.markAhead);
    }

    // What the ini holds, read: anything but a finite decimal number is no
    // mark, anything but 0, 1 or 2 no state.
    void storedTexts_data()
    {
        QTest::addColumn<QString>("text");  // null: the key is absent
        QTest::addColumn<QString>("mark");  // as text(), "(none)" when absent
        QTest::addColumn<int>("state");     // -1 when absent
        QTest::newRow("absent") << QString() << "(none)" << -1;
        QTest::newRow("0") << "0" << "0.000" << 0;
        QTest::newRow("1") << "1" << "1.000" << 1;
        QTest::newRow("2") << "2" << "2.000" << 2;
        QTest::newRow("another number") << "3" << "3.000" << -1;
        QTest::newRow("negative") << "-1" << "-1.000" << -1;
        QTest::newRow("mark with a fraction") << "1700000000.123" << "1700000000.123" << -1;
        QTest::newRow("word") << "soon" << "(none)" << -1;
        QTest::newRow("nan") << "nan" << "(none)" << -1;
        QTest::newRow("inf") << "inf" << "(none)" << -1;
        QTest::newRow("empty") << "" << "(none)" << -1;
    }
    void storedTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, mark);
        QFETCH(int, state);
        const std::optional<QString> stored = text.isNull() ? std::nullopt : std::optional<QString>(text);
        QCOMPARE(::text(readStoredMark(stored)), mark);
        QCOMPARE(number(readStoredState(stored)), state);
    }

    // When the next warning of a channel falls due; a time is checked
    // against the decision itself: a run a moment after it warns, a run a
    // second before it does not.
    void next_data()
    {
        QTest::addColumn<StoredChannel>("stored");
        QTest::addColumn<std::optional<double>>("latest");
        QTest::addColumn<QList<WarningInterval>>("intervals");
        QTest::addColumn<std::optional<double>>("tfuture");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("at");  // seconds after now, with At
        const std::nullopt_t none = std::nullopt;
        const int dueNow = int(NextWarningKind::DueNow);
        const int at = int(NextWarningKind::At);
        const int never = int(NextWarningKind::Never);
        const std::optional<double> noFuture;
        auto row = [&](const char *name, StoredChannel stored, std::optional<double> latest,
                       const QList<WarningInterval> &intervals, std::optional<double> tfuture, int kind,
                       double after) {
            QTest::newRow(name) << stored << latest << intervals << tfuture << kind << after;
        };
        row("data", {now - 100, State::Data}, data, schedule, noFuture, never, 0);
        row("data back after an absence", {now - 100, State::NoData}, data, schedule, noFuture, never, 0);
        row("absence begins", {now - 100, State::Data}, absent, schedule, noFuture, dueNow, 0);
        row("no mark", {none, none}, absent, schedule, noFuture, dueNow, 0);
        row("no pairs: every run", {now - 100, State::NoData}, absent, {}, noFuture, dueNow, 0);
        // Two hours absent: the pair of three hours, every 30 minutes.
        row("within its pair", {now - 100, State::NoData}, absent, schedule, noFuture, at, 1700);
        // 10,500 s absent: its pair's 30 minutes would pass only after the
        // absence has moved on to the pair of a day, every hour.
        row("into a longer interval", {now - 1000, State::NoData}, spanEnd - 10500, schedule, noFuture, at, 2600);
        // After 10,800 s the interval shrinks to 15 minutes, which have passed.
        row("into a shorter interval", {now - 1000, State::NoData}, spanEnd - 10500, shrinking, noFuture, at, 300);
        row("beyond every pair", {now - 1000, State::NoData}, spanEnd - 700000, schedule, noFuture, at, 85400);
        row("never had data: the last pair", {now - 1000, State::NoData}, never, schedule, noFuture, at, 85400);
        // The assumed mark, now - 901, is not old enough for 30 minutes.
        row("no mark, not due", {none, State::NoData}, absent, shrinking, noFuture, at, 899);
        row("mark ahead of the clock", {now + 5000, State::NoData}, absent, shrinking, noFuture, at, 899);
        // Ten minutes ahead: the span's end reaches the data long before
        // the three hours pass, and the channel has data from then on.
        row("future, -tfuture given, reached by the span first", {now - 3600, State::Future}, future, schedule,
            10800.0, never, 0);
        row("future, -tfuture given, still ahead when due", {now - 3600, State::Future}, spanEnd + 86400, schedule,
            10800.0, at, 7200);
        row("future, -tfuture given, reached just when due", {now - 3600, State::Future}, spanEnd + 7200,
            schedule, 10800.0, never, 0);
        row("future, no -tfuture", {now - 3600, State::Future}, future, schedule, noFuture, dueNow, 0);
    }
    void next()
    {
        QFETCH(StoredChannel, stored);
        QFETCH(std::optional<double>, latest);
        QFETCH(QList<WarningInterval>, intervals);
        QFETCH(std::optional<double>, tfuture);
        QFETCH(int, kind);
        QFETCH(double, at);
        ScheduleSettings settings;
        settings.spanStart = spanEnd - 3600;
        settings.spanEnd = spanEnd;
        settings.intervals = intervals;
        settings.futureGiven = tfuture.has_value();
        settings.futureInterval = tfuture.value_or(0);
        const NextWarning next = nextWarning(stored, latest, settings, now);
        QCOMPARE(int(next.kind), kind);
        if (next.kind != NextWarningKind::At)
            return;
        QCOMPARE(QString::number(next.at - now, 'f', 3), QString::number(at, 'f', 3));
        // What the ini holds after this run, judged by later runs whose span
        // moved on with the clock.
        const ChannelJudgement first = judgeChannel(stored, latest, settings, now, Quiet::No);
        const StoredChannel kept{first.markToWrite ? first.markToWrite : stored.mark,
                                 first.stateToWrite ? first.stateToWrite : stored.state};
        auto findingAt = [&](double time) {
            ScheduleSettings later = settings;
            later.spanStart += time - now;
            later.spanEnd += time - now;
            return judgeChannel(kept, latest, later, time, Quiet::No).finding.has_value();
        };
        QVERIFY(findingAt(next.at + 0.001));
        QVERIFY(!findingAt(next.at - 1));
    }

    // Under a silence the next warning waits for its end, then goes out at
    // once if it is due by then; "always" never warns.
    void nextUnderSilence_data()
    {
        QTest::addColumn<std::optional<double>>("until");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("at");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<double>("expectedAt");
        const int dueNow = int(NextWarningKind::DueNow);
        const int at = int(NextWarningKind::At);
        const int never = int(NextWarningKind::Never);
        const std::optional<double> always;
        QTest::newRow("due now: at the silence's end") << std::optional<double>(now + 600) << dueNow << 0.0 << at
                                                       << now + 600;
        QTest::newRow("due before the end: at the end") << std::optional<double>(now + 600) << at << now + 300 << at
                                                        << now + 600;
        QTest::newRow("due after the end: as due") << std::optional<double>(now + 600) << at << now + 900 << at
                                                   << now + 900;
        QTest::newRow("data: never") << std::optional<double>(now + 600) << never << 0.0 << never << 0.0;
        QTest::newRow("always: never, though due now") << always << dueNow << 0.0 << never << 0.0;
        QTest::newRow("always: never, though due later") << always << at << now + 900 << never << 0.0;
    }
    void nextUnderSilence()
    {
        QFETCH(std::optional<double>, until);
        QFETCH(int, kind);
        QFETCH(double, at);
        QFETCH(int, expectedKind);
        QFETCH(double, expectedAt);
        const NextWarning next = nextWarningUnder(Silence{until}, NextWarning{NextWarningKind(kind), at});
        QCOMPARE(int(next.kind), expectedKind);
        if (next.kind == NextWarningKind::At)
            QCOMPARE(next.at, expectedAt);
    }
};

QTEST_GUILESS_MAIN(ChannelDecisionTest)
#include "channeldecision_test.moc"
