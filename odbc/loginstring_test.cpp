// The connection string a login makes, as Qt's ODBC driver is given it: the
// characters of a connection string in a user or password stay theirs, the
// driver's reconnecting is off at its end, and the longest user and password
// the drivers are given.
#include "odbc/loginstring.h"

#include <QtTest>

using OptionalString = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalString)

class LoginStringTest : public QObject
{
    Q_OBJECT

private slots:
    void connectionString_data()
    {
        QTest::addColumn<QString>("odbc");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<OptionalString>("expected");

        const auto row = [](const char *name, const QString &odbc, const QString &user, const QString &password,
                            const OptionalString &expected) {
            QTest::newRow(name) << odbc << user << password << expected;
        };
        row("plain", "nelta", "op", "secret", QString("nelta;UID=op;PWD={secret};AUTO_RECONNECT=0"));
        row("no user, no password", "nelta", "", "", QString("nelta;AUTO_RECONNECT=0"));
        row("semicolon in the password", "nelta", "op", "pa;ss", QString("nelta;UID=op;PWD={pa;ss};AUTO_RECONNECT=0"));
        row("whole password braced", "nelta", "op", "{whole}", QString("nelta;UID=op;PWD={{whole}}};AUTO_RECONNECT=0"));
        row("closing brace doubled", "nelta", "op", "clo}se", QString("nelta;UID=op;PWD={clo}}se};AUTO_RECONNECT=0"));
        row("percent and plus as they are", "nelta", "op", "%s%n+", QString("nelta;UID=op;PWD={%s%n+};AUTO_RECONNECT=0"));
        // Braced only where it could not stand unbraced: the PostgreSQL
        // driver keeps the braces of a user name as part of it.
        row("user with braces inside", "nelta", "op}{", "", QString("nelta;UID=op}{;AUTO_RECONNECT=0"));
        row("user with a semicolon", "nelta", "op;x", "", QString("nelta;UID={op;x};AUTO_RECONNECT=0"));
        row("user opening with a brace", "nelta", "{op}", "", QString("nelta;UID={{op}}};AUTO_RECONNECT=0"));
        row("user with a leading blank", "nelta", " op", "", QString("nelta;UID={ op};AUTO_RECONNECT=0"));
        row("user with a trailing blank", "nelta", "op ", "", QString("nelta;UID={op };AUTO_RECONNECT=0"));
        // Qt's driver puts "DSN=" before a name only where nothing it is
        // given holds "DRIVER=" or "SERVER="; a password that does must not
        // turn the data source's name into a connection string.
        row("keywords in the password", "nelta", "op", "SERVER=x;DRIVER={y}",
            QString("DSN=nelta;UID=op;PWD={SERVER=x;DRIVER={y}}};AUTO_RECONNECT=0"));
        row("whole connection string", "DRIVER={MariaDB};SERVER=db", "op", "pa;ss",
            QString("DRIVER={MariaDB};SERVER=db;UID=op;PWD={pa;ss};AUTO_RECONNECT=0"));
        // The driver's own reconnecting stays off whatever the name asks.
        row("reconnecting asked for", "DRIVER={MariaDB};SERVER=db;AUTO_RECONNECT=1", "op", "",
            QString("DRIVER={MariaDB};SERVER=db;AUTO_RECONNECT=1;UID=op;AUTO_RECONNECT=0"));
        row("file data source", "FILEDSN=/etc/nelta.dsn", "op", "pa;ss",
            QString("FILEDSN=/etc/nelta.dsn;UID=op;PWD={pa;ss};AUTO_RECONNECT=0"));
        // Qt's driver would take such a login for a file data source: it is
        // given apart instead.
        row("file data source in the password", "nelta", "op", "my.DSN", std::nullopt);
        row("file data source in the user", "nelta", "op.dsn", "secret", std::nullopt);
    }
    void connectionString()
    {
        QFETCH(QString, odbc);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(OptionalString, expected);
        QCOMPARE(::connectionString(odbc, user, password), expected);
    }

    void loginFits_data()
    {
        QTest::addColumn<qsizetype>("userLength");
        QTest::addColumn<qsizetype>("passwordLength");
        QTest::addColumn<bool>("fits");
        QTest::newRow("empty") << qsizetype(0) << qsizetype(0) << true;
        QTest::newRow("longest both") << longestLoginValue << longestLoginValue << true;
        QTest::newRow("user one longer") << longestLoginValue + 1 << qsizetype(0) << false;
        QTest::newRow("password one longer") << qsizetype(0) << longestLoginValue + 1 << false;
    }
    void loginFits()
    {
        QFETCH(qsizetype, userLength);
        QFETCH(qsizetype, passwordLength);
        QTEST(::loginFits(QString(userLength, QLatin1Char('u')), QString(passwordLength, QLatin1Char('p'))), "fits");
    }
};

QTEST_GUILESS_MAIN(LoginStringTest)
#include "loginstring_test.moc"
