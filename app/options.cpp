/*
 * Turns the command line and the ini into the settings a run works with. parseArguments fills two
 * parallel lists; mergeIniOptions then appends ini values for names not yet present, which is why
 * the command line has to be parsed first. The station source is settled on the merged list, and
 * resolveSettings reads the finished list into RunSettings with defaults filled in. Options are
 * looked up through findOption, so letter case matters and the first entry of a name decides.
 * nextToken is the scanner beneath both splitList and the reading of LCODE.
 */
#include "options.h"

#include "app/messages.h"
#include "app/qnsettings.h"
#include "log/logtrim.h"
#include "log/output.h"
#include "timeutil/timeexpr.h"

#include <algorithm>

namespace {

// The blank is a separator too, but splitList does not count it as a mark, so "a; b" gives two
// elements and not three.
const QString recipientSeparators = QStringLiteral(";, ");
const QString doubleQuote = QStringLiteral("\"");
const qint64 defaultLogLimit = 3145728;

// Ini values keep the blanks written after "=", so numbers are read trimmed.
bool readInt(const QString &text, int *value)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    // Written only on success, so optionInt can preset the default and ignore the result.
    if (ok)
        *value = n;
    return ok;
}

QString trimmedValue(QNSettings &store, const QString &key)
{
    // contains() first: value() would create the section of a missing group.
    return store.contains(key) ? store.value(key).toString().trimmed() : QString();
}

// The merge order: which ini values are taken behind the command line.
struct IniKey
{
    const char *section;
    const char *key;
};
// The keys double as option names and findOption respects case, so they must be spelled in the
// lower case that resolveSettings asks for. The options lang, log, dir, ini and t1 to t8 are not
// merged here.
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

int parseArguments(OptionList *options, const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        if (argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/')))
            argument.remove(0, 1);
        // Only the first = splits: -sub=a=b gives sub and a=b. Both lists get an entry in every
        // pass, which keeps their indexes matched.
        const int equals = argument.indexOf(QLatin1Char('='));
        options->names.append(equals < 0 ? argument : argument.left(equals));
        options->values.append(equals < 0 ? QString() : argument.mid(equals + 1));
    }
    return qMax(0, int(arguments.size()) - 1);
}

int findOption(const OptionList &options, const QString &name)
{
    return options.names.indexOf(name);
}

QString optionValue(const OptionList &options, int index, const QString &defaultValue)
{
    if (index < 0 || index >= options.values.size())
        return defaultValue;
    const QString &value = options.values.at(index);
    return value.isEmpty() ? defaultValue : value;
}

int optionInt(const OptionList &options, int index, int defaultValue)
{
    int value = defaultValue;
    if (index >= 0 && index < options.values.size())
        readInt(options.values.at(index), &value);
    return value;
}

