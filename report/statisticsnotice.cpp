/*
 * Checks whether the notice is due, then puts the counts into one line and picks the recipients;
 * without an address it prints the line, otherwise sendBatch gets the line with the shown
 * addresses added, and a callback that mails the delete and count statements.
 */
#include "report/statisticsnotice.h"

#include "log/output.h"
#include "text/messages.h"

namespace {

// The notice mail's body: the count and the delete and count statements.
QStringList statisticsNoticeBody(const StatisticsTable &table)
{
    return {tra(Msg::StatisNoticeTooMany, QString::number(table.statisCount)),
            tra(Msg::StatisNoticeDeleteByHand),
            tra(Msg::StatisNoticeDeleteSql),
            table.deleteStatement,
            tra(Msg::StatisNoticeCountSql),
            table.countStatement};
}

}  // namespace

void reportStatisticsNotice(const StatisticsTable &table, const MailSettings &mail)
{
    if (!statisticsNoticeDue(table))
        return;
    const QString line =
        tra(Msg::StatisTooManyToDelete, QString::number(table.statisCount), QString::number(table.maxDel));
    const AdminRecipients admins = adminRecipients(mail);
    // sendBatch gets the line as its first argument, so it is printed here only when there is
    // nobody to mail.
    if (admins.addresses.isEmpty()) {
        print(line);
        return;
    }
    sendBatch(line + tra(Msg::SendingStatisNotice, admins.shownText), [&](QStringList *transcript) {
        return sendOneMail(mail, admins.addresses, mail.sub + QLatin1String(" (maxdel)"),
                           statisticsNoticeBody(table), transcript);
    });
}
