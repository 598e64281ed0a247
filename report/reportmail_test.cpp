// The warning mails: real messages through a real SMTP server (the test
// support's mail sink, aiosmtpd on 127.0.0.1:25, decoded by Python's email
// package), and a second sink on 127.0.0.2:25 that turns messages down, for
// the failures and for the runs that must not connect at all.  Runs in a
// private network namespace (see CMakeLists.txt), in UTC.
#include "report/reportcases_test.h"
#include "report/reports.h"
#include "ini/qnsettings.h"
#include "log/output.h"
#include "testing/logreader.h"
#include "testing/mailsink.h"
#include "testing/stdoutcapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(StationWarnings)

namespace {

const QString peerHost = QStringLiteral("127.0.0.2");
const QString runHeader = QStringLiteral("Local run-time: 12:00:00 15.01.2009 (UTC00h)");
const QString logPrefix = QStringLiteral("12:00:00 15.01.2009 #[HALVEX] ");
// What this run writes as the mark of a recorded channel.
const QString newMark = QStringLiteral("1232020800.25");

// A sink that turns the transaction-th message down at the end of its data.
MailSinkBehaviour refusingData(int transaction)
{
    MailSinkBehaviour behaviour;
    behaviour.refuseDataOf = transaction;
    return behaviour;
}

// The run's channel writes to the main ini, as the channel check does them:
// first what the ini held is noted, then the new mark and state go in.
void writeMarks(QNSettings &ini, StationWarnings *station)
{
    for (Finding &finding : station->findings) {
        StoredMark stored{station->sta, finding.chan + ':' + finding.lcode.value_or(QString()), {}, {}};
        const QString stateKey = stored.markKey + "_TYPE";
        stored.mark = ini.text(stored.section, stored.markKey);
        stored.state = ini.text(stored.section, stateKey);
        finding.before = stored;
        const std::optional<double> time = finding.latest;
        const int state = !time ? 0 : *time > runSpanEnd ? 2 : *time >= runSpanStart ? 1 : 0;
        ini.setValue(stored.section, stored.markKey, newMark);
        ini.setValue(stored.section, stateKey, QString::number(state));
    }
}

// The reporting step as the driver makes it: the stations whose mail did
// not go out get their findings taken back.
void reportAndTakeBack(const CheckOutcome &outcome, const ReportInputs &inputs, QNSettings &ini)
{
    for (const int station : reportResults(outcome, inputs))
        takeBackFindings(ini, outcome.warnings.at(station));
}

// The file's lines without line ends and blank lines: how the store lays out
// line ends and the blank lines between sections is its own affair.
QStringList contentLines(const QByteArray &bytes)
{
    QStringList lines;
    for (QString line : QString::fromLatin1(bytes).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

QString textOf(const QStringList &lines)
{
    return lines.join('\n') + '\n';
}

QString bodyOf(const QStringList &lines)
{
    QString body;
    for (const QString &line : lines)
        body += line + "\r\n";
    return body;
}

}  // namespace

class ReportMailTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QVERIFY(dir.isValid());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }
    void init() { fixRunClock(); }
    void cleanup()
    {
        if (logIsOpen())
            closeLog(QStringLiteral("stop"));
        releaseClock();
    }

    // One mail per station in list order, restored ones only with -restore;
    // the subject says the station and its kind, empty list elements are no
    // recipients.
    void perStation_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("stations");  // in the order mailed
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QString>("toHeader");
        QTest::addColumn<QString>("ccHeader");
        QTest::addColumn<QStringList>("envelope");

