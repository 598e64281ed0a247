// Mails as real servers take them: the real binary mailing through a real
// Postfix (Debian's, on 127.0.0.1:25, under a default and a strict profile),
// which relays every mail to the test's mail sink on 127.0.0.2:25, so that
// the test sees what Postfix passed on; and straight to the sink (aiosmtpd)
// on 127.0.0.1:25.  All in a private network namespace (see CMakeLists.txt);
// Postfix needs root, and its absence fails the test.
#include "e2e/scenario_test.h"
#include "testing/mailsink.h"
#include "testing/postfixserver.h"

#include <QtTest>

#include <memory>

namespace {

const QString relayHost = QStringLiteral("127.0.0.2");

// What a server that is strict about its clients asks for.
const QStringList strictProfile{
    "smtpd_helo_required = yes",
    "smtpd_helo_restrictions = reject_invalid_helo_hostname, reject_non_fqdn_helo_hostname",
    "strict_rfc821_envelopes = yes",
    "smtputf8_enable = yes",
};
const QStringList defaultProfile{};

// Where a run mails: Postfix with its profile in front of the sink, or the
// sink alone.
struct Server
{
    std::optional<QStringList> postfix;  // none: the sink takes the mails itself
    bool smtpUtf8 = true;                // the sink alone offers SMTPUTF8
};

}  // namespace

Q_DECLARE_METATYPE(Server)

namespace {

// The sink (and Postfix in front of it) of one row, started.
struct Servers
{
    std::unique_ptr<MailSink> sink;
    std::unique_ptr<PostfixServer> postfix;

    bool start(const Server &server, QString *error)
    {
        MailSinkBehaviour behaviour;
        behaviour.smtpUtf8 = server.smtpUtf8;
        sink = std::make_unique<MailSink>(server.postfix ? relayHost : QStringLiteral("127.0.0.1"), behaviour);
        if (!sink->start(error))
            return false;
        if (!server.postfix)
            return true;
        postfix = std::make_unique<PostfixServer>(relayHost, *server.postfix);
        return postfix->start(error);
    }
    QString log() const { return postfix ? QStringLiteral("\nPostfix's log:\n") + postfix->log() : QString(); }
};

// A SUB whose encoded words need several lines: a fold inside one, or a
// blank gained at a fold, would show in the decoded subject.
const QString longSubject = QString::fromUtf8("Нелта: тревога по станциям сети, данные не поступают ").repeated(6).trimmed();

QString cyrillicAddress()
{
    return QString::fromUtf8("дежурный@нелта.рф");
}

// One recipient with a display name and 45 more in CC, given without blanks
// between them, as TO lists them.
QStringList asciiList()
{
    QStringList addresses{"Night Duty <ops@nelta.test>"};
    for (int i = 0; i < 45; ++i)
        addresses << QString("duty%1@station-%1.nelta.test").arg(i);
    return addresses;
}

// TO's text for the addresses: one with a display name in double quotes,
// since a blank separates TO's elements too.
QString listed(const QStringList &addresses)
{
    QStringList elements;
    for (const QString &address : addresses)
        elements << (address.contains(' ') ? '"' + address + '"' : address);
    return elements.join(',');
}

QStringList bare(const QStringList &addresses)
{
    QStringList list;
    for (const QString &address : addresses)
        list << (address.contains('<') ? address.section('<', 1).section('>', 0, 0) : address);
    list.sort();
    return list;
}

}  // namespace

class PostfixE2eTest : public QObject
{
    Q_OBJECT

private slots:
    // The united warning mail of a run reaches the sink whole: accepted, its
    // subject exactly the SUB given, no header line over 998 bytes, a
    // Message-ID of its own, the envelope with bare addresses, and a
    // Cyrillic address carried under SMTPUTF8.
    void acceptedMail_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<bool>("smtpUtf8");

