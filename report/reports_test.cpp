// The report texts at a fixed clock, in every form, and the result lines of
// the reporting step on the console and in the log.  CTest runs this test
// once per time zone: the "Local run-time" header and the log stamps follow
// the zone.  The mails are tested in reportmail_test.
#include "report/reportcases_test.h"
#include "testing/filebytes.h"
#include "report/reports.h"
#include "ini/qnsettings.h"
#include "log/output.h"
#include "testing/logreader.h"
#include "testing/stdoutcapture.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(StationWarnings)
Q_DECLARE_METATYPE(ReportForm)

namespace {

// The local clock and its hours ahead of UTC in the test's zone, at given
// UTC instants: the first row of each zone is the fixed run time.
struct ZoneReading
{
    const char *zone;
    const char *what;
    qint64 msecs;
    const char *runTime;
    const char *offset;
};

const ZoneReading zoneReadings[] = {
    {"UTC", "run time", runMSecs, "12:00:00 15.01.2009", "00"},
    {"UTC", "last millisecond of a day", 1232063999999, "23:59:59 15.01.2009", "00"},
    {"Europe/Moscow", "run time", runMSecs, "15:00:00 15.01.2009", "+03"},
    {"Europe/Moscow", "summer time of 2009", 1247659200000, "16:00:00 15.07.2009", "+04"},
    // Just below 2^31 seconds the sum u + offset is rounded to a coarser
    // step than u: with the milliseconds kept the difference fell short of
    // three hours.
    {"Europe/Moscow", "three hours before 2^31 seconds", 2147479200002, "05:00:00 19.01.2038", "+03"},
    {"Asia/Kolkata", "run time", runMSecs, "17:30:00 15.01.2009", "+05"},
    {"Asia/Kolkata", "three hours before 2^31 seconds", 2147479200002, "07:30:00 19.01.2038", "+05"},
    {"America/New_York", "run time", runMSecs, "07:00:00 15.01.2009", "-05"},
    {"America/New_York", "a millisecond before a second", 1232020800999, "07:00:00 15.01.2009", "-05"},
    {"America/New_York", "summer time", 1247659200000, "08:00:00 15.07.2009", "-04"},
    {"America/St_Johns", "run time", runMSecs, "08:30:00 15.01.2009", "-03"},
};

QByteArray testZone()
{
    return qgetenv("TZ");
}

const ZoneReading &runReading()
{
    for (const ZoneReading &reading : zoneReadings) {
        if (testZone() == reading.zone && reading.msecs == runMSecs)
            return reading;
    }
    qFatal("no run-time reading for the zone %s", testZone().constData());
}

QString runHeader()
{
    return QStringLiteral("Local run-time: %1 (UTC%2h)").arg(runReading().runTime, runReading().offset);
}

QString logPrefix()
{
    return QString::fromLatin1(runReading().runTime) + QStringLiteral(" #[HALVEX] ");
}

// Each line with the log stamp in front and the end mark behind.
QStringList logged(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        out << logPrefix() + line + QLatin1Char('#');
    return out;
}

QString textOf(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

class ReportsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QVERIFY(dir.isValid());
    }
    void init() { fixRunClock(); }
    void cleanup()
    {
        if (logIsOpen())
            closeLog(QStringLiteral("stop"));
        releaseClock();
    }

