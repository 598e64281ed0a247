// The notices about the check itself: when a run could not check its
// channels (the data source could not be opened, a statement failed, the
// walk stopped before its last channel), the administrators are told so on
// the warning schedule, as for a channel without data, counted from the
// first failed run; and once checks work again after such a notice, they are
// told that too.  The check's health (whether it fails, since when, the last
// notice) lives in the main ini, in the section checkHealthSection.
#pragma once

#include "check/channelcheck.h"
#include "report/mailing.h"
#include "timeutil/period.h"

#include <QList>
#include <QString>

#include <optional>

class QNSettings;

// The check's health as the main ini holds it, read.
struct CheckHealth
{
    bool failing = false;            // the last run that wrote it could not check
    std::optional<double> since;     // the first failed run of the outage
    std::optional<double> lastNotice;  // when the last failure notice was due, if not ahead of now
    // A failure notice went out in this outage (its mark is there, even one
    // a wrong clock left ahead of now): the recovery is to be told.
    bool notified = false;
};

enum class CheckNotice { None, Failure, Recovery };

struct CheckNoticeDecision
{
    CheckNotice notice = CheckNotice::None;
    CheckHealth health;  // what the ini is to hold after this run
};

// The decision for this run, at now: failed says whether the check failed.
CheckNoticeDecision decideCheckNotice(const CheckHealth &stored, bool failed,
                                      const QList<WarningInterval> &intervals, double now);

// The notice a run would send now after a check that failed or not, by the
// health that ini holds; reads only.
CheckNotice dueCheckNotice(bool failed, const QList<WarningInterval> &intervals, const QNSettings &ini);
// The subject of a notice that is not None: "SUB (check_failed)" or
// "SUB (check_restored)".
QString checkNoticeSubject(const QString &sub, CheckNotice notice);

// What the notices tell besides the check's outcome.
struct CheckNoticeInputs
{
    MailSettings mail;
    QString odbc;      // the data source
    QString spanText;  // the printed span line of the run
    QList<WarningInterval> intervals;
};

// The reporting step's part for the check itself: decides, writes the new
// health into ini and sends the notice that is due to the administrators
// through sendBatch.  A notice whose mail did not go out is not used up:
// the health is written so that the next run sends it again.
void reportCheckNotice(const CheckOutcome &outcome, const CheckNoticeInputs &inputs, QNSettings &ini);
