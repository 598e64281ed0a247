#include "messages.h"

#include "text/language.h"
#include "log/output.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTextCodec>

#include <mutex>
#include <optional>

namespace {

const QString traError = QStringLiteral("tra: error!");

// One language's message resource, read once and then only read from, by
// every thread.  A resource carries its texts for the whole run, so nothing
// can go stale.
struct MessageTable
{
    bool opened = false;
    bool readFailed = false;  // reading stopped at an error before the end
    QList<QByteArray> lines;  // without their line ends, as the resource's bytes
    // The first line of each key: the bytes before a line's first ": ".
    QHash<QByteArray, qsizetype> firstLine;
    // Each line's text after its first ": ", decoded (empty without one).
    QStringList texts;
};

MessageTable readTable(const QString &resource)
{
    MessageTable table;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    table.opened = true;
    // Read until readLine gives nothing: atEnd() trusts the file's size.
    for (QByteArray raw = file.readLine(); !raw.isEmpty(); raw = file.readLine()) {
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const qsizetype colon = raw.indexOf(": ");
        const QByteArray key = colon >= 0 ? raw.left(colon) : QByteArray();
        if (colon >= 0 && !table.firstLine.contains(key))
            table.firstLine.insert(key, table.lines.size());
        table.texts << (colon >= 0 ? fileCodec()->toUnicode(raw.mid(colon + 2)) : QString());
        table.lines << raw;
    }
    table.readFailed = file.error() != QFile::NoError;
    return table;
}

const MessageTable &tableOf(const QString &resource)
{
    static MessageTable tables[2];
    static std::once_flag read[2];
    const int language = langIndex() == 1 ? 1 : 0;
    std::call_once(read[language], [&] { tables[language] = readTable(resource); });
    return tables[language];
}

// The text of the first line whose bytes begin with rawPrefix ("<key>: "
// encoded), or nothing.
std::optional<QString> textOf(const MessageTable &table, const QByteArray &rawPrefix)
{
    const QByteArray key = rawPrefix.chopped(2);
    // A key holding ": " itself is not what the index is keyed by.
    if (key.contains(": ")) {
        for (const QByteArray &line : table.lines)
            if (line.startsWith(rawPrefix))
                return fileCodec()->toUnicode(line.mid(rawPrefix.size()));
        return std::nullopt;
    }
    const auto found = table.firstLine.constFind(key);
    if (found == table.firstLine.constEnd())
        return std::nullopt;
    return table.texts.at(*found);
}

// "<key>: " in the resource's bytes; absent when the codec cannot hold the
// key, so that no line can carry it.  Keys are ASCII, which every resource
// codec keeps as it is.
std::optional<QByteArray> rawPrefixOf(const QString &prefix)
{
    bool ascii = true;
    for (const QChar c : prefix)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return prefix.toLatin1();
    if (!fileCodec()->canEncode(prefix))
        return std::nullopt;
    return fileCodec()->fromUnicode(prefix);
}

QString lookup(const QString &key, const QStringList &args)
{
    const QString resource = messageResource();
    const MessageTable &table = tableOf(resource);
    if (!table.opened) {
        print(QLatin1String("tra: Couldn't open a resource file ") + resource + QLatin1Char('!'));
        return traError;
    }
    const QString prefix = key + QLatin1String(": ");
    const std::optional<QByteArray> rawPrefix = rawPrefixOf(prefix);
    if (std::optional<QString> found = rawPrefix ? textOf(table, *rawPrefix) : std::nullopt) {
        QString text = *std::move(found);
        static const QString placeholders[] = {QStringLiteral("###0###"), QStringLiteral("###1###"),
                                               QStringLiteral("###2###")};
        for (int i = 0; i < args.size(); ++i)
            text.replace(placeholders[i], args.at(i));
        return text;
    }
    if (table.readFailed)
        print(QLatin1String("tra: Error reading the section ") + prefix + QLatin1String(" from the resource file ")
              + resource + QLatin1Char('!'));
    else
        print(QLatin1String("tra: The section ") + prefix + QLatin1String(" couldn't be found in the resource file ")
              + resource + QLatin1Char('!'));
    return traError;
}

}  // namespace

QString tra(const QString &key)
{
    return lookup(key, {});
}

QString tra(const QString &key, const QString &arg0)
{
    return lookup(key, {arg0});
}

QString tra(const QString &key, const QString &arg0, const QString &arg1)
{
    return lookup(key, {arg0, arg1});
}

QString tra(const QString &key, const QString &arg0, const QString &arg1, const QString &arg2)
{
    return lookup(key, {arg0, arg1, arg2});
}
