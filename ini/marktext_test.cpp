// Mark texts: the digits kept, no exponent at any size, and the number read
// back from the text; both exactly as Qt's own number texts gave them.
#include "ini/marktext.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The mark text as it was made from Qt's exponent form, which every mark in
// the ini files out there was written with.
QString qtMarkText(double seconds)
{
    // Text such as "nan" has no "e" to split at, so these values must leave before the exponent
    // form is taken apart.
    if (!std::isfinite(seconds))
        return QString::number(seconds);
    if (seconds == 0)
        return QStringLiteral("0");
    // One digit before the point and 14 after it make 15 significant digits: 1700000000.123 gives
    // "1.70000000012300e+09".
    const QString scientific = QString::number(seconds, 'e', 14);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    // The exponent plus one is the number of digits before the decimal point: "+09" gives 10,
    // while "-07" gives -6, meaning six zeros follow "0.".
    const int wholeDigits = scientific.mid(e + 1).toInt() + 1;
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('-'));
    digits.remove(QLatin1Char('.'));
    // This ends before the text runs out, because the first digit of a non-zero number is not
    // zero.
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString text = seconds < 0 ? QStringLiteral("-") : QString();
    // 0.000000123 has digits "123" and wholeDigits -6, so six zeros go between "0." and them.
    // 1700000000 has digits "17" and wholeDigits 10, so eight zeros follow. Otherwise the point
    // falls inside the digits.
    if (wholeDigits <= 0)
        text += QLatin1String("0.") + QString(-wholeDigits, QLatin1Char('0')) + digits;
    else if (wholeDigits >= digits.size())
        text += digits + QString(wholeDigits - digits.size(), QLatin1Char('0'));
    else
        text += digits.left(wholeDigits) + QLatin1Char('.') + digits.mid(wholeDigits);
    return text;
}

