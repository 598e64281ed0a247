// A SITECHAN of 100,000 rows through the whole program: the real binary,
// the SQLite ODBC driver and a real SMTP server on 127.0.0.1:25 in a private
// network namespace (see CMakeLists.txt).  A program of its own, since its
// runs take the longest.
#include "e2e/scenario_test.h"
#include "testing/mailsink.h"

#include <QtTest>

namespace {

const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta", "TO=ops@nelta"};

}  // namespace

class ScaleE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }

    // 100,000 SITECHAN rows: one statement walked while each channel's
    // statement runs beside it; every channel gets its mark, the one mail
    // for all carries each channel without data.
    void manySiteChanRows()
    {
        const double spanEnd = std::floor(utcNow());
        Scenario scenario;
        scenario.args = QStringList{"-sta=*", "-tstart=" + absoluteTime(spanEnd - 3600),
                                    "-tend=" + absoluteTime(spanEnd), "-t1=1h-15n", "-um"};
        scenario.ini = iniOf(mailIni);
        QString error;
        QVERIFY2(scenario.setUp({}, {}, &error), qPrintable(error));
        // 10,000 stations of 10 channels; every hundredth channel has had no
        // data for two hours.
        const QString numbers =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) ");
        const QString codes = QStringLiteral("printf('S%04d', i / 10), printf('BH%d', i % 10), NULL");
        const QString files = numbers + "INSERT INTO FILELIST SELECT " + codes
                              + ", %1 - 600, %1, 600 FROM n WHERE (i % 100 = 0) = %2;\n";
        QVERIFY2(scenario.db().execute(numbers + "INSERT INTO SITECHAN SELECT " + codes + " FROM n;\n"
                                           + files.arg(qint64(spanEnd) - 60).arg(0)
                                           + files.arg(qint64(spanEnd) - 7200).arg(1),
                                       &error),
                 qPrintable(error));

        HalvexResult result = scenario.run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(linesOf(result.consoleText()).contains("Empties = 1000"), qPrintable(result.consoleText().right(2000)));
        QCOMPARE(scenario.iniValue("S0000/BH0:_TYPE"), std::optional<QString>("0"));
        QCOMPARE(scenario.iniValue("S9999/BH9:_TYPE"), std::optional<QString>("1"));
        QCOMPARE(int(result.ini.count("_TYPE=1")), 99000);
        QCOMPARE(int(result.ini.count("_TYPE=0")), 1000);
        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT"});
        const QStringList body = linesOf(mails.first().body);
        QCOMPARE(body.size(), 1002);
        const QString absent = dataFinding(spanEnd - 7200, "-02:00:00");
        QCOMPARE(body.value(2), reportLine("S0000", "BH0", "NULL", absent));
        QCOMPARE(body.last(), reportLine("S9990", "BH0", "NULL", absent));

        // The next run reads every mark back: nothing is due.
        result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(linesOf(result.consoleText()).contains("Empties = 0"), qPrintable(result.consoleText().right(2000)));
        QCOMPARE(subjectsOf(sink.take()), QStringList());
    }
private:
    MailSink sink;
};

QTEST_GUILESS_MAIN(ScaleE2eTest)
#include "scale_e2e_test.moc"
