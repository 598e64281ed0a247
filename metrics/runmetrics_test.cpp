// The run's metrics text: its exact form for one run, which series a run
// leaves out, the check's figures as the driver hands them over, and the
// one series read back from a previous file, which may be anything.
#include "metrics/runmetrics.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A run that checked, found one channel of each state and some findings,
// mailed twice and failed once.
RunMetrics fullRun()
{
    RunMetrics metrics;
    metrics.start = 1700000000.123;
    metrics.duration = 2.5;
    metrics.exitCode = 0;
    metrics.checkRan = true;
    metrics.checkSucceeded = true;
    metrics.lastSuccessfulCheck = 1700000000.123;
    // In the order no data, data, future, as the expected text below shows.
    metrics.channels = {4, 10, 1};
    metrics.noDataFindings = 3;
    metrics.futureFindings = 1;
    metrics.restoredFindings = 2;
    // Left at zero so that the exact text also proves that a count of zero is written and not left
    // out.
    metrics.futureRestoredFindings = 0;
    metrics.mailsSent = 2;
    metrics.mailsFailed = 1;
    metrics.quietChannels = 0;
    // Has a fourth decimal on purpose: the text must show 0.013, which cutting off at three places
    // would not give.
    metrics.connectSeconds = 0.0126;
    return metrics;
}

// Only the kind matters to addCheckFigures; the channel code is filler and the same for every
// finding.
Finding findingOf(FindingKind kind)
{
    Finding finding;
    finding.chan = QStringLiteral("BHZ");
    finding.kind = kind;
    return finding;
}

