// A run that could not check, as an operator meets it: the real binary
// against a data source that does not open or a walk that stops, a real
// SMTP server on 127.0.0.1:25 and a refusing one on 127.0.0.2:25 (in a
// private network namespace, see CMakeLists.txt).  The reason is shown, the
// exit code is 2, and the administrators are told on the warning schedule,
// then told when checks work again.  Time moves by rewriting the marks of
// the ini file between runs.
#include "e2e/scenario_test.h"
#include "testing/mailsink.h"

#include <QtTest>

namespace {

const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta", "ADMTO=admin@nelta"};
const QString peerHost = QStringLiteral("127.0.0.2");

// Two stations, one channel each, both with data up to a minute ago.
struct TwoStations
{
    double spanEnd = std::floor(utcNow());

    bool setUp(Scenario &scenario, const QStringList &args, QString *error) const
    {
        scenario.args = args + QStringList{"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600),
                                           "-tend=" + absoluteTime(spanEnd), "-t1=1h-15n", "-t2=1d-1h",
                                           "-to=ops@nelta"};
        scenario.ini = iniOf(mailIni + QStringList{"[KIV]", "BHZ:=1797000000", "BHZ:_TYPE=1", "[OBN]",
                                                   "BHZ:=1797000000", "BHZ:_TYPE=1"});
        return scenario.setUp({{"KIV", "BHZ", QVariant()}, {"OBN", "BHZ", QVariant()}},
                              {dataUpTo("KIV", "BHZ", QVariant(), spanEnd - 60),
                               dataUpTo("OBN", "BHZ", QVariant(), spanEnd - 60)},
                              error);
    }
};

// The lines of a failure notice from its third on (after the run-time and
// span lines), with the error line's text left out.
QStringList noticeLines(const ReceivedMail &mail)
{
    QStringList lines = linesOf(mail.body).mid(2);
    for (QString &line : lines)
        if (line.startsWith(QLatin1String("Error: ")))
            line = QStringLiteral("Error: ...");
    return lines;
}

QString failedSince(double since)
{
    return QStringLiteral("Checks have failed since the run at \"%1\" (UTC).").arg(reportInstant(since));
}

}  // namespace

