#include "timeutil/timeexpr.h"
#include "timeutil/zonecases_test.h"

#include <QtTest>

#include <cmath>

namespace {

const char *const defaultNow = "2024-03-31 10:20:30.250";

struct InstantCase
{
    const char *zone;  // nullptr: the same in every zone
    const char *now;
    const char *text;
    bool m0;
    const char *expected;  // UTC
};

// Only year and month offsets go through the local calendar; everything else
// is UTC arithmetic and the same in every zone.
const InstantCase instantCases[] = {
    // Absolute: omitted date parts from today, an omitted time is midnight.
    {nullptr, defaultNow, "2000.11.23", false, "2000-11-23 00:00:00"},
    {nullptr, defaultNow, "2000.11.23 12:00:00", false, "2000-11-23 12:00:00"},
    {nullptr, defaultNow, "12:30", false, "2024-03-31 00:12:30"},
    {nullptr, defaultNow, "12:30:00", false, "2024-03-31 12:30:00"},
    {nullptr, defaultNow, "23 12:45:10", false, "2024-03-23 12:45:10"},
    {nullptr, defaultNow, "5", false, "2024-03-05 00:00:00"},
    {nullptr, defaultNow, "5 7", false, "2024-03-05 00:00:07"},
    {nullptr, defaultNow, "5   7", false, "2024-03-05 00:00:07"},
    {nullptr, defaultNow, "5.", false, "2024-03-05 00:00:00"},
    {nullptr, defaultNow, "1 . 2", false, "2024-01-02 00:00:00"},
    {nullptr, defaultNow, "0.0.5", false, "2024-03-05 00:00:00"},
    {nullptr, defaultNow, "2001.2.31", false, "2001-03-03 00:00:00"},
    {nullptr, defaultNow, "2000.11.23 -1:00:00", false, "2000-11-23 10:00:00"},
    {nullptr, defaultNow, "2000.11.23 3:-1:-1", false, "2000-11-23 03:20:30"},
    {nullptr, defaultNow, "1.2:3", false, "2024-03-01 00:02:03"},
    {nullptr, defaultNow, "1:2 3", false, "2024-03-03 00:01:02"},
    {nullptr, defaultNow, "1:2.3", false, "2024-02-03 00:00:01"},
    {nullptr, defaultNow, "ab", false, "2024-03-31 00:00:00"},
    {nullptr, defaultNow, "99999999999", false, "2024-03-31 00:00:00"},
    {nullptr, defaultNow, "2024.13.1", false, "2025-01-01 00:00:00"},
    {nullptr, defaultNow, "12:30:15", true, "2024-03-31 00:00:00"},
    {nullptr, defaultNow, "2000.11.23 -1:00:00", true, "2000-11-23 00:00:00"},
    // Relative: offsets from now, the leading sign applying to every part.
    {nullptr, defaultNow, "-1", false, "2024-03-30 10:20:30.250"},
    {nullptr, defaultNow, "+1", false, "2024-04-01 10:20:30.250"},
    {nullptr, defaultNow, "-1", true, "2024-03-30 00:00:00"},
    {nullptr, defaultNow, "-1 12:00:00", true, "2024-03-29 12:00:00"},
    {nullptr, defaultNow, "-1 -12:00:00", true, "2024-03-30 12:00:00"},
    {nullptr, defaultNow, "-2:0:0", false, "2024-03-31 08:20:30.250"},
    {nullptr, defaultNow, "+10:0", false, "2024-03-31 10:30:30.250"},
    {nullptr, defaultNow, "+0.0.7 6:00:00", false, "2024-04-07 16:20:30.250"},
    {nullptr, defaultNow, "-0.1", false, "2024-03-30 10:20:30.250"},
    {nullptr, defaultNow, "-2147483648", false, "2024-03-31 10:20:30.250"},
    // Months and years: the day is kept, or the month's last day; the local
    // wall-clock time is kept across a change of daylight-saving time.
    {"UTC", defaultNow, "-1.0", false, "2024-02-29 10:20:30.250"},
    {"UTC", defaultNow, "+1.0.0", false, "2025-03-31 10:20:30.250"},
    {"UTC", defaultNow, "--1.2.-100 11:-156", false, "2025-05-11 10:12:06.250"},
    {"Europe/Moscow", defaultNow, "-1.0", false, "2024-02-29 10:20:30.250"},
    {"Europe/Moscow", defaultNow, "+1.0.0", false, "2025-03-31 10:20:30.250"},
    {"Europe/Moscow", defaultNow, "--1.2.-100 11:-156", false, "2025-05-11 10:12:06.250"},
    {"Asia/Kolkata", defaultNow, "-1.0", false, "2024-02-29 10:20:30.250"},
    {"Asia/Kolkata", defaultNow, "+1.0.0", false, "2025-03-31 10:20:30.250"},
    {"Asia/Kolkata", defaultNow, "--1.2.-100 11:-156", false, "2025-05-11 10:12:06.250"},
    {"America/St_Johns", defaultNow, "-1.0", false, "2024-02-29 11:20:30.250"},
    {"America/St_Johns", defaultNow, "+1.0.0", false, "2025-03-31 10:20:30.250"},
    {"America/St_Johns", defaultNow, "--1.2.-100 11:-156", false, "2025-05-11 11:12:06.250"},
    {"America/New_York", defaultNow, "-1.0", false, "2024-02-29 11:20:30.250"},
    {"America/New_York", defaultNow, "+1.0.0", false, "2025-03-31 10:20:30.250"},
    {"America/New_York", defaultNow, "--1.2.-100 11:-156", false, "2025-05-11 11:12:06.250"},
    // With -m0 the start is 00:00 UTC, which is still yesterday west of UTC.
    {"UTC", defaultNow, "+1.0", true, "2024-04-30 00:00:00"},
    {"Asia/Kolkata", defaultNow, "+1.0", true, "2024-04-30 00:00:00"},
    {"America/St_Johns", defaultNow, "+1.0", true, "2024-05-01 00:00:00"},
    {"America/New_York", defaultNow, "+1.0", true, "2024-05-01 00:00:00"},
    // The month is stepped on the local date, which need not be the UTC date.
    {"UTC", "2024-03-30 21:30:00", "-1.0", false, "2024-02-29 21:30:00"},
    {"Europe/Moscow", "2024-03-30 21:30:00", "-1.0", false, "2024-02-28 21:30:00"},
    {"Asia/Kolkata", "2024-03-30 21:30:00", "-1.0", false, "2024-02-28 21:30:00"},
    {"America/St_Johns", "2024-03-30 21:30:00", "-1.0", false, "2024-02-29 22:30:00"},
    {"America/New_York", "2024-03-30 21:30:00", "-1.0", false, "2024-02-29 22:30:00"},
    // Years first, then months, each cutting the day to its month.
    {"UTC", "2024-02-29 12:00:00", "+1.1.0", false, "2025-03-28 12:00:00"},
    {"Asia/Kolkata", "2024-02-29 12:00:00", "+1.1.0", false, "2025-03-28 12:00:00"},
    {"America/New_York", "2024-02-29 12:00:00", "+1.1.0", false, "2025-03-28 11:00:00"},
    // A wall-clock time the zone skips keeps the offset of the start.
    {"America/New_York", "2024-02-10 07:30:00", "+1.0", false, "2024-03-10 07:30:00"},
    {"America/New_York", "2024-04-10 06:30:00", "-1.0", false, "2024-03-10 06:30:00"},
    {"America/St_Johns", "2024-02-10 05:30:00", "+1.0", false, "2024-03-10 05:30:00"},
};

// Month and year steps that land on a local time around a change of the
// zone's offset.  Each case runs as it is and after converting each of its
// primers, local wall-clock times on either side of the change: the platform
// remembers the offset of its last local conversion and would otherwise lean
// to it for a time the clock shows twice.
struct ZoneChangeCase
{
    const char *zone;
    const char *now;  // UTC
    const char *text;
    const char *expected;  // UTC
    const char *const *primers;  // two local times, "yyyy-MM-dd HH:mm"
};

// Local times in standard and in daylight-saving time, or on either side of a
// change of the standard offset.
const char *const primers2024[] = {"2024-01-15 12:00", "2024-07-15 12:00"};
const char *const primers2010[] = {"2010-01-15 12:00", "2010-07-15 12:00"};
const char *const primers2011[] = {"2011-01-15 12:00", "2011-07-15 12:00"};
const char *const primers2014[] = {"2014-01-15 12:00", "2014-12-15 12:00"};

const ZoneChangeCase zoneChangeCases[] = {
    // A time shown twice after the autumn change is its first showing, in the
    // offset before the change.  New York on 2024-11-03: 01:30 is 05:30 UTC
    // in daylight-saving time and 06:30 UTC after it.
    {"America/New_York", "2024-12-03 06:30:00", "-1.0", "2024-11-03 05:30:00", primers2024},
    {"America/New_York", "2024-10-03 05:30:00", "+1.0", "2024-11-03 05:30:00", primers2024},
    {"America/New_York", "2023-11-03 05:30:00", "+1.0.0", "2024-11-03 05:30:00", primers2024},
    {"America/New_York", "2024-12-03 06:00:00", "-1.0", "2024-11-03 05:00:00", primers2024},
    {"America/New_York", "2024-12-03 06:59:59.999", "-1.0", "2024-11-03 05:59:59.999", primers2024},
    // The hours either side of the repeated one are shown once.
    {"America/New_York", "2024-12-03 05:59:59", "-1.0", "2024-11-03 04:59:59", primers2024},
    {"America/New_York", "2024-12-03 07:00:00", "-1.0", "2024-11-03 07:00:00", primers2024},
    // St. John's repeats 01:00 to 02:00 at -02:30, then at -03:30.
    {"America/St_Johns", "2024-12-03 05:00:00", "-1.0", "2024-11-03 04:00:00", primers2024},
    // Moscow went back from +04 to +03 on 2010-10-31 (02:00 to 03:00 shown
    // twice, a daylight-saving change) and on 2014-10-26 (01:00 to 02:00, a
    // change of its standard offset).
    {"Europe/Moscow", "2009-10-30 23:30:00", "+1.0.0", "2010-10-30 22:30:00", primers2010},
    {"Europe/Moscow", "2010-12-30 23:30:00", "-2.0", "2010-10-30 22:30:00", primers2010},
    {"Europe/Moscow", "2014-11-25 22:30:00", "-1.0", "2014-10-25 21:30:00", primers2014},
    {"Europe/Moscow", "2014-09-25 21:30:00", "+1.0", "2014-10-25 21:30:00", primers2014},
    // A time the zone skips in spring keeps the offset of the start.
    {"America/New_York", "2024-02-10 07:30:00", "+1.0", "2024-03-10 07:30:00", primers2024},
    {"America/New_York", "2024-04-10 06:30:00", "-1.0", "2024-03-10 06:30:00", primers2024},
    {"Europe/Moscow", "2011-02-26 23:30:00", "+1.0", "2011-03-26 23:30:00", primers2011},
    {"Europe/Moscow", "2011-04-26 22:30:00", "-1.0", "2011-03-26 22:30:00", primers2011},
};

QByteArray shown(double instant)
{
    return QByteArray::number(instant, 'f', 6);
}

}  // namespace

class TimeExprTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void parseInstant_data();
    void parseInstant();
    void zoneChange_data();
    void zoneChange();
    void parseInstantFails_data();
    void parseInstantFails();
    void zeroPieces_data();
    void zeroPieces();
    void hugeOffsets_data();
    void hugeOffsets();
    void optionReal_data();
    void optionReal();
};

void TimeExprTest::cleanup()
{
    releaseClock();
    QLocale::setDefault(QLocale::c());
}

void TimeExprTest::parseInstant_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("m0");
    QTest::addColumn<QString>("expected");

    for (const InstantCase &c : instantCases) {
        if (c.zone && testZone() != c.zone)
            continue;
        QByteArray tag = QByteArray(c.text) + (c.m0 ? " -m0" : "") + " at " + c.now;
        QTest::newRow(tag.constData()) << QString::fromLatin1(c.now) << QString::fromLatin1(c.text) << c.m0
                                       << QString::fromLatin1(c.expected);
    }
}

void TimeExprTest::parseInstant()
{
    QFETCH(QString, now);
    QFETCH(QString, text);
    QFETCH(bool, m0);
    QFETCH(QString, expected);

    fixClock(utcMSecs(now.toLatin1().constData()));
    double instant = 0;
    QVERIFY(::parseInstant(text, m0, &instant));
    double want = utcInstant(expected.toLatin1().constData());
    QVERIFY2(instant == want, shown(instant) + " instead of " + shown(want));
}