double fromBits(quint64 bits)
{
    double value;
    // Copying the bytes keeps the bit pattern as it is, where a conversion would turn the
    // integer's value into a double.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What markNumber must agree with.
std::optional<double> qtNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Stricter than == in one way and looser in another: 0 and -0 differ, while any two NaNs agree
// whatever their bits. Two absent numbers agree as well.
bool sameNumber(const std::optional<double> &a, const std::optional<double> &b)
{
    if (!a || !b)
        return !a && !b;
    if (std::isnan(*a) || std::isnan(*b))
        return std::isnan(*a) && std::isnan(*b);
    return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

}  // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name. Fixed expected texts
// pin the format, and the comparisons with qtMarkText and qtNumber pin the rounding and the
// reading.
class MarkTextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A locale whose decimal point is a comma must not leak into the file.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void text_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");

        // Ten whole digits leave five of the 15 for the fraction, so .1234567 is rounded to
        // .12346.
        QTest::newRow("present-day mark, 17 digits in") << 1226930607.1234567 << "1226930607.12346";
        QTest::newRow("millisecond clock") << 1700000000.123 << "1700000000.123";
        QTest::newRow("whole seconds, no exponent") << 1700000000.0 << "1700000000";
        QTest::newRow("fraction below the 15th digit dropped") << 1226930607.0000001 << "1226930607";
        QTest::newRow("rounding carries into the whole part") << 1226930607.999999999 << "1226930608";
        QTest::newRow("negative") << -1226930607.1234567 << "-1226930607.12346";
        QTest::newRow("negative below one") << -0.25 << "-0.25";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("one half") << 0.5 << "0.5";
        // The sum is 0.30000000000000004 as a double; its first 15 digits are a 3 and zeros, which
        // are trimmed.
        QTest::newRow("binary fraction noise") << 0.1 + 0.2 << "0.3";
        QTest::newRow("small, no exponent") << 0.000000123 << "0.000000123";
        QTest::newRow("15 nines stay") << 999999999999999.0 << "999999999999999";
        // The carry runs through all 15 nines, leaving a 1 with the exponent one higher, hence 16
        // whole digits.
        QTest::newRow("16th digit rounds up") << 999999999999999.9 << "1000000000000000";
        QTest::newRow("1e15") << 1e15 << "1000000000000000";
        QTest::newRow("beyond 15 digits: zeros") << 123456789012345678.0 << "123456789012346000";
        QTest::newRow("1e20") << 1.5e20 << "150000000000000000000";
    }
    void text()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        const QString text = markText(seconds);
        QCOMPARE(text, expected);
        bool ok = false;
        const double back = text.toDouble(&ok);
        QVERIFY(ok);
        // Every 15-digit decimal survives a trip through a double, so the
        // number read back rounds to the very same digits.
        QCOMPARE(QString::number(back, 'e', 14), QString::number(seconds == 0 ? 0.0 : seconds, 'e', 14));
    }

    // Where rounding to 15 digits is hardest: a 16th digit of 5 with nothing
    // after it (Qt goes away from zero, not to even), carries through nines,
    // the ends of the double range.
    void sameAsQtsText_data()
    {
        QTest::addColumn<double>("seconds");
        // The first 15 digits end in 4, so a tie to even would keep 123456789012344; away from
        // zero gives 1234567890123450.
        QTest::newRow("tie, even 15th digit") << 1234567890123445.0;
        QTest::newRow("tie, odd 15th digit") << 1234567890123455.0;
        QTest::newRow("tie in the fraction") << 123456789012344.5;
        QTest::newRow("tie of a 1/64 second mark") << 1700000000.015625;
        QTest::newRow("negative tie") << -1700000000.015625;
        QTest::newRow("tie carrying through nines") << 9999999999999995.0;
        // The neighbouring double is about 0.00000024 lower, so 16 digits still read
        // 1700000000.015625. Only the exact check in markText's rounding tells it from the tie,
        // and the result must end in .01562, not .01563.
        QTest::newRow("just below a tie") << std::nextafter(1700000000.015625, 0.0);
        QTest::newRow("just above a tie") << std::nextafter(1700000000.015625, 2e9);
        QTest::newRow("tie at 2^-20") << 1.52587890625e-05 * 0.0625;
        QTest::newRow("largest double") << std::numeric_limits<double>::max();
        QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
        QTest::newRow("2^53") << 9007199254740992.0;
        QTest::newRow("2^53 + 2") << 9007199254740994.0;
        // The nearest double lies just below 1e23, so its nines must carry to give a 1 and 23
        // zeros.
        QTest::newRow("1e23, between doubles") << 1e23;
        QTest::newRow("present-day mark") << 1767358000.123456;
    }
    void sameAsQtsText()
    {
        QFETCH(double, seconds);
        QCOMPARE(markText(seconds), qtMarkText(seconds));
    }

    // Random bit patterns over the whole range, present-day marks with any
    // fraction, and binary fractions, whose 16th digit is most often an
    // exact 5.
    void sameAsQtsTextAtRandom()
    {
        // The fixed seed gives the same values on every run, so a failure can be repeated.
        QRandomGenerator random(20270102);
        for (int i = 0; i < 200000; ++i) {
            double value = 0;
            switch (i % 4) {
            // These patterns include NaNs and infinities, for which both functions return Qt's own
            // text.
            case 0: value = fromBits(random.generate64()); break;
            case 1: value = 1.6e9 + random.generateDouble() * 2e8; break;
            case 2: value = std::ldexp(double(random.bounded(1 << 30)), -int(random.bounded(30))) + 1.7e9; break;
            // Dropping 11 of the 64 bits leaves 53, as many as a double holds exactly; the scale
            // then runs from 2^-80 to 2^39.
            default: value = std::ldexp(double(random.generate64() >> 11), int(random.bounded(120)) - 80); break;
            }
            // The message shows 17 digits because 15 may not tell neighbouring doubles apart.
            if (markText(value) != qtMarkText(value))
                QFAIL(qPrintable(QString::number(value, 'g', 17) + QLatin1String(": ") + markText(value)
                                 + QLatin1String(" against ") + qtMarkText(value)));
        }
    }

    void numberAsQtReadsIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("mark") << "1767358000.12346";
        QTest::newRow("whole seconds") << "1700000000";
        QTest::newRow("negative") << "-0.25";
        QTest::newRow("negative zero") << "-0";
        QTest::newRow("leading zeros") << "0001700000000";
        QTest::newRow("20 fraction digits") << "0.00000000000000000001";
        QTest::newRow("21 fraction digits") << "0.000000000000000000001";
        QTest::newRow("20 whole digits") << "99999999999999999999";
        QTest::newRow("far below the smallest double") << ("0." + QString(400, QLatin1Char('0')) + "1");
        QTest::newRow("beyond the largest double") << ("1" + QString(400, QLatin1Char('0')));
        QTest::newRow("exponent") << "1.7e9";
        QTest::newRow("blanks around") << " 1700000000 ";
        QTest::newRow("plus sign") << "+5";
        QTest::newRow("point without fraction") << "5.";
        QTest::newRow("fraction without whole part") << ".5";
        QTest::newRow("comma") << "1,5";
        QTest::newRow("two points") << "1.2.3";
        QTest::newRow("letters after") << "12abc";
        QTest::newRow("empty") << "";
        QTest::newRow("minus only") << "-";
        QTest::newRow("inf") << "inf";
        QTest::newRow("nan") << "nan";
        // Qt's reading decides here too: the quick path takes only the ASCII digits 0 to 9,
        // compared as whole 16-bit units.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0661\u0662");
    }
    void numberAsQtReadsIt()
    {
        QFETCH(QString, text);
        QVERIFY(sameNumber(markNumber(text), qtNumber(text)));
    }

    void numberOfEveryTextAtRandom()
    {
        QRandomGenerator random(20270103);
        for (int i = 0; i < 100000; ++i) {
            const double value = i % 2 ? fromBits(random.generate64()) : 1.6e9 + random.generateDouble() * 2e8;
            const QString text = markText(value);
            QVERIFY2(sameNumber(markNumber(text), qtNumber(text)), qPrintable(text));
        }
    }

    // The texts are spelled out here because qtMarkText gets them from the same QString::number
    // call as markText, so comparing the two would not show a change in them.
    void notFinite()
    {
        QCOMPARE(markText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
        QCOMPARE(markText(std::numeric_limits<double>::infinity()), QStringLiteral("inf"));
        QCOMPARE(markText(-std::numeric_limits<double>::infinity()), QStringLiteral("-inf"));
    }
};

QTEST_GUILESS_MAIN(MarkTextTest)
#include "marktext_test.moc"
