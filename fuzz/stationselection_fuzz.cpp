// Fuzz target: the STA parser and the SITECHAN statement built from what it
// read, whether the parse succeeded or stopped at an error.  The statement
// keeps its shape whatever the codes hold: read as SQL (single-quoted strings,
// a doubled quote standing for one), outside its strings it holds only the
// fixed words and punctuation of the statement, and its strings are exactly
// the codes of the station list, in order.
#include "check/stationselection.h"
#include "fuzz/fuzzcheck.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The statement as SQL: its strings, and the rest with each string replaced
// by "?".  False when a string is not closed.
bool readSql(const QString &statement, QString *skeleton, QStringList *strings)
{
    for (qsizetype i = 0; i < statement.size(); ++i) {
        if (statement.at(i) != QLatin1Char('\'')) {
            *skeleton += statement.at(i);
            continue;
        }
        QString value;
        for (++i;; ++i) {
            if (i == statement.size())
                return false;
            if (statement.at(i) == QLatin1Char('\'')) {
                if (i + 1 < statement.size() && statement.at(i + 1) == QLatin1Char('\'')) {
                    value += QLatin1Char('\'');
                    ++i;
                    continue;
                }
                break;
            }
            value += statement.at(i);
        }
        *strings << value;
        *skeleton += QLatin1Char('?');
    }
    return true;
}

// The words and punctuation a condition is made of, longest first.
const QStringList conditionParts = {
    QStringLiteral(" IS NULL"), QStringLiteral(" LIKE "), QStringLiteral(" AND "), QStringLiteral(" OR "),
    QStringLiteral("LCODE"), QStringLiteral("CHAN"), QStringLiteral("STA"), QStringLiteral("("),
    QStringLiteral(")"), QStringLiteral("="), QStringLiteral("?"),
};

bool isConditionSkeleton(QStringView condition)
{
    int depth = 0;
    while (!condition.isEmpty()) {
        bool matched = false;
        for (const QString &part : conditionParts) {
            if (condition.startsWith(part)) {
                if (part == QLatin1String("("))
                    ++depth;
                else if (part == QLatin1String(")") && --depth < 0)
                    return false;
                condition = condition.mid(part.size());
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return depth == 0;
}

// The strings the statement must hold: the channels of the last all-stations
// entry alone when there is one, else per entry its code, its location code
// (?? standing for none) unless that is NULL, and its channels.
QStringList expectedStrings(const StationList &stations)
{
    QStringList strings;
    for (qsizetype i = stations.size() - 1; i >= 0; --i) {
        if (stations[i].sta == QLatin1String("%")) {
            for (const ChannelEntry &channel : stations[i].channels)
                strings << channel.name;
            return strings;
        }
    }
    for (const StationEntry &entry : stations) {
        strings << entry.sta;
        if (entry.lcode.isEmpty())
            strings << QStringLiteral("??");
        else if (entry.lcode != QLatin1String("NULL"))
            strings << entry.lcode;
        for (const ChannelEntry &channel : entry.channels)
            strings << channel.name;
    }
    return strings;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The parser's messages go to the console: they are many and of no use
    // here, so standard output (libFuzzer reports on standard error) goes
    // nowhere.
    const int nowhere = ::open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::close(nowhere);
    }
    new QCoreApplication(*argc, *argv);
    QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    StationList stations;
    const bool ok = parseStationOption(text, &stations);
    if (ok)
        fuzzCheck(!stations.isEmpty(), "a parse that succeeds names a station", text);
    for (const StationEntry &entry : stations)
        fuzzCheck(!entry.sta.isEmpty(), "every station entry has a code", text);

    const QString statement = buildStationStatement(stations);
    QString skeleton;
    QStringList strings;
    const QString shown = QStringLiteral("STA \"%1\" gave %2").arg(text, statement);
    fuzzCheck(readSql(statement, &skeleton, &strings), "every string of the statement is closed", shown);

    const QString head = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN");
    const QString where = QStringLiteral(" WHERE ");
    const QString tail = QStringLiteral(" ORDER BY STA,CHAN,LCODE;");
    fuzzCheck(skeleton.startsWith(head) && skeleton.endsWith(tail), "the statement keeps its head and tail", shown);
    const QStringView middle = QStringView(skeleton).mid(head.size(), skeleton.size() - head.size() - tail.size());
    if (!middle.isEmpty()) {
        fuzzCheck(middle.startsWith(where), "a condition follows WHERE", shown);
        fuzzCheck(isConditionSkeleton(middle.mid(where.size())),
                  "outside its strings the condition holds only its fixed words", shown);
    }
    const QStringList expected = expectedStrings(stations);
    fuzzCheck(strings == expected, "the strings of the statement are the codes",
              shown + QStringLiteral("\nwanted [%1]").arg(expected.join(QStringLiteral("|"))));
    fuzzCheck(!middle.isEmpty() || expected.isEmpty(), "only an all-stations list has no condition", shown);
    return 0;
}