bool optionBool(const OptionList &options, int index)
{
    if (index < 0 || index >= options.values.size())
        return false;
    const QString value = options.values.at(index).trimmed();
    return value.isEmpty() || value == QLatin1String("1")
           || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int setOption(OptionList *options, const QString &name, const QString &value, bool replace)
{
    const int index = findOption(*options, name);
    if (index < 0) {
        options->names.append(name);
        options->values.append(value);
        return int(options->names.size()) - 1;
    }
    // With a repeated name the first entry is overwritten, the same one that later lookups return.
    if (replace)
        options->values[index] = value;
    return index;
}

int takeFromIni(OptionList *options, QNSettings &store, const QString &section, const QString &key, bool replace)
{
    const QString path = section + QLatin1Char('/') + key;
    if (!store.contains(path))
        return -1;
    // The entry is named as key was passed in, whatever the case in the ini, so that findOption
    // can match it later.
    return setOption(options, key, store.value(path).toString(), replace);
}

QString nextToken(const QString &text, int length, int *position, const QString &separators,
                  const QString &quotes, QString *skipped)
{
    if (skipped)
        skipped->clear();
    const int end = qMin(length, int(text.size()));
    int i = *position;
    if (i < 0 || i >= end) {
        *position = -1;
        return QString();
    }

    QString token;
    QChar opener;  // the quote character of the open quoted part, null outside one
    while (i < end) {
        const QChar c = text.at(i);
        // Outside quotes. A quote may also open in the middle of a token: with ; as separator and
        // " as quote, a"b;c"d;e yields ab;cd and leaves *position at e.
        if (opener.isNull()) {
            if (quotes.contains(c)) {
                opener = c;
                ++i;
            } else if (separators.contains(c)) {
                // The whole run is swallowed, so *position lands on the first character after it,
                // or becomes -1 when the text ends in separators. splitList relies on that
                // difference.
                int runEnd = i;
                while (runEnd < end && separators.contains(text.at(runEnd)))
                    ++runEnd;
                if (skipped)
                    *skipped = text.mid(i, runEnd - i);
                *position = runEnd < end ? runEnd : -1;
                return token;
            } else {
                token += c;
                ++i;
            }
            continue;
        }
        if (!quotes.contains(c)) {
            token += c;
            ++i;
            continue;
        }
        // A quote inside a quoted part: a closing candidate, dropped.
        if (i + 1 < end && quotes.contains(text.at(i + 1))) {
            // Two different quote characters side by side inside a quoted part are an error: the
            // token is lost and -1 ends the scan.
            if (text.at(i + 1) != c) {
                *position = -1;
                return QString();
            }
            token += c;  // a doubled quote is a literal one
            i += 2;
            continue;
        }
        // A quote of another kind than the opener is dropped without closing the part.
        if (c == opener)
            opener = QChar();
        ++i;
    }
    *position = -1;
    // Text that ends inside an open quote is an error as well, and the part read so far is
    // discarded.
    return opener.isNull() ? token : QString();
}

void splitList(const QString &text, const QString &separators, const QString &quotes,
               QStringList *target, bool clear)
{
    if (clear)
        target->clear();
    if (text.isEmpty())
        return;
    int position = 0;
    QString skipped;
    while (position != -1) {
        // Traced on "a;;b;": the first token is a with two marks skipped, which adds one empty
        // element; then comes b with one mark and position -1, which adds another. The result is
        // a, empty, b, empty.
        target->append(nextToken(text, text.size(), &position, separators, quotes, &skipped));
        int marks = 0;
        for (const QChar c : qAsConst(skipped))
            if (c != QLatin1Char(' '))
                ++marks;
        // Between two tokens one mark only separates; after the last each one
        // stands for an empty element.
        const int empties = position == -1 ? marks : marks - 1;
        // Elements split by blanks alone have no marks; empties is then -1 and the loop does not
        // run.
        for (int k = 0; k < empties; ++k)
            target->append(QString());
    }
}

void buildWarningIntervals(OptionList *options, QNSettings &ini, QList<WarningInterval> *intervals)
{
    intervals->clear();
    for (int i = 1; i <= 8; ++i) {
        const QString name = QLatin1Char('t') + QString::number(i);
        int index = findOption(*options, name);
        if (index < 0)
            index = takeFromIni(options, ini, QStringLiteral("system"), name, false);
        WarningInterval interval;
        // One gap cuts off the rest: with t1, t2 and t4 given, the list has two intervals and t4
        // is not looked at. A period that cannot be parsed ends the list too.
        if (index < 0 || !parsePeriod(options->values.at(index), true, &interval.p1, &interval.p2))
            return;
        intervals->append(interval);
    }
}

void mergeIniOptions(OptionList *options, QNSettings &ini)
{
    for (const IniKey &entry : mergeList)
        takeFromIni(options, ini, QLatin1String(entry.section), QLatin1String(entry.key), false);
}

bool buildStaFromGroups(OptionList *options, QNSettings &store)
{
    int groups = 0;
    const QString groupsKey = QStringLiteral("system/groups");
    if (!store.contains(groupsKey) || !readInt(store.value(groupsKey).toString(), &groups) || groups <= 0) {
        print(tra(QStringLiteral("35"), store.fileName()));
        return false;
    }
    QString sta;
    for (int i = 1; i <= groups; ++i) {
        const QString section = QStringLiteral("group") + QString::number(i);
        // From here on the keys given to trimmedValue are relative to this section, until
        // clearGroup after the loop lets the store take full section/key paths again.
        store.setGroup(section);
        const QString station = trimmedValue(store, QStringLiteral("STATION"));
        if (station.isEmpty()) {
            print(tra(QStringLiteral("33"), section));
            continue;
        }
        if (!sta.isEmpty())
            sta += QLatin1Char(';');
        sta += station;
        const QString chan = trimmedValue(store, QStringLiteral("CHAN"));
        // Without CHAN the LCODE is not read, since the parts are told apart by position: OBN with
        // BHZ,BHN and 00 gives OBN:BHZ,BHN:00.
        if (chan.isEmpty())
            continue;
        sta += QLatin1Char(':') + chan;
        const QString quotedLcode = trimmedValue(store, QStringLiteral("LCODE"));
        int position = 0;
        // No separators are given, so the whole value is one token and just its quotes go. An
        // absent LCODE has length 0 and gives an empty token.
        const QString lcode = nextToken(quotedLcode, int(quotedLcode.size()), &position, QString(), doubleQuote);
        if (!lcode.isEmpty())
            sta += QLatin1Char(':') + lcode;
    }
    store.clearGroup();
    // Replaces an "@path" value, or appends sta when there was none. If no group had a station,
    // sta is empty and the result is still true.
    setOption(options, QStringLiteral("sta"), sta, true);
    print(tra(QStringLiteral("34"), sta));
    consoleOut(QString());
    return true;
}

bool resolveStationSource(OptionList *options, QNSettings &mainIni, std::unique_ptr<QNSettings> *listStore)
{
    const int index = findOption(*options, QStringLiteral("sta"));
    // An STA in the ini counts here only if it was merged before, so mergeIniOptions has to run
    // first.
    if (index < 0)
        return buildStaFromGroups(options, mainIni);
    const QString value = options->values.at(index);
    if (!value.startsWith(QLatin1Char('@')))
        return true;
    // The station-list file of the Lormick program: only its groups are read.
    const QString path = value.mid(1);
    *listStore = std::make_unique<QNSettings>(path, true);
    if (!(*listStore)->isOk()) {
        print(tra(QStringLiteral("32"), path));
        print((*listStore)->lastErrorText());
        return false;
    }
    // On success the "@path" entry has been overwritten with the built list, so later readers see
    // stations instead of a path.
    const bool built = buildStaFromGroups(options, **listStore);
    listStore->reset();
    return built;
}

qint64 resolveLogLimit(const OptionList &options)
{
    const int index = findOption(options, QStringLiteral("maxlogsize"));
    return index < 0 ? defaultLogLimit : parseLogLimit(options.values.at(index));
}

void resolveSettings(const OptionList &options, RunSettings *settings)
{
    auto index = [&options](const char *name) { return findOption(options, QLatin1String(name)); };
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
    // s.m0 must already be set, because the parser takes it. Whatever a failed parse left behind
    // is reset to 0.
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

    // This part comes last because a missing "to" leaves the function; a setting resolved below it
    // would be skipped.
    s.to.clear();
    const int to = index("to");
    if (to < 0) {
        print(tra(QStringLiteral("37")));
        return;
    }
    splitList(options.values.at(to), recipientSeparators, doubleQuote, &s.to, true);
    // A non-empty list is not enough: the value " ;, " splits into three empty elements, so at
    // least one with text is asked for.
    if (!std::any_of(s.to.cbegin(), s.to.cend(), [](const QString &address) { return !address.isEmpty(); }))
        print(tra(QStringLiteral("36")));
}
