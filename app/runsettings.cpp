/*
 * Fills one option list from the command line and the ini file, then turns it into typed settings.
 * Both ini steps append to that list and leave an option alone that is already there, so the
 * command line wins. The resolving functions only read the list, so the ini steps must run first
 * for ini values to count. A missing option is no error: it ends in a default or, for the
 * recipients, in a printed message.
 */
#include "app/runsettings.h"

#include "ini/qnsettings.h"
#include "log/logtrim.h"
#include "log/output.h"
#include "text/messages.h"
#include "text/tokens.h"
#include "timeutil/timeexpr.h"

#include <algorithm>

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
// The order shows in the option list, as each value found is appended in turn. t1 to t8 are absent
// because buildWarningIntervals takes them itself.
const IniKey mergeList[] = {
    {"log", "maxlogsize"},  {"system", "m0"},        {"mail", "to"},         {"mail", "from"},
    {"mail", "sub"},        {"mail", "ms"},          {"mail", "um"},         {"mail", "restore"},
    {"database", "odbc"},   {"database", "user"},    {"database", "password"}, {"database", "use_tend"},
    {"system", "tstart"},   {"system", "tend"},      {"system", "tbegin"},   {"system", "tqty"},
    {"system", "tfuture"},  {"database", "usestat"}, {"system", "tstbegin"}, {"system", "maxdel"},
    {"mail", "admto"},      {"system", "v"},         {"system", "stdr"},     {"system", "stini"},
    {"system", "stlib"},    {"system", "sta"},
};

}  // namespace

void buildWarningIntervals(OptionList *options, QNSettings &ini, QList<WarningInterval> *intervals)
{
    intervals->clear();
    for (int i = 1; i <= 8; ++i) {
        const QString name = QLatin1Char('t') + QString::number(i);
        int index = findOption(*options, name);
        // Only an absent option is looked up in the ini. A t3 given empty has an index, so it
        // fails in parsePeriod and ends the list even if the ini holds a T3.
        if (index < 0)
            index = takeFromIni(options, ini, QStringLiteral("system"), name, OnExisting::Keep);
        WarningInterval interval;
        if (index < 0 || !parsePeriod(options->values.at(index), true, &interval.p1, &interval.p2))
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

void resolveSettings(const OptionList &options, RunSettings *settings)
{
    auto index = [&options](const char *name) { return findOption(options, QLatin1String(name)); };
    // An option given empty also falls back to the default: ini= yields ./halvex.ini.
    auto text = [&](const char *name, const QString &defaultValue = QString()) {
        return optionValue(options, index(name), defaultValue);
    };
    auto flag = [&](const char *name) { return optionBool(options, index(name)); };

    RunSettings &s = *settings;
    s.lang = text("lang", QStringLiteral("en"));
    s.odbc = text("odbc", QStringLiteral("nelta"));
    s.user = text("user", QStringLiteral("nelta"));
    s.password = text("password");
    s.sta = text("sta");
    s.m0 = flag("m0");
    s.useTend = flag("use_tend");
    s.from = text("from", QStringLiteral(HALVEX_DEFAULT_FROM));
    s.sub = text("sub", QStringLiteral("Halvex ALERT"));
    s.ms = text("ms", QStringLiteral(HALVEX_DEFAULT_SMTP_HOST));
    s.um = flag("um");
    s.restore = flag("restore");
    s.log = text("log", QStringLiteral("./halvex.log"));
    s.maxLogSize = resolveLogLimit(options);
    s.dir = text("dir");
    s.ini = text("ini", QStringLiteral("./halvex.ini"));

    s.tfuture = 0;
    const int tfuture = index("tfuture");
    if (tfuture >= 0 && !parsePeriod(options.values.at(tfuture), false, &s.tfuture, nullptr))
        s.tfuture = 10800;  // given without a value: every three hours

    s.useStat = flag("usestat");
    s.tstBegin = 0;
    const int tstbegin = index("tstbegin");
    // Reads s.m0, so that flag must be resolved before this line.
    if (tstbegin >= 0 && !parseInstant(options.values.at(tstbegin), s.m0, &s.tstBegin))
        s.tstBegin = 0;
    s.maxDel = optionInt(options, index("maxdel"), 300000);

    s.admTo.clear();
    const int admto = index("admto");
    if (admto >= 0)
        splitList(options.values.at(admto), recipientSeparators, doubleQuote, &s.admTo, true);
    s.v = optionInt(options, index("v"), 0);
    s.stdr = flag("stdr");
    s.stLib = text("stlib");
    s.stIni = text("stini");

    s.to.clear();
    const int to = index("to");
    // Leaves early, so a field resolved below this point would stay unset when the option is
    // absent.
    if (to < 0) {
        print(tra(Msg::ToNotFound));
        return;
    }
    splitList(options.values.at(to), recipientSeparators, doubleQuote, &s.to, true);
    // An empty list has no such address either, so to= prints the message too.
    if (!std::any_of(s.to.cbegin(), s.to.cend(), [](const QString &address) { return !address.isEmpty(); }))
        print(tra(Msg::ToNotSetProperly));
}
