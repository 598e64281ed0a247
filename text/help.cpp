/*
 * Turns the word after -? into a topic name and copies that topic's lines from a help file to the
 * console. The word passes through topicFor(), then the help resource of the selected language is
 * read line by line until the topic closes. selectLanguage() has to run first, since it decides
 * both that resource and the console's encoding. An unknown word is answered through consoleOut(),
 * while failures of the file go through print(), which also reaches the log.
 */
#include "help.h"

#include "text/language.h"
#include "text/messages.h"
#include "log/output.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>

namespace {

// The topic each option's help lives in; the time options share one, and so
// do the warning intervals.  The section [QUIET] has a topic of its own.
QString topicFor(const QString &word)
{
    static const QStringList ownTopics = {
        QStringLiteral("?"),        QStringLiteral("lang"),    QStringLiteral("odbc"),
        QStringLiteral("user"),     QStringLiteral("password"), QStringLiteral("sta"),
        QStringLiteral("m0"),       QStringLiteral("use_tend"), QStringLiteral("to"),
        QStringLiteral("from"),     QStringLiteral("sub"),     QStringLiteral("ms"),
        QStringLiteral("um"),       QStringLiteral("restore"), QStringLiteral("log"),
        QStringLiteral("maxlogsize"), QStringLiteral("dir"),   QStringLiteral("ini"),
        QStringLiteral("lockwait"), QStringLiteral("status"),     QStringLiteral("prepareini"),
        QStringLiteral("tfuture"),  QStringLiteral("usestat"), QStringLiteral("maxdel"),
        QStringLiteral("admto"),    QStringLiteral("v"),       QStringLiteral("stdr"),
        QStringLiteral("stini"),    QStringLiteral("stlib"),   QStringLiteral("prom"),
        QStringLiteral("quiet")};
    static const QStringList timeOptions = {QStringLiteral("tstart"), QStringLiteral("tend"),
                                            QStringLiteral("tbegin"), QStringLiteral("tqty"),
                                            QStringLiteral("tstbegin")};
    static const QStringList intervalOptions = {
        QStringLiteral("tn"), QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("t4"),
        QStringLiteral("t5"), QStringLiteral("t6"), QStringLiteral("t7"), QStringLiteral("t8")};
    // "0" is in none of the lists, so only an empty word leads to the general help; the word 0
    // itself is unknown.
    if (word.isEmpty())
        return QStringLiteral("0");
    if (ownTopics.contains(word))
        return word;
    if (timeOptions.contains(word))
        return QStringLiteral("tstart");
    if (intervalOptions.contains(word))
        return QStringLiteral("t1");
    // The null string tells showHelpFor() that no option has this name.
    return QString();
}

}  // namespace

void showHelpFor(const QString &word)
{
    const QString topic = topicFor(word);
    if (topic.isEmpty())
        consoleOut(tra(Msg::UnknownOption, word));
    else
        printHelpTopic(topic);
}

void printHelpTopic(const QString &topic)
{
    printHelpTopicFrom(helpResource(), topic);
}

void printHelpTopicFrom(const QString &resource, const QString &topic)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        print(tra(Msg::ResourceOpenError, resource));
        return;
    }
    const QString marker = QLatin1String("###") + topic + QLatin1String("###");
    QTextCodec *codec = fileCodec();
    bool found = false;
    for (;;) {
        // Not atEnd(): a file that reports no size must still be read.
        QByteArray raw = file.readLine();
        // A blank line still holds its line end here, so an empty result means the end of the file
        // or a failed read.
        if (raw.isEmpty())
            break;
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = codec->toUnicode(raw);
        // Comparing whole lines keeps ###t1### from opening topic t. The second match returns at
        // once, past the checks after the loop.
        if (line == marker) {
            if (found)
                return;
            found = true;
        } else if (found) {
            consoleOut(line);
        }
    }
    // Asked first, because a read that fails before the marker also leaves found false.
    if (file.error() != QFile::NoError)
        print(tra(Msg::ResourceReadError, marker, resource));
    else if (!found)
        print(tra(Msg::ResourceSectionMissing, marker, resource));
}
