/*
 * Fixes and releases the process-wide clock and checks that the millisecond, date-time and second
 * readings all follow it.
 */
#include "timeutil/clock.h"
#include "timeutil/timeconv.h"

#include <QtTest>

class ClockTest : public QObject
{
    Q_OBJECT

private slots:
    void releasedClockIsTheRealOne();
    void fixedClockReachesEveryReading();
};

// Once released, readings follow the system clock again.
void ClockTest::releasedClockIsTheRealOne()
{
    // With the clock first fixed at 0, a release without effect would show, as the reading would
    // then lie below before.
    fixClock(0);
    releaseClock();
    // Real time moves on between calls, so the readings are bracketed by two direct system
    // readings instead of compared for equality.
    qint64 before = QDateTime::currentMSecsSinceEpoch();
    qint64 reading = currentMSecsSinceEpoch();
    double seconds = nowSeconds(Clock::Utc);
    qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(before <= reading && reading <= after);
    QVERIFY(double(before) / 1000 <= seconds && seconds <= double(after) / 1000);
}

void ClockTest::fixedClockReachesEveryReading()
{
    const qint64 now = 1711880430250;  // 2024-03-31 10:20:30.250 UTC
    fixClock(now);
    QCOMPARE(currentMSecsSinceEpoch(), now);
    QCOMPARE(currentUtcDateTime().toMSecsSinceEpoch(), now);
    QCOMPARE(currentUtcDateTime().time(), QTime(10, 20, 30, 250));
    QCOMPARE(currentLocalDateTime().toMSecsSinceEpoch(), now);
    QCOMPARE(currentLocalDateTime().timeSpec(), Qt::LocalTime);
    QCOMPARE(nowSeconds(Clock::Utc), 1711880430.25);
    releaseClock();
}

QTEST_GUILESS_MAIN(ClockTest)
#include "clock_test.moc"
