// What -status shows of a check that changed nothing: one line per channel
// (the state found, the latest data and its age, what the ini held, when
// its next warning falls due), the channels without data or with data in
// the future first, a line of counts by state, and the mails a run would
// send now.  Columns are padded by characters, not bytes, so they stay
// aligned in every console encoding; a later column (or a suffix after the
// last) can be added without moving the others.
#pragma once

#include "check/channelcheck.h"
#include "report/mailing.h"

#include <QList>
#include <QString>
#include <QStringList>

// The state a listed channel is in: data that came back after a stored
// absence is told apart from data that kept arriving.
enum class StatusState { NoData, Future, Restored, Data };
StatusState statusState(const JudgedChannel &channel);

// The listing's lines: the column titles, the channels (problems first, in
// the order of the walk otherwise), then the counts.  Without recipients no
// warning is ever due: the next warning reads "never".
QStringList statusLines(const QList<JudgedChannel> &channels, const ScheduleSettings &schedule, bool recipients);

// A mail a run would send now.
struct PlannedMail
{
    QStringList recipients;  // the first gets it, the others in CC
    QString subject;
};

// The lines that list the mails, or say there are none.
QStringList plannedMailLines(const QList<PlannedMail> &mails);
