// Fuzz target: the drawing library's time texts on any doubles (the input
// read as doubles of 8 bytes each, in both languages).  utcTime and duration
// never meet undefined behaviour; an instant is shown as a date exactly when
// readableInstant says so, and that date's year is within 1 to 9999;
// otherwise both show the language's unreadable text.
#include "fuzz/fuzzcheck.h"
#include "halvexdl/texts.h"

#include <cstring>

namespace {

QString shown(double value, const QString &text)
{
    return QStringLiteral("%1 gave \"%2\"").arg(value, 0, 'g', 17).arg(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Texts texts[] = {Texts(Language::English), Texts(Language::Russian)};
    for (size_t at = 0; at + sizeof(double) <= size; at += sizeof(double)) {
        double value;
        std::memcpy(&value, data + at, sizeof value);
        for (const Texts &language : texts) {
            const QString unreadable = language.get("unreadableTime");
            // "yyyy-MM-dd HH:mm" in English: the year leads.
            const QString date = language.utcTime(value, "dateTime");
            if (readableInstant(value)) {
                fuzzCheck(date != unreadable, "a readable instant is a date", shown(value, date));
                if (language.language() == Language::English) {
                    const int year = date.section(QLatin1Char('-'), 0, 0).toInt();
                    fuzzCheck(year >= 1 && year <= 9999, "a date's year is within 1 to 9999", shown(value, date));
                }
            } else {
                fuzzCheck(date == unreadable, "an unreadable instant is no date", shown(value, date));
            }
            language.utcTime(value, "axisDay");
            language.utcTime(value, "axisHour");
            const QString length = language.duration(value);
            fuzzCheck(!length.contains(QLatin1Char('-')), "a duration has no sign", shown(value, length));
        }
    }
    return 0;
}
