#include "clock.h"

#include <atomic>

namespace {

std::atomic<bool> clockFixed{false};
std::atomic<qint64> fixedMSecs{0};
qint64 startUtcOffset = 0;

}  // namespace

qint64 currentMSecsSinceEpoch()
{
    if (clockFixed.load())
        return fixedMSecs.load();
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime currentUtcDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch(), Qt::UTC);
}

QDateTime currentLocalDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch(), Qt::LocalTime);
}

void initUtcOffset()
{
    // Both readings come from the same clock value, so the offset is that of
    // this very moment even when a zone change falls between two readings.
    startUtcOffset = currentLocalDateTime().offsetFromUtc();
}

qint64 utcOffset()
{
    return startUtcOffset;
}

void fixClock(qint64 msecsSinceEpoch)
{
    fixedMSecs.store(msecsSinceEpoch);
    clockFixed.store(true);
}

void releaseClock()
{
    clockFixed.store(false);
}
