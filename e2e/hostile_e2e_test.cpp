// Whole runs of the real binary against hostile peers: mail servers on
// 127.0.0.1:25 that send noise, floods, endless or huge lines, or hang up
// in the middle of a reply (in a private network namespace, see
// CMakeLists.txt), and a SQLite data source whose rows hold NULL, text and
// blobs where codes and times belong.  Whatever comes, a run ends with 0,
// says what it found, keeps the marks of the channels it judged, and leaves
// a warning whose mail did not go out due for the next run.
//
// HALVEX_HOSTILE_LONG=1 adds the peers that only the client's own 60 s
// timeout ends (a silent server, a reply trickling in for ever): minutes
// per row, so CI leaves them out.
#include "e2e/scenario_test.h"
#include "mail/localname.h"
#include "mail/scriptedpeer.h"
#include "testing/logreader.h"
#include "testing/mailsink.h"

#include <QtTest>

namespace {

const QString hostilePeer = QStringLiteral("127.0.0.1");
const QString goodServer = QStringLiteral("127.0.0.2");
// The machine as the client names it to the hostile peer.
const QString ehlo = "EHLO " + fullyQualifiedHostName().value_or("[127.0.0.1]");
const QString helo = "HELO " + fullyQualifiedHostName().value_or("[127.0.0.1]");

QStringList mailIni(const QString &server)
{
    return {"[MAIL]", "MS=" + server, "FROM=halvex@nelta", "TO=ops@nelta"};
}

// The lines of the log that do not begin with a stamp, and every character
// of it below a blank other than the line ends: what a peer's bytes copied
// into the log would leave.
QString logDefects(const QByteArray &log)
{
    QStringList defects;
    for (QByteArray line : log.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (!startsWithLogStamp(line))
            defects << "unstamped: " + QString::fromLatin1(line.toPercentEncoding(" #[]:.\"<>@-"));
        for (const char c : std::as_const(line))
            if (uchar(c) < 0x20 && c != '\t') {
                defects << "control character: " + QString::fromLatin1(line.toPercentEncoding(" #[]:.\"<>@-"));
                break;
            }
    }
    return defects.join('\n');
}

bool longForm()
{
    return qEnvironmentVariableIntValue("HALVEX_HOSTILE_LONG") == 1;
}

}  // namespace

class HostileE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(goodSink.start(&error), qPrintable(error));
    }
    void init() { goodSink.take(); }

    void hostileMailServer_data();
    void hostileMailServer();
    void hostileValues_data();
    void hostileValues();

private:
    MailSink goodSink{goodServer};
};

