// Whole files as bytes, for tests that look at what a run left: a read
// gives the empty array when the file cannot be read, a write is true only
// when every byte went in.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
