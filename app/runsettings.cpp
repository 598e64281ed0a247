#include "app/runsettings.h"

#include "ini/qnsettings.h"
#include "log/logtrim.h"
#include "log/output.h"
#include "timeutil/clock.h"
#include "timeutil/timeconv.h"
#include "text/messages.h"
#include "text/tokens.h"
#include "timeutil/timeexpr.h"

#include <algorithm>
#include <utility>

namespace {

// Each of these characters splits a recipient list, except between double quotes: "x;y"@z;w gives
// x;y@z and w.
const QString recipientSeparators = QStringLiteral(";, ");
const QString doubleQuote = QStringLiteral("\"");

// The merge order: which ini values are taken behind the command line.
struct IniKey
{
    const char *section;
    const char *key;
};
const IniKey mergeList[] = {
    {"log", "maxlogsize"},  {"system", "m0"},        {"mail", "to"},         {"mail", "from"},
    {"mail", "sub"},        {"mail", "ms"},          {"mail", "um"},         {"mail", "restore"},
    {"database", "odbc"},   {"database", "user"},    {"database", "password"}, {"database", "use_tend"},
    {"system", "tstart"},   {"system", "tend"},      {"system", "tbegin"},   {"system", "tqty"},
    {"system", "tfuture"},  {"database", "usestat"}, {"system", "tstbegin"}, {"system", "maxdel"},
    {"mail", "admto"},      {"system", "v"},         {"system", "stdr"},     {"system", "stini"},
    {"system", "stlib"},    {"system", "sta"},       {"system", "prom"},
};

// Tells, once for the option, which pieces of its text count as 0: the
// value stands as read, so that the operator sees why it is not the one
// written.
void tellPiecesAsZero(const QString &message, const QString &name, const QString &text, const QStringList &pieces)
{
    if (pieces.isEmpty())
        return;
    QStringList quoted;
    for (const QString &piece : pieces)
        quoted << doubleQuote + piece + doubleQuote;
    print(tra(message, name.toUpper(), text, quoted.join(QLatin1String(", "))));
}

// An instant option that reads, with the notice of its pieces that count as 0.
bool readInstant(const OptionList &options, int index, bool m0, double *instant)
{
    const QString &text = options.values.at(index);
    QStringList zeroPieces;
    if (!parseInstant(text, m0, instant, &zeroPieces))
        return false;
    tellPiecesAsZero(Msg::TimePieceAsZero, options.names.at(index), text, zeroPieces);
    return true;
}

// A period option that reads, with the notice of its numbers that count as 0.
bool readPeriod(const OptionList &options, int index, bool wantPair, double *p1, double *p2)
{
    const QString &text = options.values.at(index);
    QStringList zeroNumbers;
    if (!parsePeriod(text, wantPair, p1, p2, &zeroNumbers))
        return false;
    tellPiecesAsZero(Msg::PeriodNumberAsZero, options.names.at(index), text, zeroNumbers);
    return true;
}

}  // namespace

void buildWarningIntervals(OptionList *options, QNSettings &ini, QList<WarningInterval> *intervals)
{
    intervals->clear();
    for (int i = 1; i <= 8; ++i) {
        const QString name = QLatin1Char('t') + QString::number(i);
        int index = findOption(*options, name);
        if (index < 0)
            index = takeFromIni(options, ini, QStringLiteral("system"), name, OnExisting::Keep);
        WarningInterval interval;
        if (index < 0 || !readPeriod(*options, index, true, &interval.p1, &interval.p2))
            return;
        intervals->append(interval);
    }
}

void mergeIniOptions(OptionList *options, QNSettings &ini)
{
    for (const IniKey &entry : mergeList)
        takeFromIni(options, ini, QLatin1String(entry.section), QLatin1String(entry.key), OnExisting::Keep);
}

qint64 resolveLogLimit(const OptionList &options)
{
    const int index = findOption(options, QStringLiteral("maxlogsize"));
    return index < 0 ? defaultLogLimit : parseLogLimit(options.values.at(index));
}

QString iniPathOf(const OptionList &options)
{
    return optionValue(options, findOption(options, QStringLiteral("ini")), defaultIniPath);
}