class CheckFailureE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }
    void init() { sink.take(); }

    // A data source that does not open: the reason follows " FAILED!" on
    // the console and in the log, the run ends with 2, the administrators
    // (ADMTO, else TO) get the notice, and the station marks stay.  A
    // password in the connection string shows nowhere.
    void sourceThatDoesNotOpen_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shown");      // the data source as the run names it
        QTest::addColumn<QString>("reason");     // a part of the driver's text
        QTest::addColumn<QStringList>("rcptTos");
        QTest::newRow("unknown data source") << QStringList{"-odbc=nosuch"} << "nosuch" << "Data source name not found"
                                             << QStringList{"admin@nelta"};
        QTest::newRow("without ADMTO, to TO") << QStringList{"-odbc=nosuch", "-admto="} << "nosuch"
                                              << "Data source name not found" << QStringList{"ops@nelta"};
        QTest::newRow("a password under the key PASSWORD")
            << QStringList{"-odbc=DRIVER={nosuchdriver};PASSWORD=hunter2;Pwd={hunter3}"}
            << "DRIVER={nosuchdriver};PASSWORD=********;Pwd=********" << "nosuchdriver" << QStringList{"admin@nelta"};
    }
    void sourceThatDoesNotOpen()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        QFETCH(QStringList, rcptTos);
        const TwoStations two;
        Scenario scenario;
        QString error;
        QVERIFY2(two.setUp(scenario, args, &error), qPrintable(error));
        const double before = std::floor(utcNow());
        const HalvexResult run = scenario.run();
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 2);
        const QStringList console = linesOf(run.consoleText());
        const int failed = int(console.indexOf("Connecting to '" + shown + "' with user name 'nelta'... FAILED!"));
        QVERIFY2(failed >= 0, qPrintable(describe(run)));
        QVERIFY2(console.value(failed + 1).contains(reason), qPrintable(describe(run)));
        const QStringList log = run.logLines();
        QVERIFY2(log.contains(console.value(failed + 1)), qPrintable(describe(run)));
        QVERIFY2(console.contains("Sending the notice that the check failed to " + rcptTos.first() + "... Done!"),
                 qPrintable(describe(run)));

        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT (check_failed)"});
        QCOMPARE(mails.first().rcptTos, rcptTos);
        const QStringList body = linesOf(mails.first().body);
        QVERIFY2(body.value(0).startsWith("Local run-time: "), qPrintable(mails.first().body));
        QVERIFY2(body.value(1).startsWith("Time span: "), qPrintable(mails.first().body));
        QCOMPARE(body.mid(2, 2), QStringList({"Halvex could not check the channels of the data source \"" + shown
                                                  + "\" in this run: whether their data arrives is not known.",
                                              "Failing step: connecting to the data source"}));
        QVERIFY2(body.value(4).startsWith("Error: ") && body.value(4).contains(reason), qPrintable(mails.first().body));
        const double since = scenario.markOf("HALVEX-CHECK/SINCE");
        QVERIFY(since >= before && since <= utcNow());
        QCOMPARE(body.mid(5), QStringList{failedSince(since)});
        for (const QString &text : {run.consoleText(), log.join('\n'), mails.first().body})
            QVERIFY2(!text.contains("hunter"), qPrintable(text));
        QCOMPARE(scenario.iniValue("HALVEX-CHECK/STATE"), std::optional<QString>("0"));
        QCOMPARE(scenario.iniValue("OBN/BHZ:"), std::optional<QString>("1797000000"));
    }

    // An outage of the data source over several runs: told at the first
    // failed run, again when the first pair's interval has passed, and once
    // checks work again, told that too, once.
    void outageFollowsTheSchedule()
    {
        const TwoStations two;
        Scenario scenario;
        QString error;
        QVERIFY2(two.setUp(scenario, {}, &error), qPrintable(error));
        const QStringList down{"-odbc=nosuch"};

        QCOMPARE(scenario.run(down).exitCode, 2);
        QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (check_failed)"});
        const double since = scenario.markOf("HALVEX-CHECK/SINCE");
        // Just told: the next failed run is quiet.
        QCOMPARE(scenario.run(down).exitCode, 2);
        QCOMPARE(subjectsOf(sink.take()), QStringList());
        // 20 minutes into the outage and told 16 minutes ago: 15 minutes apart.
        scenario.setMark("HALVEX-CHECK/SINCE", since - 1200);
        scenario.setMark("HALVEX-CHECK/MARK", utcNow() - 960);
        const HalvexResult third = scenario.run(down);
        QCOMPARE(third.exitCode, 2);
        const QList<ReceivedMail> again = sink.take();
        QCOMPARE(subjectsOf(again), QStringList{"Halvex ALERT (check_failed)"});
        QCOMPARE(noticeLines(again.first()).last(), failedSince(since - 1200));

        // The data source works again.
        const HalvexResult back = scenario.run();
        QCOMPARE(back.exitCode, 0);
        QVERIFY2(linesOf(back.consoleText())
                     .contains("Sending the notice that the check works again to admin@nelta... Done!"),
                 qPrintable(describe(back)));
        const QList<ReceivedMail> restored = sink.take();
        QCOMPARE(subjectsOf(restored), QStringList{"Halvex ALERT (check_restored)"});
        QCOMPARE(linesOf(restored.first().body).mid(2),
                 QStringList({"Halvex checks the channels of the data source \"nelta\" again.",
                              QStringLiteral("Checks had failed since the run at \"%1\" (UTC).")
                                  .arg(reportInstant(since - 1200))}));
        QCOMPARE(scenario.iniValue("HALVEX-CHECK/STATE"), std::optional<QString>("1"));
        QCOMPARE(scenario.iniValue("HALVEX-CHECK/SINCE"), std::nullopt);
        // Working runs after that tell nothing and leave the ini alone.
        const QByteArray iniBefore = scenario.ini;
        const HalvexResult quiet = scenario.run();
        QCOMPARE(quiet.exitCode, 0);
        QCOMPARE(subjectsOf(sink.take()), QStringList());
        QCOMPARE(iniLines(quiet.ini).filter("HALVEX-CHECK"), iniLines(iniBefore).filter("HALVEX-CHECK"));
    }

    // A notice that the server turns down is not used up: the next failed
    // run sends it again, still counting from the first failed run.
    void refusedNoticeComesAgain()
    {
        const TwoStations two;
        Scenario scenario;
        QString error;
        QVERIFY2(two.setUp(scenario, {}, &error), qPrintable(error));
        {
            MailSinkBehaviour behaviour;
            behaviour.refuseDataOf = 1;
            MailSink peer(peerHost, behaviour);
            QVERIFY2(peer.start(&error), qPrintable(error));
            const HalvexResult refused = scenario.run({"-odbc=nosuch", "-ms=" + peerHost});
            QCOMPARE(refused.exitCode, 2);
            QVERIFY2(linesOf(refused.consoleText())
                         .contains("Sending the notice that the check failed to admin@nelta... FAILED!"),
                     qPrintable(describe(refused)));
            QCOMPARE(subjectsOf(peer.take()), QStringList{"Halvex ALERT (check_failed) (refused)"});
        }
        const double since = scenario.markOf("HALVEX-CHECK/SINCE");
        QCOMPARE(scenario.iniValue("HALVEX-CHECK/MARK"), std::nullopt);
        QCOMPARE(scenario.run({"-odbc=nosuch"}).exitCode, 2);
        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT (check_failed)"});
        QCOMPARE(noticeLines(mails.first()).last(), failedSince(since));
    }

    // The walk stops at a latest-data statement that fails: the channels
    // before it are reported and mailed, the run ends with 2, and the notice
    // names the step and how many channels were left unchecked.
    void walkThatStops()
    {
        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = {"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600), "-tend=" + absoluteTime(spanEnd),
                         "-t1=1d-1h", "-to=ops@nelta"};
        scenario.ini = iniOf(mailIni);
        QString error;
        QVERIFY2(scenario.setUp({{"AAA", "BHZ", QVariant()}, {"BAD", "BHZ", QVariant()}, {"CCC", "BHZ", QVariant()},
                                 {"DDD", "BHZ", QVariant()}},
                                {dataUpTo("AAA", "BHZ", QVariant(), spanEnd - 7200),
                                 dataUpTo("BAD", "BHZ", QVariant(), spanEnd - 7200),
                                 dataUpTo("CCC", "BHZ", QVariant(), spanEnd - 7200),
                                 dataUpTo("DDD", "BHZ", QVariant(), spanEnd - 7200)},
                                &error),
                 qPrintable(error));
        // Reading BAD's times raises an integer overflow inside SQLite.
        QVERIFY2(scenario.db().execute(
                     QStringLiteral("ALTER TABLE FILELIST RENAME TO FILES;"
                                    "CREATE VIEW FILELIST AS SELECT STA, CH, LCODE, TEND, TQTY,"
                                    " CASE WHEN STA='BAD' THEN abs(-9223372036854775807-1) ELSE TBEGIN END AS TBEGIN"
                                    " FROM FILES;"),
                     &error),
                 qPrintable(error));
        const HalvexResult run = scenario.run();
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(linesOf(run.consoleText()).contains("Empties = 1"), qPrintable(describe(run)));
        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList({"Halvex ALERT (AAA_no data)", "Halvex ALERT (check_failed)"}));
        QCOMPARE(noticeLines(mails.at(1)),
                 QStringList({"Halvex could not check the channels of the data source \"nelta\" in this run: whether "
                              "their data arrives is not known.",
                              "Failing step: a latest-data statement on FILELIST", "Error: ...",
                              failedSince(scenario.markOf("HALVEX-CHECK/SINCE")),
                              "Channels not checked in this run: 3"}));
        QVERIFY2(linesOf(mails.at(1).body).contains(linesOf(run.consoleText())
                                                        .filter(QRegularExpression("^\\[SQLite\\]integer overflow"))
                                                        .value(0)
                                                        .prepend("Error: ")),
                 qPrintable(mails.at(1).body));
    }

    // A station whose code is the section of the check's health is checked
    // as a code the ini cannot hold: it never overwrites that section.
    void stationNamedLikeTheHealthSection()
    {
        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = {"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600), "-tend=" + absoluteTime(spanEnd),
                         "-t1=1d-1h"};
        scenario.ini = iniOf(mailIni + QStringList{"[HALVEX-CHECK]", "STATE=0", "SINCE=1797000000"});
        QString error;
        QVERIFY2(scenario.setUp({{"HALVEX-CHECK", "STATE", QVariant()}},
                                {dataUpTo("HALVEX-CHECK", "STATE", QVariant(), spanEnd - 60)}, &error),
                 qPrintable(error));
        const HalvexResult run = scenario.run({"-restore"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.logLines().filter("SITECHAN gave codes that cannot be kept in the ini file").size() == 1,
                 qPrintable(describe(run)));
        QCOMPARE(scenario.iniValue("HALVEX-CHECK/STATE"), std::optional<QString>("1"));
        QCOMPARE(scenario.iniValue("HALVEX-CHECK/STATE:"), std::nullopt);
        QCOMPARE(scenario.iniValue("HALVEX-CHECK/STATE:_TYPE"), std::nullopt);
    }

private:
    MailSink sink;
};

QTEST_GUILESS_MAIN(CheckFailureE2eTest)
#include "checkfailure_e2e_test.moc"