        const QStringList two{"ops@nelta", "duty@nelta"};
        // KIV's subject is its most urgent finding, the channel without data
        // beside the restored one; TIX, only restored, goes out only with
        // -restore.
        const QStringList urgent{"Halvex ALERT (OBN_no data)", "Halvex ALERT (KIV_no data)",
                                 "Halvex ALERT (ANN_future)"};
        QTest::newRow("without -restore: no data and future")
            << false << two << QStringList{"OBN", "KIV", "ANN"} << urgent << "ops@nelta" << "duty@nelta" << two;
        QTest::newRow("with -restore: every station")
            << true << two << QStringList{"OBN", "KIV", "ANN", "TIX"}
            << urgent + QStringList{"Halvex ALERT (TIX_Frestored)"} << "ops@nelta" << "duty@nelta" << two;
        QTest::newRow("empty elements skipped")
            << false << QStringList{"", "ops@nelta", "", "duty@nelta", "chief@nelta", ""}
            << QStringList{"OBN", "KIV", "ANN"} << urgent << "ops@nelta" << "duty@nelta,chief@nelta"
            << QStringList{"ops@nelta", "duty@nelta", "chief@nelta"};
        QTest::newRow("one recipient: no CC")
            << false << QStringList{"ops@nelta"} << QStringList{"OBN", "KIV", "ANN"} << urgent << "ops@nelta"
            << "(none)" << QStringList{"ops@nelta"};
    }
    void perStation()
    {
        QFETCH(bool, restore);
        QFETCH(QStringList, to);
        QFETCH(QStringList, stations);
        QFETCH(QStringList, subjects);
        QFETCH(QString, toHeader);
        QFETCH(QString, ccHeader);
        QFETCH(QStringList, envelope);

        ReportInputs inputs = runInputs();
        inputs.mail.restore = restore;
        inputs.mail.to = to;
        QNSettings ini(dir.filePath("perStation.ini"), QNSettings::ReadWrite);
        QStringList transcript{"stale"};
        QList<int> unsent{-1};
        QVERIFY(sendWarnings(inputs, everyKind(), &unsent, &transcript));
        QCOMPARE(unsent, QList<int>());
        QCOMPARE(transcript, QStringList());

        const QMap<QString, QStringList> findings{{"OBN", {obnLine1, obnLine2}},
                                                  {"KIV", {kivLine1, kivLine2}},
                                                  {"ANN", {annLine}},
                                                  {"TIX", {tixLine}}};
        const QList<ReceivedMail> mails = server.take();
        for (int i = 0; i < stations.size(); ++i) {
            const ReceivedMail mail = mails.value(i);
            QCOMPARE(mail.subject, subjects.at(i));
            QCOMPARE(mail.mailFrom, QString("halvex@nelta"));
            QCOMPARE(mail.rcptTos, envelope);
            QCOMPARE(mail.header("To"), toHeader);
            QCOMPARE(mail.header("CC"), ccHeader);
            QCOMPARE(mail.body, bodyOf(QStringList{runHeader, runSpanText} + findings.value(stations.at(i))));
        }
        QCOMPARE(subjectsOf(mails.mid(stations.size())), QStringList());
    }

    // With -um one mail with the subject as given carries every station;
    // the batch line ends with " Done!" on the console and in the log.
    void unitedMail()
    {
        ReportInputs inputs = runInputs();
        inputs.mail.um = true;
        inputs.mail.to = QStringList{"ops@nelta", "", "duty@nelta"};
        inputs.mail.toText = "ops@nelta,,duty@nelta";
        const QString logPath = dir.filePath("unitedMail.log");
        openLog(logPath, QStringLiteral("start"));
        QNSettings ini(dir.filePath("unitedMail.ini"), QNSettings::ReadWrite);
        CapturedStdout out(dir.filePath("unitedMail.out"));
        reportAndTakeBack(CheckOutcome{true, 3, 0, {obnNoData(), annFuture()}, std::nullopt}, inputs, ini);
        const QByteArray console = out.bytes();
        closeLog(QStringLiteral("stop"));

        QCOMPARE(QString::fromLatin1(console),
                 textOf({"Result:", "Empties = 3", runHeader, obnLine1, obnLine2, annLine,
                         "Sending e-mails to ops@nelta,,duty@nelta... Done!"}));
        QVERIFY(readLog(logPath).contains(logPrefix + "Sending e-mails to ops@nelta,,duty@nelta... Done!#\n"));
        const QList<ReceivedMail> mails = server.take();
        const ReceivedMail mail = mails.value(0);
        QCOMPARE(mail.subject, QString("Halvex ALERT"));
        QCOMPARE(mail.rcptTos, QStringList({"ops@nelta", "duty@nelta"}));
        QCOMPARE(mail.header("CC"), QString("duty@nelta"));
        QCOMPARE(mail.body, bodyOf({runHeader, runSpanText, obnLine1, obnLine2, annLine}));
        QCOMPARE(subjectsOf(mails.mid(1)), QStringList());
    }

    // Quiet findings go in no mail: a station's mail carries its other
    // findings, its subject is the most urgent of them, and a station with
    // only quiet ones gets none; the console and the log still list them.
    void quietFindingsNotMailed_data()
    {
        QTest::addColumn<bool>("um");
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QList<QStringList>>("bodies");  // the findings of each mail

        QTest::newRow("per station") << false << QStringList{"Halvex ALERT (KIV_restored)", "Halvex ALERT (ANN_future)"}
                                     << QList<QStringList>{{kivLine2}, {annLine}};
        QTest::newRow("one mail with -um") << true << QStringList{"Halvex ALERT"}
                                           << QList<QStringList>{{kivLine2, annLine}};
    }
    void quietFindingsNotMailed()
    {
        QFETCH(bool, um);
        QFETCH(QStringList, subjects);
        QFETCH(QList<QStringList>, bodies);

        ReportInputs inputs = runInputs();
        inputs.mail.um = um;
        inputs.mail.restore = true;
        QNSettings ini(dir.filePath("quietFindingsNotMailed.ini"), QNSettings::ReadWrite);
        // TIX, back from the future, is quiet: no notice of returned data.
        const WarningList warnings{quieted(obnNoData(), {"BHZ", "HHZ"}), quieted(kivRestored(), {"BHE"}), annFuture(),
                                   quieted(tixFutureRestored(), {"LHZ"}, runSpanEnd + 7200)};
        CapturedStdout out(dir.filePath("quietFindingsNotMailed.out"));
        reportAndTakeBack(CheckOutcome{true, 4, 2, warnings, std::nullopt}, inputs, ini);
        const QByteArray console = out.bytes();

        QCOMPARE(QString::fromLatin1(console),
                 textOf({"Result:", "Empties = 4, restored = 2", runHeader, obnLine1 + " (quiet)", obnLine2 + " (quiet)",
                         kivLine1 + " (quiet)", kivLine2, annLine, tixLine + " (quiet until \"14:00:00 15.01.2009\")",
                         "Sending e-mails to ops@nelta,duty@nelta... Done!"}));
        const QList<ReceivedMail> mails = server.take();
        QCOMPARE(subjectsOf(mails), subjects);
        for (int i = 0; i < bodies.size(); ++i)
            QCOMPARE(mails.value(i).body, bodyOf(QStringList{runHeader, runSpanText} + bodies.at(i)));
    }

    // The second station's mail is refused: the first went out, no further
    // one is tried, the batch line ends " FAILED!" and the dialogue goes to
    // the log.  The stations whose mail did not go out get their marks back,
    // so the next run warns again; the one mailed and the one never to be
    // mailed (restored, without -restore) keep this run's marks.
    void perStationFailure()
    {
        const QByteArray iniBefore = "[OBN]\r\nBHZ:00=1232000000.5\r\nBHZ:00_TYPE=1\r\n\r\n"
                                     "[ANN]\r\nBHZ:=1231000000\r\nBHZ:_TYPE=1\r\n\r\n"
                                     "[TIX]\r\nLHZ:00=1231900000\r\nLHZ:00_TYPE=2\r\n";
        const QString iniPath = writeFile("perStationFailure.ini", iniBefore);
        WarningList warnings{obnNoData(), annFuture(), tixFutureRestored(),
                             stationOf("KAZ", {{"SHZ", "00", std::nullopt, noData}})};
        MailSink peer(peerHost, refusingData(2));
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        {
            QNSettings ini(iniPath, QNSettings::ReadWrite);
            QVERIFY(ini.isOk());
            for (StationWarnings &station : warnings)
                writeMarks(ini, &station);

            ReportInputs inputs = runInputs();
            inputs.mail.ms = peerHost;
            const QString logPath = dir.filePath("perStationFailure.log");
            openLog(logPath, QStringLiteral("start"));
            CapturedStdout out(dir.filePath("perStationFailure.out"));
            const MailTally before = mailTally();
            reportAndTakeBack(CheckOutcome{true, 4, 0, warnings, std::nullopt}, inputs, ini);
            const QByteArray console = out.bytes();
            closeLog(QStringLiteral("stop"));
            // The mail tried after the refused one, KAZ's, counts in neither.
            QCOMPARE(mailTally().sent - before.sent, 1);
            QCOMPARE(mailTally().failed - before.failed, 1);

            QCOMPARE(subjectsOf(peer.take()),
                     QStringList({"Halvex ALERT (OBN_no data)", "Halvex ALERT (ANN_future) (refused)"}));
            QCOMPARE(peer.connections(), 2);
            const QString kazLine = "Station KAZ, channel SHZ, location code 00: no data";
            QCOMPARE(QString::fromLatin1(console),
                     textOf({"Result:", "Empties = 4", runHeader, obnLine1, obnLine2, annLine, tixLine, kazLine,
                             "Sending e-mails to ops@nelta,duty@nelta... FAILED!"}));
            const QString log = readLog(logPath);
            QVERIFY(log.contains(logPrefix + "Sending e-mails to ops@nelta,duty@nelta... FAILED!#\n"
                                 + logPrefix + "EMAIL LOG ----#\n"));
            const QStringList transcript = loggedTranscript(readLogLines(readFile(logPath)));
            QCOMPARE(transcript.value(0), QString("Trying to connect to smtp-server \"127.0.0.2\"... connected"));
            QVERIFY2(transcript.contains("Subject: Halvex ALERT (ANN_future)"), qPrintable(transcript.join('\n')));
            QVERIFY2(transcript.contains("554 5.0.0 no thanks"), qPrintable(transcript.join('\n')));
            QVERIFY(log.endsWith(logPrefix + "EMAIL LOG EOF ----#\n" + logPrefix + "stop#\n"));
            QVERIFY(ini.save());
        }

        QNSettings reread(iniPath, QNSettings::ReadOnly);
        const QStringList expected{
            // Mailed: this run's marks.
            "OBN/BHZ:00=" + newMark, "OBN/BHZ:00_TYPE=0", "OBN/HHZ:=" + newMark, "OBN/HHZ:_TYPE=0",
            // Refused: what the ini held.
            "ANN/BHZ:=1231000000", "ANN/BHZ:_TYPE=1",
            // Never mailed because of its kind: this run's marks.
            "TIX/LHZ:00=" + newMark, "TIX/LHZ:00_TYPE=1",
            // Left unsent: absent again.
            "KAZ/SHZ:00=(absent)", "KAZ/SHZ:00_TYPE=(absent)"};
        QStringList found;
        for (const QString &entry : expected) {
            const QString key = entry.section('=', 0, 0);
            found << key + '=' + (reread.contains(key) ? reread.value(key).toString() : QString("(absent)"));
        }
        QCOMPARE(found, expected);
    }

    // With -um the one refused mail carried every finding: the ini file goes
    // back to what it was before the run, line for line.
    void unitedFailure()
    {
        const QByteArray iniBefore = "[SYSTEM]\r\nUM=1\r\n\r\n[OBN]\r\nBHZ:00=1232000000.5\r\nBHZ:00_TYPE=1\r\n";
        const QString iniPath = writeFile("unitedFailure.ini", iniBefore);
        MailSink peer(peerHost, refusingData(1));
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        {
            QNSettings ini(iniPath, QNSettings::ReadWrite);
            QVERIFY(ini.isOk());
            WarningList warnings{obnNoData(), annFuture()};
            for (StationWarnings &station : warnings)
                writeMarks(ini, &station);

            ReportInputs inputs = runInputs();
            inputs.mail.ms = peerHost;
            inputs.mail.um = true;
            const QString logPath = dir.filePath("unitedFailure.log");
            openLog(logPath, QStringLiteral("start"));
            CapturedStdout out(dir.filePath("unitedFailure.out"));
            reportAndTakeBack(CheckOutcome{true, 3, 0, warnings, std::nullopt}, inputs, ini);
            const QByteArray console = out.bytes();
            closeLog(QStringLiteral("stop"));

            QCOMPARE(subjectsOf(peer.take()), QStringList({"Halvex ALERT (refused)"}));
            QCOMPARE(peer.connections(), 1);
            QVERIFY(QString::fromLatin1(console).endsWith("\nSending e-mails to ops@nelta,duty@nelta... FAILED!\n"));
            const QStringList transcript = loggedTranscript(readLogLines(readFile(logPath)));
            QVERIFY2(transcript.contains("554 5.0.0 no thanks"), qPrintable(transcript.join('\n')));
            QVERIFY(ini.save());
        }
        QCOMPARE(contentLines(readFile(iniPath)), contentLines(iniBefore));
    }

    // A refused mail's message goes to the log by its first 20 and last 5
    // lines around one line that counts the rest, so that a united mail of a
    // large network does not fill the log; a short one, and the dialogue
    // around the message, stay whole.
    void refusedMessageInLog_data()
    {
        QTest::addColumn<int>("stations");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("two findings: whole") << 2 << false;
        QTest::newRow("five hundred findings: shortened") << 500 << true;
    }
    void refusedMessageInLog()
    {
        QFETCH(int, stations);
        QFETCH(bool, shortened);
        WarningList warnings;
        for (int s = 0; s < stations; ++s)
            warnings << stationOf(QString::asprintf("S%03d", s), {{"BHZ", "00", std::nullopt, noData}});
        MailSink peer(peerHost, refusingData(1));
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        ReportInputs inputs = runInputs();
        inputs.mail.ms = peerHost;
        inputs.mail.um = true;
        const QString logPath = dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".log");
        openLog(logPath, QStringLiteral("start"));
        qsizetype unsent = 0;
        {
            CapturedStdout out(dir.filePath("refusedMessageInLog.out"));
            unsent = reportResults(CheckOutcome{true, stations, 0, warnings, std::nullopt}, inputs).size();
        }
        closeLog(QStringLiteral("stop"));
        QCOMPARE(unsent, qsizetype(stations));

        const QList<ReceivedMail> mails = peer.take();
        QCOMPARE(subjectsOf(mails), QStringList({"Halvex ALERT (refused)"}));
        // The message as sent: its header fields, the blank line, the body.
        const QStringList body = mails.at(0).body.split("\r\n");
        const qsizetype messageLines = mails.at(0).headers.size() + 1 + body.size() - 1;
        const QString lastFinding = QString::asprintf("Station S%03d, channel BHZ, location code 00: no data",
                                                      stations - 1);
        QCOMPARE(body.value(body.size() - 2), lastFinding);

        const QStringList transcript = loggedTranscript(readLogLines(readFile(logPath)));
        const QString dump = transcript.join('\n');
        const qsizetype data = transcript.indexOf("DATA");
        QVERIFY2(data > 0 && transcript.value(data + 1).startsWith("354 "), qPrintable(dump));
        const qsizetype first = data + 2;
        QVERIFY2(transcript.value(first).startsWith("From: "), qPrintable(dump));
        const qsizetype end = transcript.indexOf(".", first);
        QVERIFY2(end > first, qPrintable(dump));
        QCOMPARE(transcript.value(end - 1), lastFinding);
        QCOMPARE(transcript.mid(end + 1), QStringList({"554 5.0.0 no thanks"}));
        if (!shortened) {
            QCOMPARE(end - first, messageLines);
            return;
        }
        QCOMPARE(end - first, 20 + 1 + 5);
        QCOMPARE(transcript.value(first + 20),
                 QString("... %1 lines of the message left out ...").arg(messageLines - 25));
    }

    // No recipients, no findings or no results: no batch line, no
    // connection, and this run's marks stay.
    void nothingToSend_data()
    {
        QTest::addColumn<int>("emptiesCount");
        QTest::addColumn<WarningList>("warnings");
        QTest::addColumn<QString>("toText");
        QTest::addColumn<QStringList>("to");

        QTest::newRow("TO without an address") << 1 << WarningList{obnNoData()} << "," << QStringList{"", ""};
        QTest::newRow("TO of blanks") << 1 << WarningList{obnNoData()} << "\" \"" << QStringList{" "};
        QTest::newRow("no TO") << 1 << WarningList{obnNoData()} << "" << QStringList{};
        QTest::newRow("no findings") << 0 << WarningList{} << "ops@nelta" << QStringList{"ops@nelta"};
        QTest::newRow("only quiet findings")
            << 2 << WarningList{quieted(obnNoData(), {"BHZ", "HHZ"}, runSpanEnd + 3600)} << "ops@nelta"
            << QStringList{"ops@nelta"};
        QTest::newRow("the check could not run")
            << -1 << WarningList{obnNoData()} << "ops@nelta" << QStringList{"ops@nelta"};
    }
    void nothingToSend()
    {
        QFETCH(int, emptiesCount);
        QFETCH(WarningList, warnings);
        QFETCH(QString, toText);
        QFETCH(QStringList, to);

        MailSink peer(peerHost);
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        QNSettings ini(dir.filePath("nothingToSend.ini"), QNSettings::ReadWrite);
        for (StationWarnings &station : warnings)
            writeMarks(ini, &station);
        ReportInputs inputs = runInputs();
        inputs.mail.ms = peerHost;
        inputs.mail.toText = toText;
        inputs.mail.to = to;

        const QString logPath = dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".log");
        openLog(logPath, QStringLiteral("start"));
        CapturedStdout out(dir.filePath("nothingToSend.out"));
        reportAndTakeBack(CheckOutcome{emptiesCount >= 0, qMax(emptiesCount, 0), 0, warnings, std::nullopt}, inputs, ini);
        // Without findings or recipients sendWarnings itself sends nothing.
        QStringList transcript{"stale"};
        QList<int> unsent;
        if (emptiesCount >= 0)
            QVERIFY(sendWarnings(inputs, warnings, &unsent, &transcript));
        else
            transcript.clear();
        const QByteArray console = out.bytes();
        closeLog(QStringLiteral("stop"));

        QCOMPARE(transcript, QStringList());
        QCOMPARE(peer.connections(), 0);
        QVERIFY2(!console.contains("Sending"), console.constData());
        QVERIFY(!readLog(logPath).contains("Sending"));
        if (!warnings.isEmpty())
            QCOMPARE(ini.value("OBN/BHZ:00").toString(), newMark);
    }

private:
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString readLog(const QString &path) { return logText(readFile(path)); }

    QTemporaryDir dir;
    MailSink server;
};

QTEST_GUILESS_MAIN(ReportMailTest)
#include "reportmail_test.moc"
