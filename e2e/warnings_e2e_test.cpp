// The warning mails of whole runs: the real binary against a Nelta database
// behind the SQLite ODBC driver, a real SMTP server on 127.0.0.1:25 and, for
// the faults, peers of the test's own on 127.0.0.2:25 that refuse or stall
// (all in a private network namespace, see CMakeLists.txt).
#include "e2e/scenario_test.h"
#include "testing/logreader.h"
#include "testing/mailsink.h"

#include <QtTest>

namespace {

const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta"};
const QString peerHost = QStringLiteral("127.0.0.2");

// The finding lines of a mail: the body after its header and span line.
QStringList findingsOf(const ReceivedMail &mail)
{
    return linesOf(mail.body).mid(2);
}

// Three stations whose data stopped two hours before the span's end, each
// with the mark and state 1 of an earlier run that found data.
struct ThreeAbsent
{
    double spanEnd = std::floor(utcNow());
    QStringList stations{"ANN", "KIV", "OBN"};
    QString oldMark = QStringLiteral("1797000000.25");
    QString to = QStringLiteral("ops@nelta,duty@nelta");  // none when empty

    bool setUp(Scenario &scenario, const QStringList &args, QString *error) const
    {
        scenario.args = args + QStringList{"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600),
                                           "-tend=" + absoluteTime(spanEnd), "-t1=1d-1h"};
        if (!to.isEmpty())
            scenario.args << "-to=" + to;
        QStringList ini = mailIni;
        QList<SiteChanRow> siteChan;
        QList<FileListRow> files;
        for (const QString &sta : stations) {
            ini << "[" + sta + "]" << "BHZ:=" + oldMark << "BHZ:_TYPE=1";
            siteChan << SiteChanRow{sta, "BHZ", QVariant()};
            files << dataUpTo(sta, "BHZ", QVariant(), spanEnd - 7200);
        }
        scenario.ini = iniOf(ini);
        return scenario.setUp(siteChan, files, error);
    }
    QString subject(const QString &sta) const { return "Halvex ALERT (" + sta + "_no data)"; }
    QString line(const QString &sta) const
    {
        return reportLine(sta, "BHZ", "NULL", dataFinding(spanEnd - 7200, "-02:00:00"));
    }
};

}  // namespace

