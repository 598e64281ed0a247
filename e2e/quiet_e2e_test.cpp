// The silences of [QUIET] in whole runs: the real binary against a Nelta
// database behind the SQLite ODBC driver and a real SMTP server on
// 127.0.0.1:25 (in a private network namespace, see CMakeLists.txt).  A quiet
// channel is checked and reported, but mailed about only once its silence
// is over, at once.
#include "e2e/scenario_test.h"
#include "testing/logreader.h"
#include "testing/mailsink.h"

#include <QtTest>

namespace {

const QString oldMark = QStringLiteral("1797000000.25");

// Five channels of three stations whose data stopped two hours before the
// span's end, each with the mark and state 1 of an earlier run that found
// data; the ini has [QUIET] with the given lines, none without lines.
struct Network
{
    double spanEnd = std::floor(utcNow());
    // Station, channel, location code as the reports show it, in the order
    // of the station statement (a NULL code first).
    QList<QStringList> channels{{"ANN", "BHZ", "NULL"}, {"KIV", "BHN", "00"}, {"KIV", "BHZ", "00"},
                                {"OBN", "BHZ", "NULL"}, {"OBN", "BHZ", "10"}};

    bool setUp(Scenario &scenario, const QStringList &quiet, QString *error) const
    {
        scenario.args = QStringList{"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600),
                                    "-tend=" + absoluteTime(spanEnd), "-t1=1d-1h", "-to=ops@nelta"};
        QStringList ini{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta"};
        if (!quiet.isEmpty())
            ini << "[QUIET]" << quiet;
        QList<SiteChanRow> siteChan;
        QList<FileListRow> files;
        QString section;
        for (const QStringList &channel : channels) {
            const QVariant lcode = channel.at(2) == "NULL" ? QVariant() : QVariant(channel.at(2));
            if (channel.at(0) != section)
                ini << "[" + (section = channel.at(0)) + "]";
            ini << markKey(channel) + "=" + oldMark << markKey(channel) + "_TYPE=1";
            siteChan << SiteChanRow{channel.at(0), channel.at(1), lcode};
            files << dataUpTo(channel.at(0), channel.at(1), lcode, spanEnd - 7200);
        }
        scenario.ini = iniOf(ini);
        return scenario.setUp(siteChan, files, error);
    }
    static QString markKey(const QStringList &channel)
    {
        return channel.at(1) + ":" + (channel.at(2) == "NULL" ? QString() : channel.at(2));
    }
    // The report line of a channel, as "STA CHAN LCODE".
    QString line(const QString &channel) const
    {
        const QStringList codes = channel.split(' ');
        return reportLine(codes.at(0), codes.at(1), codes.at(2), dataFinding(spanEnd - 7200, "-02:00:00"));
    }
};

// The report lines of a console or log.
QStringList reportLinesOf(const QStringList &lines)
{
    return linesStartingWith(lines, QStringLiteral("Station "));
}

QStringList findingsOf(const ReceivedMail &mail)
{
    return linesOf(mail.body).mid(2);
}

}  // namespace

class QuietE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }
    void init() { sink.take(); }

    // A silence per station, channel and location code: the quiet channels
    // show in the report lines on the console and in the log, go in no mail
    // and keep their marks; the others are warned about as ever.
    void silencesByScope_data()
    {
        QTest::addColumn<QStringList>("quiet");         // the lines of [QUIET]
        QTest::addColumn<QStringList>("quietChannels"); // "STA CHAN LCODE"
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("subjects");

        const double until = std::floor(utcNow()) + 3 * 86400;
        const QString untilText = absoluteTime(until);
        const QString shownUntil = " (quiet until \"" + reportInstant(until) + "\")";
        QTest::newRow("a station") << QStringList{"KIV=" + untilText} << QStringList{"KIV BHN 00", "KIV BHZ 00"}
                                   << shownUntil
                                   << QStringList{"Halvex ALERT (ANN_no data)", "Halvex ALERT (OBN_no data)"};
        QTest::newRow("a channel, with a comment, in another letter case")
            << QStringList{"kiv:bhn=always ; sensor broken"} << QStringList{"KIV BHN 00"} << " (quiet)"
            << QStringList{"Halvex ALERT (ANN_no data)", "Halvex ALERT (KIV_no data)", "Halvex ALERT (OBN_no data)"};
        QTest::newRow("a location code") << QStringList{"OBN:BHZ:10=" + untilText} << QStringList{"OBN BHZ 10"}
                                         << shownUntil
                                         << QStringList{"Halvex ALERT (ANN_no data)", "Halvex ALERT (KIV_no data)",
                                                        "Halvex ALERT (OBN_no data)"};
        QTest::newRow("a location code that is not set")
            << QStringList{"OBN:BHZ:NULL=always", "ANN:BHZ:NULL=always"} << QStringList{"ANN BHZ NULL", "OBN BHZ NULL"}
            << " (quiet)" << QStringList{"Halvex ALERT (KIV_no data)", "Halvex ALERT (OBN_no data)"};
        QTest::newRow("the channel's own silence has passed")
            << QStringList{"KIV=always", "KIV:BHZ=" + absoluteTime(std::floor(utcNow()) - 60)}
            << QStringList{"KIV BHN 00"} << " (quiet)"
            << QStringList{"Halvex ALERT (ANN_no data)", "Halvex ALERT (KIV_no data)", "Halvex ALERT (OBN_no data)"};
    }
    void silencesByScope()
    {
        QFETCH(QStringList, quiet);
        QFETCH(QStringList, quietChannels);
        QFETCH(QString, suffix);
        QFETCH(QStringList, subjects);

        const Network network;
        Scenario scenario;
        QString error;
        QVERIFY2(network.setUp(scenario, quiet, &error), qPrintable(error));
        const double before = utcNow();
        const HalvexResult run = scenario.run({"-usestat", "-v=1", "-prom=./halvex_run.prom"});
        QCOMPARE(run.exitCode, 0);

        QStringList expected;
        QMap<QString, QStringList> mailed;
        for (const QStringList &channel : network.channels) {
            const QString name = channel.join(' ');
            const bool silenced = quietChannels.contains(name);
            expected << network.line(name) + (silenced ? suffix : QString());
            if (!silenced)
                mailed[channel.at(0)] << network.line(name);
        }
        const QStringList console = linesOf(run.consoleText());
        QCOMPARE(reportLinesOf(console), expected);
        QCOMPARE(reportLinesOf(run.logLines()), expected);
        QVERIFY2(console.contains("Empties = 5"), qPrintable(describe(run)));
        // Every channel is still checked: one statistics row each.
        QCOMPARE(linesStartingWith(run.logLines(), "insert into statis ").size(), network.channels.size());

        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), subjects);
        // The dashboard counts the quiet channels and the mails that went out.
        const QStringList metrics = QString::fromLatin1(run.file("halvex_run.prom")).split('\n');
        QVERIFY2(metrics.contains("halvex_quiet_channels " + QString::number(quietChannels.size())),
                 qPrintable(metrics.join('\n')));
        QVERIFY2(metrics.contains("halvex_mails_sent " + QString::number(subjects.size())),
                 qPrintable(metrics.join('\n')));
        for (const ReceivedMail &mail : mails) {
            const QString sta = mail.subject.section('(', 1).section('_', 0, 0);
            QCOMPARE(findingsOf(mail), mailed.value(sta));
        }
        for (const QStringList &channel : network.channels) {
            const QString path = channel.at(0) + "/" + Network::markKey(channel);
            if (quietChannels.contains(channel.join(' '))) {
                QCOMPARE(scenario.iniValue(path), std::optional<QString>(oldMark));
                QCOMPARE(scenario.iniValue(path + "_TYPE"), std::optional<QString>("1"));
            } else {
                QVERIFY2(scenario.markOf(path) >= before, qPrintable(describe(run)));
                QCOMPARE(scenario.iniValue(path + "_TYPE"), std::optional<QString>("0"));
            }
        }
    }

    // The station is silenced while its data stops; the silence then ends
    // with the data still missing: the next run warns at once, and the run
    // after it keeps to the schedule again.
    void silenceEndingMidOutage()
    {
        Network network;
        network.channels = {{"KIV", "BHZ", "00"}, {"OBN", "BHZ", "NULL"}};
        Scenario scenario;
        QString error;
        const double until = network.spanEnd + 86400;
        QVERIFY2(network.setUp(scenario, {"KIV=" + absoluteTime(until)}, &error), qPrintable(error));
        const QString quietLine = network.line("KIV BHZ 00") + " (quiet until \"" + reportInstant(until) + "\")";
        HalvexResult run = scenario.run();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(reportLinesOf(linesOf(run.consoleText())), QStringList({quietLine, network.line("OBN BHZ NULL")}));
        QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (OBN_no data)"});
        QCOMPARE(scenario.iniValue("KIV/BHZ:00"), std::optional<QString>(oldMark));

        // Runs while the silence lasts never mail about KIV; OBN was warned
        // just now.
        run = scenario.run();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(reportLinesOf(linesOf(run.consoleText())), QStringList{quietLine});
        QCOMPARE(subjectsOf(sink.take()), QStringList());

        // The silence is over.
        scenario.setIniValue("QUIET/KIV", absoluteTime(utcNow() - 1));
        const double before = utcNow();
        run = scenario.run();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(reportLinesOf(linesOf(run.consoleText())), QStringList{network.line("KIV BHZ 00")});
        QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (KIV_no data)"});
        QVERIFY2(scenario.markOf("KIV/BHZ:00") >= before, qPrintable(describe(run)));
        QCOMPARE(scenario.iniValue("KIV/BHZ:00_TYPE"), std::optional<QString>("0"));

        run = scenario.run();
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(reportLinesOf(linesOf(run.consoleText())), QStringList());
        QCOMPARE(subjectsOf(sink.take()), QStringList());
    }

    // A station that never had data, quiet always: every run reports it
    // as quiet and none mails, also once the schedule's interval has passed.
    void alwaysSilence()
    {
        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = QStringList{"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600),
                                    "-tend=" + absoluteTime(spanEnd), "-t1=1d-1h", "-to=ops@nelta"};
        scenario.ini = iniOf({"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta", "[QUIET]", "TIX=always"});
        QString error;
        QVERIFY2(scenario.setUp({{"TIX", "BHZ", QVariant()}}, {}, &error), qPrintable(error));
        const QString line = reportLine("TIX", "BHZ", "NULL", ": no data (quiet)");
        for (int run = 1; run <= 3; ++run) {
            const HalvexResult result = scenario.run();
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(reportLinesOf(linesOf(result.consoleText())), QStringList{line});
            QCOMPARE(reportLinesOf(result.logLines()), QStringList{line});
            QVERIFY2(!result.consoleText().contains("Sending"), qPrintable(describe(result)));
            QCOMPARE(subjectsOf(sink.take()), QStringList());
            // A day since the mark: the warning is due again at the next run.
            scenario.setMark("TIX/BHZ:", utcNow() - 86400 - 60);
        }
    }

    // Entries that cannot be read are told once each, on the console and in
    // the log, and ignored; the readable one still counts, and the run ends
    // as it would without them.  A time without a date would be of every
    // run's own day, a silence that never ends.
    void unreadableEntries()
    {
        Network network;
        network.channels = {{"ANN", "BHZ", "NULL"}, {"KIV", "BHZ", "00"}, {"OBN", "BHZ", "NULL"}};
        Scenario scenario;
        QString error;
        QVERIFY2(network.setUp(scenario, {"OBN=soon", "KIV:BHZ:00:1=always", "ANN=always", "KIV=+1", "OBN:BHZ=23:59:59"},
                                 &error),
                 qPrintable(error));
        const HalvexResult run = scenario.run();
        QCOMPARE(run.exitCode, 0);
        const QString notice = QStringLiteral("The entry \"%1\" of the section [QUIET] of the ini-file cannot be read as "
                                              "STA, STA:CHAN or STA:CHAN:LCODE with an absolute time or \"always\": "
                                              "it is ignored.");
        const QStringList console = linesOf(run.consoleText());
        const QStringList log = run.logLines();
        for (const char *entry : {"OBN=soon", "KIV:BHZ:00:1=always", "KIV=+1", "OBN:BHZ=23:59:59"}) {
            QCOMPARE(console.count(notice.arg(QLatin1String(entry))), 1);
            QCOMPARE(log.count(notice.arg(QLatin1String(entry))), 1);
        }
        QCOMPARE(reportLinesOf(console), QStringList({network.line("ANN BHZ NULL") + " (quiet)",
                                                      network.line("KIV BHZ 00"), network.line("OBN BHZ NULL")}));
        QCOMPARE(subjectsOf(sink.take()), QStringList({"Halvex ALERT (KIV_no data)", "Halvex ALERT (OBN_no data)"}));
    }

    // A [QUIET] without entries changes nothing: the console, the log, the
    // marks and the mails are those of a run without the section.
    void emptySectionChangesNothing()
    {
        const Network network;
        Scenario plain;
        Scenario commented;
        QString error;
        QVERIFY2(network.setUp(plain, {}, &error), qPrintable(error));
        QVERIFY2(network.setUp(commented, {"; nothing is quiet now", ";OBN=always"}, &error), qPrintable(error));
        const HalvexResult withoutSection = plain.run();
        const QList<ReceivedMail> mailsWithout = sink.take();
        const HalvexResult withSection = commented.run();
        const QList<ReceivedMail> mailsWith = sink.take();
        // Two runs a moment apart differ only in their times, and a mark
        // may have fewer digits after its point.
        const auto withoutDigits = [](QString text) { return text.replace(QRegularExpression("\\d+"), "#"); };
        QCOMPARE(withSection.exitCode, withoutSection.exitCode);
        QCOMPARE(withoutDigits(withSection.consoleText()), withoutDigits(withoutSection.consoleText()));
        QCOMPARE(withoutDigits(withSection.logText()), withoutDigits(withoutSection.logText()));
        QCOMPARE(subjectsOf(mailsWith), subjectsOf(mailsWithout));
        QCOMPARE(mailsWith.size(), 3);
        for (int i = 0; i < mailsWith.size(); ++i)
            QCOMPARE(findingsOf(mailsWith.at(i)), findingsOf(mailsWithout.at(i)));
        QStringList marks = iniLines(withSection.ini);
        marks.removeAll("[QUIET]");
        marks.removeAll("; nothing is quiet now");
        marks.removeAll(";OBN=always");
        QCOMPARE(withoutDigits(marks.join('\n')), withoutDigits(iniLines(withoutSection.ini).join('\n')));
    }

private:
    MailSink sink;
};

QTEST_GUILESS_MAIN(QuietE2eTest)
#include "quiet_e2e_test.moc"
