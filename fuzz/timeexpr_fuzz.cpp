// Fuzz target: the readers of the time options on any text.  parseInstant,
// optionReal and parsePeriod never crash nor meet undefined behaviour; every
// number they give is finite; a failed read leaves its output as it was; and
// a period fails only for an empty text.
#include "fuzz/fuzzcheck.h"
#include "timeutil/clock.h"
#include "timeutil/period.h"
#include "timeutil/timeexpr.h"

#include <cmath>
#include <cstring>

namespace {

// Marks an output that must not be written.
const double untouched = -123456.75;

bool isUntouched(double value)
{
    return std::memcmp(&value, &untouched, sizeof value) == 0;
}

QString shown(const QString &text, double value)
{
    return QStringLiteral("text \"%1\" gave %2").arg(text).arg(value, 0, 'g', 17);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A fixed "now" (2024-03-31 10:20:30.250 UTC) makes every input replay
    // alike.
    fixClock(1711880430250);
    initUtcOffset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);

    for (bool m0 : {false, true}) {
        double instant = untouched;
        const bool ok = parseInstant(text, m0, &instant);
        if (ok)
            fuzzCheck(std::isfinite(instant), "parseInstant gives a finite instant", shown(text, instant));
        else
            fuzzCheck(isUntouched(instant), "a failed parseInstant leaves the instant alone", shown(text, instant));
    }

    double value = untouched;
    if (optionReal(text, &value))
        fuzzCheck(std::isfinite(value), "optionReal gives a finite number", shown(text, value));
    else
        fuzzCheck(isUntouched(value), "a failed optionReal leaves the value alone", shown(text, value));

    double p1 = untouched;
    double p2 = untouched;
    const bool pair = parsePeriod(text, true, &p1, &p2);
    fuzzCheck(pair == !text.isEmpty(), "parsePeriod fails only for an empty text", shown(text, p1));
    if (pair) {
        fuzzCheck(std::isfinite(p1), "a period is finite", shown(text, p1));
        fuzzCheck(std::isfinite(p2), "a warning interval is finite", shown(text, p2));
    }

    double single = untouched;
    double unused = untouched;
    if (parsePeriod(text, false, &single, &unused)) {
        fuzzCheck(std::isfinite(single), "a single period is finite", shown(text, single));
        fuzzCheck(single == p1, "a single period is the first of the pair", shown(text, single));
        fuzzCheck(isUntouched(unused), "a single period leaves the second alone", shown(text, unused));
    }
    return 0;
}