        const QList<std::pair<const char *, Server>> servers{
            {"aiosmtpd", Server{std::nullopt}},
            {"postfix", Server{defaultProfile}},
            {"strict postfix", Server{strictProfile}},
        };
        for (const auto &[name, server] : servers) {
            QTest::addRow("%s, ascii addresses", name) << server << asciiList() << false;
            QTest::addRow("%s, a cyrillic address", name)
                << server << QStringList{cyrillicAddress(), "ops@nelta.test"} << true;
        }
    }
    void acceptedMail()
    {
        QFETCH(Server, server);
        QFETCH(QStringList, to);
        QFETCH(bool, smtpUtf8);

        Servers servers;
        QString error;
        QVERIFY2(servers.start(server, &error), qPrintable(error));
        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = {"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600), "-tend=" + absoluteTime(spanEnd),
                         "-t1=1d-1h", "-um"};
        scenario.ini = iniOf({"[MAIL]", "MS=127.0.0.1", "FROM=Halvex Monitor <halvex@nelta.test>",
                              "TO=" + listed(to), "SUB=" + longSubject, "[OBN]", "BHZ:=1797000000",
                              "BHZ:_TYPE=1"});
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), spanEnd - 7200)},
                                &error),
                 qPrintable(error));
        const HalvexResult run = scenario.run();
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!run.logText().contains("FAILED!"), qPrintable(describe(run) + servers.log()));
        QVERIFY2(servers.sink->waitFor(1), qPrintable(describe(run) + servers.log()));

        const QList<ReceivedMail> mails = servers.sink->take();
        QCOMPARE(mails.size(), 1);
        const ReceivedMail &mail = mails.first();
        QVERIFY(mail.accepted);
        QCOMPARE(mail.subject, longSubject);
        QVERIFY2(mail.longestHeaderLine <= 998, qPrintable(QString::number(mail.longestHeaderLine)));
        QVERIFY(mail.header("Message-ID").contains(QRegularExpression("^<[^<>@ ]+@[^<>@ ]+>$")));
        QCOMPARE(mail.mailFrom, QString("halvex@nelta.test"));
        QStringList rcptTos = mail.rcptTos;
        rcptTos.sort();
        QCOMPARE(rcptTos, bare(to));
        QCOMPARE(mail.mailOptions.contains("SMTPUTF8"), smtpUtf8);
        // The header names the same mailboxes as the envelope, each whole.
        QStringList named = mail.to.split(',') + mail.cc.split(',');
        for (QString &address : named)
            address = address.trimmed();
        QCOMPARE(bare(named), bare(to));
    }

    // A server without SMTPUTF8 gets no mail with an address that is not
    // plain ASCII: that mail fails, its logged dialogue says why in the
    // run's language, and the run's other mail (the notice to ADMTO of a
    // check that stopped) goes through.
    void refusedWithoutSmtpUtf8_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("line");

        const QString address = cyrillicAddress();
        QTest::newRow("postfix")
            << Server{QStringList{"smtputf8_enable = no"}} << "en"
            << "Message not sent: the address \"" + address
                   + "\" is not plain ASCII, and the server does not offer SMTPUTF8, which alone carries it";
        QTest::newRow("aiosmtpd, russian")
            << Server{std::nullopt, false} << "ru"
            << QString::fromUtf8("Письмо не отправлено: адрес \"") + address
                   + QString::fromUtf8("\" содержит символы не из ASCII, а сервер не предлагает SMTPUTF8, без которого "
                                       "его не передать");
    }
    void refusedWithoutSmtpUtf8()
    {
        QFETCH(Server, server);
        QFETCH(QString, lang);
        QFETCH(QString, line);

        Servers servers;
        QString error;
        QVERIFY2(servers.start(server, &error), qPrintable(error));
        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = {"-lang=" + lang, "-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600),
                         "-tend=" + absoluteTime(spanEnd), "-t1=1d-1h"};
        scenario.ini = iniOf({"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta.test", "TO=" + cyrillicAddress(),
                              "ADMTO=admin@nelta.test"});
        QVERIFY2(scenario.setUp({{"AAA", "BHZ", QVariant()}, {"BAD", "BHZ", QVariant()}},
                                {dataUpTo("AAA", "BHZ", QVariant(), spanEnd - 7200),
                                 dataUpTo("BAD", "BHZ", QVariant(), spanEnd - 7200)},
                                &error),
                 qPrintable(error));
        // Reading BAD's times raises an integer overflow inside SQLite, so
        // the check stops after AAA's warning and the administrators are
        // told.
        QVERIFY2(scenario.db().execute(
                     QStringLiteral("ALTER TABLE FILELIST RENAME TO FILES;"
                                    "CREATE VIEW FILELIST AS SELECT STA, CH, LCODE, TEND, TQTY,"
                                    " CASE WHEN STA='BAD' THEN abs(-9223372036854775807-1) ELSE TBEGIN END AS TBEGIN"
                                    " FROM FILES;"),
                     &error),
                 qPrintable(error));
        const HalvexResult run = scenario.run();
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(servers.sink->waitFor(1), qPrintable(describe(run) + servers.log()));
        const QList<ReceivedMail> mails = servers.sink->take();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.first().rcptTos, QStringList{"admin@nelta.test"});
        QVERIFY(mails.first().subject.endsWith("(check_failed)"));
        const QStringList log = run.logLines();
        const qsizetype at = log.indexOf(line);
        QVERIFY2(at > 0, qPrintable(describe(run)));
        QCOMPARE(log.value(at + 1), QString("QUIT"));
        QCOMPARE(log.filter("MAIL FROM"), QStringList());
    }
};

QTEST_GUILESS_MAIN(PostfixE2eTest)
#include "postfix_e2e_test.moc"
