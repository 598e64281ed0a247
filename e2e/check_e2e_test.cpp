// The channel check as an operator meets it: the real binary against a Nelta
// database behind the SQLite ODBC driver and a real SMTP server on
// 127.0.0.1:25 (in a private network namespace, see CMakeLists.txt).  Time
// moves by rewriting the marks in the ini file between runs; every other
// time is placed relative to the real clock read just before a run.
#include "e2e/scenario_test.h"
#include "testing/mailsink.h"

#include <QtTest>

namespace {

const QString sinkHost = QStringLiteral("127.0.0.1");

// The mail settings every scenario shares.
const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta"};

const QString tracedLine = QStringLiteral("Station OBN, channel BHZ, location code NULL");

// A pattern for a whole line; a "?" in the text stands for any one digit
// (the last digit of a duration measured from the run's own clock).
QRegularExpression linePattern(const QString &text)
{
    QString pattern = QRegularExpression::escape(text);
    pattern.replace(QLatin1String("\\?"), QLatin1String("\\d"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

bool hasLine(const QStringList &lines, const QString &text)
{
    const QRegularExpression pattern = linePattern(text);
    for (const QString &line : lines)
        if (pattern.match(line).hasMatch())
            return true;
    return false;
}

int countOf(const QStringList &lines, const QString &text)
{
    return int(lines.count(text));
}

}  // namespace

class CheckE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }
    void init() { sink.take(); }

    // The run traced from start to end in the operator's guide: data five
    // minutes old sets the mark and state 1 and reports nothing; three hours
    // without data warn at once, to the first address with the second in CC;
    // the warning repeats once an hour, also after a day; data again sets
    // the state back to 1.
    // The local zone shows only in the run-time header and the Date of the
    // mail; every time of the findings is UTC.
    void tracedRun_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("offset");  // in the header
        QTest::addColumn<QString>("zone");    // at the end of the Date header

        QTest::newRow("UTC") << QByteArray("UTC") << "00" << "+0000";
        QTest::newRow("Europe/Moscow") << QByteArray("Europe/Moscow") << "+03" << "+0300";
        QTest::newRow("America/St_Johns") << QByteArray("America/St_Johns") << "-03" << "-0330";
    }
    void tracedRun()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, offset);
        QFETCH(QString, zone);

        Scenario scenario;
        scenario.tz = tz;
        scenario.ini = iniOf(QStringList{"[SYSTEM]", "STA=OBN:BHZ", "TSTART=-2:0:0", "TEND=+10:0", "T1=1h-15n",
                                         "T2=1d-1h"}
                             + mailIni + QStringList{"TO=ops@nelta;duty@nelta"});
        QString error;
        double before = utcNow();
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), before - 300)},
                                &error),
                 qPrintable(error));

        // Data: the mark becomes the run's time, the state 1, nothing is reported.
        before = utcNow();
        HalvexResult result = scenario.run();
        double after = utcNow();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>("1"));
        QVERIFY2(scenario.markOf("OBN/BHZ:") >= before && scenario.markOf("OBN/BHZ:") <= after,
                 qPrintable(describe(result)));
        QVERIFY(scenario.iniValue("OBN/BHZ:")->contains(QRegularExpression("^\\d{10}(\\.\\d{1,5})?$")));
        QVERIFY2(linesOf(result.consoleText()).contains("Empties = 0"), qPrintable(describe(result)));
        QVERIFY(!result.consoleText().contains("Station OBN"));
        QVERIFY(!result.consoleText().contains("Sending e-mails"));
        QCOMPARE(subjectsOf(sink.take()), QStringList());

        // Three hours without data: warned at once, since the state was 1.
        const double lastData = utcNow() - 3 * 3600;
        QVERIFY2(scenario.setFiles({dataUpTo("OBN", "BHZ", QVariant(), lastData)}, &error), qPrintable(error));
        before = utcNow();
        result = scenario.run();
        after = utcNow();
        QCOMPARE(result.exitCode, 0);
        const QString finding = tracedLine + dataFinding(lastData, "-03:10:0?");
        const QStringList console = linesOf(result.consoleText());
        QVERIFY2(console.contains("Empties = 1"), qPrintable(describe(result)));
        QVERIFY2(hasLine(console, finding), qPrintable(describe(result)));
        QVERIFY2(console.contains("Sending e-mails to ops@nelta;duty@nelta... Done!"), qPrintable(describe(result)));
        const QStringList log = result.logLines();
        QVERIFY2(hasLine(log, finding), qPrintable(describe(result)));
        QVERIFY2(log.contains("Sending e-mails to ops@nelta;duty@nelta... Done!"), qPrintable(describe(result)));
        QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>("0"));
        QVERIFY(scenario.markOf("OBN/BHZ:") >= before && scenario.markOf("OBN/BHZ:") <= after);

        QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT (OBN_no data)"});
        const ReceivedMail &mail = mails.first();
        QCOMPARE(mail.mailFrom, QString("halvex@nelta"));
        QCOMPARE(mail.rcptTos, QStringList({"ops@nelta", "duty@nelta"}));
        QCOMPARE(mail.to, QString("ops@nelta"));
        QCOMPARE(mail.cc, QString("duty@nelta"));
        const QStringList body = linesOf(mail.body);
        QCOMPARE(body.size(), 3);
        QVERIFY2(body.at(0).contains(QRegularExpression(
                     "^Local run-time: \\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\d\\d\\.\\d{4} \\(UTC"
                     + QRegularExpression::escape(offset) + "h\\)$")),
                 qPrintable(mail.body));
        QVERIFY2(mail.header("Date").endsWith(" " + zone), qPrintable(mail.header("Date")));
        QVERIFY2(body.at(1).contains(QRegularExpression("^Time span: from \"[^\"]+\" to \"[^\"]+\" \\(02:10:00\\)$")),
                 qPrintable(mail.body));
        QVERIFY2(linePattern(finding).match(body.at(2)).hasMatch(), qPrintable(mail.body));

        // Right after: not due, nothing written, nothing sent.
        const QString warnedMark = *scenario.iniValue("OBN/BHZ:");
        result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(subjectsOf(sink.take()), QStringList());
        QCOMPARE(*scenario.iniValue("OBN/BHZ:"), warnedMark);
        QVERIFY2(linesOf(result.consoleText()).contains("Empties = 0"), qPrintable(describe(result)));

        // An hour and a minute later: warned again.
        scenario.setMark("OBN/BHZ:", utcNow() - 3660);
        before = utcNow();
        result = scenario.run();
        QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (OBN_no data)"});
        QVERIFY(scenario.markOf("OBN/BHZ:") >= before);

        // Fifty minutes after a warning: not yet.
        scenario.setMark("OBN/BHZ:", utcNow() - 3000);
        const QString quietMark = *scenario.iniValue("OBN/BHZ:");
        result = scenario.run();
        QCOMPARE(subjectsOf(sink.take()), QStringList());
        QCOMPARE(*scenario.iniValue("OBN/BHZ:"), quietMark);

        // Two days without data: still hourly, the last pair's interval.
        const double longAgo = utcNow() - 2 * 86400;
        QVERIFY2(scenario.setFiles({dataUpTo("OBN", "BHZ", QVariant(), longAgo)}, &error), qPrintable(error));
        scenario.setMark("OBN/BHZ:", utcNow() - 3000);
        result = scenario.run();
        QCOMPARE(subjectsOf(sink.take()), QStringList());
        scenario.setMark("OBN/BHZ:", utcNow() - 3660);
        result = scenario.run();
        mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT (OBN_no data)"});
        const QString dayLate = tracedLine + dataFinding(longAgo, "-2d 00:10:0?");
        QVERIFY2(linePattern(dayLate).match(linesOf(mails.first().body).value(2)).hasMatch(),
                 qPrintable(mails.first().body));

        // Data again: state 1, no mail (no -restore).
        QVERIFY2(scenario.setFiles({dataUpTo("OBN", "BHZ", QVariant(), utcNow() - 60)}, &error), qPrintable(error));
        before = utcNow();
        result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>("1"));
        QVERIFY(scenario.markOf("OBN/BHZ:") >= before);
        QCOMPARE(subjectsOf(sink.take()), QStringList());
        QVERIFY2(linesOf(result.consoleText()).contains("Empties = 0"), qPrintable(describe(result)));
    }

    // A log grown beyond its 3 MB by earlier runs is cut from the top to
    // whole lines at the end of the run; this run's lines are all there.
    void logTrimmedAtTheEnd()
    {
        QByteArray earlier;
        for (int i = 0; earlier.size() < 4 * 1024 * 1024; ++i)
            earlier += "12:00:00 01.12.2026 #[HALVEX] an earlier run's line " + QByteArray::number(i) + "#\n";
        Scenario scenario;
        scenario.args = QStringList{"-sta=OBN", "-to=ops@nelta"};
        scenario.ini = iniOf(mailIni);
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, {}, &error), qPrintable(error));
        HalvexRun setup;
        setup.files.insert("halvex.log", earlier);
        const HalvexResult result = scenario.run({}, setup);
        QCOMPARE(result.exitCode, 0);
        // Cut at the first line end that makes it fit: within a line of the limit.
        QVERIFY2(result.log.size() <= 3145728 && result.log.size() > 3145728 - 200,
                 qPrintable(QString::number(result.log.size())));
        QVERIFY(earlier.contains("\n" + result.log.left(result.log.indexOf('\n') + 1)));
        const QStringList log = result.logLines();
        QCOMPARE(log.count("Halvex v1.5 started, log-file opened"), 1);
        QVERIFY(log.contains(reportLine("OBN", "BHZ", "NULL", ": no data")));
        QCOMPARE(log.last(), QString("Halvex v1.5 stopping, log-file closing"));
        sink.take();
    }

    // The schedule of growing intervals with the pairs 1h-15n, 3h-30n,
    // 1d-1h and 1w-1d: a channel without data (stored state 0) is warned
    // again when the interval of the first pair that covers its absence has
    // passed since its mark; beyond the last pair's period its interval
    // still applies.  The span ends at a fixed time, so the absence is
    // exact; the marks are placed a minute off each interval.
    void workedSchedule_data()
    {
        QTest::addColumn<double>("absence");    // seconds before the span's end; < 0: never had data
        QTest::addColumn<QString>("state");     // stored state
        QTest::addColumn<double>("sinceMark");  // seconds since the stored mark
        QTest::addColumn<bool>("due");
        QTest::addColumn<QString>("duration");  // in the mailed line; "": never had data

        QTest::newRow("new absence warns at once") << 900.0 << "1" << 10.0 << true << "-15:00";
        QTest::newRow("30 min absent, 14 min since") << 1800.0 << "0" << 840.0 << false << "-30:00";
        QTest::newRow("30 min absent, 16 min since") << 1800.0 << "0" << 960.0 << true << "-30:00";
        QTest::newRow("exactly 1 h absent: still 15 min") << 3600.0 << "0" << 960.0 << true << "-01:00:00";
        QTest::newRow("1 h 1 s absent: 30 min") << 3601.0 << "0" << 960.0 << false << "-01:00:01";
        QTest::newRow("2 h absent, 29 min since") << 7200.0 << "0" << 1740.0 << false << "-02:00:00";
        QTest::newRow("3 h absent, 31 min since") << 10800.0 << "0" << 1860.0 << true << "-03:00:00";
        QTest::newRow("12 h absent, 59 min since") << 43200.0 << "0" << 3540.0 << false << "-12:00:00";
        QTest::newRow("12 h absent, 61 min since") << 43200.0 << "0" << 3660.0 << true << "-12:00:00";
        QTest::newRow("2 days absent, 23 h since") << 172800.0 << "0" << 82800.0 << false << "-2d 00:00:00";
        QTest::newRow("2 days absent, a day and a minute since") << 172800.0 << "0" << 86460.0 << true << "-2d 00:00:00";
        QTest::newRow("30 days absent, 23 h since") << 2592000.0 << "0" << 82800.0 << false << "-30d 00:00:00";
        QTest::newRow("30 days absent, a day and a minute since") << 2592000.0 << "0" << 86460.0 << true << "-30d 00:00:00";
        QTest::newRow("never had data, 23 h since") << -1.0 << "0" << 82800.0 << false << "";
        QTest::newRow("never had data, a day and a minute since") << -1.0 << "0" << 86460.0 << true << "";
    }
    void workedSchedule()
    {
        QFETCH(double, absence);
        QFETCH(QString, state);
        QFETCH(double, sinceMark);
        QFETCH(bool, due);
        QFETCH(QString, duration);

        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = QStringList{"-sta=OBN:BHZ:00", "-tstart=" + absoluteTime(spanEnd - 300),
                                    "-tend=" + absoluteTime(spanEnd), "-t1=1h-15n", "-t2=3h-30n", "-t3=1d-1h",
                                    "-t4=1w-1d", "-to=ops@nelta"};
        const double mark = utcNow() - sinceMark;
        scenario.ini = iniOf(mailIni + QStringList{"[OBN]", "BHZ:00=" + QString::number(mark, 'f', 3),
                                                   "BHZ:00_TYPE=" + state});
        QList<FileListRow> files;
        if (absence >= 0)
            files << dataUpTo("OBN", "BHZ", "00", spanEnd - absence);
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", "00"}}, files, &error), qPrintable(error));
        const QString storedMark = *scenario.iniValue("OBN/BHZ:00");

        const double before = utcNow();
        const HalvexResult result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(scenario.iniValue("OBN/BHZ:00_TYPE"), std::optional<QString>("0"));
        if (!due) {
            QCOMPARE(subjectsOf(mails), QStringList());
            QCOMPARE(*scenario.iniValue("OBN/BHZ:00"), storedMark);
            return;
        }
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT (OBN_no data)"});
        QVERIFY2(scenario.markOf("OBN/BHZ:00") >= before, qPrintable(describe(result)));
        const QString expected = absence < 0 ? QStringLiteral(": no data") : dataFinding(spanEnd - absence, duration);
        QCOMPARE(linesOf(mails.first().body).value(2), reportLine("OBN", "BHZ", "00", expected));
    }

    // The stored state of a channel against what this run finds: what the
    // ini holds afterwards and whether a mail goes out.  Span: the last hour
    // up to the run; one pair 1h-15n unless a row says otherwise.
    void stateTable_data()
    {
        QTest::addColumn<QString>("mark");       // "": none; a number: seconds before the run (an
                                                 // integer mark after "whole "); else the text
        QTest::addColumn<QString>("state");      // "": none
        QTest::addColumn<QString>("found");      // data, no data, future, never
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("newMark");    // now, kept, assumed -N (the run's time minus N)
        QTest::addColumn<QString>("newState");
        QTest::addColumn<QString>("subject");    // "": no mail

        const QStringList restore{"-restore"};
        const QString noData = QStringLiteral("Halvex ALERT (OBN_no data)");
        const QString future = QStringLiteral("Halvex ALERT (OBN_future)");
        QTest::newRow("none, data") << "" << "" << "data" << QStringList() << "now" << "1" << "";
        // Seen for the first time: not a restoration.
        QTest::newRow("none, data, -restore: first sight is no restoration")
            << "" << "" << "data" << restore << "now" << "1" << "";
        QTest::newRow("1, data, -restore") << "60" << "1" << "data" << restore << "now" << "1" << "";
        QTest::newRow("0, data") << "60" << "0" << "data" << QStringList() << "now" << "1" << "";
        QTest::newRow("0, data, -restore")
            << "60" << "0" << "data" << restore << "now" << "1" << "Halvex ALERT (OBN_restored)";
        QTest::newRow("2, data") << "60" << "2" << "data" << QStringList() << "now" << "1" << "";
        QTest::newRow("2, data, -restore")
            << "60" << "2" << "data" << restore << "now" << "1" << "Halvex ALERT (OBN_Frestored)";
        QTest::newRow("unreadable state, data, -restore") << "60" << "one" << "data" << restore << "now" << "1" << "";

        QTest::newRow("none, no data") << "" << "" << "no data" << QStringList() << "now" << "0" << noData;
        QTest::newRow("1, no data: due at once") << "60" << "1" << "no data" << QStringList() << "now" << "0" << noData;
        QTest::newRow("2, no data: due at once") << "60" << "2" << "no data" << QStringList() << "now" << "0" << noData;
        QTest::newRow("0, no data, 16 min since") << "960" << "0" << "no data" << QStringList() << "now" << "0" << noData;
        // A mark a year ahead of the clock counts as unreadable: warned at once.
        QTest::newRow("0, no data, mark a year ahead")
            << "-31536000" << "0" << "no data" << QStringList() << "now" << "0" << noData;
        QTest::newRow("0, no data, 14 min since") << "840" << "0" << "no data" << QStringList() << "kept" << "0" << "";
        QTest::newRow("0, no data, a whole-second mark 14 min ago")
            << "whole 840" << "0" << "no data" << QStringList() << "kept" << "0" << "";
        QTest::newRow("0, no data, a whole-second mark 16 min ago")
            << "whole 960" << "0" << "no data" << QStringList() << "now" << "0" << noData;
        QTest::newRow("0, no data, no mark: the assumed mark is due")
            << "" << "0" << "no data" << QStringList() << "now" << "0" << noData;
        QTest::newRow("0, no data, unreadable mark: as none")
            << "yesterday" << "0" << "no data" << QStringList() << "now" << "0" << noData;
        QTest::newRow("0, no data, no mark, not due: the assumed mark is kept")
            << "" << "0" << "no data" << QStringList{"-t1=3h-2h", "-t2=1d-15n"} << "assumed -901" << "0" << "";
        QTest::newRow("0, no data, no intervals: every run")
            << "60" << "0" << "no data" << QStringList{"-t1="} << "now" << "0" << noData;
        QTest::newRow("none, never had data") << "" << "" << "never" << QStringList() << "now" << "0" << noData;
        QTest::newRow("0, never had data, 14 min since")
            << "840" << "0" << "never" << QStringList() << "kept" << "0" << "";

        QTest::newRow("none, future") << "" << "" << "future" << QStringList() << "now" << "2" << future;
        QTest::newRow("1, future") << "60" << "1" << "future" << QStringList{"-tfuture=1h"} << "now" << "2" << future;
        QTest::newRow("0, future") << "60" << "0" << "future" << QStringList{"-tfuture=1h"} << "now" << "2" << future;
        QTest::newRow("2, future, no -tfuture: every run")
            << "60" << "2" << "future" << QStringList() << "now" << "2" << future;
        QTest::newRow("2, future, -tfuture=1h, 59 min since")
            << "3540" << "2" << "future" << QStringList{"-tfuture=1h"} << "kept" << "2" << "";
        QTest::newRow("2, future, -tfuture=1h, 61 min since")
            << "3660" << "2" << "future" << QStringList{"-tfuture=1h"} << "now" << "2" << future;
        QTest::newRow("2, future, -tfuture=1h, no mark: the assumed mark is kept")
            << "" << "2" << "future" << QStringList{"-tfuture=1h"} << "assumed -901" << "2" << "";
        QTest::newRow("2, future, empty -tfuture (3 h), 61 min since")
            << "3660" << "2" << "future" << QStringList{"-tfuture="} << "kept" << "2" << "";
        QTest::newRow("2, future, empty -tfuture (3 h), 3 h 1 min since")
            << "10860" << "2" << "future" << QStringList{"-tfuture="} << "now" << "2" << future;
    }
    void stateTable()
    {
        QFETCH(QString, mark);
        QFETCH(QString, state);
        QFETCH(QString, found);
        QFETCH(QStringList, args);
        QFETCH(QString, newMark);
        QFETCH(QString, newState);
        QFETCH(QString, subject);

        const double now = utcNow();
        Scenario scenario;
        scenario.args = QStringList{"-sta=OBN:BHZ", "-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-15n", "-to=ops@nelta"};
        QStringList section{"[OBN]"};
        bool isNumber = false;
        const bool whole = mark.startsWith("whole ");
        const double sinceMark = mark.section(' ', -1).toDouble(&isNumber);
        if (!mark.isEmpty())
            section << "BHZ:=" + (!isNumber ? mark
                                  : whole   ? QString::number(qint64(now - sinceMark))
                                            : QString::number(now - sinceMark, 'f', 3));
        if (!state.isEmpty())
            section << "BHZ:_TYPE=" + state;
        scenario.ini = iniOf(mailIni + section);
        QList<FileListRow> files;
        if (found == "data")
            files << dataUpTo("OBN", "BHZ", QVariant(), now - 600);
        else if (found == "no data")
            files << dataUpTo("OBN", "BHZ", QVariant(), now - 7200);
        else if (found == "future")
            files << dataUpTo("OBN", "BHZ", QVariant(), now + 3600);
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, files, &error), qPrintable(error));
        const std::optional<QString> storedMark = scenario.iniValue("OBN/BHZ:");

        const double before = utcNow();
        const HalvexResult result = scenario.run(args);
        const double after = utcNow();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);

        QCOMPARE(subjectsOf(sink.take()), subject.isEmpty() ? QStringList() : QStringList{subject});
        // The log names the channels whose mark was ahead of the clock, once.
        const QString ahead = QStringLiteral("Time marks later than the current time were taken as unreadable for 1 "
                                             "channel(s), as left by a run whose clock was ahead: OBN/BHZ:");
        QCOMPARE(int(result.logLines().count(ahead)), isNumber && sinceMark < 0 ? 1 : 0);
        QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>(newState));
        const std::optional<QString> written = scenario.iniValue("OBN/BHZ:");
        QVERIFY2(written, qPrintable(describe(result)));
        if (newMark == "kept") {
            QCOMPARE(written, storedMark);
        } else {
            const double offset = newMark == "now" ? 0 : newMark.section(' ', 1).toDouble();
            const double value = written->toDouble();
            QVERIFY2(value >= before + offset - 0.001 && value <= after + offset + 0.001,
                     qPrintable(QString("mark %1, run from %2 to %3, offset %4\n").arg(*written).arg(before, 0, 'f', 3)
                                    .arg(after, 0, 'f', 3).arg(offset) + describe(result)));
            QVERIFY2(written->contains(QRegularExpression("^\\d{10}(\\.\\d{1,5})?$")), qPrintable(*written));
        }
    }

    // Data dated after the span warns when it is first seen; then on every
    // run without -tfuture, and once per interval with it.  When data is
    // back, -restore sends the notice of data restored after the future.
    void futureData_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<bool>>("warned");  // right after, 61 min later, 3 h 1 min later

        QTest::newRow("without -tfuture") << QStringList() << QList<bool>{true, true, true};
        QTest::newRow("-tfuture=1h") << QStringList{"-tfuture=1h"} << QList<bool>{false, true, true};
        QTest::newRow("-tfuture= (3 h)") << QStringList{"-tfuture="} << QList<bool>{false, false, true};
    }
    void futureData()
    {
        QFETCH(QStringList, args);
        QFETCH(QList<bool>, warned);

        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = args + QStringList{"-sta=OBN:BHZ:00", "-tstart=" + absoluteTime(spanEnd - 3600),
                                           "-tend=" + absoluteTime(spanEnd), "-t1=1h-15n", "-to=ops@nelta",
                                           "-restore"};
        scenario.ini = iniOf(mailIni);
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", "00"}}, {dataUpTo("OBN", "BHZ", "00", spanEnd - 600)}, &error),
                 qPrintable(error));
        // The first run sees data: no notice, as it is no restoration.
        scenario.run();
        QCOMPARE(subjectsOf(sink.take()), QStringList());

        const double futureTime = spanEnd + 3600;
        QVERIFY2(scenario.setFiles({dataUpTo("OBN", "BHZ", "00", futureTime)}, &error), qPrintable(error));
        HalvexResult result = scenario.run();
        QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT (OBN_future)"});
        QCOMPARE(linesOf(mails.first().body).value(2),
                 reportLine("OBN", "BHZ", "00", dataFinding(futureTime, "+01:00:00")));
        QCOMPARE(scenario.iniValue("OBN/BHZ:00_TYPE"), std::optional<QString>("2"));
        QVERIFY2(linesOf(result.consoleText()).contains("Empties = 1, restored = 0"), qPrintable(describe(result)));

        const QList<double> sinceMark{0, 3660, 10860};
        for (int i = 0; i < sinceMark.size(); ++i) {
            if (sinceMark.at(i) > 0)
                scenario.setMark("OBN/BHZ:00", utcNow() - sinceMark.at(i));
            const QString markBefore = *scenario.iniValue("OBN/BHZ:00");
            scenario.run();
            QCOMPARE(subjectsOf(sink.take()),
                     warned.at(i) ? QStringList{"Halvex ALERT (OBN_future)"} : QStringList());
            QCOMPARE(*scenario.iniValue("OBN/BHZ:00") != markBefore, warned.at(i));
            QCOMPARE(scenario.iniValue("OBN/BHZ:00_TYPE"), std::optional<QString>("2"));
        }

        QVERIFY2(scenario.setFiles({dataUpTo("OBN", "BHZ", "00", spanEnd - 60)}, &error), qPrintable(error));
        result = scenario.run();
        mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT (OBN_Frestored)"});
        QCOMPARE(linesOf(mails.first().body).value(2),
                 reportLine("OBN", "BHZ", "00", dataFinding(spanEnd - 60, "-01:00", "f-RESTORED")));
        QVERIFY2(linesOf(result.consoleText()).contains("Empties = 0, restored = 1"), qPrintable(describe(result)));
        QCOMPARE(scenario.iniValue("OBN/BHZ:00_TYPE"), std::optional<QString>("1"));
    }

    // A latest-data statement that fails in the middle of the walk (the
    // database cannot compute KIV's files): the channels before it keep
    // their updates and are reported and mailed, those after it are not
    // checked, and the run ends with 2 after telling the administrators.  The verbosity decides which
    // statements reach the log beforehand (statistics inserts from 1, the
    // latest-data and first-id queries from 2); the failing one is there
    // exactly once, just before its error, at every level.
    void failedStatementMidWalk_data()
    {
        QTest::addColumn<int>("verbosity");
        QTest::newRow("-v=0") << 0;
        QTest::newRow("-v=1") << 1;
        QTest::newRow("-v=2") << 2;
    }
    void failedStatementMidWalk()
    {
        QFETCH(int, verbosity);

        const double now = utcNow();
        Scenario scenario;
        scenario.args = QStringList{"-sta=*", "-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-15n", "-to=ops@nelta",
                                    "-usestat", "-v=" + QString::number(verbosity)};
        scenario.ini = iniOf(mailIni + QStringList{"[ZZZ]", "BHZ:=1797000000.5", "BHZ:_TYPE=1"});
        QString error;
        QVERIFY2(scenario.setUp({{"AAA", "BHZ", QVariant()}, {"AAB", "BHZ", QVariant()}, {"KIV", "BHZ", QVariant()},
                                 {"ZZZ", "BHZ", QVariant()}},
                                {dataUpTo("AAB", "BHZ", QVariant(), now - 600),
                                 dataUpTo("KIV", "BHZ", QVariant(), now - 600),
                                 dataUpTo("ZZZ", "BHZ", QVariant(), now - 7200)},
                                &error),
                 qPrintable(error));
        // KIV's durations are no JSON: computing them fails while the
        // statement steps, as a server's error would.
        QVERIFY2(scenario.db().execute("ALTER TABLE FILELIST RENAME TO FILES;"
                                       "CREATE VIEW FILELIST AS SELECT STA, CH, LCODE, TBEGIN, TEND,"
                                       " CASE WHEN STA='KIV' THEN json(STA) ELSE TQTY END AS TQTY FROM FILES;",
                                       &error),
                 qPrintable(error));
        const HalvexResult result = scenario.run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 2);
        const QString maxOf = QStringLiteral("SELECT MAX(TBEGIN+TQTY) FROM FILELIST WHERE STA='%1' AND CH='BHZ'"
                                             " AND (LCODE='?\?' OR LCODE IS NULL);");
        const QStringList log = result.logLines();
        QCOMPARE(countOf(log, "SELECT STA,CHAN,LCODE FROM SITECHAN ORDER BY STA,CHAN,LCODE;"), 1);
        QCOMPARE(countOf(log, maxOf.arg("AAA")), verbosity >= 2 ? 1 : 0);
        QCOMPARE(countOf(log, maxOf.arg("AAB")), verbosity >= 2 ? 1 : 0);
        QCOMPARE(countOf(log, maxOf.arg("KIV")), 1);
        QCOMPARE(countOf(log, maxOf.arg("ZZZ")), 0);
        QCOMPARE(countOf(log, "select max(id) from statis"), verbosity >= 2 ? 1 : 0);
        // One statistics row for each channel before the failing one.
        QCOMPARE(int(linesStartingWith(log, "insert into statis ").size()), verbosity >= 1 ? 2 : 0);
        const int failing = int(log.indexOf(maxOf.arg("KIV")));
        QVERIFY2(log.value(failing + 1).contains("malformed JSON"), qPrintable(describe(result)));
        QVERIFY2(result.consoleText().contains("malformed JSON"), qPrintable(describe(result)));
        QVERIFY2(!result.consoleText().contains(maxOf.arg("KIV")), "the statement is for the log only");

        const QStringList console = linesOf(result.consoleText());
        QVERIFY2(console.contains("Empties = 1"), qPrintable(describe(result)));
        QVERIFY2(console.contains(reportLine("AAA", "BHZ", "NULL", ": no data")), qPrintable(describe(result)));
        QVERIFY2(console.contains("Sending e-mails to ops@nelta... Done!"), qPrintable(describe(result)));
        QVERIFY(!result.consoleText().contains("No results"));
        QCOMPARE(subjectsOf(sink.take()),
                 QStringList({"Halvex ALERT (AAA_no data)", "Halvex ALERT (check_failed)"}));

        QCOMPARE(scenario.iniValue("AAA/BHZ:_TYPE"), std::optional<QString>("0"));
        QCOMPARE(scenario.iniValue("AAB/BHZ:_TYPE"), std::optional<QString>("1"));
        QCOMPARE(scenario.iniValue("KIV/BHZ:"), std::nullopt);
        QCOMPARE(scenario.iniValue("ZZZ/BHZ:"), std::optional<QString>("1797000000.5"));
        QCOMPARE(scenario.iniValue("ZZZ/BHZ:_TYPE"), std::optional<QString>("1"));
    }

    // A station statement that fails: no results, no warning, the marks as
    // they were, the administrators told, and exit code 2.
    void failedStationStatement()
    {
        Scenario scenario;
        scenario.args = QStringList{"-sta=OBN", "-to=ops@nelta"};
        scenario.ini = iniOf(mailIni + QStringList{"[OBN]", "BHZ:=1797000000.5", "BHZ:_TYPE=1"});
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, {}, &error), qPrintable(error));
        QVERIFY2(scenario.db().execute("DROP TABLE SITECHAN;", &error), qPrintable(error));
        const QByteArray iniBefore = scenario.ini;

        const HalvexResult result = scenario.run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 2);
        const QStringList console = linesOf(result.consoleText());
        QVERIFY2(console.contains("No results due to the error (see the log)!"), qPrintable(describe(result)));
        QVERIFY2(result.consoleText().contains("no such table: SITECHAN"), qPrintable(describe(result)));
        QVERIFY(!console.contains("Result:"));
        const QStringList log = result.logLines();
        const int statement = int(log.indexOf(QRegularExpression("^SELECT STA,CHAN,LCODE FROM SITECHAN WHERE .*")));
        QVERIFY2(statement >= 0 && log.value(statement + 1).contains("no such table: SITECHAN"),
                 qPrintable(describe(result)));
        QVERIFY(log.contains("No results due to the error (see the log)!"));
        QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (check_failed)"});
        QStringList marksAfter = iniLines(result.ini);
        marksAfter = marksAfter.mid(0, marksAfter.indexOf("[HALVEX-CHECK]"));
        QCOMPARE(marksAfter, iniLines(iniBefore));
    }

    // The station statement is shown on the console up to 320 characters;
    // a longer one is named there by Msg::SqlTooLong, and the log always has
    // it whole.  Without a log the console shows it whole: there is no log
    // to look it up in.
    void longStationStatement_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("log");  // the log file, as Msg::SqlTooLong names it; empty: none

        QTest::newRow("320 characters") << 320 << QStringList() << "./halvex.log";
        QTest::newRow("321 characters") << 321 << QStringList() << "./halvex.log";
        QTest::newRow("2000 characters") << 2000 << QStringList() << "./halvex.log";
        QTest::newRow("321 characters, -log") << 321 << QStringList{"-log=checks.log"} << "checks.log";
        QTest::newRow("321 characters, -dir")
            << 321 << QStringList{"-dir=logs"} << "logs/" + QDate::currentDate().toString("yyyy_MM_dd") + ".log";
        QTest::newRow("2000 characters, -log=") << 2000 << QStringList{"-log="} << QString();
        QTest::newRow("2000 characters, -status") << 2000 << QStringList{"-status"} << QString();
    }
    void longStationStatement()
    {
        QFETCH(int, length);
        QFETCH(QStringList, args);
        QFETCH(QString, log);

        const QString frame = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN WHERE ((STA='OBN' AND (LCODE='?\?'"
                                             " OR LCODE IS NULL) AND ((CHAN='%1')))) ORDER BY STA,CHAN,LCODE;");
        const QString chan = QString(length - (frame.size() - 2), QLatin1Char('C'));
        const QString statement = frame.arg(chan);
        QCOMPARE(statement.size(), length);

        Scenario scenario;
        scenario.args = args + QStringList{"-sta=OBN:" + chan};
        scenario.ini = iniOf(mailIni);
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", chan, QVariant()}}, {dataUpTo("OBN", chan, QVariant(), utcNow() - 60)},
                                &error),
                 qPrintable(error));
        HalvexRun setup;
        setup.files.insert("logs/README", "the day files of the log");
        HalvexResult result = scenario.run({}, setup);
        QCOMPARE(result.exitCode, 0);
        const QStringList console = linesOf(result.consoleText());
        QVERIFY2(!console.filter("SQL is too long").isEmpty() == (length > 320 && !log.isEmpty()),
                 qPrintable(describe(result)));
        if (log.isEmpty()) {
            QVERIFY2(console.contains(statement), qPrintable(describe(result)));
            QVERIFY(!QFileInfo::exists(result.path("halvex.log")));
            return;
        }
        const QString named = "SQL is too long (>320 chars), check logfile (" + log + ") to see full SQL.";
        QCOMPARE(console.contains(statement), length <= 320);
        QVERIFY2(console.contains(named) == (length > 320), qPrintable(describe(result)));
        result.log = result.file(log);
        QCOMPARE(countOf(result.logLines(), statement), 1);
        QVERIFY(!result.logLines().contains(named));
        QCOMPARE(scenario.iniValue("OBN/" + chan + ":_TYPE"), std::optional<QString>("1"));
    }

private:
    MailSink sink{sinkHost};
};

QTEST_GUILESS_MAIN(CheckE2eTest)
#include "check_e2e_test.moc"
