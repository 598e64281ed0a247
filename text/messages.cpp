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
    // The first line of each ASCII key: the text before a line's first ": ".
    QHash<QString, qsizetype> firstLine;
    // Each line's text after its first ": ", decoded (empty without one).
    QStringList texts;
};

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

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
        const QByteArrayView key = QByteArrayView(raw).first(colon >= 0 ? colon : 0);
        if (colon >= 0 && isAscii(key) && !table.firstLine.contains(QString::fromLatin1(key)))
            table.firstLine.insert(QString::fromLatin1(key), table.lines.size());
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

// The text of the first line whose bytes begin with those of "<key>: ", or
// nothing.  An ASCII key, which every resource codec keeps as it is, is
// found by the index, unless it holds ": " itself; any other is encoded and
// looked for line by line.
std::optional<QString> textOf(const MessageTable &table, const QString &key)
{
    if (isAscii(key) && !key.contains(QLatin1String(": "))) {
        const auto found = table.firstLine.constFind(key);
        if (found == table.firstLine.constEnd())
            return std::nullopt;
        return table.texts.at(*found);
    }
    const QString prefix = key + QLatin1String(": ");
    // A key the codec cannot hold is on no line.
    if (!fileCodec()->canEncode(prefix))
        return std::nullopt;
    const QByteArray rawPrefix = fileCodec()->fromUnicode(prefix);
    for (const QByteArray &line : table.lines)
        if (line.startsWith(rawPrefix))
            return fileCodec()->toUnicode(line.mid(rawPrefix.size()));
    return std::nullopt;
}

QString lookup(const QString &key, const QString *args, int argCount)
{
    const QString resource = messageResource();
    const MessageTable &table = tableOf(resource);
    if (!table.opened) {
        print(QLatin1String("tra: Couldn't open a resource file ") + resource + QLatin1Char('!'));
        return traError;
    }
    if (std::optional<QString> found = textOf(table, key)) {
        QString text = *std::move(found);
        static const QString placeholders[] = {QStringLiteral("###0###"), QStringLiteral("###1###"),
                                               QStringLiteral("###2###")};
        for (int i = 0; i < argCount; ++i)
            text.replace(placeholders[i], args[i]);
        return text;
    }
    const QString prefix = key + QLatin1String(": ");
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
    return lookup(key, nullptr, 0);
}

QString tra(const QString &key, const QString &arg0)
{
    return lookup(key, &arg0, 1);
}

QString tra(const QString &key, const QString &arg0, const QString &arg1)
{
    const QString args[] = {arg0, arg1};
    return lookup(key, args, 2);
}

QString tra(const QString &key, const QString &arg0, const QString &arg1, const QString &arg2)
{
    const QString args[] = {arg0, arg1, arg2};
    return lookup(key, args, 3);
}
