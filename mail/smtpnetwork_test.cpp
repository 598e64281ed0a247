// The mail client's way onto the network: the host name is looked up within
// the connection timeout, and no proxy from the environment is used.  Runs
// in the private network namespace, with a name server that never answers
// and a hosts file of its own (see test-resolver.sh).
#include "mail/scriptedpeer.h"
#include "mail/smtpclient.h"

#include <QNetworkProxy>
#include <QUdpSocket>
#include <QProcess>
#include <QtTest>

#include <cstdlib>

namespace {

const QStringList accepting{"220 peer ready\n", "250 peer\n", "250 ok\n", "250 ok\n", "354 go\n", "250 ok\n"};
const QString timeoutLine = "(timeout?) Socket error 5 (Qt code) with this message:";

QString connectLine(const QString &server, const QString &outcome)
{
    return "Trying to connect to smtp-server \"" + server + "\"..." + outcome;
}

struct Outcome
{
    bool sent = false;
    QStringList transcript;
};

Outcome sendOne(const QString &host, quint16 port, int timeout)
{
    SmtpClient client(host, QString(), QString(), port);
    client.setTimeout(timeout);
    Outcome outcome;
    outcome.sent = client.sendMail("f@x", "a@x", "", "Test", {"body"});
    outcome.transcript = client.transcript();
    return outcome;
}

} // namespace

class SmtpNetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The child of exitDoesNotWaitForTheResolver: one mail to a name the
        // name server never answers, then the end of the process.
        if (qEnvironmentVariableIsSet("HALVEX_LOOKUP_CHILD"))
            std::exit(sendOne("mail.nelta.test", 25, 300).sent ? 1 : 0);
        QVERIFY2(qEnvironmentVariableIsSet("HALVEX_SILENT_RESOLVER"), "needs the network of test-resolver.sh");
        QVERIFY2(nameServer.bind(QHostAddress::LocalHost, 53), qPrintable(nameServer.errorString()));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("transcriptStart");

        QTest::newRow("localhost") << "localhost" << 20000 << true
                                   << QStringList{connectLine("localhost", " connected"), "220 peer ready"};
        QTest::newRow("address needs no name server")
            << "127.0.0.1" << 2000 << true << QStringList{connectLine("127.0.0.1", " connected"), "220 peer ready"};
        QTest::newRow("name from the hosts file")
            << "smtp.nelta.test" << 20000 << true
            << QStringList{connectLine("smtp.nelta.test", " connected"), "220 peer ready"};
        // The resolver itself waits 20 s for the silent server.
        QTest::newRow("name server never answers")
            << "mail.nelta.test" << 300 << false
            << QStringList{connectLine("mail.nelta.test", " failed"), timeoutLine};
    }
    void lookup()
    {
        QFETCH(QString, host);
        QFETCH(int, timeout);
        QFETCH(bool, result);
        QFETCH(QStringList, transcriptStart);

        ScriptedPeer peer(accepting);
        const Outcome outcome = sendOne(host, peer.begin(), timeout);
        peer.finish();
        QCOMPARE(outcome.transcript.mid(0, transcriptStart.size()), transcriptStart);
        QCOMPARE(outcome.sent, result);
        QCOMPARE(peer.wasConnected_, result);
    }

    // A run that gave up on the name server ends at once: the lookup it
    // left behind does not hold the process until the resolver gives up
    // (20 s here; with several servers and search domains it can be many
    // minutes).
    void exitDoesNotWaitForTheResolver()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVEX_LOOKUP_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(15000), "the process waited for the resolver");
        QCOMPARE(child.exitCode(), 0);
    }

    // A proxy that the environment or the application names is not for the
    // mail client: the message goes straight to the server, the proxy hears
    // nothing.
    void noProxy_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("scheme");

        QTest::newRow("http_proxy") << QByteArray("http_proxy") << QByteArray("http");
        QTest::newRow("all_proxy") << QByteArray("all_proxy") << QByteArray("http");
        QTest::newRow("application proxy") << QByteArray() << QByteArray();
    }
    void noProxy()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, scheme);

        ScriptedPeer proxy({""});
        const quint16 proxyPort = proxy.begin();
        if (variable.isEmpty())
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxyPort));
        else
            qputenv(variable, scheme + "://127.0.0.1:" + QByteArray::number(proxyPort));

        ScriptedPeer peer(accepting);
        const Outcome outcome = sendOne("smtp.nelta.test", peer.begin(), 5000);
        peer.finish();
        proxy.finish();
        QVERIFY2(outcome.sent, qPrintable(outcome.transcript.join('\n')));
        QCOMPARE(outcome.transcript.first(), connectLine("smtp.nelta.test", " connected"));
        QCOMPARE(peer.dataLines_.size(), 11);  // nine header lines, the blank line, the body line
        QVERIFY(!proxy.wasConnected_);
    }
    void cleanup()
    {
        qunsetenv("http_proxy");
        qunsetenv("all_proxy");
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }

private:
    // The name server of the resolver configuration: it takes the queries
    // and never answers.
    QUdpSocket nameServer;
};

QTEST_GUILESS_MAIN(SmtpNetworkTest)
#include "smtpnetwork_test.moc"
