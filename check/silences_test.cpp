// The silences of [QUIET] on plain values: which entries read and what they
// silence, and which entry decides for a channel at a given moment.
#include "check/silences.h"

#include "timeutil/clock.h"
#include "timeutil/timeconv.h"

#include <QtTest>

namespace {

// 2027-01-02 13:00:00 UTC; an expression without a date takes this day.
constexpr double today = 1798894800;
// The end that the dated entries of quietUntil() carry as text. Both must name the same instant:
// the expected answers are built from this number, and the rows at friday and friday + 1 test the
// boundary.
const double friday = composeTime(2027, 1, 8, 12, 0, 0);

// An entry as a line of text: its reach, codes and end.
QString described(const SilenceEntry &entry)
{
    QString text;
    switch (entry.reach) {
    case SilenceReach::Station:
        text = QStringLiteral("station ") + entry.sta;
        break;
    case SilenceReach::Channel:
        text = QStringLiteral("channel ") + entry.sta + QLatin1Char(':') + entry.chan;
        break;
    case SilenceReach::Location:
        // An absent code becomes "(not set)" rather than "NULL", so that a code mistakenly kept as
        // the literal text NULL would fail the comparison.
        text = QStringLiteral("location ") + entry.sta + QLatin1Char(':') + entry.chan + QLatin1Char(':')
               + entry.lcode.value_or(QStringLiteral("(not set)"));
        break;
    }
    // The end prints time first, so an entry written "2027.01.08 12:00:00" is expected back as
    // "12:00:00 08.01.2027".
    return text + QLatin1Char(' ') + (entry.silence.until ? instantText(*entry.silence.until) : QStringLiteral("always"));
}

// The two levels of absence mean opposite things: no Silence at all is "not quiet", while a
// Silence without an end is "always".
QString described(const std::optional<Silence> &silence)
{
    if (!silence)
        return QStringLiteral("not quiet");
    return silence->until ? instantText(*silence->until) : QStringLiteral("always");
}

}  // namespace

// Each _data slot fills the table for the slot of the same name, which Qt Test runs once per row,
// with init() before and cleanup() after every row.
class SilencesTest : public QObject
{
    Q_OBJECT

private slots:
    // The clock takes milliseconds while today is in seconds, hence the factor of 1000. Only the
    // reading of entries could depend on this clock; quietUntil() is handed its moment as an
    // argument.
    void init() { fixClock(qint64(today) * 1000); }
    void cleanup() { releaseClock(); }

    void read_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");  // empty: unreadable