namespace {

// Now, or the start of the current UTC day with -m0.
double baseNow(bool m0)
{
    const double now = nowSeconds(Clock::Utc);
    return m0 ? utcDayStart(now) : now;
}

// The examined span from -tstart or -tbegin and -tend or -tqty; the second of
// each pair is not read when the first is given.  False after the message of
// the option that does not read.
bool resolveSpan(const OptionList &options, bool m0, double *start, double *end)
{
    const int tstart = findOption(options, QStringLiteral("tstart"));
    const int tbegin = findOption(options, QStringLiteral("tbegin"));
    if (tstart >= 0) {
        if (!readInstant(options, tstart, m0, start)) {
            print(tra(Msg::BadTstart));
            return false;
        }
    } else if (tbegin >= 0) {
        double seconds = 0;
        if (!optionReal(options.values.at(tbegin), &seconds)) {
            print(tra(Msg::BadTbegin));
            return false;
        }
        // A negative value counts back from now; UNIX seconds stay as given.
        *start = seconds < 0 ? baseNow(m0) + seconds : seconds;
    } else {
        *start = baseNow(m0);
    }

    const int tend = findOption(options, QStringLiteral("tend"));
    const int tqty = findOption(options, QStringLiteral("tqty"));
    if (tend >= 0) {
        if (!readInstant(options, tend, m0, end)) {
            print(tra(Msg::BadTend));
            return false;
        }
    } else if (tqty >= 0) {
        double seconds = 0;
        if (!optionReal(options.values.at(tqty), &seconds)) {
            print(tra(Msg::BadTqty));
            return false;
        }
        *end = *start + seconds;
    } else {
        *end = *start - 86400;
    }
    if (*start > *end)
        std::swap(*start, *end);
    return true;
}

// The recipients of a list option as given, split; absent options give none.
QStringList recipientsOf(const OptionList &options, int index)
{
    QStringList list;
    if (index >= 0)
        splitList(options.values.at(index), recipientSeparators, doubleQuote, &list, true);
    return list;
}

}  // namespace

bool resolveSettings(const OptionList &options, RunSettings *settings)
{
    auto index = [&options](const char *name) { return findOption(options, QLatin1String(name)); };
    auto text = [&](const char *name, const QString &defaultValue = QString()) {
        return optionValue(options, index(name), defaultValue);
    };
    auto flag = [&](const char *name) { return optionBool(options, index(name)); };

    RunSettings &s = *settings;
    const bool m0 = flag("m0");
    s.odbc = text("odbc", QStringLiteral("nelta"));
    s.user = text("user", QStringLiteral("nelta"));
    s.password = text("password");
    s.sta = text("sta");
    s.useTend = flag("use_tend");

    MailSettings &mail = s.mail;
    mail.from = text("from", QStringLiteral(HALVEX_DEFAULT_FROM));
    mail.sub = text("sub", QStringLiteral("Halvex ALERT"));
    mail.ms = text("ms", QStringLiteral(HALVEX_DEFAULT_SMTP_HOST));
    mail.um = flag("um");
    mail.restore = flag("restore");

    s.tfuture.reset();
    const int tfuture = index("tfuture");
    if (tfuture >= 0) {
        double period = 0;
        // Given without a value: every three hours.
        s.tfuture = readPeriod(options, tfuture, false, &period, nullptr) ? period : 10800;
    }

    s.useStat = flag("usestat");
    s.tstBegin.reset();
    const int tstbegin = index("tstbegin");
    if (tstbegin >= 0) {
        double begin = 0;
        s.tstBegin = readInstant(options, tstbegin, m0, &begin) ? begin : 0;
    }
    s.maxDel = optionInt(options, index("maxdel"), 300000);

    mail.admToText = text("admto");
    mail.admTo = recipientsOf(options, index("admto"));
    s.v = optionInt(options, index("v"), 0);
    s.stdr = flag("stdr");
    s.stLib = text("stlib");
    s.stIni = text("stini");

    mail.toText = text("to");
    mail.to = recipientsOf(options, index("to"));
    if (index("to") < 0)
        print(tra(Msg::ToNotFound));
    else if (!std::any_of(mail.to.cbegin(), mail.to.cend(), [](const QString &address) { return !address.isEmpty(); }))
        print(tra(Msg::ToNotSetProperly));

    if (index("sta") < 0) {
        print(tra(Msg::StaNotFound));
        return false;
    }
    return resolveSpan(options, m0, &s.spanStart, &s.spanEnd);
}
