// Support for the time tests: the zone the test runs in (CTest runs each test
// once per TZ), UTC instants written as text, and a fixed "now".
#pragma once

#include "timeutil/clock.h"

#include <QDateTime>
#include <QTimeZone>

inline QByteArray testZone()
{
    return QTimeZone::systemTimeZoneId();
}

// "2024-03-31 10:20:30.250" (milliseconds optional) read as UTC.
inline qint64 utcMSecs(const char *text)
{
    QString s = QString::fromLatin1(text);
    if (!s.contains(QLatin1Char('.')))
        s += QLatin1String(".000");
    QDateTime t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    t.setTimeZone(QTimeZone::utc());
    Q_ASSERT(t.isValid());
    return t.toMSecsSinceEpoch();
}

inline double utcInstant(const char *text)
{
    return double(utcMSecs(text)) / 1000.0;
}

// Fixes the clock for one test function and gives the real clock back.
struct FixedNow
{
    explicit FixedNow(const char *utcText)
    {
        fixClock(utcMSecs(utcText));
        initUtcOffset();
    }
    ~FixedNow()
    {
        releaseClock();
        initUtcOffset();
    }
    FixedNow(const FixedNow &) = delete;
    FixedNow &operator=(const FixedNow &) = delete;
};
