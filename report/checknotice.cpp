#include "report/checknotice.h"

#include "check/channeldecision.h"
#include "ini/qnsettings.h"
#include "log/output.h"
#include "log/visiblecode.h"
#include "report/reports.h"
#include "text/messages.h"
#include "timeutil/timeconv.h"

#include <cmath>

namespace {

const QString stateKey = QStringLiteral("STATE");
const QString sinceKey = QStringLiteral("SINCE");
const QString markKey = QStringLiteral("MARK");

// The state numbers are those of a channel: 0 no data (the check fails), 1 data.
const QString failingState = QStringLiteral("0");
const QString workingState = QStringLiteral("1");

// A stored time: a finite number, not before 1970 and not after now (a mark
// ahead of the clock was left by a run whose clock was wrong).
std::optional<double> readTime(const std::optional<QString> &text, double now)
{
    const std::optional<double> time = readStoredMark(text);
    if (!time || *time < 0 || *time > now)
        return std::nullopt;
    return time;
}

CheckHealth readHealth(const QNSettings &ini, double now)
{
    CheckHealth health;
    health.failing = ini.text(checkHealthSection, stateKey) == failingState;
    health.since = readTime(ini.text(checkHealthSection, sinceKey), now);
    const std::optional<QString> mark = ini.text(checkHealthSection, markKey);
    health.lastNotice = readTime(mark, now);
    health.notified = health.failing && readStoredMark(mark).has_value();
    return health;
}

void writeTime(QNSettings &ini, const QString &key, const std::optional<double> &time)
{
    if (time)
        ini.setValue(checkHealthSection, key, *time);
    else
        ini.remove(checkHealthSection, key);
}

void writeHealth(QNSettings &ini, const CheckHealth &health)
{
    ini.setValue(checkHealthSection, stateKey, health.failing ? failingState : workingState);
    writeTime(ini, sinceKey, health.since);
    // A mark ahead of the clock stays as a sign that a notice went out.
    if (health.lastNotice || !health.notified)
        writeTime(ini, markKey, health.lastNotice);
}

QString stepText(CheckStep step)
{
    switch (step) {
    case CheckStep::Connection:
        return tra(Msg::CheckStepConnection);
    case CheckStep::StatisticsStart:
        return tra(Msg::CheckStepStatisticsStart);
    case CheckStep::StationStatement:
        return tra(Msg::CheckStepStationStatement);
    case CheckStep::LatestData:
        return tra(Msg::CheckStepLatestData);
    case CheckStep::StationRows:
        return tra(Msg::CheckStepStationRows);
    }
    return QString();
}

QStringList failureBody(const CheckOutcome &outcome, const CheckNoticeInputs &inputs, double since)
{
    const CheckFailure &failure = *outcome.failure;
    QStringList body{localRunTimeLine(), inputs.spanText, tra(Msg::CheckFailedNotice, inputs.odbc),
                     tra(Msg::CheckFailedStep, stepText(failure.step)),
                     tra(Msg::CheckFailedError, visibleCode(failure.errorText)),
                     tra(Msg::CheckFailedSince, instantText(since))};
    // Only a walk that stopped left channels behind; a check that did not
    // run left them all.
    if (outcome.ran) {
        body << (failure.unchecked ? tra(Msg::CheckFailedUnchecked, QString::number(*failure.unchecked))
                                   : tra(Msg::CheckFailedUncheckedUnknown));
    }
    return body;
}

}  // namespace

CheckNoticeDecision decideCheckNotice(const CheckHealth &stored, bool failed,
                                      const QList<WarningInterval> &intervals, double now)
{
    CheckNoticeDecision decision;
    if (!failed) {
        decision.health = CheckHealth();
        if (stored.failing && stored.notified)
            decision.notice = CheckNotice::Recovery;
        return decision;
    }
    decision.health.failing = true;
    if (!stored.failing) {
        // The first failed run of an outage: told at once.
        decision.health.since = now;
        decision.health.lastNotice = now;
        decision.health.notified = true;
        decision.notice = CheckNotice::Failure;
        return decision;
    }
    decision.health.since = stored.since.value_or(now);
    // Without a notice told in this outage (its mail did not go out) the
    // assumed mark makes one due at once in the common case; it is not kept,
    // so the mark always says when a notice went out.
    const double mark = stored.lastNotice.value_or(assumedMark(intervals, now));
    decision.health.lastNotice = stored.lastNotice;
    decision.health.notified = stored.notified;
    if (absenceWarningDue(mark, now - *decision.health.since, intervals, now)) {
        decision.health.lastNotice = now;
        decision.health.notified = true;
        decision.notice = CheckNotice::Failure;
    }
    return decision;
}

CheckNotice dueCheckNotice(bool failed, const QList<WarningInterval> &intervals, const QNSettings &ini)
{
    const double now = nowSeconds(Clock::Utc);
    return decideCheckNotice(readHealth(ini, now), failed, intervals, now).notice;
}

QString checkNoticeSubject(const QString &sub, CheckNotice notice)
{
    return sub + (notice == CheckNotice::Failure ? QLatin1String(" (check_failed)") : QLatin1String(" (check_restored)"));
}

void reportCheckNotice(const CheckOutcome &outcome, const CheckNoticeInputs &inputs, QNSettings &ini)
{
    const double now = nowSeconds(Clock::Utc);
    const CheckHealth stored = readHealth(ini, now);
    const bool failed = outcome.failure.has_value();
    // A healthy run after healthy runs leaves the ini as it is.
    if (!failed && !stored.failing)
        return;
    const CheckNoticeDecision decision = decideCheckNotice(stored, failed, inputs.intervals, now);
    writeHealth(ini, decision.health);
    if (decision.notice == CheckNotice::None)
        return;
    const AdminRecipients admins = adminRecipients(inputs.mail);
    if (admins.addresses.isEmpty())
        return;

    const bool failure = decision.notice == CheckNotice::Failure;
    const QString subject = checkNoticeSubject(inputs.mail.sub, decision.notice);
    const QStringList body = failure ? failureBody(outcome, inputs, *decision.health.since)
                                     : QStringList{localRunTimeLine(), inputs.spanText,
                                                   tra(Msg::CheckRestoredNotice, inputs.odbc),
                                                   tra(Msg::CheckRestoredSince,
                                                       stored.since ? instantText(*stored.since) : QStringLiteral("?"))};
    bool sent = false;
    sendBatch(tra(failure ? Msg::SendingCheckFailed : Msg::SendingCheckRestored, admins.shownText),
              [&](QStringList *transcript) {
                  sent = sendOneMail(inputs.mail, admins.addresses, subject, body, transcript);
                  return sent;
              });
    if (sent)
        return;
    // Not used up: the failure stays due with its first failed run, the
    // recovery stays to be told.
    CheckHealth kept = stored;
    if (failure) {
        kept = decision.health;
        kept.lastNotice = stored.failing ? stored.lastNotice : std::nullopt;
        kept.notified = stored.failing && stored.notified;
    }
    writeHealth(ini, kept);
}
