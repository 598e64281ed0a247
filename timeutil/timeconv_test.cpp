/*
 * Checks the conversions between instants and calendar parts, and the texts made from them,
 * against fixed tables, Qt's own calendar and each other. Most slots call pure functions and need
 * no clock. The local-clock and mail-date slots hold a FixedNow while they read the time, and
 * choose their rows by testZone(), so one run covers the tables of one zone only. The member slots
 * hide the functions of the same name, which are therefore called with a leading ::.
 */
#include "timeutil/timeconv.h"
#include "timeutil/zonecases_test.h"

#include <QtTest>

#include <cmath>
#include <limits>

// The conversions are plain UTC arithmetic, so every case of this file but the
// local-clock ones must hold in every zone the test runs in; those are tables
// keyed by zone.
class TimeConvTest : public QObject
{
    Q_OBJECT

private slots:
    void splitTime_data();
    void splitTime();
    void splitAndComposeAgreeWithCalendar();
    void composeTime_data();
    void composeTime();
    void utcDayStart_data();
    void utcDayStart();
    void instantText_data();
    void instantText();
    void sqlTimestamp_data();
    void sqlTimestamp();
    void durationText_data();
    void durationText();
    void extremeInstantsStayInRange_data();
    void extremeInstantsStayInRange();
    void localClock_data();
    void localClock();
    void mailDate_data();
    void mailDate();
    void mailDateReadsBackAsNow_data();
    void mailDateReadsBackAsNow();
};

void TimeConvTest::splitTime_data()
{
    QTest::addColumn<double>("instant");
    QTest::addColumn<qint64>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<double>("seconds");

    QTest::newRow("epoch") << 0.0 << qint64(1970) << 1 << 1 << 0 << 0 << 0.0;
    // The day count is 14200, which leaves 50607.75 seconds: 14 hours, 3 minutes and 27.75
    // seconds.
    QTest::newRow("fraction kept") << 1226930607.75 << qint64(2008) << 11 << 17 << 14 << 3 << 27.75;
    // The day count is rounded down to -1, not towards zero, so the time of day is 86399.5 seconds
    // and stays positive.
    QTest::newRow("before epoch") << -0.5 << qint64(1969) << 12 << 31 << 23 << 59 << 59.5;
    // With years starting in March this is day 146096, the last of a 400-year era. The last term
    // of the year formula matters just here: (146096 - 100 + 4 - 1) / 365 gives year 399, while
    // without the 1 it would give 400.
    QTest::newRow("leap day 2000") << 951782400.0 << qint64(2000) << 2 << 29 << 0 << 0 << 0.0;
    // A century year not divisible by 400 has no leap day, so 1 March directly follows 28
    // February.
    QTest::newRow("2100 is common") << 4107542400.0 << qint64(2100) << 3 << 1 << 0 << 0 << 0.0;
    QTest::newRow("last second of a year") << 1230767999.0 << qint64(2008) << 12 << 31 << 23 << 59 << 59.0;
    QTest::newRow("Gregorian start") << -12219292800.0 << qint64(1582) << 10 << 15 << 0 << 0 << 0.0;
}