    // The header reads the clock once and shows the zone's whole hours.
    void header_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("expected");
        for (const ZoneReading &reading : zoneReadings) {
            if (testZone() == reading.zone)
                QTest::newRow(reading.what)
                    << reading.msecs
                    << QStringLiteral("Local run-time: %1 (UTC%2h)").arg(reading.runTime, reading.offset);
        }
    }
    void header()
    {
        QFETCH(qint64, msecs);
        QFETCH(QString, expected);
        fixRunClock(msecs);
        const QStringList lines = reportLines(runInputs(), {obnNoData()}, allStations, ReportForm::Plain);
        QCOMPARE(lines.value(0), expected);
    }

    void composeAsText_data()
    {
        QTest::addColumn<WarningList>("warnings");
        QTest::addColumn<int>("stationIndex");
        QTest::addColumn<QStringList>("plain");  // after the header
        QTest::addColumn<QStringList>("log");

        const QStringList all{obnLine1, obnLine2, kivLine1, kivLine2, annLine, tixLine};
        QTest::newRow("every kind, all stations") << everyKind() << allStations << all << logged(all);
        QTest::newRow("one station of several")
            << everyKind() << 1 << QStringList{kivLine1, kivLine2} << logged({kivLine1, kivLine2});
        QTest::newRow("last station") << everyKind() << 3 << QStringList{tixLine} << logged({tixLine});

        // Each line tells its own channel's finding: a channel newly absent
        // or in the future beside a restored one is not RESTORED.
        StationWarnings mixed = stationOf("KIV", {{"BHN", "10", runSpanEnd - 59.5, restored},
                                                  {"BHZ", "NULL", runSpanEnd + 61, future},
                                                  {"BHE", "10", runSpanEnd - 7200, noData}});
        const QStringList mixedLines{
            kivLine2, "Station KIV, channel BHZ, location code NULL: data up to \"12:01:01 15.01.2009\" (+01:01)",
            "Station KIV, channel BHE, location code 10: data up to \"10:00:00 15.01.2009\" (-02:00:00)"};
        QTest::newRow("each line its own finding") << WarningList{mixed} << 0 << mixedLines << logged(mixedLines);
        StationWarnings atSpanEnd = stationOf("OBN", {{"BHZ", "00", runSpanEnd, noData}});
        const QStringList atSpanEndLines{
            "Station OBN, channel BHZ, location code 00: data up to \"12:00:00 15.01.2009\" (+00:00)"};
        QTest::newRow("data at the span's end") << WarningList{atSpanEnd} << 0 << atSpanEndLines
                                                << logged(atSpanEndLines);
        // Codes from the database cannot break a line: a line break and a
        // "[X]" in a location code would have made a log line of their own.
        StationWarnings forged = stationOf("OB\tN", {{"BHZ\r", "0\n[X]", std::nullopt, noData}});
        const QStringList forgedLines{"Station OB\\x09N, channel BHZ\\x0d, location code 0\\x0a[X]: no data"};
        // A quiet finding says until when, or that it is quiet always.
        const WarningList quiet{quieted(obnNoData(), {"BHZ"}, runSpanEnd + 86400 * 3 + 0.75),
                                quieted(kivRestored(), {"BHE", "BHN"})};
        const QStringList quietLines{obnLine1 + " (quiet until \"12:00:00 18.01.2009\")", obnLine2,
                                     kivLine1 + " (quiet)", kivLine2 + " (quiet)"};
        QTest::newRow("quiet findings") << quiet << allStations << quietLines << logged(quietLines);
        QTest::newRow("control characters in codes") << WarningList{forged} << 0 << forgedLines << logged(forgedLines);
    }
    void composeAsText()
    {
        QFETCH(WarningList, warnings);
        QFETCH(int, stationIndex);
        QFETCH(QStringList, plain);
        QFETCH(QStringList, log);

        QCOMPARE(reportText(runInputs(), warnings, stationIndex, ReportForm::Plain),
                 textOf(QStringList{runHeader()} + plain));
        QCOMPARE(reportText(runInputs(), warnings, stationIndex, ReportForm::Log), textOf(log));
    }

    // Lines as the mails carry them: the header and the span line first; the
    // log form has the stamp on every line and the end mark on the findings.
    void composeAsLines_data()
    {
        QTest::addColumn<int>("stationIndex");
        QTest::addColumn<ReportForm>("form");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("plain, all stations")
            << allStations << ReportForm::Plain
            << QStringList{runHeader(), runSpanText, obnLine1, obnLine2, kivLine1, kivLine2, annLine, tixLine};
        QTest::newRow("plain, one station")
            << 2 << ReportForm::Plain << QStringList{runHeader(), runSpanText, annLine};
        QTest::newRow("log, one station") << 0 << ReportForm::Log
                                          << QStringList{logPrefix() + runSpanText} + logged({obnLine1, obnLine2});
    }
    void composeAsLines()
    {
        QFETCH(int, stationIndex);
        QFETCH(ReportForm, form);
        QFETCH(QStringList, expected);
        QCOMPARE(reportLines(runInputs(), everyKind(), stationIndex, form), expected);
    }

    // The mails a run would send, as -status lists them and the run sends
    // them: quiet findings go in none, a station with only quiet findings
    // gets none, and its subject comes from the findings that are mailed.
    void mailsLeaveQuietFindingsOut_data()
    {
        QTest::addColumn<bool>("um");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<WarningList>("warnings");
        QTest::addColumn<QStringList>("mails");  // "index subject"

        const WarningList mixed{quieted(obnNoData(), {"BHZ", "HHZ"}), quieted(kivRestored(), {"BHE"}), annFuture()};
        QTest::newRow("per station") << false << true << mixed
                                     << QStringList{"1 Halvex ALERT (KIV_restored)", "2 Halvex ALERT (ANN_future)"};
        QTest::newRow("per station, without -restore")
            << false << false << mixed << QStringList{"2 Halvex ALERT (ANN_future)"};
        QTest::newRow("united") << true << false << mixed << QStringList{"-1 Halvex ALERT"};
        const WarningList allQuiet{quieted(obnNoData(), {"BHZ", "HHZ"}), quieted(annFuture(), {"BHZ"})};
        QTest::newRow("only quiet findings, per station") << false << true << allQuiet << QStringList{};
        QTest::newRow("only quiet findings, united") << true << true << allQuiet << QStringList{};
    }
    void mailsLeaveQuietFindingsOut()
    {
        QFETCH(bool, um);
        QFETCH(bool, restore);
        QFETCH(WarningList, warnings);
        QFETCH(QStringList, mails);
        MailSettings mail = runInputs().mail;
        mail.um = um;
        mail.restore = restore;
        QStringList planned;
        for (const WarningMail &warning : warningMails(mail, warnings)) {
            QCOMPARE(warning.recipients, mail.to);
            planned << QString::number(warning.stationIndex) + ' ' + warning.subject;
        }
        QCOMPARE(planned, mails);
    }

    // The reporting step on the console and in the log, without recipients
    // (so no mail line and no connection; reportmail_test has the mails).
    void reportStep_data()
    {
        QTest::addColumn<int>("emptiesCount");
        QTest::addColumn<int>("restoredCount");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<WarningList>("warnings");
        QTest::addColumn<QStringList>("expected");  // console lines; the log has them stamped

        const QStringList findings{obnLine1, obnLine2, annLine};
        QTest::newRow("the check could not run")
            << -1 << 0 << true << WarningList{obnNoData()}
            << QStringList{"No results due to the error (see the log)!"};
        QTest::newRow("no findings") << 0 << 0 << false << WarningList{}
                                     << QStringList{"Result:", "Empties = 0"};
        QTest::newRow("restored count with -restore")
            << 0 << 3 << true << WarningList{}
            << QStringList{"Result:", "Empties = 0, restored = 3"};
        QTest::newRow("findings, no TO")
            << 3 << 0 << false << WarningList{obnNoData(), annFuture()}
            << QStringList{"Result:", "Empties = 3", runHeader()} + findings;
    }
    void reportStep()
    {
        QFETCH(int, emptiesCount);
        QFETCH(int, restoredCount);
        QFETCH(bool, restore);
        QFETCH(WarningList, warnings);
        QFETCH(QStringList, expected);

        ReportInputs inputs = runInputs();
        inputs.mail.restore = restore;
        inputs.mail.toText.clear();
        inputs.mail.to.clear();

        const QString logPath = dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".log");
        QFile::remove(logPath);
        openLog(logPath, QStringLiteral("start"));
        CapturedStdout out(dir.filePath("reportStep.out"));
        reportResults(CheckOutcome{emptiesCount >= 0, qMax(emptiesCount, 0), restoredCount, warnings, std::nullopt}, inputs);
        const QByteArray console = out.bytes();
        closeLog(QStringLiteral("stop"));

        QCOMPARE(QString::fromLatin1(console), textOf(expected));
        // In the log the result lines are stamped by print, the findings by
        // the log form; the header line is the console's alone.
        QStringList logLines{logPrefix() + "start#"};
        for (const QString &line : expected) {
            if (line != runHeader())
                logLines << logPrefix() + line + '#';
        }
        logLines << logPrefix() + "stop#";
        QCOMPARE(logText(readFileBytes(logPath)), textOf(logLines));
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(ReportsTest)
#include "reports_test.moc"
