/*
 * Stores options in two lists that grow in step, so one index from a lookup serves both name and
 * value. Parsing appends every argument, repeats included, while ini values go through a lookup
 * first. Lookups return the first match, so the earliest entry of a repeated name counts.
 */
#include "app/optionlist.h"

#include "ini/settingtext.h"

bool readTrimmedInt(const QString &text, int *value)
{
    // Ini values keep the blanks written after "=", so numbers are read trimmed.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (ok)
        *value = n;
    return ok;
}

int parseArguments(OptionList *options, const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        // Only one leading mark goes: "--v" becomes "-v".
        if (argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/')))
            argument.remove(0, 1);
        // Only the first "=" splits: "-odbc=DSN=x" gives "odbc" and "DSN=x".
        const int equals = argument.indexOf(QLatin1Char('='));
        options->names.append(equals < 0 ? argument : argument.left(equals));
        options->values.append(equals < 0 ? QString() : argument.mid(equals + 1));
    }
    // An empty argument list would otherwise give -1.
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
    return textOrDefault(options.values.at(index), defaultValue);
}

int optionInt(const OptionList &options, int index, int defaultValue)
{
    // Starts as the default because a failed read leaves it untouched.
    int value = defaultValue;
    if (index >= 0 && index < options.values.size())
        readTrimmedInt(options.values.at(index), &value);
    return value;
}

bool optionBool(const OptionList &options, int index)
{
    if (index < 0 || index >= options.values.size())
        return false;
    const QString value = options.values.at(index).trimmed();
    // A bare "-usestat" is stored with an empty value and so reads as true; "yes" or "2" reads as
    // false.
    return value.isEmpty() || value == QLatin1String("1")
           || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int setOption(OptionList *options, const QString &name, const QString &value, OnExisting existing)
{
    const int index = findOption(*options, name);
    if (index < 0) {
        options->names.append(name);
        options->values.append(value);
        return int(options->names.size()) - 1;
    }
    // With Keep, even an empty existing value stays.
    if (existing == OnExisting::Replace)
        options->values[index] = value;
    return index;
}

int takeFromIni(OptionList *options, QNSettings &store, const QString &section, const QString &key,
                OnExisting existing)
{
    const std::optional<QString> text = settingText(store, section, key);
    // The section is dropped, so equal keys from two sections share one entry.
    return text ? setOption(options, key, *text, existing) : -1;
}