void TimeConvTest::splitTime()
{
    QFETCH(double, instant);
    QFETCH(qint64, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(double, seconds);

    CalendarParts parts = ::splitTime(instant);
    QCOMPARE(parts.year, year);
    QCOMPARE(parts.month, month);
    QCOMPARE(parts.day, day);
    QCOMPARE(parts.hour, hour);
    QCOMPARE(parts.minute, minute);
    QCOMPARE(parts.seconds, seconds);
}

// Every day from the Gregorian start to 9999, at a time of day that wanders,
// against the platform's own calendar; composeTime must give the instant back.
void TimeConvTest::splitAndComposeAgreeWithCalendar()
{
    // Julian day number of 1970-01-01; subtracting it turns a QDate day number into days since the
    // epoch.
    const qint64 epochJulianDay = 2440588;
    const qint64 first = QDate(1582, 10, 15).toJulianDay();
    const qint64 last = QDate(9999, 12, 31).toJulianDay();
    for (qint64 jd = first; jd <= last; ++jd) {
        // Each day moves the time on by 7919 seconds, wrapping at midnight, so the hours, minutes
        // and seconds vary along with the dates. The quarter second is exact in binary, which is
        // why the comparisons below can use plain != without a tolerance.
        double secondOfDay = double((jd * 7919) % 86400) + 0.25;
        double instant = double(jd - epochJulianDay) * 86400 + secondOfDay;
        QDate date = QDate::fromJulianDay(jd);
        CalendarParts parts = ::splitTime(instant);
        // The loop covers about three million days, so values are compared directly and a message
        // with the date is built only on failure.
        if (parts.year != date.year() || parts.month != date.month() || parts.day != date.day()
            || parts.hour * 3600 + parts.minute * 60 + parts.seconds != secondOfDay) {
            QFAIL(qPrintable(QStringLiteral("splitTime wrong on ") + date.toString(Qt::ISODate)));
        }
        if (::composeTime(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.seconds) != instant)
            QFAIL(qPrintable(QStringLiteral("composeTime wrong on ") + date.toString(Qt::ISODate)));
    }
}

void TimeConvTest::composeTime_data()
{
    QTest::addColumn<QList<qint64>>("parts");  // year, month, day, hour, minute
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("instant");

    using P = QList<qint64>;
    QTest::newRow("1 March 2024") << P{2024, 3, 1, 0, 0} << 0.0 << 1709251200.0;
    QTest::newRow("with fraction") << P{2008, 11, 17, 14, 3} << 27.75 << 1226930607.75;
    // The year's leap day is already in the day total for 2024, so January and February must take
    // one day off again: 739251 + 31 - 1 - 719528 = 19753 days.
    QTest::newRow("leap January") << P{2024, 1, 31, 0, 0} << 0.0 << utcInstant("2024-01-31 00:00:00");
    // January's 31 days plus 31 make day 62 of the year; March starts at day 60, so this is 3
    // March.
    QTest::newRow("31 February runs on") << P{2001, 2, 31, 0, 0} << 0.0 << utcInstant("2001-03-03 00:00:00");
    QTest::newRow("hour 25") << P{2024, 3, 1, 25, 0} << 0.0 << utcInstant("2024-03-02 01:00:00");
    // Day 0 is the last day of February, the 29th in 2024, so day -1 is the 28th.
    QTest::newRow("negative day counts back") << P{2024, 3, -1, 0, 0} << 0.0 << utcInstant("2024-02-28 00:00:00");
    // One minute and 30 seconds are taken off midnight, which crosses back into the leap day.
    QTest::newRow("negative minutes and seconds") << P{2024, 3, 1, 0, -1} << -30.0
                                                  << utcInstant("2024-02-29 23:58:30");
    QTest::newRow("month 13 is next January") << P{2024, 13, 1, 0, 0} << 0.0 << utcInstant("2025-01-01 00:00:00");
    // 0 % 12 - 1 is -1, which folds to index 11 and takes one year off.
    QTest::newRow("month 0 is last December") << P{2024, 0, 31, 0, 0} << 0.0 << utcInstant("2023-12-31 00:00:00");
    // The lowest month index before folding: -11 % 12 - 1 is -12, which becomes 0, January, of the
    // year before.
    QTest::newRow("month -11 in the year before") << P{2024, -11, 29, 0, 0} << 0.0
                                                  << utcInstant("2023-01-29 00:00:00");
    // The leap test must use the year after folding: 2023 itself is common, but month 14 falls in
    // February 2024.
    QTest::newRow("month 14 of a leap year's eve") << P{2023, 14, 29, 0, 0} << 0.0
                                                   << utcInstant("2024-02-29 00:00:00");
}

void TimeConvTest::composeTime()
{
    QFETCH(QList<qint64>, parts);
    QFETCH(double, seconds);
    QFETCH(double, instant);
    QCOMPARE(::composeTime(parts[0], parts[1], parts[2], parts[3], parts[4], seconds), instant);
}

void TimeConvTest::utcDayStart_data()
{
    QTest::addColumn<double>("instant");
    QTest::addColumn<double>("dayStart");

    QTest::newRow("afternoon") << 1226930607.75 << 1226880000.0;
    QTest::newRow("midnight itself") << 1226880000.0 << 1226880000.0;
    // Half a second before the epoch belongs to 31 December 1969, so the day starts a full day
    // below zero; cutting towards zero would give 0.
    QTest::newRow("before epoch") << -0.5 << -86400.0;
}

void TimeConvTest::utcDayStart()
{
    QFETCH(double, instant);
    QFETCH(double, dayStart);
    QCOMPARE(::utcDayStart(instant), dayStart);
}

void TimeConvTest::instantText_data()
{
    QTest::addColumn<double>("instant");
    QTest::addColumn<QString>("text");

    QTest::newRow("seconds truncated") << 1226930607.75 << "14:03:27 17.11.2008";
    QTest::newRow("new year") << 1230768000.0 << "00:00:00 01.01.2009";
    // Rounding the seconds would give 60 here, or a date in the next year.
    QTest::newRow("never rounds up") << 1230767999.999 << "23:59:59 31.12.2008";
    QTest::newRow("year not zero-filled") << ::composeTime(5, 1, 2, 3, 4, 5) << "03:04:05 02.01.5";
}

void TimeConvTest::instantText()
{
    QFETCH(double, instant);
    QFETCH(QString, text);
    QCOMPARE(::instantText(instant), text);
}

void TimeConvTest::sqlTimestamp_data()
{
    QTest::addColumn<double>("instant");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole seconds") << 1226930607.0 << "{ts '2008-11-17 14:03:27'}";
    QTest::newRow("no fraction shown") << 1226930607.999 << "{ts '2008-11-17 14:03:27'}";
    QTest::newRow("epoch") << 0.0 << "{ts '1970-01-01 00:00:00'}";
    QTest::newRow("zero-filled parts") << ::composeTime(2024, 3, 5, 6, 7, 8) << "{ts '2024-03-05 06:07:08'}";
}

void TimeConvTest::sqlTimestamp()
{
    QFETCH(double, instant);
    QFETCH(QString, text);
    QCOMPARE(::sqlTimestamp(instant), text);
}

void TimeConvTest::durationText_data()
{
    QTest::addColumn<double>("t0");
    QTest::addColumn<double>("t1");
    QTest::addColumn<DurationFlags>("flags");
    QTest::addColumn<QString>("text");

    const DurationFlags span = DurationFlag::Separators;
    const DurationFlags dataTime = DurationFlag::Signed | DurationFlag::Separators;
    // A default-constructed flag set is empty: no sign, no separators, all parts kept.
    const DurationFlags compact;
    const DurationFlags offset = DurationFlag::Signed | DurationFlag::HoursOnly;

    // The span line: unsigned, with separators.
    QTest::newRow("under a minute") << 0.0 << 59.9 << span << "00:59";
    QTest::newRow("a minute") << 0.0 << 60.0 << span << "01:00";
    QTest::newRow("an hour") << 0.0 << 3600.0 << span << "01:00:00";
    QTest::newRow("a day") << 0.0 << 86400.0 << span << "1d 00:00:00";
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit.
    QTest::newRow("days and rest") << 0.0 << 90061.0 << span << "1d 01:01:01";
    QTest::newRow("backwards unsigned") << 10.0 << 0.0 << span << "00:10";
    QTest::newRow("many days") << 0.0 << 123.0 * 86400 + 5 << span << "123d 00:00:05";
    // Data time against the span end: signed, with separators.
    QTest::newRow("backwards signed") << 10.0 << 0.0 << dataTime << "-00:10";
    // Only t1 < t0 gives a minus, so equal times take the plus.
    QTest::newRow("zero signed is plus") << 5.0 << 5.0 << dataTime << "+00:00";
    QTest::newRow("older data") << 8100.0 << 0.0 << dataTime << "-02:15:00";
    QTest::newRow("future data") << 0.0 << 86400.0 + 3661 << dataTime << "+1d 01:01:01";
    // Without separators.
    QTest::newRow("compact day") << 0.0 << 90061.0 << compact << "1d010101";
    // Below an hour there are just minutes and seconds, so 75 seconds read as 01 and 15.
    QTest::newRow("compact minutes") << 0.0 << 75.0 << compact << "0115";
    // The UTC offset: signed, no separators, hours only.
    QTest::newRow("offset +1h") << 0.0 << 3600.0 << offset << "+01";
    // Less than an hour returns early, before the sign is added.
    QTest::newRow("offset under an hour") << 0.0 << 3599.0 << offset << "00";
    QTest::newRow("offset -1h") << 0.0 << -3600.0 << offset << "-01";
    // The full text is "+053000"; cutting the last four characters leaves the hours, so the half
    // hour is dropped and not rounded.
    QTest::newRow("offset +5:30") << 0.0 << 19800.0 << offset << "+05";
    // The length is taken without its sign, so -3:30 also shortens towards zero, to -03 and not
    // -04.
    QTest::newRow("offset -3:30") << 0.0 << -12600.0 << offset << "-03";
    QTest::newRow("offset of days keeps them") << 0.0 << 90000.0 << offset << "+1d01";
}

void TimeConvTest::durationText()
{
    QFETCH(double, t0);
    QFETCH(double, t1);
    QFETCH(DurationFlags, flags);
    QFETCH(QString, text);
    QCOMPARE(::durationText(t0, t1, flags), text);
}

// Instants no clock gives (a -tqty of 2^63, NaN from nowhere) must still give
// calendar parts in range and texts without overflow.
void TimeConvTest::extremeInstantsStayInRange_data()
{
    QTest::addColumn<double>("instant");

    // As a double this literal rounds up to 2^63, one more than 64 bits can hold, so durationText
    // has to saturate.
    QTest::newRow("largest 64-bit seconds") << 9223372036854775807.0;
    QTest::newRow("smallest 64-bit seconds") << -9223372036854775808.0;
    // splitTime clamps this to 1e20 seconds before it converts the day count to an integer.
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("-1e300") << -1e300;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity();
    // splitTime and wholeSeconds both take NaN as 0, giving the epoch and a duration of "+00:00".
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    // Divided by 86400 this underflows to zero, so the day count is 0 and the time of day stays
    // just below 0. The clamp in splitTime lifts it to 0; without it the seconds would be
    // negative.
    QTest::newRow("smallest step below epoch") << -std::numeric_limits<double>::denorm_min();
}

void TimeConvTest::extremeInstantsStayInRange()
{
    QFETCH(double, instant);

    CalendarParts parts = ::splitTime(instant);
    QVERIFY(parts.month >= 1 && parts.month <= 12);
    QVERIFY(parts.day >= 1 && parts.day <= 31);
    QVERIFY(parts.hour >= 0 && parts.hour <= 23);
    QVERIFY(parts.minute >= 0 && parts.minute <= 59);
    QVERIFY(parts.seconds >= 0 && parts.seconds < 60);
    QVERIFY(std::isfinite(::utcDayStart(instant)));
    // "HH:mm:ss dd.MM.yyyy" has 19 characters, and the years reached here have at least four
    // digits.
    QVERIFY(::instantText(instant).size() >= 19);
    QVERIFY(::sqlTimestamp(instant).startsWith(QLatin1String("{ts '")));

    QString length = ::durationText(0, instant, DurationFlag::Signed | DurationFlag::Separators);
    QVERIFY(length.startsWith(QLatin1Char('+')) || length.startsWith(QLatin1Char('-')));
    // The year and its shift are added in double, so even the 64-bit limits give a finite sum
    // instead of an integer overflow.
    QVERIFY(std::isfinite(::composeTime(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                                        std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                                        std::numeric_limits<qint64>::max(), 0)));
}

namespace {

// What the local clock must show in one zone at one UTC moment.
struct LocalClockCase
{
    const char *zone;
    const char *now;
    // Seconds ahead of UTC, negative west of it.
    qint64 offset;
    const char *offsetText;
};

// One moment in summer time and one in winter, on a date that differs
// between the zones.
const LocalClockCase localClockCases[] = {
    {"UTC", "2024-03-31 10:20:30.250", 0, "00"},
    {"UTC", "2024-01-05 23:45:00", 0, "00"},
    {"Europe/Moscow", "2024-03-31 10:20:30.250", 10800, "+03"},
    {"Europe/Moscow", "2024-01-05 23:45:00", 10800, "+03"},
    {"Asia/Kolkata", "2024-03-31 10:20:30.250", 19800, "+05"},
    {"Asia/Kolkata", "2024-01-05 23:45:00", 19800, "+05"},
    {"America/St_Johns", "2024-03-31 10:20:30.250", -9000, "-02"},
    {"America/St_Johns", "2024-01-05 23:45:00", -12600, "-03"},
    {"America/New_York", "2024-03-31 10:20:30.250", -14400, "-04"},
    {"America/New_York", "2024-01-05 23:45:00", -18000, "-05"},
};

}  // namespace

void TimeConvTest::localClock_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("offsetText");

    bool known = false;
    for (const LocalClockCase &c : localClockCases) {
        // Rows of other zones are left out, since the expected offsets hold only in the zone the
        // process runs in.
        if (testZone() != c.zone)
            continue;
        known = true;
        QTest::newRow(c.now) << QString::fromLatin1(c.now) << c.offset << QString::fromLatin1(c.offsetText);
    }
    if (!known)
        QSKIP("no local-clock table for this zone");
}

