// The notice about too many old statistics rows: a line on the console and
// in the log, and a mail to the ADMTO recipients (or else those of TO) with
// the statements that delete the rows by hand.
#pragma once

#include "check/statistable.h"

#include <QString>
#include <QStringList>

// Who gets the notice about too many old rows, and how it is sent.
struct StatisticsNoticeInputs
{
    QString admToText;    // the ADMTO option as given
    QStringList admTo;    // split from it; empty elements are no recipients
    QString toText;       // the TO option as given
    QStringList to;
    QString from;         // FROM
    QString sub;          // SUB; the notice's subject is SUB + " (maxdel)"
    QString ms;           // MS, the SMTP server
    bool russian = false; // the run's language, for the mail client's own texts
};


// The reporting step's last part: when the notice is due, its line with the
// counts, and the mail to the ADMTO recipients (or else those of TO) through
// sendBatch; without any recipient the line alone.
void reportStatisticsNotice(const StatisticsTable &table, const StatisticsNoticeInputs &inputs);

// Sends the notice mail with the count and delete statements; true when it
// went out or there is no one to send it to.  On failure *transcript gets
// the mail dialogue.
bool sendStatisticsNotice(const StatisticsTable &table, const StatisticsNoticeInputs &inputs,
                          QStringList *transcript);
