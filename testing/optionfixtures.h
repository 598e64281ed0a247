// Test support for the option code: option lists written as name=value pairs,
// and ini files in a temporary directory.
#pragma once

#include "app/optionlist.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>


// Name=value pairs as written on a test row; a pair without "=" has an
// empty value.
inline OptionList optionsOf(const QStringList &pairs)
{
    OptionList options;
    for (const QString &pair : pairs) {
        const int equals = pair.indexOf(QLatin1Char('='));
        options.names << (equals < 0 ? pair : pair.left(equals));
        options.values << (equals < 0 ? QString() : pair.mid(equals + 1));
    }
    return options;
}

inline QStringList pairsOf(const OptionList &options)
{
    QStringList pairs;
    for (int i = 0; i < options.names.size(); ++i)
        pairs << options.names.at(i) + QLatin1Char('=') + options.values.at(i);
    return pairs;
}

// An ini file in a temporary directory, written as Windows-1251 bytes.
class IniFile
{
public:
    explicit IniFile(const QByteArray &text, const QString &name = QStringLiteral("halvex.ini"))
        : path_(dir_.filePath(name))
    {
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    QString path() const { return path_; }
    QString dirPath() const { return dir_.path(); }
    QByteArray bytes() const
    {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QString path_;
};