        QTest::newRow("station until a time") << "OBN" << "2027.01.08 12:00:00" << "station OBN 12:00:00 08.01.2027";
        QTest::newRow("channel, always, any letter case")
            << "OBN:BHZ" << " Always " << "channel OBN:BHZ always";
        QTest::newRow("location") << "OBN:BHZ:00" << "2027.01.08 12:00:00"
                                  << "location OBN:BHZ:00 12:00:00 08.01.2027";
        QTest::newRow("NULL names a location code that is not set")
            << "OBN:BHZ:NULL" << "always" << "location OBN:BHZ:(not set) always";
        // Blanks are dropped around each code, not just at the ends of the key, so the ones beside
        // the colon go too.
        QTest::newRow("blanks around the codes") << " OBN : BHZ " << "always" << "channel OBN:BHZ always";
        QTest::newRow("a comment after the value")
            << "OBN" << "2027.01.08 12:00:00 ; cable cut, see the log book" << "station OBN 12:00:00 08.01.2027";
        QTest::newRow("always with a comment") << "OBN" << "always;never had data" << "station OBN always";
        QTest::newRow("a date without a time is midnight") << "OBN" << "2027.01.08" << "station OBN 00:00:00 08.01.2027";
        QTest::newRow("parts of one digit") << "OBN" << "2027.1.8 6:5:0" << "station OBN 06:05:00 08.01.2027";
        // Reading does not judge whether a silence is over; that is left to quietUntil(), which
        // needs the passed entry to overrule a wider one.
        QTest::newRow("a past time still reads") << "OBN" << "2020.01.01" << "station OBN 00:00:00 01.01.2020";
        // Unreadable.
        QTest::newRow("relative time") << "OBN" << "+0.0.7" << "";
        // A part the expression would take from the day or time of the run
        // that reads it: every run would find the silence still to come.
        QTest::newRow("a time without a date") << "OBN" << "18:30:00" << "";
        QTest::newRow("a date without its day") << "OBN" << "2027.01" << "";
        QTest::newRow("a year alone") << "OBN" << "2027" << "";
        // A zero is refused in the date only: "6:5:0" above reads with its 0 seconds, and a
        // missing time counts as midnight.
        QTest::newRow("a day of 0") << "OBN" << "2027.01.00 12:00:00" << "";
        QTest::newRow("a month of 0") << "OBN" << "2027.0.08" << "";
        QTest::newRow("a year of 0") << "OBN" << "0.01.08" << "";
        QTest::newRow("an hour below 0") << "OBN" << "2027.01.08 -1:00:00" << "";
        QTest::newRow("negative relative time") << "OBN" << "-1" << "";
        // The day here starts with the letter O, not the digit zero.
        QTest::newRow("a part that would count as 0") << "OBN" << "2027.01.O8" << "";
        QTest::newRow("a word") << "OBN" << "forever" << "";
        QTest::newRow("empty value") << "OBN" << "" << "";
        // Once the comment is cut off only a blank is left, which is as unreadable as an empty
        // value.
        QTest::newRow("only a comment") << "OBN" << " ; soon" << "";
        // A key has one to three codes, none of them empty. A location code that is not set has to
        // be spelled NULL; a trailing colon does not stand for it.
        QTest::newRow("four codes") << "OBN:BHZ:00:X" << "always" << "";
        QTest::newRow("empty channel") << "OBN::00" << "always" << "";
        QTest::newRow("empty location code") << "OBN:BHZ:" << "always" << "";
        QTest::newRow("empty station") << ":BHZ" << "always" << "";
    }
    void read()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QList<QuietEntry> unreadable;
        const Silences silences = Silences::fromEntries({{key, value}}, &unreadable);
        // An unreadable entry must come back exactly as it was given, blanks and comment included,
        // not in a trimmed form.
        if (expected.isEmpty()) {
            QVERIFY(silences.isEmpty());
            QCOMPARE(unreadable.size(), 1);
            QCOMPARE(unreadable.at(0).key, key);
            QCOMPARE(unreadable.at(0).value, value);
            return;
        }
        QVERIFY(unreadable.isEmpty());
        QCOMPARE(silences.entries().size(), 1);
        QCOMPARE(described(silences.entries().at(0)), expected);
    }

    // An unreadable entry is left out and the others still count; a scope
    // written twice counts once, with its later value.
    void unreadableEntriesLeftOut()
    {
        QList<QuietEntry> unreadable;
        const Silences silences = Silences::fromEntries(
            {{"OBN", "soon"}, {"OBN:BHZ", "always"}, {"KIV:BHZ:00:1", "always"}, {"obn : bhz", "2027.01.08 12:00:00"}},
            &unreadable);
        QCOMPARE(unreadable.size(), 2);
        QCOMPARE(unreadable.at(0).key, QStringLiteral("OBN"));
        QCOMPARE(unreadable.at(1).key, QStringLiteral("KIV:BHZ:00:1"));
        QCOMPARE(silences.entries().size(), 1);
        // "OBN:BHZ" and "obn : bhz" are one scope once blanks and letter case are ignored. The
        // lower-case codes show that the later line replaces the whole entry, not just its end.
        QCOMPARE(described(silences.entries().at(0)), QStringLiteral("channel obn:bhz 12:00:00 08.01.2027"));
    }

    // The rows are answered by the five entries listed in quietUntil(); a change to either list
    // has to be checked against the other.
    void quietUntil_data()
    {
        QTest::addColumn<QString>("sta");
        QTest::addColumn<QString>("chan");
        QTest::addColumn<QString>("lcode");  // null: not set
        QTest::addColumn<double>("now");
        QTest::addColumn<QString>("expected");

        // A null QString, which quietUntil() turns into an absent location code.
        const QString notSet;
        const QString until = instantText(friday);
        const double after = friday + 1;
        QTest::newRow("the station's silence") << "OBN" << "HHE" << "00" << today << until;
        QTest::newRow("codes in another letter case") << "obn" << "hhe" << "00" << today << until;
        QTest::newRow("the channel's own over the station's") << "OBN" << "BHN" << "00" << today << "always";
        QTest::newRow("the location's own over the channel's") << "OBN" << "BHZ" << "00" << today << until;
        QTest::newRow("another location code: the channel's") << "OBN" << "BHZ" << "10" << today << "always";
        QTest::newRow("a location code that is not set") << "OBN" << "BHZ" << notSet << today << "always";
        // A channel whose code is literally "NULL" must not match the KIV:BHZ:NULL entry, and KIV
        // has no channel or station entry to fall back on.
        QTest::newRow("NULL names only a code that is not set") << "KIV" << "BHZ" << "NULL" << today << "not quiet";
        QTest::newRow("the NULL entry") << "KIV" << "BHZ" << notSet << today << until;
        QTest::newRow("another station") << "ARU" << "BHZ" << "00" << today << "not quiet";
        QTest::newRow("a channel of a station without an entry of its own")
            << "KIV" << "BHN" << notSet << today << "not quiet";
        // A silence that has passed is none, and it still decides over a
        // wider one: the channel's shorter silence is over.
        QTest::newRow("passed at its very end") << "OBN" << "HHE" << "00" << friday << "not quiet";
        QTest::newRow("passed") << "OBN" << "HHE" << "00" << after << "not quiet";
        // At friday + 1 the entry OBN:BHZ:00 is over, yet it is still the most specific match, so
        // the "always" of OBN:BHZ is not consulted. Location code 10 below has no entry of its own
        // and does reach it.
        QTest::newRow("a passed location's silence over the channel's always")
            << "OBN" << "BHZ" << "00" << after << "not quiet";
        QTest::newRow("always never passes") << "OBN" << "BHN" << "00" << after << "always";
        QTest::newRow("another location code after the location's silence: the channel's")
            << "OBN" << "BHZ" << "10" << after << "always";
    }
    void quietUntil()
    {
        QFETCH(QString, sta);
        QFETCH(QString, chan);
        QFETCH(QString, lcode);
        QFETCH(double, now);
        QFETCH(QString, expected);
        const QString until = instantText(friday);
        QList<QuietEntry> unreadable;
        const Silences silences = Silences::fromEntries({{"OBN", "2027.01.08 12:00:00"},
                                                         {"OBN:BHZ", "always"},
                                                         {"OBN:BHN", "always ; broken sensor"},
                                                         {"OBN:BHZ:00", "2027.01.08 12:00:00"},
                                                         {"KIV:BHZ:NULL", "2027.01.08 12:00:00"}},
                                                        &unreadable);
        // Without this check, an entry that failed to read could let the "not quiet" rows pass for
        // the wrong reason.
        QVERIFY(unreadable.isEmpty());
        // The test is isNull(), not isEmpty(), so an empty but set location code would still be
        // passed on as a code.
        const std::optional<QString> location = lcode.isNull() ? std::nullopt : std::optional<QString>(lcode);
        QCOMPARE(described(silences.quietUntil(sta, chan, location, now)), expected);
    }
};

QTEST_GUILESS_MAIN(SilencesTest)
#include "silences_test.moc"