// utcOffset, the local-clock instant and the hours-only offset text of the
// reports all come from the one clock reading.
void TimeConvTest::localClock()
{
    QFETCH(QString, now);
    QFETCH(qint64, offset);
    QFETCH(QString, offsetText);

    FixedNow fixed(now.toLatin1().constData());
    // utcOffset returns a stored value and does not read the clock, so it must already have been
    // renewed for this moment when fixed is set up.
    QCOMPARE(utcOffset(), offset);
    double utc = nowSeconds(Clock::Utc);
    double local = nowSeconds(Clock::Local);
    QCOMPARE(utc, utcInstant(now.toLatin1().constData()));
    QCOMPARE(local, utc + double(offset));
    // The two instants differ by exactly the offset, so their duration text is the zone text:
    // 19800 seconds give "+05", and a zero offset gives "00" without a sign.
    QCOMPARE(::durationText(utc, local, DurationFlag::Signed | DurationFlag::HoursOnly), offsetText);
}

namespace {

// The complete Date header value expected in one zone for one UTC moment.
struct MailDateCase
{
    const char *zone;
    const char *now;
    const char *date;
};

// The late January moment falls on the next day east of UTC, so weekday and date must follow the
// local clock: 23:45 on Friday is 02:45 on Saturday in Moscow. The half-hour zones check the
// minutes of the offset: -12600 seconds split into 3 hours and 30 minutes, "-0330".
const MailDateCase mailDateCases[] = {
    {"UTC", "2024-03-31 10:20:30.250", "Sun, 31 Mar 2024 10:20:30 +0000"},
    {"UTC", "2024-01-05 23:45:00", "Fri, 5 Jan 2024 23:45:00 +0000"},
    {"Europe/Moscow", "2024-03-31 10:20:30.250", "Sun, 31 Mar 2024 13:20:30 +0300"},
    {"Europe/Moscow", "2024-01-05 23:45:00", "Sat, 6 Jan 2024 02:45:00 +0300"},
    {"Asia/Kolkata", "2024-03-31 10:20:30.250", "Sun, 31 Mar 2024 15:50:30 +0530"},
    {"Asia/Kolkata", "2024-01-05 23:45:00", "Sat, 6 Jan 2024 05:15:00 +0530"},
    {"America/St_Johns", "2024-03-31 10:20:30.250", "Sun, 31 Mar 2024 07:50:30 -0230"},
    {"America/St_Johns", "2024-01-05 23:45:00", "Fri, 5 Jan 2024 20:15:00 -0330"},
    {"America/New_York", "2024-03-31 10:20:30.250", "Sun, 31 Mar 2024 06:20:30 -0400"},
    {"America/New_York", "2024-01-05 23:45:00", "Fri, 5 Jan 2024 18:45:00 -0500"},
};

}  // namespace

