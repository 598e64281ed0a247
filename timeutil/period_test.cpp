/*
 * Runs parsePeriod over tables of texts and compares the seconds, and the list of unreadable
 * numbers, with the expected ones. QtTest calls each slot ending in _data first and then runs the
 * slot of the same name once per row, where QFETCH picks the columns up by name and type. The
 * default locale is the one state that outlives a row: pair() changes it and cleanup() puts it
 * back.
 */
#include "timeutil/period.h"

#include <QLocale>
#include <QtTest>

class PeriodTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void pair_data();
    void pair();
    void single_data();
    void single();
    void emptyTextFails();
    void zeroNumbers_data();
    void zeroNumbers();
};

// QtTest calls this after each data row, failed ones included, so a locale set by pair() cannot
// leak into later rows or slots.
void PeriodTest::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void PeriodTest::pair_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("p1");
    QTest::addColumn<double>("p2");

    struct Case
    {
        const char *text;
        double p1;
        double p2;
    };
    // Worked rows: "010h" has a leading zero and reads as octal, 8 * 3600 = 28800 with a quarter
    // of 7200, while "08h" gives 0 because 8 is no octal digit. "1,5h-0.5n" gives 1.5 * 3600 =
    // 5400 and 0.5 * 60 = 30.
    const Case cases[] = {
        // One period: warn every quarter of it.
        {"1h", 3600, 900},
        {"3600", 3600, 900},
        {"1s", 1, 0.25},
        {"1w", 604800, 151200},
        {"604800s", 604800, 151200},
        {"1m", 2592000, 648000},
        {"1y", 31536000, 7884000},
        {"1.5h", 5400, 1350},
        {"0,5d", 43200, 10800},
        {"1,5h-0.5n", 5400, 30},
        {"010h", 28800, 7200},
        {"1h-", 3600, 900},
        {"1-", 1, 0.25},
        // Two periods, the "-" between them optional.
        {"1h-15n", 3600, 900},
        {"1d-1h", 86400, 3600},
        {"1-15", 1, 15},
        {"1-2h", 1, 7200},
        {"1h15n", 3600, 900},
        {"1h 15n", 3600, 900},
        {"1h15", 3600, 15},
        {"2d12h", 172800, 43200},
        {"1h15n30s", 3600, 900},
        {"1hd-2", 3600, 2},
        {"-1h", 0, 3600},
        {"1h-2-3", 3600, 0},
        // Numbers that do not read count as 0; upper case is no unit.
        {"abc", 0, 0},
        {"1H", 0, 0},
        {"1H-15n", 0, 900},
        {"1e3", 0, 0},
        {"08h", 0, 0},
    };
    // The decimal point is "." or "," whatever the locale's own: ".", ","
    // or Arabic "\u066b".
    for (const char *locale : {"C", "de_DE", "ar_EG", "ar_SA"}) {
        for (const Case &c : cases) {
            // The locale is part of the tag because the same texts come back under each locale; a
            // failure then tells which one broke.
            QByteArray tag = QByteArray(locale) + ": " + c.text;
            QTest::newRow(tag.constData()) << QString::fromLatin1(locale) << QString::fromLatin1(c.text) << c.p1
                                           << c.p2;
        }
    }
}

void PeriodTest::pair()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(double, p1);
    QFETCH(double, p2);

    // optionReal asks the default locale for its decimal point on every call, so this has to come
    // before parsePeriod.
    QLocale::setDefault(QLocale(locale));
    // No row expects -1, so a place that parsePeriod leaves unwritten fails the comparison.
    WarningInterval pair{-1, -1};
    QVERIFY(parsePeriod(text, true, &pair.p1, &pair.p2));
    QCOMPARE(pair.p1, p1);
    QCOMPARE(pair.p2, p2);
}

// -tfuture: one period, and the second place is never touched.
void PeriodTest::single_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("p0");

    // The values need their ".0": QtTest checks each one against the column type, and a plain
    // 10800 would be an int in a double column.
    QTest::newRow("3h") << "3h" << 10800.0;
    QTest::newRow("15n") << "15n" << 900.0;
    QTest::newRow("pair text") << "1h-15n" << 3600.0;
    QTest::newRow("unreadable") << "x" << 0.0;
}

void PeriodTest::single()
{
    QFETCH(QString, text);
    QFETCH(double, p0);

    double p1 = -1;
    double p2 = -1;
    QVERIFY(parsePeriod(text, false, &p1, &p2));
    QCOMPARE(p1, p0);
    // The marker is still there, so p2 was not written; that is what allows the null pointer in
    // the next call.
    QCOMPARE(p2, -1.0);
    QVERIFY(parsePeriod(text, false, &p1, nullptr));
    QCOMPARE(p1, p0);
}

