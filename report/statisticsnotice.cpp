#include "report/statisticsnotice.h"

#include "log/output.h"
#include "mail/smtpclient.h"
#include "report/reports.h"
#include "text/messages.h"

namespace {

QString recipientText(const StatisticsNoticeInputs &inputs)
{
    if (!mailRecipients(inputs.admTo).isEmpty())
        return inputs.admToText;
    if (!mailRecipients(inputs.to).isEmpty())
        return inputs.toText;
    return QString();
}

}  // namespace

void reportStatisticsNotice(const StatisticsTable &table, const StatisticsNoticeInputs &inputs)
{
    if (!statisticsNoticeDue(table))
        return;
    const QString line =
        tra(Msg::StatisTooManyToDelete, QString::number(table.statisCount), QString::number(table.maxDel));
    const QString addresses = recipientText(inputs);
    if (addresses.isEmpty()) {
        print(line);
        return;
    }
    sendBatch(
        line + tra(Msg::SendingStatisNotice, addresses),
        [&](QStringList *transcript) { return sendStatisticsNotice(table, inputs, transcript); },
        [&] { return !mailRecipients(inputs.admTo).isEmpty() || !mailRecipients(inputs.to).isEmpty(); });
}

bool sendStatisticsNotice(const StatisticsTable &table, const StatisticsNoticeInputs &inputs,
                          QStringList *transcript)
{
    transcript->clear();
    const QStringList admTo = mailRecipients(inputs.admTo);
    const QStringList recipients = admTo.isEmpty() ? mailRecipients(inputs.to) : admTo;
    if (recipients.isEmpty())
        return true;
    SmtpClient client(inputs.ms, QString(), QString(), smtpPort);
    client.setRussian(inputs.russian);
    const QStringList body{tra(Msg::StatisNoticeTooMany, QString::number(table.statisCount)),
                           tra(Msg::StatisNoticeDeleteByHand),
                           tra(Msg::StatisNoticeDeleteSql),
                           table.deleteStatement,
                           tra(Msg::StatisNoticeCountSql),
                           table.countStatement};
    if (client.sendMail(inputs.from, recipients.first(), recipients.mid(1).join(QLatin1Char(',')),
                        inputs.sub + QLatin1String(" (maxdel)"), body))
        return true;
    *transcript << client.transcript();
    return false;
}
