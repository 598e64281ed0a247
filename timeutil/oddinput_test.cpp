/*
 * Feeds malformed, oversized and non-ASCII texts to parseInstant, optionReal and parsePeriod and
 * pins down which of them are accepted. init fixes the clock before each row and cleanup releases
 * it afterwards, so a result that depends on the current time is the same in every run. Whatever
 * parseInstant leaves in its output is then passed on to the text functions, which must return a
 * non-empty text for it.
 */
#include "timeutil/period.h"
#include "timeutil/timeconv.h"
#include "timeutil/timeexpr.h"
#include "timeutil/zonecases_test.h"

#include <QtTest>

#include <cmath>

// Texts an operator can put into an ini file by accident: each reader must
// give its defined answer, and whatever instant results must format.
class OddInputTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readers_data();
    void readers();
};

void OddInputTest::init()
{
    fixClock(utcMSecs("2024-03-31 10:20:30.250"));
}

void OddInputTest::cleanup()
{
    releaseClock();
}

void OddInputTest::readers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("instantOk");
    QTest::addColumn<bool>("realOk");
    QTest::addColumn<double>("period");  // p1 of parsePeriod, which never fails here

    const int n = 10000;
    QTest::newRow("10k digits") << QString(n, QLatin1Char('1')) << true << false << 0.0;
    QTest::newRow("10k dots") << QString(n, QLatin1Char('.')) << false << false << 0.0;
    QTest::newRow("10k blanks") << QString(n, QLatin1Char(' ')) << false << false << 0.0;
    QTest::newRow("10k colons") << QString(n, QLatin1Char(':')) << false << false << 0.0;
    QTest::newRow("10k dashes") << QString(n, QLatin1Char('-')) << true << false << 0.0;
    QTest::newRow("10k pluses") << QString(n, QLatin1Char('+')) << true << false << 0.0;
    // The run of unit letters starts at index 0, so the number before it is empty and counts as 0.
    QTest::newRow("10k unit letters") << QString(n, QLatin1Char('h')) << true << false << 0.0;
    QTest::newRow("10k numbers") << QStringLiteral("1.").repeated(n / 2) << false << false << 0.0;
    QTest::newRow("10k blank-separated") << QStringLiteral("1 ").repeated(n / 2) << false << false << 0.0;
    QTest::newRow("10k fraction zeros") << QStringLiteral("1.") + QString(n, QLatin1Char('0')) << true << true << 1.0;
    // A digit this far behind the point is lost in a double, so the value is still 1.
    QTest::newRow("far fraction digit") << QStringLiteral("1.") + QString(n, QLatin1Char('0')) + QLatin1Char('1')
                                        << true << true << 1.0;
    QTest::newRow("10k hex digits") << QStringLiteral("0x") + QString(n, QLatin1Char('f')) << true << false << 0.0;
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << true << false << 0.0;
    QTest::newRow("beyond 64 bits, negative") << "-99999999999999999999" << true << false << 0.0;
    // The closing m is taken as a unit letter, but the number before it does not read, so the
    // period is 0.
    QTest::newRow("control characters") << "\x01\x02\x1b[0m" << true << false << 0.0;
    QTest::newRow("tab inside") << "5\t7" << true << false << 0.0;
    QTest::newRow("line feed") << "1\n" << true << false << 0.0;
    // Built from a QChar because a C string would end at the NUL.
    QTest::newRow("NUL") << QString(QChar(0)) + QLatin1Char('5') << true << false << 0.0;
    QTest::newRow("DEL") << "\x7f" << true << false << 0.0;
    QTest::newRow("Arabic-Indic five") << QString(QChar(0x0665)) << true << false << 0.0;
    QTest::newRow("fullwidth digits") << QString(QChar(0xff11)) + QChar(0xff12) << true << false << 0.0;
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << true << false << 0.0;
}

void OddInputTest::readers()
{
    QFETCH(QString, text);
    QFETCH(bool, instantOk);
    QFETCH(bool, realOk);
    QFETCH(double, period);

    // The second argument must not change whether a text is accepted, so both values share one
    // expectation.
    for (bool m0 : {false, true}) {
        // A finite start value lets the checks below hold for a failed read that leaves the output
        // alone.
        double instant = 42;
        QCOMPARE(parseInstant(text, m0, &instant), instantOk);
        QVERIFY(std::isfinite(instant));
        QVERIFY(!instantText(instant).isEmpty());
        QVERIFY(!sqlTimestamp(instant).isEmpty());
        QVERIFY(!durationText(0, instant, DurationFlag::Signed | DurationFlag::Separators).isEmpty());
    }

    double value = 42;
    QCOMPARE(optionReal(text, &value), realOk);
    QVERIFY(std::isfinite(value));

    double p1 = -1;
    double p2 = -1;
    // Success is expected in every row because parsePeriod refuses only an empty text and no row
    // has one.
    QVERIFY(parsePeriod(text, true, &p1, &p2));
    QCOMPARE(p1, period);
    QVERIFY(std::isfinite(p2));
}

QTEST_GUILESS_MAIN(OddInputTest)
#include "oddinput_test.moc"
