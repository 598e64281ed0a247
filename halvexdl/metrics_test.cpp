// The metrics file: one family per gauge with HELP and TYPE, every channel's
// samples, label values escaped, and samples left out where nothing is known.
#include "halvexdl/metrics.h"

#include <QtTest>

namespace {

// A fixed time lets the expected text hold literal timestamps.
constexpr double now = 1767225600;  // 2026-01-01 00:00:00 UTC

}  // namespace

class MetricsTest : public QObject
{
    Q_OBJECT

private slots:
    // Compares the complete output, so the order of families and channels, the help texts and the
    // line ends are all fixed; a change to any of them has to be made here as well.
    void wholeText()
    {
        ChannelTable table(now, now - 30 * 86400.0);
        Channel &obn = table.channel(QStringLiteral("OBN"), QStringLiteral("BHZ"), QStringLiteral("00"));
        // This check is 3 days old, outside the day but inside the week and the month. With the
        // later one that found data, the day has 1 of 1 and the longer windows 1 of 2, hence 1,
        // 0.5 and 0.5.
        obn.history.addCheck(now - 3 * 86400.0, NoData, true, now - 4 * 86400.0);
        obn.history.addCheck(now - 3600, Data, true, now - 60);
        // The codes hold a quote, a backslash and a line feed, one for each escape. This channel
        // is added second but expected first, since the stations come out ordered by code.
        Channel &odd = table.channel(QStringLiteral("A\"B"), QStringLiteral("C\\D"), QStringLiteral("x\ny"));
        // At 10 days old, the only check falls in the month alone: 0 of 1 gives the single ratio
        // line with 0, and the day and week have none. As the channel never had data, it has no
        // line for the latest data either.
        odd.history.addCheck(now - 10 * 86400.0, NoData, false, 0);
        table.finish();

        const QByteArray expected =
            "# HELP halvex_channel_state State found by the latest check of the channel: 0 no data, 1 data, 2 data in "
            "the future.\n"
            "# TYPE halvex_channel_state gauge\n"
            "halvex_channel_state{sta=\"A\\\"B\",chan=\"C\\\\D\",lcode=\"x\\ny\"} 0\n"
            "halvex_channel_state{sta=\"OBN\",chan=\"BHZ\",lcode=\"00\"} 1\n"
            "# HELP halvex_channel_last_data_timestamp_seconds Time of the channel's latest data as its latest check "
            "found it; absent when it never had data.\n"
            "# TYPE halvex_channel_last_data_timestamp_seconds gauge\n"
            "halvex_channel_last_data_timestamp_seconds{sta=\"OBN\",chan=\"BHZ\",lcode=\"00\"} 1767225540\n"
            "# HELP halvex_channel_last_check_timestamp_seconds Time of the channel's latest check.\n"
            "# TYPE halvex_channel_last_check_timestamp_seconds gauge\n"
            "halvex_channel_last_check_timestamp_seconds{sta=\"A\\\"B\",chan=\"C\\\\D\",lcode=\"x\\ny\"} 1766361600\n"
            "halvex_channel_last_check_timestamp_seconds{sta=\"OBN\",chan=\"BHZ\",lcode=\"00\"} 1767222000\n"
            "# HELP halvex_channel_availability_ratio Share of the checks in the window that found data; absent when "
            "the window holds no check.\n"
            "# TYPE halvex_channel_availability_ratio gauge\n"
            "halvex_channel_availability_ratio{sta=\"A\\\"B\",chan=\"C\\\\D\",lcode=\"x\\ny\",window=\"30d\"} 0\n"
            "halvex_channel_availability_ratio{sta=\"OBN\",chan=\"BHZ\",lcode=\"00\",window=\"1d\"} 1\n"
            "halvex_channel_availability_ratio{sta=\"OBN\",chan=\"BHZ\",lcode=\"00\",window=\"7d\"} 0.5\n"
            "halvex_channel_availability_ratio{sta=\"OBN\",chan=\"BHZ\",lcode=\"00\",window=\"30d\"} 0.5\n";
        QCOMPARE(metricsText(table.stations()), expected);
    }
};

// Building the text needs no application object.
QTEST_APPLESS_MAIN(MetricsTest)
#include "metrics_test.moc"
