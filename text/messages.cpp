#include "messages.h"

#include "text/language.h"
#include "log/output.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>

namespace {

const QString traError = QStringLiteral("tra: error!");

// The file is read anew for every call: messages are few and a run is short,
// and nothing then depends on a cache being current.
QString lookup(const QString &key, const QStringList &args)
{
    const QString resource = messageResource();
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        print(QLatin1String("tra: Couldn't open a resource file ") + resource + QLatin1Char('!'));
        return traError;
    }
    const QString prefix = key + QLatin1String(": ");
    // Only the line that carries the key is decoded.
    const QByteArray rawPrefix = fileCodec()->fromUnicode(prefix);
    // Read until readLine gives nothing: atEnd() trusts the file's size.
    const bool encodable = fileCodec()->canEncode(prefix);
    for (QByteArray raw = file.readLine(); encodable && !raw.isEmpty(); raw = file.readLine()) {
        if (!raw.startsWith(rawPrefix))
            continue;
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        QString text = fileCodec()->toUnicode(raw.mid(rawPrefix.size()));
        for (int i = 0; i < args.size(); ++i)
            text.replace(QLatin1String("###") + QString::number(i) + QLatin1String("###"), args.at(i));
        return text;
    }
    if (file.error() != QFile::NoError)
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