void TimeExprTest::zoneChange_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("primer");
    QTest::addColumn<QString>("expected");

    bool known = false;
    for (const ZoneChangeCase &c : zoneChangeCases) {
        if (testZone() != c.zone)
            continue;
        known = true;
        for (const char *primer : {"", c.primers[0], c.primers[1]}) {
            QByteArray tag = QByteArray(c.text) + " at " + c.now + (*primer ? QByteArray(" after ") + primer : "");
            QTest::newRow(tag.constData()) << QString::fromLatin1(c.now) << QString::fromLatin1(c.text)
                                           << QString::fromLatin1(primer) << QString::fromLatin1(c.expected);
        }
    }
    if (!known)
        QSKIP("no offset changes in this zone's table");
}

void TimeExprTest::zoneChange()
{
    QFETCH(QString, now);
    QFETCH(QString, text);
    QFETCH(QString, primer);
    QFETCH(QString, expected);

    // Reading the texts above converts local times too, so the primer comes
    // last before the parse.
    const qint64 nowMSecs = utcMSecs(now.toLatin1().constData());
    const double want = utcInstant(expected.toLatin1().constData());
    if (!primer.isEmpty()) {
        QDateTime local = QDateTime::fromString(primer, QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(local.timeSpec(), Qt::LocalTime);
        QVERIFY(local.toMSecsSinceEpoch() != 0);
    }
    fixClock(nowMSecs);
    double instant = 0;
    QVERIFY(::parseInstant(text, false, &instant));
    QVERIFY2(instant == want, shown(instant) + " instead of " + shown(want));
}

void TimeExprTest::parseInstantFails_data()
{
    QTest::addColumn<QString>("text");

    for (const char *text : {"", "-", "+", "1.2.3.4", "1:2:3:4", "1..2", "1:.2", "1. .2", ".5", " 5", "-:5",
                             "1.2 3.4", "1:2 3:4", "1 2 3", "1.2.3 4:5:6 7", "5 1.2"})
        QTest::newRow(*text ? text : "empty") << QString::fromLatin1(text);
}

// A failed parse reports false and leaves the instant alone.
void TimeExprTest::parseInstantFails()
{
    QFETCH(QString, text);

    fixClock(utcMSecs(defaultNow));
    for (bool m0 : {false, true}) {
        double instant = 42;
        QVERIFY(!::parseInstant(text, m0, &instant));
        QCOMPARE(instant, 42.0);
        QStringList pieces{QStringLiteral("untouched")};
        QVERIFY(!::parseInstant(text, m0, &instant, &pieces));
        QCOMPARE(instant, 42.0);
        QCOMPARE(pieces, QStringList{QStringLiteral("untouched")});
    }
}

void TimeExprTest::zeroPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("m0");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("sameAs");  // the text with those pieces written as 0

    struct Case
    {
        const char *text;
        bool m0;
        QStringList pieces;
        const char *sameAs;
    };
    const Case cases[] = {
        // A unit letter or a letter O for a zero: the piece is 0, the span
        // collapses to now.
        {"-1h", false, {"1h"}, "-0"},
        {"-25:OO", false, {"OO"}, "-25:0"},
        {"-25:OO:xx", false, {"OO", "xx"}, "-25:0:0"},
        {"+1d 2:00:00", false, {"1d"}, "+0 2:00:00"},
        {"ab", false, {"ab"}, "0"},
        {"2000.11.x3", false, {"x3"}, "2000.11.0"},
        {"1.-.3", false, {"-"}, "1.0.3"},
        {"5\t7", false, {"5\t7"}, "0"},
        // Beyond 32 bits is no number either.
        {"99999999999", false, {"99999999999"}, "0"},
        {"-2147483648", false, {"2147483648"}, "-0"},
        // Named even where -m0 makes the time 0 anyway.
        {"2000.11.23 1x:00:00", true, {"1x"}, "2000.11.23 0:00:00"},
        // Whole numbers, signs of their own and the 32-bit ends are numbers.
        {"2000.11.23 12:00:00", false, {}, "2000.11.23 12:00:00"},
        {"-1 -12:00:00", false, {}, "-1 -12:00:00"},
        {"--1.2.-100 11:-156", false, {}, "--1.2.-100 11:-156"},
        {"+0", false, {}, "+0"},
        {"0.0.5", true, {}, "0.0.5"},
        {"-2147483647", false, {}, "-2147483647"},
        {"--2147483648", false, {}, "--2147483648"},
        {"010", false, {}, "10"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.text) << QString::fromLatin1(c.text) << c.m0 << c.pieces << QString::fromLatin1(c.sameAs);
}

// The pieces that count as 0 are named, and the instant is the one of the
// text with 0 in their place: the notice changes nothing that is read.
void TimeExprTest::zeroPieces()
{
    QFETCH(QString, text);
    QFETCH(bool, m0);
    QFETCH(QStringList, pieces);
    QFETCH(QString, sameAs);

    fixClock(utcMSecs(defaultNow));
    double instant = 0;
    QStringList named{QStringLiteral("left over")};
    QVERIFY(::parseInstant(text, m0, &instant, &named));
    QCOMPARE(named, pieces);
    double withoutList = 0;
    QVERIFY(::parseInstant(text, m0, &withoutList));
    QCOMPARE(withoutList, instant);
    double zeroWritten = 0;
    QStringList none;
    QVERIFY(::parseInstant(sameAs, m0, &zeroWritten, &none));
    QCOMPARE(none, QStringList());
    QVERIFY2(instant == zeroWritten, shown(instant) + " instead of " + shown(zeroWritten));
}

// Offsets at the ends of the 32-bit range: exact where the arithmetic is
// plain, defined and finite where the calendar is left far behind.
void TimeExprTest::hugeOffsets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fromNow");  // NaN: only required to be finite

    const double nan = std::nan("");
    QTest::newRow("2^31 days on") << "--2147483648" << 2147483648.0 * 86400;
    QTest::newRow("2^31-1 days back") << "-2147483647" << -2147483647.0 * 86400;
    QTest::newRow("every place at its largest")
        << "+2147483647.2147483647.2147483647 2147483647:2147483647:2147483647" << nan;
    QTest::newRow("every place at its smallest")
        << "--2147483648.-2147483648.-2147483648 -2147483648:-2147483648:-2147483648" << nan;
    QTest::newRow("years back before year 1") << "-2147483647.0.0" << nan;
    QTest::newRow("months back before year 1") << "-2147483647.0" << nan;
    QTest::newRow("absolute at its largest")
        << "2147483647.2147483647.2147483647 2147483647:2147483647:2147483647" << nan;
    QTest::newRow("absolute at its smallest")
        << "-2147483648.-2147483648.-2147483648 -2147483648:-2147483648:-2147483648" << nan;
}

