/*
 * Runs parsePeriod over tables of texts, once asking for the pair and once for a single period,
 * and checks the seconds it stores. The pair table is repeated under several default locales,
 * because the accepted decimal point must not depend on them. Outputs start at -1, a value no row
 * expects, so an untouched output can be told from a stored 0.
 */
#include "timeutil/period.h"

#include <QLocale>
#include <QtTest>

class PeriodTest : public QObject
{
    Q_OBJECT

private slots:
    // pair() changes the default locale of the whole process; resetting it here also covers a row
    // that fails and leaves its slot early.
    void cleanup();

    void pair_data();
    void pair();
    void single_data();
    void single();
    void emptyTextFails();
};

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
    // Some rows show how the scan splits a text. "-1h" has an empty first number, so p1 is 0 and
    // the hour goes to p2. "1h15n30s" stops at the n, so the 30s is ignored. "1h-" has nothing
    // after its run and falls back to a quarter of 3600, which is 900.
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
            // The locale is part of the row name so that a failure tells under which one the text
            // was misread.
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

    QLocale::setDefault(QLocale(locale));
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
    QCOMPARE(p2, -1.0);
    // A null p2 is allowed here because the function returns before it would write there.
    QVERIFY(parsePeriod(text, false, &p1, nullptr));
    QCOMPARE(p1, p0);
}

void PeriodTest::emptyTextFails()
{
    for (bool wantPair : {true, false}) {
        double p1 = -1;
        double p2 = -1;
        QVERIFY(!parsePeriod(QString(), wantPair, &p1, &p2));
        // A refused text leaves both outputs as they were, so a caller's defaults survive.
        QCOMPARE(p1, -1.0);
        QCOMPARE(p2, -1.0);
    }
}

QTEST_GUILESS_MAIN(PeriodTest)
#include "period_test.moc"
