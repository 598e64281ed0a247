// A read-only view of an ini file in the program's format: Windows-1251 text
// (UTF-8 when it starts with a byte-order mark), ";" comment lines, [section]
// headers and KEY=value lines.  Sections and keys are found without regard
// to letter case; a key given twice reads as its last line.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class IniReader
{
public:
    // A file that does not exist reads as empty.  False with *error when it
    // exists but cannot be read.
    bool load(const QString &path, QString *error);
    // The value with blanks around it removed and one pair of enclosing
    // double quotes taken off (a doubled quote inside stands for one); the
    // fallback when the key is absent.
    QString value(const QString &section, const QString &key, const QString &fallback = QString()) const;

private:
    QHash<QString, QString> values;  // by lower-case "section\nkey"
};

QString decodeWindows1251(const QByteArray &bytes);
