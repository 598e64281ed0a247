#include "ini/marktext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The 15 significant digits of a finite, non-zero |x| and the exponent of
// the first, as d.dddddddddddddd x 10^exponent: rounded once, to nearest,
// a tie away from zero (as Qt's own number texts round).
struct Digits
{
    char digits[15];
    int exponent = 0;
};

unsigned twosIn(unsigned __int128 *value)
{
    unsigned count = 0;
    while (*value != 0 && (*value & 1) == 0) {
        *value >>= 1;
        ++count;
    }
    return count;
}

// Whether x is exactly digits x 10^power (digits a whole number below 10^17):
// the odd parts and the powers of two of both sides agree.  A power of ten
// beyond 10^±27 cannot match a double's 53-bit odd part, nor fit the sums.
bool isExactly(double x, unsigned long long digits, int power)
{
    if (power > 27 || power < -27)
        return false;
    int binaryExponent = 0;
    const double fraction = std::frexp(x, &binaryExponent);
    unsigned __int128 left = static_cast<unsigned long long>(std::ldexp(fraction, 53));
    long long leftTwos = binaryExponent - 53;
    unsigned __int128 right = digits;
    long long rightTwos = 0;
    unsigned __int128 fives = 1;
    for (int i = 0; i < std::abs(power); ++i)
        fives *= 5;
    if (power >= 0) {
        right *= fives;
        rightTwos += power;
    } else {
        // x * 10^-power == digits
        left *= fives;
        leftTwos -= power;
    }
    leftTwos += twosIn(&left);
    rightTwos += twosIn(&right);
    return left == right && leftTwos == rightTwos;
}

Digits digitsOf(double x)
{
    Digits result;
    // The shortest round-trip digits do not serve: 15 digits, rounded to
    // nearest with a tie to even by the standard library.
    char text[32];
    char *end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 14).ptr;
    *end = '\0';
    // "d.dddddddddddddde+xx"
    result.digits[0] = text[0];
    std::memcpy(result.digits + 1, text + 2, 14);
    result.exponent = std::atoi(text + 17);

    // A tie, where the 16th digit is a 5 and nothing follows it, goes away
    // from zero instead.
    char wide[32];
    char *wideEnd = std::to_chars(wide, wide + sizeof wide, x, std::chars_format::scientific, 15).ptr;
    *wideEnd = '\0';
    if (wide[16] != '5')
        return result;
    unsigned long long sixteen = static_cast<unsigned long long>(wide[0] - '0');
    for (int i = 2; i <= 16; ++i)
        sixteen = sixteen * 10 + static_cast<unsigned long long>(wide[i] - '0');
    const int wideExponent = std::atoi(wide + 18);
    if (!isExactly(x, sixteen, wideExponent - 15))
        return result;
    result.digits[0] = wide[0];
    std::memcpy(result.digits + 1, wide + 2, 14);
    result.exponent = wideExponent;
    int at = 14;
    while (at >= 0 && result.digits[at] == '9')
        result.digits[at--] = '0';
    if (at >= 0) {
        ++result.digits[at];
    } else {
        result.digits[0] = '1';
        ++result.exponent;
    }
    return result;
}

// Whether text is [-]digits[.digits] with at most 20 digits either side,
// where a double can neither overflow nor underflow.
bool isPlainDecimal(const char16_t *text, qsizetype size)
{
    qsizetype at = size > 0 && text[0] == u'-' ? 1 : 0;
    const auto digitsFrom = [&](qsizetype from) {
        qsizetype end = from;
        while (end < size && text[end] >= u'0' && text[end] <= u'9')
            ++end;
        return end - from;
    };
    const qsizetype whole = digitsFrom(at);
    if (whole == 0 || whole > 20)
        return false;
    at += whole;
    if (at == size)
        return true;
    if (text[at] != u'.')
        return false;
    const qsizetype fraction = digitsFrom(at + 1);
    return fraction > 0 && fraction <= 20 && at + 1 + fraction == size;
}

}  // namespace

std::optional<double> markNumber(const QString &text)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    if (isPlainDecimal(units, text.size())) {
        char ascii[48];
        for (qsizetype i = 0; i < text.size(); ++i)
            ascii[i] = char(units[i]);
        double value = 0;
        // Both read to the nearest double.
        std::from_chars(ascii, ascii + text.size(), value);
        return value;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString markText(double seconds)
{
    if (!std::isfinite(seconds))
        return QString::number(seconds);
    if (seconds == 0)
        return QStringLiteral("0");
    const Digits rounded = digitsOf(std::fabs(seconds));
    int significant = 15;
    while (rounded.digits[significant - 1] == '0')
        --significant;
    const int wholeDigits = rounded.exponent + 1;

    QString text;
    text.reserve(std::abs(wholeDigits) + significant + 3);
    if (seconds < 0)
        text += QLatin1Char('-');
    const QLatin1String digits(rounded.digits, significant);
    if (wholeDigits <= 0) {
        text += QLatin1String("0.");
        text += QString(-wholeDigits, QLatin1Char('0'));
        text += digits;
    } else if (wholeDigits >= significant) {
        text += digits;
        text += QString(wholeDigits - significant, QLatin1Char('0'));
    } else {
        text += digits.left(wholeDigits);
        text += QLatin1Char('.');
        text += digits.mid(wholeDigits);
    }
    return text;
}