void TimeConvTest::mailDate_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("date");

    bool known = false;
    for (const MailDateCase &c : mailDateCases) {
        if (testZone() != c.zone)
            continue;
        known = true;
        QTest::newRow(c.now) << QString::fromLatin1(c.now) << QString::fromLatin1(c.date);
    }
    // A zone without rows in the table skips the test, as there is nothing to compare with.
    if (!known)
        QSKIP("no mail-date table for this zone");
}

void TimeConvTest::mailDate()
{
    QFETCH(QString, now);
    QFETCH(QString, date);

    FixedNow fixed(now.toLatin1().constData());
    QCOMPARE(::mailDate(), date);
}

// A mail reader turns the Date header back into an instant: in every zone it
// must be the moment the mail was written, to the second.
void TimeConvTest::mailDateReadsBackAsNow_data()
{
    QTest::addColumn<QString>("now");

    QTest::newRow("summer") << "2024-03-31 10:20:30.250";
    QTest::newRow("winter") << "2024-01-05 23:45:00";
    // In New York this is 01:59:59, the last second before the clocks go back. That local time
    // occurs twice in the night, and only the numeric offset in the header tells which one is
    // meant.
    QTest::newRow("autumn") << "2024-11-03 05:59:59";
}

void TimeConvTest::mailDateReadsBackAsNow()
{
    QFETCH(QString, now);

    FixedNow fixed(now.toLatin1().constData());
    // Qt's own RFC 2822 parser stands in for the mail reader, so the check does not depend on the
    // code that wrote the text.
    QDateTime sent = QDateTime::fromString(::mailDate(), Qt::RFC2822Date);
    QVERIFY(sent.isValid());
    // The header carries whole seconds, so the milliseconds of the fixed moment are divided away
    // before comparing.
    QCOMPARE(sent.toSecsSinceEpoch(), utcMSecs(now.toLatin1().constData()) / 1000);
}

QTEST_GUILESS_MAIN(TimeConvTest)
#include "timeconv_test.moc"
