// Every option resolved to its value with its default, the ini merge behind
// the command line, and the warning-interval list of -t1 .. -t8.
#pragma once

#include "app/optionlist.h"
#include "report/mailing.h"
#include "timeutil/period.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QNSettings;

// Every option that the run reads after the ini merge, resolved once.  The
// log options (-log, -dir, -maxlogsize), -ini and -lockwait count before the
// merge and are read by the driver; -t1 .. -t8 make the warning-interval
// list.
struct RunSettings
{
    QString odbc;
    QString user;
    QString password;
    QString sta;              // STA as given
    bool useTend = false;
    MailSettings mail;
    // Absent when -tfuture is not given; every three hours when it is given
    // without a period that reads.
    std::optional<double> tfuture;
    bool useStat = false;
    // Absent when TSTBEGIN is not given; 0 when it does not read.
    std::optional<double> tstBegin;
    int maxDel = 0;
    int v = 0;
    bool stdr = false;
    QString stLib;
    QString stIni;
    // The examined span, UTC seconds; spanStart is never after spanEnd.
    double spanStart = 0;
    double spanEnd = 0;
};

// Where the main ini file and the log are when no option names them.
inline const QString defaultIniPath = QStringLiteral("./halvex.ini");
inline const QString defaultLogPath = QStringLiteral("./halvex.log");

// The main ini file that -ini names, or the default.
QString iniPathOf(const OptionList &options);

// The warning-interval list from -t1 .. -t8, each taken from the command line
// or else from SYSTEM/Tn of the ini (and then appended to the options).  The
// list ends silently at the first one that is given nowhere or is empty.  A
// number of a pair that counts as 0 is named in a notice, once per option.
void buildWarningIntervals(OptionList *options, QNSettings &ini, QList<WarningInterval> *intervals);

// The ini values behind the command line, in the fixed merge order.
void mergeIniOptions(OptionList *options, QNSettings &ini);

// The log limit of -maxlogsize, or the 3 MB default when it is absent.
qint64 resolveLogLimit(const OptionList &options);

// Resolves every option into settings, the span included; announces a run
// without mail, and names in a notice, once per option, the pieces of
// -tstart, -tend, -tstbegin and -tfuture that count as 0.  False, after its
// message, when STA is given nowhere or a span option does not read: a
// configuration error.
bool resolveSettings(const OptionList &options, RunSettings *settings);