void PeriodTest::emptyTextFails()
{
    for (bool wantPair : {true, false}) {
        double p1 = -1;
        double p2 = -1;
        QVERIFY(!parsePeriod(QString(), wantPair, &p1, &p2));
        QCOMPARE(p1, -1.0);
        QCOMPARE(p2, -1.0);
        // A failed call leaves the caller's list alone, whereas a successful one replaces it, even
        // with an empty list.
        QStringList numbers{QStringLiteral("untouched")};
        QVERIFY(!parsePeriod(QString(), wantPair, &p1, &p2, &numbers));
        QCOMPARE(numbers, QStringList{QStringLiteral("untouched")});
    }
}

// The numbers that count as 0 are named as written; the pair read is the
// same as without the list.
void PeriodTest::zeroNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wantPair");
    QTest::addColumn<QStringList>("numbers");

    QTest::newRow("upper-case unit") << "1H" << true << QStringList{"1H"};
    QTest::newRow("upper-case unit, interval read") << "1H-15n" << true << QStringList{"1H"};
    QTest::newRow("both unread") << "1H-15N" << true << QStringList{"1H", "15N"};
    // The empty number is listed as an empty string, so the list has one entry here and is not
    // itself empty.
    QTest::newRow("a leading dash leaves the period empty") << "-1h" << true << QStringList{""};
    QTest::newRow("dash inside the interval") << "1h-2-3" << true << QStringList{"2-3"};
    // The run after 1 is just "h", as the blank ends it. The second number is then " - 15", and a
    // blank between sign and digits does not read; " 15" in a row below does, since leading blanks
    // are skipped.
    QTest::newRow("blanks around the dash") << "1h - 15n" << true << QStringList{" - 15"};
    QTest::newRow("leading zero and an 8") << "08h" << true << QStringList{"08"};
    QTest::newRow("exponent") << "1e3" << true << QStringList{"1e3"};
    QTest::newRow("letter O for zero") << "1O-3On" << true << QStringList{"1O", "3O"};
    QTest::newRow("a unit letter alone") << "h-15n" << true << QStringList{""};
    QTest::newRow("no number at all") << "abc" << true << QStringList{"abc"};
    // Twenty digits exceed the signed 64-bit maximum of about 9.2e18; the reader refuses such a
    // number instead of wrapping round.
    QTest::newRow("beyond 64 bits") << "99999999999999999999h" << true << QStringList{"99999999999999999999"};
    QTest::newRow("single: unread") << "3H" << false << QStringList{"3H"};
    QTest::newRow("single: the interval is not read") << "3h-1X" << false << QStringList{};
    // Numbers that read are not named, whatever the rest of the text.
    QTest::newRow("pair") << "1h-15n" << true << QStringList{};
    QTest::newRow("quarter") << "1h" << true << QStringList{};
    QTest::newRow("seconds") << "3600" << true << QStringList{};
    QTest::newRow("decimal comma and point") << "1,5h-0.5n" << true << QStringList{};
    QTest::newRow("octal") << "010h" << true << QStringList{};
    QTest::newRow("trailing dash") << "1-" << true << QStringList{};
    QTest::newRow("leading blank of the interval") << "1h 15n" << true << QStringList{};
    QTest::newRow("a third period is not read") << "1h15n3X" << true << QStringList{};
    QTest::newRow("single") << "3h" << false << QStringList{};
}

void PeriodTest::zeroNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, wantPair);
    QFETCH(QStringList, numbers);

    WarningInterval named{-1, -1};
    // The old entry must be gone afterwards, which shows that the list is replaced and not
    // appended to.
    QStringList told{QStringLiteral("left over")};
    QVERIFY(parsePeriod(text, wantPair, &named.p1, &named.p2, &told));
    QCOMPARE(told, numbers);
    WarningInterval plain{-1, -1};
    QVERIFY(parsePeriod(text, wantPair, &plain.p1, &plain.p2));
    QCOMPARE(named.p1, plain.p1);
    QCOMPARE(named.p2, plain.p2);
    // Only when every number asked for is listed must p1 be 0. One entry for a pair proves
    // nothing: "1h-2-3" lists "2-3" while p1 is 3600.
    if (!numbers.isEmpty() && numbers.size() == (wantPair ? 2 : 1))
        QCOMPARE(named.p1, 0.0);
}

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include has
// to stay below, as the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(PeriodTest)
#include "period_test.moc"