void HostileE2eTest::hostileMailServer_data()
{
    QTest::addColumn<QStringList>("script");     // of the scripted peer (mail/scriptedpeer.h)
    QTest::addColumn<QStringList>("transcript"); // its first lines in the log, after the connect line
    QTest::addColumn<QString>("last");           // the transcript's last line in the log

    const QString greeting = QStringLiteral("220 peer ready\n");
    const QString tooLong = QStringLiteral("Reply too long (over 100 lines or 65536 bytes), connection dropped");
    const QString hangUp = QStringLiteral("(timeout?) Socket error 1 (Qt code) with this message:");
    const QString timedOut = QStringLiteral("(timeout?) Socket error 5 (Qt code) with this message:");
    const QByteArray noise("\xff\xfe\0 \x1b[2J\x07\r[HALVEX] forged", 25);
    const QString noiseReply = QString::fromLatin1(noise) + "\n";
    const QString upToData[] = {greeting, "250 peer\n", "250 ok\n", "250 ok\n", "354 go\n"};

    // As the log shows it, in Windows-1251.
    const QString shownNoise = QString::fromUtf8("яю\\x00 \\x1b[2J\\x07\\x0d[HALVEX] forged");
    QTest::newRow("noise as the greeting") << QStringList{noiseReply} << QStringList{shownNoise} << shownNoise;
    QTest::newRow("noise as the replies to EHLO and HELO")
        << QStringList{greeting, noiseReply, noiseReply}
        << QStringList{"220 peer ready", ehlo, shownNoise, helo, shownNoise} << shownNoise;
    QTest::newRow("continuation lines for ever")
        << QStringList{greeting, "<lines>"} << QStringList{"220 peer ready", ehlo, "250-flood"} << tooLong;
    QTest::newRow("continuation lines dripping in for ever")
        << QStringList{greeting, "<drip>"} << QStringList{"220 peer ready", ehlo, "250-drip"} << tooLong;
    QTest::newRow("one endless line as the greeting") << QStringList{"<bytes>"} << QStringList{tooLong} << tooLong;
    QTest::newRow("one endless line after EHLO")
        << QStringList{greeting, "<bytes>"} << QStringList{"220 peer ready", ehlo, tooLong} << tooLong;
    QTest::newRow("a line of eight megabytes after MAIL FROM")
        << QStringList{greeting, "250 peer\n", "<huge>"}
        << QStringList{"220 peer ready", ehlo, "250 peer", "MAIL FROM: <halvex@nelta>", tooLong}
        << tooLong;
    QTest::newRow("hang-up in the middle of the EHLO reply")
        << QStringList{greeting, "250-peer\n250-SI<close>"}
        << QStringList{"220 peer ready", ehlo, "250-peer", "250-SI", hangUp} << QString();
    QTest::newRow("hang-up instead of the end-of-data reply")
        << QStringList{upToData[0], upToData[1], upToData[2], upToData[3], upToData[4], "<close>"}
        << QStringList{"220 peer ready", ehlo, "250 peer"} << QString();
    if (longForm()) {
        QTest::newRow("silent server") << QStringList{""} << QStringList{timedOut} << QString();
        QTest::newRow("an endless line trickling in after EHLO")
            << QStringList{greeting, "<trickle>" + QString(100000, 'x')}
            << QStringList{"220 peer ready", ehlo, timedOut} << QString();
    }
}