class WarningsE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }
    void init() { sink.take(); }

    // One mail per station, restored ones only with -restore, the subject
    // suffix chosen by the most urgent of the station's findings; with -um
    // one mail for all, under the subject as given.  ANN has a channel
    // restored and one newly absent: its subject says no data, and only the
    // restored line says RESTORED.
    void notices_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QList<QStringList>>("stations");  // the stations of each mail, in order
        QTest::addColumn<QString>("result");

        QTest::newRow("per station")
            << QStringList() << QStringList{"Halvex ALERT (ANN_no data)", "Halvex ALERT (OBN_future)"}
            << QList<QStringList>{{"ANN"}, {"OBN"}} << "Empties = 2";
        QTest::newRow("per station, -restore")
            << QStringList{"-restore"}
            << QStringList{"Halvex ALERT (ANN_no data)", "Halvex ALERT (KIV_restored)", "Halvex ALERT (OBN_future)",
                           "Halvex ALERT (TIX_Frestored)"}
            << QList<QStringList>{{"ANN"}, {"KIV"}, {"OBN"}, {"TIX"}} << "Empties = 2, restored = 3";
        QTest::newRow("per station, -restore, -sub")
            << QStringList{"-restore", "-sub=Nelta flow"}
            << QStringList{"Nelta flow (ANN_no data)", "Nelta flow (KIV_restored)", "Nelta flow (OBN_future)",
                           "Nelta flow (TIX_Frestored)"}
            << QList<QStringList>{{"ANN"}, {"KIV"}, {"OBN"}, {"TIX"}} << "Empties = 2, restored = 3";
        QTest::newRow("united") << QStringList{"-um"} << QStringList{"Halvex ALERT"}
                                << QList<QStringList>{{"ANN", "OBN"}} << "Empties = 2";
        QTest::newRow("united, -restore")
            << QStringList{"-um", "-restore"} << QStringList{"Halvex ALERT"}
            << QList<QStringList>{{"ANN", "KIV", "OBN", "TIX"}} << "Empties = 2, restored = 3";
    }
    void notices()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, subjects);
        QFETCH(QList<QStringList>, stations);
        QFETCH(QString, result);

        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = args + QStringList{"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600),
                                           "-tend=" + absoluteTime(spanEnd), "-t1=1d-1h", "-to=ops@nelta"};
        scenario.ini = iniOf(mailIni + QStringList{"[ANN]", "BHN:=1797000000", "BHN:_TYPE=0", "BHZ:=1797000000",
                                                   "BHZ:_TYPE=1", "[KIV]", "BHZ:00=1797000000", "BHZ:00_TYPE=0",
                                                   "[OBN]", "BHZ:=1797000000", "BHZ:_TYPE=1", "[TIX]",
                                                   "BHZ:=1797000000", "BHZ:_TYPE=2"});
        QString error;
        QVERIFY2(scenario.setUp({{"ANN", "BHN", QVariant()}, {"ANN", "BHZ", QVariant()}, {"KIV", "BHZ", "00"},
                                 {"OBN", "BHZ", QVariant()}, {"TIX", "BHZ", QVariant()}},
                                {dataUpTo("ANN", "BHN", QVariant(), spanEnd - 600),
                                 dataUpTo("ANN", "BHZ", QVariant(), spanEnd - 7200),
                                 dataUpTo("KIV", "BHZ", "00", spanEnd - 300),
                                 dataUpTo("OBN", "BHZ", QVariant(), spanEnd + 1800),
                                 dataUpTo("TIX", "BHZ", QVariant(), spanEnd - 60)},
                                &error),
                 qPrintable(error));
        const bool restore = args.contains("-restore");
        // Each line tells its own channel's finding.
        const QMap<QString, QStringList> lines{
            {"ANN", (restore ? QStringList{reportLine("ANN", "BHN", "NULL",
                                                      dataFinding(spanEnd - 600, "-10:00", "RESTORED"))}
                             : QStringList())
                        + QStringList{reportLine("ANN", "BHZ", "NULL", dataFinding(spanEnd - 7200, "-02:00:00"))}},
            {"KIV", {reportLine("KIV", "BHZ", "00", dataFinding(spanEnd - 300, "-05:00", "RESTORED"))}},
            {"OBN", {reportLine("OBN", "BHZ", "NULL", dataFinding(spanEnd + 1800, "+30:00"))}},
            {"TIX", {reportLine("TIX", "BHZ", "NULL", dataFinding(spanEnd - 60, "-01:00", "f-RESTORED"))}}};

        const HalvexResult run = scenario.run();
        QCOMPARE(run.exitCode, 0);
        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), subjects);
        QStringList allLines;
        for (int i = 0; i < mails.size(); ++i) {
            QStringList expected;
            for (const QString &sta : stations.at(i))
                expected += lines.value(sta);
            allLines += expected;
            QCOMPARE(findingsOf(mails.at(i)), expected);
            QCOMPARE(mails.at(i).rcptTos, QStringList{"ops@nelta"});
            QCOMPARE(mails.at(i).header("CC"), QString("(none)"));
        }
        // The console and the log carry every finding once, in list order.
        const QStringList console = linesOf(run.consoleText());
        QVERIFY2(console.contains(result), qPrintable(describe(run)));
        const int header = int(console.indexOf(QRegularExpression("^Local run-time: .*")));
        QVERIFY2(header >= 0, qPrintable(describe(run)));
        QCOMPARE(console.mid(header + 1, allLines.size()), allLines);
        QVERIFY2(console.contains("Sending e-mails to ops@nelta... Done!"), qPrintable(describe(run)));
        const QStringList log = run.logLines();
        const int first = int(log.indexOf(allLines.first()));
        QVERIFY2(first > 0 && log.at(first - 1) == result, qPrintable(describe(run)));
        QCOMPARE(log.mid(first, allLines.size()), allLines);

        const QStringList states{"ANN/BHN:_TYPE", "ANN/BHZ:_TYPE", "KIV/BHZ:00_TYPE", "OBN/BHZ:_TYPE", "TIX/BHZ:_TYPE"};
        QStringList found;
        for (const QString &state : states)
            found << state + '=' + scenario.iniValue(state).value_or("(absent)");
        QCOMPARE(found, QStringList({"ANN/BHN:_TYPE=1", "ANN/BHZ:_TYPE=0", "KIV/BHZ:00_TYPE=1", "OBN/BHZ:_TYPE=2",
                                     "TIX/BHZ:_TYPE=1"}));
    }

    // A mail that the server turns down in per-station mode: the mails
    // before it went out, no further one is tried, the batch line ends with
    // " FAILED!" and the dialogue is in the log.  The stations whose mail
    // did not go out get their marks and states back, so the next run warns
    // them again; the one mailed is not warned again.  With -um the one mail
    // carried everything, and everything is taken back.
    void refusedMail_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("refuseRcptOf");
        QTest::addColumn<int>("refuseDataOf");
        QTest::addColumn<QStringList>("subjects");  // what reached the peer
        QTest::addColumn<QString>("reply");          // the refusal, in the transcript
        QTest::addColumn<QStringList>("takenBack");
        QTest::addColumn<QStringList>("again");      // the subjects of the next run

        const ThreeAbsent three;
        QTest::newRow("second station's RCPT")
            << QStringList() << 2 << 0 << QStringList{three.subject("ANN")} << "550 5.1.1 <ops@nelta>: mailbox unavailable"
            << QStringList{"KIV", "OBN"} << QStringList{three.subject("KIV"), three.subject("OBN")};
        QTest::newRow("second station's data")
            << QStringList() << 0 << 2 << QStringList{three.subject("ANN"), three.subject("KIV") + " (refused)"}
            << "554 5.0.0 no thanks" << QStringList{"KIV", "OBN"}
            << QStringList{three.subject("KIV"), three.subject("OBN")};
        QTest::newRow("first station's data")
            << QStringList() << 0 << 1 << QStringList{three.subject("ANN") + " (refused)"} << "554 5.0.0 no thanks"
            << QStringList{"ANN", "KIV", "OBN"}
            << QStringList{three.subject("ANN"), three.subject("KIV"), three.subject("OBN")};
        QTest::newRow("united mail") << QStringList{"-um"} << 0 << 1 << QStringList{"Halvex ALERT (refused)"}
                                     << "554 5.0.0 no thanks" << QStringList{"ANN", "KIV", "OBN"}
                                     << QStringList{"Halvex ALERT"};
    }
    void refusedMail()
    {
        QFETCH(QStringList, args);
        QFETCH(int, refuseRcptOf);
        QFETCH(int, refuseDataOf);
        QFETCH(QStringList, subjects);
        QFETCH(QString, reply);
        QFETCH(QStringList, takenBack);
        QFETCH(QStringList, again);

        MailSinkBehaviour behaviour;
        behaviour.refuseRcptOf = refuseRcptOf;
        behaviour.refuseDataOf = refuseDataOf;
        MailSink peer(peerHost, behaviour);
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        const ThreeAbsent three;
        Scenario scenario;
        QVERIFY2(three.setUp(scenario, args + QStringList{"-ms=" + peerHost}, &error), qPrintable(error));

        const double before = utcNow();
        HalvexResult result = scenario.run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(subjectsOf(peer.take()), subjects);
        const QStringList console = linesOf(result.consoleText());
        QVERIFY2(console.contains("Sending e-mails to ops@nelta,duty@nelta... FAILED!"), qPrintable(describe(result)));
        QVERIFY2(console.contains("Empties = 3"), qPrintable(describe(result)));
        for (const QString &sta : three.stations)
            QVERIFY2(console.contains(three.line(sta)), qPrintable(describe(result)));
        const QStringList log = result.logLines();
        const int batch = int(log.indexOf("Sending e-mails to ops@nelta,duty@nelta... FAILED!"));
        QVERIFY2(batch >= 0 && log.value(batch + 1) == "EMAIL LOG ----", qPrintable(describe(result)));
        const QStringList transcript = loggedTranscript(readLogLines(result.log));
        QVERIFY2(transcript.value(0).startsWith("Trying to connect to smtp-server \"127.0.0.2\""),
                 qPrintable(transcript.join('\n')));
        QVERIFY2(transcript.contains(reply), qPrintable(transcript.join('\n')));
        QVERIFY2(!result.consoleText().contains("EMAIL LOG"), "the transcript is for the log only");
        for (const QString &sta : three.stations) {
            if (takenBack.contains(sta)) {
                QCOMPARE(scenario.iniValue(sta + "/BHZ:"), std::optional<QString>(three.oldMark));
                QCOMPARE(scenario.iniValue(sta + "/BHZ:_TYPE"), std::optional<QString>("1"));
            } else {
                QVERIFY2(scenario.markOf(sta + "/BHZ:") >= before, qPrintable(describe(result)));
                QCOMPARE(scenario.iniValue(sta + "/BHZ:_TYPE"), std::optional<QString>("0"));
            }
        }

        // The peer takes every later transaction.
        result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(subjectsOf(peer.take()), again);
        QVERIFY2(linesOf(result.consoleText()).contains("Sending e-mails to ops@nelta,duty@nelta... Done!"),
                 qPrintable(describe(result)));
    }

    // A united mail of 2000 findings that the server refuses at the end of
    // its data, with a log limit of 360 KiB: the run's report lines fill
    // about 250 KiB of the log, and a dialogue that held every line of the
    // message would add as much again, so that the trim would cut away the
    // run's start.  The message shows by its first and last lines, and the
    // log keeps the whole run.
    void refusedLargeMailKeepsTheRunInTheLog()
    {
        MailSinkBehaviour behaviour;
        behaviour.refuseDataOf = 1;
        MailSink peer(peerHost, behaviour);
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = QStringList{"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600),
                                    "-tend=" + absoluteTime(spanEnd), "-t1=1h-15n", "-um",
                                    "-to=ops@nelta", "-ms=" + peerHost, "-maxlogsize=360k"};
        scenario.ini = iniOf(mailIni);
        QVERIFY2(scenario.setUp({}, {}, &error), qPrintable(error));
        // 200 stations of 10 channels, none with data for two hours.
        const QString numbers =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) ");
        const QString codes = QStringLiteral("printf('S%03d', i / 10), printf('BH%d', i % 10), NULL");
        const QString files = QString(numbers + "INSERT INTO FILELIST SELECT " + codes + ", %1 - 600, %1, 600 FROM n;\n")
                                  .arg(qint64(spanEnd) - 7200);
        QVERIFY2(scenario.db().execute(numbers + "INSERT INTO SITECHAN SELECT " + codes + " FROM n;\n" + files, &error),
                 qPrintable(error));

        const HalvexResult result = scenario.run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(subjectsOf(peer.take()), QStringList{"Halvex ALERT (refused)"});
        QVERIFY2(result.log.size() <= 360 * 1024, qPrintable(QString::number(result.log.size())));
        const QStringList log = result.logLines();
        const QString tail = describe(result).right(3000);
        QVERIFY2(log.value(0).startsWith("Halvex v") && log.value(0).endsWith(" started, log-file opened"),
                 qPrintable(log.value(0)));
        QVERIFY2(log.contains("Result:") && log.contains("Empties = 2000"), qPrintable(tail));
        const QString lastLine = reportLine("S199", "BH9", "NULL", dataFinding(spanEnd - 7200, "-02:00:00"));
        QVERIFY2(log.contains(lastLine), qPrintable(tail));
        QVERIFY2(log.contains("Sending e-mails to ops@nelta... FAILED!"), qPrintable(tail));
        const QStringList transcript = loggedTranscript(readLogLines(result.log));
        QVERIFY2(transcript.contains("554 5.0.0 no thanks"), qPrintable(transcript.join('\n')));
        bool counted = false;
        for (const QString &line : transcript)
            counted = counted || (line.startsWith("... ") && line.endsWith(" lines of the message left out ..."));
        QVERIFY2(counted, qPrintable(transcript.join('\n')));
        QVERIFY2(log.last().startsWith("Halvex v") && log.last().endsWith(" stopping, log-file closing"),
                 qPrintable(log.last()));
    }

    // A server that is not there, or takes the connection and then says
    // nothing: the run still ends (here when the peer hangs up two seconds
    // later), the batch fails with the dialogue in the log, and the findings
    // are taken back.
    void unreachableServer_data()
    {
        QTest::addColumn<QString>("stage");  // where the peer stalls; "": nobody listens
        QTest::newRow("nobody listens") << "";
        QTest::newRow("no greeting") << "connect";
        QTest::newRow("no answer to the greeting's reply") << "greeting";
        QTest::newRow("no answer to the message") << "data";
    }
    void unreachableServer()
    {
        QFETCH(QString, stage);

        MailSinkBehaviour behaviour;
        behaviour.stallAt = stage;
        MailSink peer(peerHost, behaviour);
        QString error;
        if (!stage.isEmpty())
            QVERIFY2(peer.start(&error), qPrintable(error));
        ThreeAbsent three;
        three.stations = QStringList{"OBN"};
        Scenario scenario;
        QVERIFY2(three.setUp(scenario, {"-ms=" + peerHost}, &error), qPrintable(error));

        const HalvexResult result = scenario.run();
        QVERIFY2(result.finished, qPrintable(describe(result)));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(peer.connections(), stage.isEmpty() ? 0 : 1);
        QVERIFY2(linesOf(result.consoleText()).contains("Sending e-mails to ops@nelta,duty@nelta... FAILED!"),
                 qPrintable(describe(result)));
        const QStringList transcript = loggedTranscript(readLogLines(result.log));
        QVERIFY2(transcript.value(0).startsWith("Trying to connect to smtp-server \"127.0.0.2\""),
                 qPrintable(describe(result)));
        QVERIFY2(result.logLines().last() == "Halvex v1.5 stopping, log-file closing", qPrintable(describe(result)));
        QCOMPARE(scenario.iniValue("OBN/BHZ:"), std::optional<QString>(three.oldMark));
        QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>("1"));
    }

    // The recipient list split from TO: empty elements are no recipients; a
    // list without an address announces that no mail goes out, shows no
    // batch line and connects to no server.  The findings stay written.
    void recipients_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("notice");      // Msg::ToNotSetProperly or Msg::ToNotFound, or "" for a mail
        QTest::addColumn<QStringList>("envelope");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");

        QTest::newRow("only empty elements")
            << QStringList{"-to=;,"} << "Option TO isn't set properly. Mail won't be sent, only screen output."
            << QStringList() << "" << "";
        QTest::newRow("empty TO") << QStringList{"-to="}
                                  << "Option TO isn't set properly. Mail won't be sent, only screen output."
                                  << QStringList() << "" << "";
        QTest::newRow("no TO") << QStringList() << "Option TO not found. Mail won't be sent, only screen output."
                               << QStringList() << "" << "";
        QTest::newRow("empty elements between addresses")
            << QStringList{"-to=ops@nelta;;duty@nelta,,chief@nelta;"} << ""
            << QStringList{"ops@nelta", "duty@nelta", "chief@nelta"} << "ops@nelta" << "duty@nelta,chief@nelta";
        QTest::newRow("an empty first element") << QStringList{"-to=;ops@nelta"} << "" << QStringList{"ops@nelta"}
                                                << "ops@nelta" << "(none)";
        QTest::newRow("blanks between addresses") << QStringList{"-to= ops@nelta  duty@nelta"} << ""
                                                  << QStringList{"ops@nelta", "duty@nelta"} << "ops@nelta"
                                                  << "duty@nelta";
    }
    void recipients()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, notice);
        QFETCH(QStringList, envelope);
        QFETCH(QString, to);
        QFETCH(QString, cc);

        ThreeAbsent three;
        three.stations = QStringList{"OBN"};
        three.to.clear();
        Scenario scenario;
        QString error;
        QVERIFY2(three.setUp(scenario, {}, &error), qPrintable(error));
        const int connectionsBefore = sink.connections();
        const double before = utcNow();
        const HalvexResult result = scenario.run(args);
        QCOMPARE(result.exitCode, 0);
        const QStringList console = linesOf(result.consoleText());
        const QList<ReceivedMail> mails = sink.take();
        QVERIFY2(console.contains(three.line("OBN")), qPrintable(describe(result)));
        QVERIFY2(scenario.markOf("OBN/BHZ:") >= before, qPrintable(describe(result)));
        if (!notice.isEmpty()) {
            QVERIFY2(console.contains(notice), qPrintable(describe(result)));
            QVERIFY2(result.logLines().contains(notice), qPrintable(describe(result)));
            QVERIFY2(!result.consoleText().contains("Sending e-mails"), qPrintable(describe(result)));
            QVERIFY(!result.logText().contains("Sending e-mails"));
            QCOMPARE(sink.connections(), connectionsBefore);
            QCOMPARE(subjectsOf(mails), QStringList());
            return;
        }
        QVERIFY2(console.contains("Sending e-mails to " + args.first().mid(4) + "... Done!"), qPrintable(describe(result)));
        QCOMPARE(subjectsOf(mails), QStringList{three.subject("OBN")});
        QCOMPARE(mails.first().rcptTos, envelope);
        QCOMPARE(mails.first().header("To"), to);
        QCOMPARE(mails.first().header("CC"), cc);
    }

    // A subject that ISO 8859-1 cannot carry goes out as an encoded word and
    // reads back as written, from the ini (Windows-1251) or from the command
    // line.
    void russianSubject_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("ini");
        QTest::addColumn<QString>("subject");

        const QString alarm = QString::fromUtf8("Тревога «Нельта»");
        QTest::newRow("SUB in the ini") << QStringList() << QStringList{"SUB=" + alarm} << alarm + " (OBN_no data)";
        QTest::newRow("-sub on the command line")
            << QStringList{"-sub=" + alarm} << QStringList() << alarm + " (OBN_no data)";
    }
    void russianSubject()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, ini);
        QFETCH(QString, subject);

        ThreeAbsent three;
        three.stations = QStringList{"OBN"};
        Scenario scenario;
        QString error;
        QVERIFY2(three.setUp(scenario, args, &error), qPrintable(error));
        scenario.ini = iniOf(mailIni + ini);
        QCOMPARE(scenario.run().exitCode, 0);
        QCOMPARE(subjectsOf(sink.take()), QStringList{subject});
    }

    // A run in Russian: the report lines, the result and the batch line in
    // Russian on the console (IBM 866) and in the log (Windows-1251), and a
    // mail whose body decodes to the same lines.
    void russianRun()
    {
        ThreeAbsent three;
        three.stations = QStringList{"OBN"};
        Scenario scenario;
        QString error;
        QVERIFY2(three.setUp(scenario, {"-lang=ru", "-restore"}, &error), qPrintable(error));
        const QString line = QString::fromUtf8("Станция OBN, канал BHZ, location code NULL: данные до \"")
                             + reportInstant(three.spanEnd - 7200) + "\" (-02:00:00)";
        const HalvexResult result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        const QStringList console = linesOf(result.consoleText());
        QVERIFY2(console.contains(line), qPrintable(describe(result)));
        QVERIFY2(console.contains(QString::fromUtf8("Нет данных = 1, восстановились = 0")), qPrintable(describe(result)));
        const QString batch = QString::fromUtf8("Рассылка писем по адресам ops@nelta,duty@nelta... Готово!");
        QVERIFY2(console.contains(batch), qPrintable(describe(result)));
        QVERIFY2(result.logLines().contains(line), qPrintable(describe(result)));
        QVERIFY2(result.logLines().contains(batch), qPrintable(describe(result)));

        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{three.subject("OBN")});
        const QStringList body = linesOf(mails.first().body);
        QVERIFY2(body.value(0).contains(QRegularExpression(QString::fromUtf8(
                     "^Местное время запуска: \\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\d\\d\\.\\d{4} \\(UTC00ч\\)$"))),
                 qPrintable(mails.first().body));
        QVERIFY2(body.value(1).startsWith(QString::fromUtf8("Период времени: от \"")), qPrintable(mails.first().body));
        QCOMPARE(body.mid(2), QStringList{line});
    }

    // A data source that does not exist: the connection line ends with
    // " FAILED!" and the driver's reason, the run has no results, sends no
    // warning and ends with 2; the marks of earlier runs stay as they were,
    // and the administrators (here those of TO) are told.
    void missingDataSource()
    {
        const ThreeAbsent three;
        Scenario scenario;
        QString error;
        QVERIFY2(three.setUp(scenario, {"-odbc=nosuch", "-user=ops"}, &error), qPrintable(error));
        const QByteArray iniBefore = scenario.ini;
        const int connectionsBefore = sink.connections();
        const HalvexResult result = scenario.run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 2);
        const QStringList console = linesOf(result.consoleText());
        QVERIFY2(console.contains("Connecting to 'nosuch' with user name 'ops'... FAILED!"), qPrintable(describe(result)));
        const QString reason = console.value(console.indexOf("Connecting to 'nosuch' with user name 'ops'... FAILED!") + 1);
        QVERIFY2(reason.contains("Data source name not found"), qPrintable(describe(result)));
        QVERIFY2(console.contains("No results due to the error (see the log)!"), qPrintable(describe(result)));
        QVERIFY(!result.consoleText().contains("Result:"));
        QVERIFY(!result.consoleText().contains("Sending e-mails"));
        const QStringList log = result.logLines();
        QVERIFY2(log.contains("Connecting to 'nosuch' with user name 'ops'... FAILED!"), qPrintable(describe(result)));
        QVERIFY2(log.contains("No results due to the error (see the log)!"), qPrintable(describe(result)));
        QVERIFY2(log.contains(reason), qPrintable(describe(result)));
        QVERIFY(!result.logText().contains("SELECT"));
        QCOMPARE(sink.connections(), connectionsBefore + 1);
        QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (check_failed)"});
        QStringList marksAfter = iniLines(result.ini);
        marksAfter = marksAfter.mid(0, marksAfter.indexOf("[HALVEX-CHECK]"));
        QCOMPARE(marksAfter, iniLines(iniBefore));
    }

private:
    MailSink sink;
};

QTEST_GUILESS_MAIN(WarningsE2eTest)
#include "warnings_e2e_test.moc"