// The names of the series a text holds, in order.
QStringList seriesNames(const QByteArray &text)
{
    QStringList names;
    for (const QByteArray &line : text.split('\n')) {
        // The text ends in a line break, so split yields an empty last piece, which is no series.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Cuts at the first space and then at the brace: halvex_channels{state="data"} 10 becomes
        // halvex_channels. This relies on label values without spaces.
        const QByteArray name = line.left(line.indexOf(' ')).split('{').first();
        // Samples that differ only in their labels count once, so the three lines of
        // halvex_channels give one name.
        if (!names.contains(QString::fromLatin1(name)))
            names << QString::fromLatin1(name);
    }
    return names;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data is no test:
// it runs before its namesake and builds the table from which QFETCH takes one row at a time, so
// column names and types must agree between the two.
class RunMetricsTest : public QObject
{
    Q_OBJECT

private slots:
    // The form a collector and the shipped alerting rules rely on.
    void textOfAFullRun()
    {
        // Compared byte for byte, so the order of the series, the help wording and the final line
        // break are all fixed here. A series added to metricsText has to be added at the same
        // place in this text.
        const QByteArray expected =
            "# HELP halvex_run_start_timestamp_seconds Time the latest run started.\n"
            "# TYPE halvex_run_start_timestamp_seconds gauge\n"
            "halvex_run_start_timestamp_seconds 1700000000.123\n"
            "# HELP halvex_run_duration_seconds How long the latest run took.\n"
            "# TYPE halvex_run_duration_seconds gauge\n"
            "halvex_run_duration_seconds 2.500\n"
            "# HELP halvex_run_exit_code Exit code of the latest run: 0 checked, 1 configuration error, 2 could "
            "not check.\n"
            "# TYPE halvex_run_exit_code gauge\n"
            "halvex_run_exit_code 0\n"
            "# HELP halvex_check_ran Whether the latest run's check ran (1) or not (0).\n"
            "# TYPE halvex_check_ran gauge\n"
            "halvex_check_ran 1\n"
            "# HELP halvex_check_succeeded Whether the latest run checked every channel (1) or not (0).\n"
            "# TYPE halvex_check_succeeded gauge\n"
            "halvex_check_succeeded 1\n"
            "# HELP halvex_last_successful_check_timestamp_seconds Start time of the last run that checked every "
            "channel.\n"
            "# TYPE halvex_last_successful_check_timestamp_seconds gauge\n"
            "halvex_last_successful_check_timestamp_seconds 1700000000.123\n"
            "# HELP halvex_channels Channels the latest run checked, by the state it found.\n"
            "# TYPE halvex_channels gauge\n"
            "halvex_channels{state=\"no_data\"} 4\n"
            "halvex_channels{state=\"data\"} 10\n"
            "halvex_channels{state=\"future\"} 1\n"
            "# HELP halvex_findings Findings the latest run recorded, by kind.\n"
            "# TYPE halvex_findings gauge\n"
            "halvex_findings{kind=\"no_data\"} 3\n"
            "halvex_findings{kind=\"future\"} 1\n"
            "halvex_findings{kind=\"restored\"} 2\n"
            "halvex_findings{kind=\"future_restored\"} 0\n"
            "# HELP halvex_mails_sent Mails the latest run sent.\n"
            "# TYPE halvex_mails_sent gauge\n"
            "halvex_mails_sent 2\n"
            "# HELP halvex_mails_failed Mails the latest run tried and could not send.\n"
            "# TYPE halvex_mails_failed gauge\n"
            "halvex_mails_failed 1\n"
            "# HELP halvex_quiet_channels Channels of the latest run that were silenced.\n"
            "# TYPE halvex_quiet_channels gauge\n"
            "halvex_quiet_channels 0\n"
            "# HELP halvex_database_connect_duration_seconds How long the latest run took to open its database "
            "connection, or to fail to.\n"
            "# TYPE halvex_database_connect_duration_seconds gauge\n"
            "halvex_database_connect_duration_seconds 0.013\n";
        QCOMPARE(metricsText(fullRun()), expected);
    }

    // A figure that is absent leaves out its series, and only its own; the
    // counts are always there, so a dashboard never loses a series to a
    // run that found nothing.
    void absentFiguresLeaveOutTheirSeries_data()
    {
        QTest::addColumn<bool>("lastSuccess");
        QTest::addColumn<bool>("connected");
        // The names that must vanish from the full run's list, by series name without labels.
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("all there") << true << true << QStringList();
        QTest::newRow("never a successful check") << false << true
                                                  << QStringList{"halvex_last_successful_check_timestamp_seconds"};
        QTest::newRow("no connection tried")
            << true << false << QStringList{"halvex_database_connect_duration_seconds"};
        // Both figures absent at once, to show that neither omission depends on the other.
        QTest::newRow("configuration error before any check")
            << false << false
            << QStringList{"halvex_last_successful_check_timestamp_seconds",
                           "halvex_database_connect_duration_seconds"};
    }
    void absentFiguresLeaveOutTheirSeries()
    {
        QFETCH(bool, lastSuccess);
        QFETCH(bool, connected);
        QFETCH(QStringList, missing);
        RunMetrics metrics = fullRun();
        if (!lastSuccess)
            metrics.lastSuccessfulCheck.reset();
        if (!connected)
            metrics.connectSeconds.reset();
        const QByteArray text = metricsText(metrics);
        // Derived from the full run instead of being spelled out, so a new series that is always
        // written needs no change here. Comparing whole lists also proves that the remaining
        // series keep their order.
        QStringList expected = seriesNames(metricsText(fullRun()));
        for (const QString &name : missing)
            expected.removeAll(name);
        QCOMPARE(seriesNames(text), expected);
        // No HELP or TYPE line is left without its series.
        for (const QString &name : missing)
            QVERIFY2(!text.contains(name.toLatin1()), text.constData());
    }

    // Whether the check ran and succeeded, and the findings by kind over
    // every station.
    void checkFigures_data()
    {
        // The first two columns are what the check reports, the last two what addCheckFigures must
        // make of it.
        QTest::addColumn<bool>("ran");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("checkRan");
        QTest::addColumn<bool>("checkSucceeded");
        QTest::newRow("checked every channel") << true << false << true << true;
        // The check ran but carries a failure, so it counts as run and not as succeeded.
        QTest::newRow("walk stopped") << true << true << true << false;
        QTest::newRow("did not run") << false << true << false << false;
        // Neither run nor failed: the row that would turn out wrong if success were judged by the
        // missing failure alone.
        QTest::newRow("configuration error") << false << false << false << false;
    }
    void checkFigures()
    {
        QFETCH(bool, ran);
        QFETCH(bool, failed);
        QFETCH(bool, checkRan);
        QFETCH(bool, checkSucceeded);
        CheckOutcome check;
        check.ran = ran;
        if (failed)
            check.failure = CheckFailure{CheckStep::LatestData, QStringLiteral("error"), 1};
        check.channels = {2, 5, 1};
        // The same findings serve every row, also those where the check did not run, because
        // addCheckFigures counts them without looking at ran. NoData occurs twice at the first
        // station and once at the second, so the 3 expected below is reached only by adding up
        // over stations and over repeats within one station.
        check.warnings = {StationWarnings{QStringLiteral("OBN"),
                                          {findingOf(FindingKind::NoData), findingOf(FindingKind::Restored),
                                           findingOf(FindingKind::NoData)}},
                          StationWarnings{QStringLiteral("KIV"),
                                          {findingOf(FindingKind::Future), findingOf(FindingKind::FutureRestored),
                                           findingOf(FindingKind::NoData)}}};
        // Has to be new for each row, as the findings are added to the counts already there.
        RunMetrics metrics;
        addCheckFigures(check, &metrics);
        QCOMPARE(metrics.checkRan, checkRan);
        QCOMPARE(metrics.checkSucceeded, checkSucceeded);
        QCOMPARE(metrics.channels.noData, 2);
        QCOMPARE(metrics.channels.data, 5);
        QCOMPARE(metrics.channels.future, 1);
        QCOMPARE(metrics.noDataFindings, 3);
        QCOMPARE(metrics.futureFindings, 1);
        QCOMPARE(metrics.restoredFindings, 1);
        QCOMPARE(metrics.futureRestoredFindings, 1);
    }

    // The previous file may be any text: only the one unlabelled series
    // with a finite, non-negative value no later than the start of the
    // run that reads it counts.
    void lastSuccessfulCheckFromAPreviousFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The marker cannot be mistaken for a result, since lastSuccessfulCheckIn refuses negative
        // values.
        QTest::addColumn<double>("expected");  // -1: absent
        const QByteArray name = "halvex_last_successful_check_timestamp_seconds";
        // The round trip: what metricsText writes must be readable again, with the series in the
        // midst of all the others.
        QTest::newRow("as written") << metricsText(fullRun()) << 1700000000.123;
        QTest::newRow("alone, CR LF") << name + " 1699990000.5\r\n" << 1699990000.5;
        QTest::newRow("exponent form") << name + " 1.7e9\n" << 1.7e9;
        QTest::newRow("empty file") << QByteArray() << -1.0;
        QTest::newRow("not there") << QByteArray("halvex_run_exit_code 2\n") << -1.0;
        // These lines hold the name followed by a space, but start with "#", and the prefix has to
        // stand at the very start of a line.
        QTest::newRow("only in comments") << "# HELP " + name + " 1699990000\n# TYPE " + name + " gauge\n" << -1.0;
        QTest::newRow("with labels") << name + "{sta=\"OBN\"} 1699990000\n" << -1.0;
        // An underscore follows the name where the prefix wants a space, just as a brace does in
        // the row above.
        QTest::newRow("a longer name") << name + "_old 1699990000\n" << -1.0;
        QTest::newRow("garbled value") << name + " 16999x0000\n" << -1.0;
        // The prefix matches here, but nothing is left after it, and an empty text is no number.
        QTest::newRow("no value") << name + " \n" << -1.0;
        QTest::newRow("NaN") << name + " NaN\n" << -1.0;
        QTest::newRow("infinite") << name + " +Inf\n" << -1.0;
        QTest::newRow("negative") << name + " -5\n" << -1.0;
        QTest::newRow("with a sample time") << name + " 1699990000 1699990000000\n" << -1.0;
        // The name followed by a space first occurs in the HELP line, so the text ends there, 20
        // characters into the name and before any sample of this series.
        QTest::newRow("cut in its name") << metricsText(fullRun()).left(metricsText(fullRun()).indexOf(name + " ") + 20)
                                         << -1.0;
        // The length is given because the bytes begin with a zero, at which a plain C string would
        // end. They stand on the same line as the name, so the line does not start with the
        // prefix; the 12 alone would have been accepted.
        QTest::newRow("binary") << QByteArray("\0\xff\xfe", 3) + name + " 12\n" << -1.0;
        // This row and the next mark the limit: a time equal to the reading run's start of
        // 1700000500 is accepted, one a millisecond later is not.
        QTest::newRow("this run's start") << name + " 1700000500\n" << 1700000500.0;
        QTest::newRow("after this run's start") << name + " 1700000500.001\n" << -1.0;
        QTest::newRow("far ahead") << name + " 4102444800\n" << -1.0;
        // Still a finite double, so it passes isfinite and is refused only by the comparison with
        // the run's start.
        QTest::newRow("beyond any clock") << name + " 1e300\n" << -1.0;
    }
    void lastSuccessfulCheckFromAPreviousFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(double, expected);
        // The reading run started a little after fullRun()'s.
        const std::optional<double> found = lastSuccessfulCheckIn(text, 1700000500);
        // Compared as optionals, so a value found where none is expected fails, and so does a
        // missing one.
        if (expected < 0)
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found, std::optional<double>(expected));
    }
};

// Needs no display: this main sets up a core application without the GUI part.
QTEST_GUILESS_MAIN(RunMetricsTest)
#include "runmetrics_test.moc"
