/*
 * Loads an ini file into one flat hash and answers lookups from it. load() decodes the bytes, then
 * walks the lines while remembering the current section; value() builds its key through the same
 * lookupKey(), so both sides agree on case and blanks. Values are stored as written and are
 * trimmed and unquoted only when read. Each load() drops what the previous one stored, even if it
 * then fails.
 */
#include "halvexdl/inireader.h"

#include <QFile>
#include <QStringList>

namespace {

// The upper half of Windows-1251; the lower half is ASCII.  0x98 is unused.
const char16_t upperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// The line feed is a safe separator because the file is split at line feeds, so no section or key
// read from it can contain one.
QString lookupKey(const QString &section, const QString &key)
{
    return section.trimmed().toLower() + QLatin1Char('\n') + key.trimmed().toLower();
}

// Blanks outside the quotes go, those inside stay. The length test keeps a lone quote, which both
// starts and ends the text, from being taken as a pair.
QString unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
        text.replace(QLatin1String("\"\""), QLatin1String("\""));
    }
    return text;
}

}  // namespace

QString decodeWindows1251(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char byte : bytes) {
        // Plain char may be signed, and a byte such as 0xD1 would then be negative. As unsigned it
        // gives index 0x51 in the table, the letter U+0421.
        const unsigned char code = static_cast<unsigned char>(byte);
        *out++ = QChar(code < 0x80 ? char16_t(code) : upperHalf[code - 0x80]);
    }
    return text;
}

bool IniReader::load(const QString &path, QString *error)
{
    values.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even when reading breaks off, so only the file's error
    // state tells a short read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    const QString text = bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3)) : decodeWindows1251(bytes);

    QString section;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Text after the bracket is ignored: in "[STATS] ; drawing" the bracket is at 6 and
            // the name is the 5 characters before it. Without a closing bracket the section stays
            // as it was.
            const int end = line.indexOf(QLatin1Char(']'), 1);
            if (end > 0)
                section = line.mid(1, end - 1);
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Lines with no "=" or with nothing before it are skipped. The first "=" divides the line,
        // so later ones belong to the value.
        if (equals > 0)
            values.insert(lookupKey(section, line.left(equals)), line.mid(equals + 1));
    }
    return true;
}

QString IniReader::value(const QString &section, const QString &key, const QString &fallback) const
{
    const auto found = values.constFind(lookupKey(section, key));
    // A key that is present but empty gives an empty text, not the fallback.
    return found == values.constEnd() ? fallback : unquoted(*found);
}
