// The run's options: names and values from the command line, with ini values
// merged in behind them (the command line wins), and the readers that turn a
// value into text, a number, a boolean, a list, the warning intervals or the
// station list.  Also the quoted-token scanner shared with the language
// option and the station parser.
#pragma once

#include "timeutil/period.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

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
// The value as a decimal integer; defaultValue when absent or not an integer.
int optionInt(const OptionList &options, int index, int defaultValue);
// Absent is false; an empty value, "1" or "true" in any case is true.
bool optionBool(const OptionList &options, int index);
// Appends name=value when name is absent; otherwise overwrites the value only
// when replace is set.  Returns the entry's index.
int setOption(OptionList *options, const QString &name, const QString &value, bool replace);
// setOption(key, section/key of the store) when the store has that key;
// otherwise -1 and nothing changes.
int takeFromIni(OptionList *options, QNSettings &store, const QString &section, const QString &key,
                bool replace);

// Reads one token of text[0, length) from *position on and advances
// *position (-1 once the text is used up or on a quoting error).  Quote
// characters group separators into the token; a doubled quote character is a
// literal one.  The run of separators after the token is skipped and, when
// skipped is given, handed to it.
QString nextToken(const QString &text, int length, int *position, const QString &separators,
                  const QString &quotes, QString *skipped = nullptr);
// Splits text into target by nextToken.  Blanks between elements separate
// only; every further non-blank separator adds an empty element.
void splitList(const QString &text, const QString &separators, const QString &quotes,
               QStringList *target, bool clear);

// Every option resolved to its value, defaults filled in.  The span options
// (-tstart, -tend, -tbegin, -tqty) are resolved by the driver into the span,
// and -t1 .. -t8 into the warning-interval list, so they have no field here.
struct RunSettings
{
    QString lang;
    QString odbc;
    QString user;
    QString password;
    QString sta;
    bool m0 = false;
    bool useTend = false;
    QStringList to;           // warning recipients, split from "to"
    QString from;
    QString sub;
    QString ms;
    bool um = false;
    bool restore = false;
    QString log;
    qint64 maxLogSize = 0;    // a size in bytes, or -N for an age of N days
    QString dir;
    QString ini;
    double tfuture = 0;
    bool useStat = false;
    double tstBegin = 0;      // 0 when unset or not readable
    int maxDel = 0;
    QStringList admTo;
    int v = 0;
    bool stdr = false;
    QString stLib;
    QString stIni;
};

// The warning-interval list from -t1 .. -t8, each taken from the command line
// or else from SYSTEM/Tn of the ini (and then appended to the options).  The
// list ends silently at the first one that is given nowhere or is empty.
void buildWarningIntervals(OptionList *options, QNSettings &ini, QList<WarningInterval> *intervals);

// The ini values behind the command line, in the fixed merge order.
void mergeIniOptions(OptionList *options, QNSettings &ini);

// Builds "sta" from the [GROUPn] sections that SYSTEM/GROUPS of store counts.
// False (after its message) when GROUPS is missing, not an integer or not
// above 0: the run must end.
bool buildStaFromGroups(OptionList *options, QNSettings &store);

// Makes "sta" final: the "@path" form is read from the station-list file,
// which is kept in *listStore while it is read and released afterwards (it
// stays there only when it could not be loaded); no "sta" at all is built
// from the groups of the main ini.  False (after the messages) when the run
// must end.
bool resolveStationSource(OptionList *options, QNSettings &mainIni, std::unique_ptr<QNSettings> *listStore);

// The log limit of -maxlogsize, or the 3 MB default when it is absent.
qint64 resolveLogLimit(const OptionList &options);

// Resolves every option into settings; announces a run without mail.
void resolveSettings(const OptionList &options, RunSettings *settings);