// Two channels without data, one with: the hostile server costs the mail
// and nothing else.  The run says " FAILED!", logs the transcript (bounded,
// and with whatever the peer sent shown harmlessly), reports its findings,
// keeps the mark of the channel with data, and puts back the marks of the
// two whose warning did not go out; the next run, with a server that takes
// mail, warns them both.
void HostileE2eTest::hostileMailServer()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, transcript);
    QFETCH(QString, last);

    const double now = std::floor(utcNow());
    const double oldMark = now - 7200.5;
    Scenario scenario;
    scenario.args = QStringList{"-sta=*", "-tstart=" + absoluteTime(now - 3600), "-tend=" + absoluteTime(now),
                                "-t1=1h-15n", "-ms=" + hostilePeer};
    scenario.ini = iniOf(mailIni(goodServer) + QStringList{"[OBN]", "BHZ:=" + QString::number(oldMark, 'f', 1),
                                                           "BHZ:_TYPE=1"});
    const QByteArray iniBefore = scenario.ini;
    QString error;
    QVERIFY2(scenario.setUp({{"KIV", "BHZ", QVariant()}, {"OBN", "BHZ", QVariant()}, {"ZAK", "BHZ", QVariant()}},
                            {dataUpTo("KIV", "BHZ", QVariant(), now - 60), dataUpTo("OBN", "BHZ", QVariant(), now - 7200)},
                            &error),
             qPrintable(error));

    ScriptedPeer peer(script, QHostAddress(hostilePeer), 25);
    QVERIFY2(peer.begin() == 25, "port 25 is taken");
    // Up to three replies (EHLO, HELO, QUIT) may each take the client's
    // whole 60 s.
    HalvexRun patient;
    patient.timeoutMs = 240000;
    const double before = utcNow();
    HalvexResult result = scenario.run({}, patient);
    const double after = utcNow();
    peer.finish();
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);
    QVERIFY(peer.wasConnected_);

    const QString obnLine = reportLine("OBN", "BHZ", "NULL", dataFinding(now - 7200, "-02:00:00"));
    const QString zakLine = reportLine("ZAK", "BHZ", "NULL", ": no data");
    const QStringList log = result.logLines();
    QCOMPARE(linesStartingWith(log, "Result:").size(), 1);
    const qsizetype results = log.indexOf("Result:");
    QCOMPARE(log.mid(results + 1, 3), (QStringList{"Empties = 2", obnLine, zakLine}));
    QVERIFY2(linesOf(result.consoleText()).contains("Sending e-mails to ops@nelta... FAILED!"),
             qPrintable(describe(result)));

    // The transcript, between its two markers.
    const qsizetype start = log.indexOf("EMAIL LOG ----");
    const qsizetype end = log.indexOf("EMAIL LOG EOF ----");
    QVERIFY2(start > results && end > start, qPrintable(describe(result)));
    const QStringList logged = log.mid(start + 1, end - start - 1);
    QVERIFY2(logged.value(0).startsWith("Trying to connect to smtp-server \"127.0.0.1\"..."), qPrintable(describe(result)));
    QCOMPARE(logged.mid(1, transcript.size()), transcript);
    if (!last.isEmpty())
        QCOMPARE(logged.last(), last);
    QVERIFY2(result.log.size() < 64 * 1024, qPrintable(QString::number(result.log.size())));
    QCOMPARE(logDefects(result.log), QString());

    // KIV judged and kept; OBN and ZAK as before the run.
    QCOMPARE(scenario.iniValue("KIV/BHZ:_TYPE"), std::optional<QString>("1"));
    const double kivMark = scenario.markOf("KIV/BHZ:");
    QVERIFY2(kivMark >= before - 0.001 && kivMark <= after + 0.001, qPrintable(describe(result)));
    for (const QString path : {"OBN/BHZ:", "OBN/BHZ:_TYPE", "ZAK/BHZ:", "ZAK/BHZ:_TYPE"})
        QCOMPARE(scenario.iniValue(path), Scenario::valueIn(iniBefore, path));
    QCOMPARE(goodSink.take().size(), 0);

    // The next run reaches a server that takes mail: both warnings go out.
    result = scenario.run({"-ms=" + goodServer});
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(subjectsOf(goodSink.take()), (QStringList{"Halvex ALERT (OBN_no data)", "Halvex ALERT (ZAK_no data)"}));
    QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>("0"));
    QCOMPARE(scenario.iniValue("ZAK/BHZ:_TYPE"), std::optional<QString>("0"));
}

void HostileE2eTest::hostileValues_data()
{
    // Rows as SQLite literals; %1 stands for a minute ago.
    QTest::addColumn<QString>("siteChan");    // (STA,CHAN,LCODE), ...
    QTest::addColumn<QString>("files");       // (STA,CH,LCODE,TBEGIN,TEND,TQTY), ...
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("statePath");   // the hostile channel's state key; "" when it cannot be kept
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("empties");         // OBN's included

    QTest::newRow("every FILELIST column NULL")
        << "('KIV','BHZ',NULL)" << "(NULL,NULL,NULL,NULL,NULL,NULL),('KIV','BHZ',NULL,NULL,NULL,NULL)" << QStringList{}
        << "KIV/BHZ:_TYPE" << "0" << 2;
    QTest::newRow("every FILELIST column NULL, latest by TEND")
        << "('KIV','BHZ',NULL)" << "('KIV','BHZ',NULL,NULL,NULL,NULL)" << QStringList{"-use_tend"} << "KIV/BHZ:_TYPE"
        << "0" << 2;
    QTest::newRow("text in TBEGIN and TQTY")
        << "('KIV','BHZ',NULL)" << "('KIV','BHZ',NULL,'yesterday',%1,'long')" << QStringList{} << "KIV/BHZ:_TYPE"
        << "0" << 2;
    QTest::newRow("blobs in TBEGIN and TQTY")
        << "('KIV','BHZ',NULL)" << "('KIV','BHZ',NULL,X'00ff',%1,X'7f')" << QStringList{} << "KIV/BHZ:_TYPE" << "0"
        << 2;
    QTest::newRow("nan and inf as text in TEND")
        << "('KIV','BHN',NULL),('KIV','BHZ',NULL)" << "('KIV','BHZ',NULL,0,'nan',0),('KIV','BHN',NULL,0,'inf',0)"
        << QStringList{"-use_tend"} << "KIV/BHN:_TYPE" << "0" << 3;
    QTest::newRow("a sum too large for a number")
        << "('KIV','BHZ',NULL)" << "('KIV','BHZ',NULL,1e308,1e308,1e308)" << QStringList{} << "KIV/BHZ:_TYPE" << "0"
        << 2;
    QTest::newRow("a blob where the station belongs in FILELIST")
        << "('KIV','BHZ',NULL)" << "(X'4b4956','BHZ',NULL,%1,%1,0)" << QStringList{} << "KIV/BHZ:_TYPE" << "0" << 2;
    QTest::newRow("blobs as codes")
        << "(X'4b0056',X'fffe',X'01')" << "(X'4b0056',X'fffe',X'01',%1,%1,0)" << QStringList{} << "" << "" << 2;
    QTest::newRow("NULL in every SITECHAN column, twice")
        << "(NULL,NULL,NULL),(NULL,NULL,NULL)" << "(NULL,NULL,NULL,%1,%1,0)" << QStringList{} << "" << "" << 3;
}

