// The notice about too many old statistics rows: a line on the console and
// in the log, and a mail to the administrators with the statements that
// delete the rows by hand.
#pragma once

#include "check/statistable.h"
#include "report/mailing.h"

// The reporting step's last part: when the notice is due, its line with the
// counts, and the mail to the administrators through sendBatch; without any
// recipient the line alone.
void reportStatisticsNotice(const StatisticsTable &table, const MailSettings &mail);
