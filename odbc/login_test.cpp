// Logging in over ODBC as Halvex does: the one rule by which texts about the
// login are masked, and, against a real MariaDB server, that a session the
// server ends is never made again behind the program's back without the
// session setting, whatever the data source asks for.
#include "odbc/login.h"
#include "testing/dbserver.h"
#include "testing/filebytes.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class LoginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(odbcDir.isValid());
        server = std::make_unique<DbServer>(DbServer::MariaDb, odbcDir.path());
        QString error;
        if (!server->start(&error)) {
            startError = error;
            return;
        }
        // A data source that has the driver reconnect on its own, beside
        // the server's own.
        const QString odbcIni = odbcDir.filePath(QStringLiteral("odbc.ini"));
        QVERIFY(writeFileBytes(odbcIni, readFileBytes(odbcIni) + "\n[reconnecting]\nDriver=MariaDB\nServer="
                                            + server->host().toUtf8() + "\nPort="
                                            + QByteArray::number(server->port()) + "\nDatabase="
                                            + server->database().toUtf8() + "\nAUTO_RECONNECT=1\n"));
        server->useInThisProcess();
    }

    void passwordMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");
        QTest::newRow("repeated") << "login failed for user=x, pa:ss" << "pa:ss" << "login failed for user=x, ********";
        QTest::newRow("not there") << "no such host" << "pa:ss" << "no such host";
        QTest::newRow("no password") << "no such host" << "" << "no such host";
        // Masking every "e" would garble the text and spell the password out.
        QTest::newRow("inside words") << "password authentication failed for user \"nelta\"" << "e"
                                      << "password authentication failed for user \"nelta\"";
        QTest::newRow("quoted alone") << "bad password \"e\"" << "e" << "bad password \"********\"";
        QTest::newRow("connection string") << "DRIVER={PostgreSQL};SERVER=h;UID=u;PWD=wrongpw9;PORT=5432"
                                           << "" << "DRIVER={PostgreSQL};SERVER=h;UID=u;PWD=********;PORT=5432";
        QTest::newRow("braced value") << "UID=u;pwd={a;b}" << "" << "UID=u;pwd=********";
        QTest::newRow("braced value with doubled braces") << "UID=u;PWD={a}};b}}};PORT=1" << ""
                                                          << "UID=u;PWD=********;PORT=1";
        QTest::newRow("the key PASSWORD, any letter case")
            << "DRIVER={MariaDB};SERVER=h;PASSWORD=hunter2;Password = {x;y};PORT=1" << ""
            << "DRIVER={MariaDB};SERVER=h;PASSWORD=********;Password = ********;PORT=1";
    }
    void passwordMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        QCOMPARE(withoutPassword(text, password), shown);
    }

    void killedSessionIsNotMadeAgain_data()
    {
        QTest::addColumn<QString>("odbc");
        QTest::newRow("data source as it comes") << "nelta";
        QTest::newRow("data source with AUTO_RECONNECT=1") << "reconnecting";
        const QString whole = server ? QStringLiteral("DRIVER=MariaDB;SERVER=%1;PORT=%2;DATABASE=%3;")
                                           .arg(server->host())
                                           .arg(server->port())
                                           .arg(server->database())
                                     : QString();
        QTest::newRow("connection string with AUTO_RECONNECT=1") << whole + "AUTO_RECONNECT=1";
        QTest::newRow("connection string with the option bit") << whole + "OPTION=4194304";
    }
    // The server ends the session (KILL from another one) while the
    // connection is idle.  A driver that reconnected would run the next
    // statement in a new session, which reads backslashes as escapes: the
    // statement must fail instead.
    void killedSessionIsNotMadeAgain()
    {
        if (!startError.isEmpty())
            QSKIP(qPrintable(QStringLiteral("MariaDB is not available: ") + startError));
        QFETCH(QString, odbc);
        const auto removeConnection = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("login_test")); });
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("login_test"));
            const Login login = openLogin(database, odbc, server->user(), server->password());
            QVERIFY2(login.outcome == LoginOutcome::Opened, qPrintable(login.error.text()));
            QSqlQuery query(database);
            QVERIFY2(query.exec(QStringLiteral("SELECT CONNECTION_ID(), @@SESSION.sql_mode")) && query.next(),
                     qPrintable(query.lastError().text()));
            const QString session = query.value(0).toString();
            QVERIFY2(query.value(1).toString().contains(QLatin1String("NO_BACKSLASH_ESCAPES")),
                     qPrintable(query.value(1).toString()));
            query.finish();
            QString error;
            QVERIFY2(server->execute(QStringLiteral("KILL ") + session + QLatin1Char(';'), &error), qPrintable(error));
            if (query.exec(QStringLiteral("SELECT CONNECTION_ID(), @@SESSION.sql_mode")) && query.next())
                QFAIL(qPrintable(QStringLiteral("went on in session %1 (was %2) with sql_mode %3")
                                     .arg(query.value(0).toString(), session, query.value(1).toString())));
        }
    }

private:
    QTemporaryDir odbcDir;
    std::unique_ptr<DbServer> server;
    QString startError;
};

QTEST_GUILESS_MAIN(LoginTest)
#include "login_test.moc"
