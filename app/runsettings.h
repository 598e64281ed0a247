// Every option resolved to its value with its default, the ini merge behind
// the command line, and the warning-interval list of -t1 .. -t8.
#pragma once

#include "app/optionlist.h"
#include "timeutil/period.h"

#include <QList>
#include <QString>
#include <QStringList>

class QNSettings;

// The span options (-tstart, -tend, -tbegin, -tqty) are resolved by the
// driver into the span, and -t1 .. -t8 into the warning-interval list, so
// they have no field here.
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

// The log limit of -maxlogsize, or the 3 MB default when it is absent.
qint64 resolveLogLimit(const OptionList &options);

// Resolves every option into settings; announces a run without mail.
void resolveSettings(const OptionList &options, RunSettings *settings);