void TimeExprTest::hugeOffsets()
{
    QFETCH(QString, text);
    QFETCH(double, fromNow);

    fixClock(utcMSecs(defaultNow));
    for (bool m0 : {false, true}) {
        double instant = 0;
        QVERIFY(::parseInstant(text, m0, &instant));
        QVERIFY(std::isfinite(instant));
        if (!std::isnan(fromNow) && !m0)
            QCOMPARE(instant, utcInstant(defaultNow) + fromNow);
    }
}

void TimeExprTest::optionReal_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");

    struct Case
    {
        const char *text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"86400", true, 86400},
        {"-3600,5", true, -3600.5},
        {"1.05", true, 1.05},
        {"1,05", true, 1.05},
        {"1.08", true, 1.08},
        {"1.50", true, 1.5},
        {"1.005", true, 1.005},
        {"-0.5", true, -0.5},
        {"-0,25", true, -0.25},
        {" -0.5", true, -0.5},
        {"5.", true, 5},
        {"2.000", true, 2},
        {"010", true, 8},
        {"010.5", true, 8.5},
        {"0x10", true, 16},
        {"-0x1f", true, -31},
        {"0", true, 0},
        {" \t7", true, 7},
        {"+7", true, 7},
        {"9223372036854775807", true, 9223372036854775807.0},
        {"-9223372036854775808", true, -9223372036854775808.0},
        {"1.0000000000000000005", true, 1},
        {".5", false, 0},
        {"-.5", false, 0},
        {"1.5e3", false, 0},
        {"08", false, 0},
        {"08.5", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"abc", false, 0},
        {"1 000", false, 0},
        {"7 ", false, 0},
        {"9223372036854775808", false, 0},
        {"1.5.5", false, 0},
        {"1,5,5", false, 0},
        {"0.12345678901234567890123", false, 0},  // fraction digits beyond 64 bits
    };
    // "." and "," are both decimal points, whatever the system locale: its
    // own point may be either, or neither (Arabic "\u066b").
    for (const char *locale : {"C", "de_DE", "ar_EG", "ar_SA"}) {
        for (const Case &c : cases) {
            QByteArray tag = QByteArray(locale) + ": " + c.text;
            QTest::newRow(tag.constData()) << QString::fromLatin1(locale) << QString::fromLatin1(c.text) << c.ok
                                           << c.value;
        }
    }
    // The locale's own point reads as well.
    const QString arabicPoint = QStringLiteral("1\u066b5");
    QTest::newRow("ar_EG: Arabic point") << "ar_EG" << arabicPoint << true << 1.5;
    QTest::newRow("ar_EG: Arabic point and comma") << "ar_EG" << QStringLiteral("1\u066b5,5") << false << 0.0;
    QTest::newRow("C: Arabic point") << "C" << arabicPoint << false << 0.0;
}

void TimeExprTest::optionReal()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);

    QLocale::setDefault(QLocale(locale));
    double read = 42;
    QCOMPARE(::optionReal(text, &read), ok);
    QCOMPARE(read, ok ? value : 42.0);
}

QTEST_GUILESS_MAIN(TimeExprTest)
#include "timeexpr_test.moc"