// NULL, text and blobs where the codes and times belong, as SQLite's typing
// lets a database hold them: each channel is judged (a time that is no
// number counts as no data), the run reports and mails what it found, keeps
// every mark it can, and ends; the channel OBN after the hostile rows is
// judged as always.
void HostileE2eTest::hostileValues()
{
    QFETCH(QString, siteChan);
    QFETCH(QString, files);
    QFETCH(QStringList, options);
    QFETCH(QString, statePath);
    QFETCH(QString, state);
    QFETCH(int, empties);

    const double now = std::floor(utcNow());
    Scenario scenario;
    scenario.args = options + QStringList{"-sta=*", "-tstart=" + absoluteTime(now - 3600), "-tend=" + absoluteTime(now),
                                          "-t1=1h-15n", "-um"};
    scenario.ini = iniOf(mailIni(goodServer));
    QString error;
    QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), now - 7200)}, &error),
             qPrintable(error));
    const QString minuteAgo = QString::number(now - 60, 'f', 0);
    QVERIFY2(scenario.db().execute("INSERT INTO SITECHAN VALUES " + siteChan + ";\nINSERT INTO FILELIST VALUES "
                                       + QString(files).replace("%1", minuteAgo) + ";",
                                   &error),
             qPrintable(error));

    HalvexResult result = scenario.run();
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);
    const QStringList console = linesOf(result.consoleText());
    QVERIFY2(console.contains(QStringLiteral("Empties = %1").arg(empties)), qPrintable(describe(result)));
    QVERIFY2(console.contains("Sending e-mails to ops@nelta... Done!"), qPrintable(describe(result)));
    const QString obnLine = reportLine("OBN", "BHZ", "NULL", dataFinding(now - 7200, "-02:00:00"));
    QVERIFY2(console.contains(obnLine), qPrintable(describe(result)));
    const QList<ReceivedMail> mails = goodSink.take();
    QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT"});
    QCOMPARE(linesOf(mails.first().body).size(), 2 + empties);
    QVERIFY(linesOf(mails.first().body).contains(obnLine));
    QCOMPARE(logDefects(result.log), QString());

    QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>("0"));
    if (!statePath.isEmpty())
        QCOMPARE(scenario.iniValue(statePath), std::optional<QString>(state));

    // The next run finds every mark that was kept: nothing more is due for
    // OBN within the quarter of an hour.
    result = scenario.run();
    QVERIFY2(result.finished, qPrintable(describe(result)));
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.consoleText().contains(obnLine), qPrintable(describe(result)));
    goodSink.take();
}

QTEST_GUILESS_MAIN(HostileE2eTest)
#include "hostile_e2e_test.moc"
