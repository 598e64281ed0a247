// The run's options: names and values from the command line, with ini values
// merged in behind them (the command line wins), and the readers that turn a
// value into text, a number or a boolean.
#pragma once

#include <QString>
#include <QStringList>

class QNSettings;

// Two parallel lists: names[i] belongs to values[i].  Names keep the case in
// which they were written; the list only grows and is never sorted.
struct OptionList
{
    QStringList names;
    QStringList values;
};

// Fills the list from the process's arguments (the program path first, and
// skipped).  Returns the number of arguments parsed.
int parseArguments(OptionList *options, const QStringList &arguments);

// Index of the first entry named exactly name (case matters), or -1.
int findOption(const OptionList &options, const QString &name);
// The value at index; defaultValue when index is -1, and also when the value
// is empty and defaultValue is not.
QString optionValue(const OptionList &options, int index, const QString &defaultValue = QString());
// A decimal integer, blanks around it ignored; *value is left alone on failure.
bool readTrimmedInt(const QString &text, int *value);
// The value as a decimal integer; defaultValue when absent or not an integer.
int optionInt(const OptionList &options, int index, int defaultValue);
// Absent is false; an empty value, "1" or "true" in any case is true.
bool optionBool(const OptionList &options, int index);

enum class OnExisting { Keep, Replace };
// Appends name=value when name is absent; otherwise overwrites the value only
// with OnExisting::Replace.  Returns the entry's index.
int setOption(OptionList *options, const QString &name, const QString &value, OnExisting existing);
// setOption(key, section/key of the store) when the store has that key;
// otherwise -1 and nothing changes.
int takeFromIni(OptionList *options, QNSettings &store, const QString &section, const QString &key,
                OnExisting existing);
