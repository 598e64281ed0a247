// A channel's checks folded into its timeline segments and availability
// windows: steady data, an absence inside it, a long pause of the checks,
// checks before the history span, a clock that stepped back; the data time
// of the latest check, also where an earlier check found a later one; and
// the channel table's order of stations and channels, and how it finds a
// channel again by its codes.
#include "halvexdl/channelhistory.h"

#include <QtTest>

#include <optional>

namespace {

constexpr double hour = 3600;
constexpr double day = 86400;
constexpr double now = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr double historyStart = now - 10 * day;

struct Check
{
    double time;
    int state;
};

// A check with the data time it found; absent when it found none.
struct FoundCheck
{
    double time;
    int state;
    std::optional<double> dataTime;
};

// begin,end,state,checks with times relative to now in hours.
QString segmentsText(const QVector<StateSegment> &segments)
{
    QStringList parts;
    for (const StateSegment &s : segments)
        parts << QStringLiteral("%1..%2:%3x%4")
                     .arg((s.begin - now) / hour)
                     .arg((s.end - now) / hour)
                     .arg(s.state)
                     .arg(s.checks);
    return parts.join(QLatin1Char(' '));
}

// Hourly checks from `from` hours before now up to `to` hours before now,
// all of one state.
QVector<Check> hourly(int from, int to, int state)
{
    QVector<Check> checks;
    for (int h = from; h >= to; --h)
        checks.append({now - h * hour, state});
    return checks;
}

}  // namespace

Q_DECLARE_METATYPE(QVector<Check>)
Q_DECLARE_METATYPE(QVector<FoundCheck>)
Q_DECLARE_METATYPE(std::optional<double>)

class ChannelHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void segments_data()
    {
        QTest::addColumn<QVector<Check>>("checks");
        QTest::addColumn<QString>("expected");

        QTest::newRow("steady data") << hourly(5, 0, Data) << "-5..0:1x6";
        QTest::newRow("absence inside data")
            << hourly(6, 4, Data) + hourly(3, 2, NoData) + hourly(1, 0, Data) << "-6..-3:1x3 -3..-1:0x2 -1..0:1x2";
        QTest::newRow("future at the end") << hourly(3, 1, Data) + hourly(0, 0, Future) << "-3..0:1x3 0..0:2x1";
        QTest::newRow("a single check") << hourly(2, 2, NoData) << "-2..-2:0x1";
        // Two days without checks: the first stretch covers one interval
        // after its last check, the time up to the next is unchecked.
        QTest::newRow("pause of the checks")
            << hourly(60, 58, Data) + hourly(10, 9, Data) << "-60..-57:1x3 -10..-8:1x2";
        // Checked every two days: once the rhythm is known, such pauses are
        // no gap; the first one, before anything is known, is.
        QTest::newRow("rare checks") << QVector<Check>{{now - 144 * hour, NoData},
                                                       {now - 96 * hour, NoData},
                                                       {now - 48 * hour, NoData},
                                                       {now, NoData}}
                                     << "-144..-144:0x1 -96..0:0x3";
        QTest::newRow("before the history span")
            << hourly(300, 290, NoData) + hourly(250, 240, Data) << "-250..-239:1x11";
        QTest::newRow("reaching into the span") << hourly(242, 238, NoData) << "-242..-237:0x5";
        QTest::newRow("clock stepped back")
            << QVector<Check>{{now - 3 * hour, Data}, {now - 1 * hour, NoData}, {now - 2 * hour, NoData}, {now, Data}}
            << "-3..-1:1x1 -1..0:0x2 0..0:1x1";
    }
    void segments()
    {
        QFETCH(QVector<Check>, checks);
        ChannelHistory history(now, historyStart);
        for (const Check &check : checks)
            history.addCheck(check.time, check.state, true, check.time);
        history.finish();
        QTEST(segmentsText(history.segments()), "expected");
    }

    void windowsAndLatest()
    {
        ChannelHistory history(now, historyStart);
        // 40 days ago: in no window; 10 days: the month; 3 days: week and
        // month; 2 hours: all three.
        history.addCheck(now - 40 * day, Data, true, now - 40 * day);
        history.addCheck(now - 10 * day, NoData, true, now - 40 * day);
        history.addCheck(now - 3 * day, Future, true, now + day);
        history.addCheck(now - 2 * hour, Data, true, now - 3 * hour);
        history.addCheck(now - 1 * hour, NoData, true, now - 3 * hour);
        history.finish();

        const int expected[3][3] = {{2, 1, 0}, {3, 1, 1}, {4, 1, 1}};
        for (int i = 0; i < windowCount; ++i) {
            QCOMPARE(history.window(i).checks, expected[i][0]);
            QCOMPARE(history.window(i).data, expected[i][1]);
            QCOMPARE(history.window(i).future, expected[i][2]);
        }
        QCOMPARE(history.latestState(), int(NoData));
        QCOMPARE(history.latestCheck(), now - hour);
        // The latest data time is the one the latest check found, not the
        // future one of three days ago.
        QCOMPARE(history.latestData(), std::optional<double>(now - 3 * hour));
    }

    void neverHadData()
    {
        ChannelHistory history(now, historyStart);
        history.addCheck(now - hour, NoData, false, 0);
        history.finish();
        QVERIFY(!history.latestData());
    }

    // The latest data time shown is the one of the latest check, as the
    // mail of that run said it, whatever earlier checks found.
    void latestData_data()
    {
        QTest::addColumn<QVector<FoundCheck>>("checks");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("data going on")
            << QVector<FoundCheck>{{now - 2 * hour, Data, now - 2 * hour}, {now - hour, Data, now - hour}}
            << std::optional<double>(now - hour);
        // FILELIST's latest rows were removed between the two checks.
        QTest::newRow("a later check found an earlier time")
            << QVector<FoundCheck>{{now - 2 * hour, Data, now - 2 * hour}, {now - hour, NoData, now - 5 * hour}}
            << std::optional<double>(now - 5 * hour);
        QTest::newRow("the latest check found no data at all")
            << QVector<FoundCheck>{{now - 2 * hour, Data, now - 2 * hour}, {now - hour, NoData, std::nullopt}}
            << std::optional<double>();
        QTest::newRow("data after a check that found none")
            << QVector<FoundCheck>{{now - 2 * hour, NoData, std::nullopt}, {now - hour, Data, now - hour - 60}}
            << std::optional<double>(now - hour - 60);
        QTest::newRow("back from the future")
            << QVector<FoundCheck>{{now - 2 * hour, Future, now + day}, {now - hour, Data, now - hour}}
            << std::optional<double>(now - hour);
        // The checks come in the order of their ids; after a clock that
        // stepped back, the last of them is still the latest, as for its
        // state.
        QTest::newRow("clock stepped back")
            << QVector<FoundCheck>{{now - hour, Data, now - hour}, {now - 2 * hour, NoData, now - 3 * hour}}
            << std::optional<double>(now - 3 * hour);
    }
    void latestData()
    {
        QFETCH(QVector<FoundCheck>, checks);
        QFETCH(std::optional<double>, expected);
        ChannelHistory history(now, historyStart);
        for (const FoundCheck &check : checks)
            history.addCheck(check.time, check.state, check.dataTime.has_value(), check.dataTime.value_or(0));
        history.finish();
        QCOMPARE(history.latestData(), expected);
        QCOMPARE(history.latestState(), checks.last().state);
    }

    void tableOrdersStationsAndChannels()
    {
        ChannelTable table(now, historyStart);
        table.channel(QStringLiteral("OBN"), QStringLiteral("BHZ"), QStringLiteral("01"))
            .history.addCheck(now, Data, true, now);
        table.channel(QStringLiteral("ANN"), QStringLiteral("BHZ"), QString()).history.addCheck(now, Data, true, now);
        table.channel(QStringLiteral("OBN"), QStringLiteral("BHE"), QStringLiteral("01"))
            .history.addCheck(now, Data, true, now);
        table.channel(QStringLiteral("OBN"), QStringLiteral("BHZ"), QStringLiteral("00"))
            .history.addCheck(now, Data, true, now);
        Channel &again = table.channel(QStringLiteral("OBN"), QStringLiteral("BHZ"), QStringLiteral("01"));
        again.history.addCheck(now + 1, NoData, true, now);
        table.finish();

        QCOMPARE(table.size(), 4);
        const QVector<Station> stations = table.stations();
        QCOMPARE(stations.size(), 2);
        QCOMPARE(stations[0].sta, QStringLiteral("ANN"));
        QStringList order;
        for (const Channel *channel : stations[1].channels)
            order << channel->lcode + QLatin1Char(':') + channel->chan;
        QCOMPARE(order, (QStringList{"00:BHZ", "01:BHE", "01:BHZ"}));
        QCOMPARE(stations[1].channels[2]->history.latestState(), int(NoData));
    }

    // A channel is found again by its codes however the reader hands them
    // over, also once the table has grown to many channels; codes that only
    // split the same letters differently name another channel.
    void tableFindsChannelsAgain_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("again");
        QTest::addColumn<bool>("same");
        QTest::newRow("same codes") << QStringList{"OBN", "BHZ", "00"} << QStringList{"OBN", "BHZ", "00"} << true;
        QTest::newRow("blanks around the codes")
            << QStringList{"OBN", "BHZ", ""} << QStringList{" OBN ", "BHZ  ", "  "} << true;
        QTest::newRow("NULL and empty location")
            << QStringList{"OBN", "BHZ", QString()} << QStringList{"OBN", "BHZ", ""} << true;
        QTest::newRow("letters moved between station and channel")
            << QStringList{"OBN", "BHZ", ""} << QStringList{"OB", "NBHZ", ""} << false;
        QTest::newRow("letters moved between channel and location")
            << QStringList{"OBN", "BHZ", "0"} << QStringList{"OBN", "BH", "Z0"} << false;
        QTest::newRow("another location") << QStringList{"OBN", "BHZ", "00"} << QStringList{"OBN", "BHZ", "01"}
                                          << false;
    }
    void tableFindsChannelsAgain()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, again);
        QFETCH(bool, same);
        ChannelTable table(now, historyStart);
        table.channel(first[0], first[1], first[2]).history.addCheck(now - hour, NoData, false, 0);
        // Enough others that the table grows several times in between.
        for (int i = 0; i < 1000; ++i)
            table.channel(QStringLiteral("S%1").arg(i), QStringLiteral("BHZ"), QString())
                .history.addCheck(now - hour, Data, true, now);
        Channel &found = table.channel(again[0], again[1], again[2]);
        QCOMPARE(table.size(), same ? 1001 : 1002);
        QCOMPARE(found.history.latestState(), same ? int(NoData) : -1);
        for (int i = 0; i < 1000; ++i) {
            const Channel &other = table.channel(QStringLiteral("S%1").arg(i), QStringLiteral("BHZ"), QString());
            QCOMPARE(other.history.latestState(), int(Data));
        }
        QCOMPARE(table.size(), same ? 1001 : 1002);
    }
};

QTEST_APPLESS_MAIN(ChannelHistoryTest)
#include "channelhistory_test.moc"
