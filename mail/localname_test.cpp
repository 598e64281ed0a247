// The address literal a machine without a fully qualified name gives in
// EHLO and HELO, for each kind of address its end of a connection may have.
#include "mail/localname.h"

#include <QtTest>

class LocalNameTest : public QObject
{
    Q_OBJECT

private slots:
    void addressLiteral_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("literal");
        QTest::newRow("IPv4") << "127.0.0.1" << "[127.0.0.1]";
        QTest::newRow("IPv4 carried in IPv6, as a dual-stack socket has it") << "::ffff:192.0.2.7" << "[192.0.2.7]";
        QTest::newRow("IPv6 loopback") << "::1" << "[IPv6:::1]";
        QTest::newRow("IPv6") << "2001:db8::25" << "[IPv6:2001:db8::25]";
        QTest::newRow("IPv6 link-local, without its scope") << "fe80::1%lo" << "[IPv6:fe80::1]";
    }

    void addressLiteral()
    {
        QFETCH(QString, address);
        QFETCH(QString, literal);
        QCOMPARE(::addressLiteral(QHostAddress(address)), literal);
    }

    // A name without a domain gives way to the address, as "localhost" must.
    void helloNameHasADomainOrIsALiteral()
    {
        const QString name = helloName(QHostAddress(QHostAddress::LocalHost));
        if (fullyQualifiedHostName())
            QCOMPARE(name, *fullyQualifiedHostName());
        else
            QCOMPARE(name, QStringLiteral("[127.0.0.1]"));
        QVERIFY(name.contains(QLatin1Char('.')));
        QVERIFY(!name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char('.')));
    }
};

QTEST_GUILESS_MAIN(LocalNameTest)
#include "localname_test.moc"
