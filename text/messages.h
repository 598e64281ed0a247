// Message lookup: the one way to get a user-visible text.  A key (a number,
// or a name such as "done") is looked up in the message resource of the run's
// language and its ###0###..###2### placeholders are filled.  Never fails:
// a problem is printed and "tra: error!" returned in place of the text.
#pragma once

#include <QString>

// Each call takes the resource of the language selected at that moment. The first lookup in a
// language reads its whole table, and later ones only search it, so threads may call these
// functions at the same time. With no arguments nothing is replaced, and a text that has
// placeholders comes back with them visible.
QString tra(const QString &key);
// Every ###0### in the text becomes arg0, wherever and however often it stands.
QString tra(const QString &key, const QString &arg0);
// The arguments go in one after the other, each into the result of the one before. A ###1### that
// arrives inside arg0 is therefore filled with arg1, while a ###0### inside arg1 stays as it is.
QString tra(const QString &key, const QString &arg0, const QString &arg1);
// Three is the limit of the placeholder list in lookup. A longer overload needs that list extended
// first, or the loop over the arguments would run past its end.
QString tra(const QString &key, const QString &arg0, const QString &arg1, const QString &arg2);

// The message keys by what they say, so that a call site shows what it prints.
namespace Msg {
// A value here must equal the text before the first ": " of a line in both language resources,
// letter case included. The constants stand in the order of those lines, which MessagesTest
// checks. A constant can be renamed freely, but a changed value needs the same change in both
// resources and in the test.
inline const QString SqlTooLong = QStringLiteral("0");
inline const QString StatisCountFailedAfterCreate = QStringLiteral("1");
inline const QString StatisticsOff = QStringLiteral("2");
inline const QString StatisWillBeCreated = QStringLiteral("3");
inline const QString StatisNotCreated = QStringLiteral("4");
// Named keys stand between the numbered ones where their texts belong. This one follows key 4 in
// the resources, so the numbers after it did not have to shift.
inline const QString StatisOffAfterInsert = QStringLiteral("statis-off-after-insert");
inline const QString BadStationName = QStringLiteral("5");
inline const QString StaColonMissing = QStringLiteral("6");
inline const QString StaChannelsExpected = QStringLiteral("7");
inline const QString StaCommaMissing = QStringLiteral("8");
inline const QString BadLocationCode = QStringLiteral("9");
inline const QString StaSemicolonExpected = QStringLiteral("10");
inline const QString LocalRunTime = QStringLiteral("11");
// Takes station, channel and location code, in that order.
inline const QString StationChannelLine = QStringLiteral("12");
// The text itself begins with a colon: the English line is "13: : no data". The key ends at the
// first ": ", so the lookup gives ": no data", ready to be put directly behind other words.
inline const QString NoData = QStringLiteral("13");
inline const QString Data = QStringLiteral("14");
inline const QString Restored = QStringLiteral("15");
inline const QString FutureRestored = QStringLiteral("16");
// Takes two arguments. The first is shown in quotation marks and the second in parentheses.
inline const QString DataUpTo = QStringLiteral("17");
inline const QString StatisNoticeTooMany = QStringLiteral("18");
inline const QString StatisNoticeDeleteByHand = QStringLiteral("19");
inline const QString StatisNoticeDeleteSql = QStringLiteral("20");
inline const QString StatisNoticeCountSql = QStringLiteral("21");
// The text starts with a blank, " Done!" in English. Only the one blank after the key's colon is
// cut off, so the resource line has two.
inline const QString Done = QStringLiteral("done");
inline const QString Failed = QStringLiteral("failed");
inline const QString SendingCheckFailed = QStringLiteral("checkfailed-sending");
inline const QString SendingCheckRestored = QStringLiteral("checkrestored-sending");
// This key is also the beginning of "checkfailed-step" and others. That does no harm, because a
// key is compared whole, up to its ": ".
inline const QString CheckFailedNotice = QStringLiteral("checkfailed");
inline const QString CheckFailedStep = QStringLiteral("checkfailed-step");
inline const QString CheckFailedError = QStringLiteral("checkfailed-error");
inline const QString CheckFailedSince = QStringLiteral("checkfailed-since");
inline const QString CheckFailedUnchecked = QStringLiteral("checkfailed-unchecked");
inline const QString CheckFailedUncheckedUnknown = QStringLiteral("checkfailed-unchecked-unknown");
inline const QString CheckRestoredNotice = QStringLiteral("checkrestored");
inline const QString CheckRestoredSince = QStringLiteral("checkrestored-since");
inline const QString CheckStepConnection = QStringLiteral("checkstep-connection");
inline const QString LoginTooLong = QStringLiteral("login-too-long");
inline const QString CheckStepStatisticsStart = QStringLiteral("checkstep-statistics-start");
inline const QString CheckStepStationStatement = QStringLiteral("checkstep-stations");
inline const QString CheckStepLatestData = QStringLiteral("checkstep-latest-data");
inline const QString CheckStepStationRows = QStringLiteral("checkstep-station-rows");
inline const QString EmailLogStart = QStringLiteral("22");
inline const QString EmailLogEnd = QStringLiteral("23");
// Takes the number of lines left out, as text.
inline const QString EmailLogLinesLeftOut = QStringLiteral("emaillog-left-out");
inline const QString LogStarted = QStringLiteral("24");
inline const QString ResourceReadError = QStringLiteral("25");
inline const QString ResourceSectionMissing = QStringLiteral("26");
inline const QString ResourceOpenError = QStringLiteral("27");
inline const QString UnknownOption = QStringLiteral("28");
// A row of asterisks whose length depends on the language: 55 in English, 48 in Russian. Anything
// lined up with it must not assume one width.
inline const QString BannerRule = QStringLiteral("29");
inline const QString BannerTitle = QStringLiteral("30");
inline const QString IniOpenError = QStringLiteral("31");
inline const QString StationListOpenError = QStringLiteral("32");
inline const QString GroupWithoutStation = QStringLiteral("33");
inline const QString StaFromIni = QStringLiteral("34");
inline const QString GroupsMissing = QStringLiteral("35");
inline const QString ToNotSetProperly = QStringLiteral("36");
inline const QString ToNotFound = QStringLiteral("37");
inline const QString StaNotFound = QStringLiteral("38");
inline const QString BadTstart = QStringLiteral("39");
inline const QString BadTbegin = QStringLiteral("40");
inline const QString BadTend = QStringLiteral("41");
inline const QString BadTqty = QStringLiteral("42");
// Takes three arguments: the start, the end, and a third shown in parentheses after them.
inline const QString TimeSpan = QStringLiteral("43");
inline const QString TimeSpanDarkPast = QStringLiteral("44");
inline const QString Connecting = QStringLiteral("45");
inline const QString Result = QStringLiteral("46");
inline const QString Empties = QStringLiteral("47");
inline const QString RestoredCount = QStringLiteral("48");
inline const QString SendingWarnings = QStringLiteral("49");
inline const QString StatisTooManyToDelete = QStringLiteral("50");
inline const QString SendingStatisNotice = QStringLiteral("51");
inline const QString NoResults = QStringLiteral("52");
inline const QString LogStopping = QStringLiteral("53");
inline const QString DrawingStarted = QStringLiteral("54");
inline const QString DrawingHtml = QStringLiteral("55");
inline const QString DrawingStopped = QStringLiteral("56");
inline const QString DrawingStoppedDbError = QStringLiteral("57");
inline const QString DrawingDoneIn = QStringLiteral("58");
inline const QString IniSaveError = QStringLiteral("59");
inline const QString CodesNotKeptInIni = QStringLiteral("60");
inline const QString IniLockBusy = QStringLiteral("61");
inline const QString IniLockTaken = QStringLiteral("62");
inline const QString IniLockTimedOut = QStringLiteral("63");
inline const QString IniLockUnavailable = QStringLiteral("64");
// The unbroken run of numbers ends here. The next number in use is 70, and the key test expects
// none between them.
inline const QString MarksAheadOfClock = QStringLiteral("65");
inline const QString TimePieceAsZero = QStringLiteral("70");
// Takes the option's name, its value and the unreadable part. The text puts quotation marks around
// the value but not around the last argument, so the caller supplies those.
inline const QString PeriodNumberAsZero = QStringLiteral("71");
inline const QString PromWriteError = QStringLiteral("prom-write-error");
inline const QString StatusColumns = QStringLiteral("status-columns");  // titles separated by "|"
inline const QString StatusNoData = QStringLiteral("status-nodata");
inline const QString StatusFuture = QStringLiteral("status-future");
inline const QString StatusRestored = QStringLiteral("status-restored");
inline const QString StatusData = QStringLiteral("status-data");
inline const QString StatusNone = QStringLiteral("status-none");
inline const QString StatusNeverData = QStringLiteral("status-never-data");
inline const QString StatusDueNow = QStringLiteral("status-due-now");
inline const QString StatusNever = QStringLiteral("status-never");
inline const QString StatusCount = QStringLiteral("status-count");
inline const QString StatusCounts = QStringLiteral("status-counts");
inline const QString StatusMails = QStringLiteral("status-mails");
inline const QString StatusMail = QStringLiteral("status-mail");
inline const QString StatusNoMails = QStringLiteral("status-no-mails");
inline const QString EmailNeedsSmtpUtf8 = QStringLiteral("email-needs-smtputf8");
inline const QString LogRunShortened = QStringLiteral("log-run-shortened");
inline const QString QuietUntil = QStringLiteral("quiet-until");
inline const QString QuietAlways = QStringLiteral("quiet-always");
inline const QString QuietEntryUnreadable = QStringLiteral("quiet-unreadable");
// The last line of both resources. A key added after it also goes at the end of the list that the
// key test expects.
inline const QString StatisOffAfterCommit = QStringLiteral("statis-off-after-commit");
}  // namespace Msg
