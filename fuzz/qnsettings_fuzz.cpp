// Fuzz target: the ini store's round trip.  The input is an ini file; the
// store loads it, a few keys are set (a time mark as a double, its state,
// a text, and a key the file already has), the store saves, and a second
// store loads the result.  Both stores give every key of the file with the
// value its last line holds (the set ones with their new texts), and the
// saved file holds every key, value and other line of the first, none lost
// and none added but the set ones.  Before the save, keys of every section
// chosen by the last byte are removed, every line of each, and the first of
// them is set again: the rest stay as they were and the removed ones are
// gone, from the store and from the saved file.  A file the store refuses
// stays as it is.
#include "fuzz/fuzzcheck.h"
#include "ini/marktext.h"
#include "ini/qnsettings.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QTemporaryDir>
#include <QTextCodec>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// What an ini file holds, by section (case-folded name, in order): the
// value of each key (case-folded) as its last line gives it, and the other
// lines that are kept, in order.
struct Section
{
    QString name;  // as written in the first header of the section
    QHash<QString, QString> values;
    QHash<QString, QString> keyNames;  // as written, by case-folded key
    QStringList plainLines;
};

struct Content
{
    bool readable = false;
    QTextCodec *codec = nullptr;
    std::vector<Section> sections;  // [0]: the part before the first header
};

QString unquoted(const QString &value)
{
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return value;
    return value.mid(1, value.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
}

Section &sectionNamed(Content &content, const QString &name)
{
    const QString folded = name.toCaseFolded();
    for (Section &section : content.sections)
        if (section.name.toCaseFolded() == folded)
            return section;
    content.sections.push_back(Section{name, {}, {}, {}});
    return content.sections.back();
}

// The file read as ini lines: Windows-1251 unless a byte-order mark names a
// Unicode encoding; lines end at LF, CR LF or a lone CR.
Content contentOf(const QByteArray &bytes)
{
    Content content;
    QTextCodec *windows1251 = QTextCodec::codecForName("windows-1251");
    content.codec = QTextCodec::codecForUtfText(bytes, windows1251);
    QTextCodec::ConverterState in(QTextCodec::IgnoreHeader);
    QString text = content.codec->toUnicode(bytes.constData(), int(bytes.size()), &in);
    QTextCodec::ConverterState out(QTextCodec::IgnoreHeader);
    if (content.codec->fromUnicode(text.constData(), int(text.size()), &out) != bytes)
        return content;
    content.readable = true;
    if (content.codec != windows1251)
        text.remove(0, 1);

    content.sections.push_back(Section{});
    qsizetype current = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        const QString line = text.mid(start, end - start);
        if (end + 1 < text.size() && text.at(end) == QLatin1Char('\r') && text.at(end + 1) == QLatin1Char('\n'))
            ++end;
        start = end + 1;

        const qsizetype close = line.startsWith(QLatin1Char('[')) ? line.indexOf(QLatin1Char(']'), 1) : -1;
        if (close >= 0) {
            const QString name = line.mid(1, close - 1).trimmed();
            Section &section = sectionNamed(content, name);
            current = &section - content.sections.data();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = equals >= 0 ? line.left(equals).trimmed() : QString();
        Section &section = content.sections[size_t(current)];
        if (!line.startsWith(QLatin1Char('[')) && !line.startsWith(QLatin1Char(';')) && !key.isEmpty()) {
            section.values.insert(key.toCaseFolded(), unquoted(line.mid(equals + 1)));
            section.keyNames.insert(key.toCaseFolded(), key);
        } else if (!line.isEmpty() || current == 0) {
            section.plainLines << line;
        }
    }
    return content;
}

// How a key is named to the store: as "section/key", or under its section as
// the group when the section's name holds a "/".  Keys before the first
// header, and those of a section with a "/" that hold one too, have no name.
bool reach(QNSettings &store, const QString &section, const QString &key, QString *path)
{
    if (section.isEmpty())
        return false;
    if (!section.contains(QLatin1Char('/'))) {
        store.clearGroup();
        *path = section + QLatin1Char('/') + key;
        return true;
    }
    if (key.contains(QLatin1Char('/')))
        return false;
    store.setGroup(section);
    *path = key;
    return true;
}

// Every key of content that the store can be asked for has its value there.
void checkStore(QNSettings &store, const Content &content, const char *promise, const QString &shown)
{
    for (const Section &section : content.sections) {
        for (auto it = section.values.cbegin(); it != section.values.cend(); ++it) {
            QString path;
            if (!reach(store, section.name, section.keyNames.value(it.key()), &path))
                continue;
            fuzzCheck(store.contains(path), promise, shown + QStringLiteral("\nmissing: ") + path);
            const QString value = store.value(path).toString();
            fuzzCheck(value == it.value(), promise,
                      shown + QStringLiteral("\n%1 is \"%2\", not \"%3\"").arg(path, value, it.value()));
        }
    }
    store.clearGroup();
}

// No key removed (section and key as written) is in the store.
void checkRemoved(QNSettings &store, const std::vector<std::pair<QString, QString>> &removed, const char *promise,
                  const QString &shown)
{
    for (const auto &key : removed) {
        QString path;
        if (reach(store, key.first, key.second, &path))
            fuzzCheck(!store.contains(path), promise, shown + QStringLiteral("\nstill there: ") + path);
    }
    store.clearGroup();
}

void checkSameContent(const Content &expected, const Content &saved, const QString &shown)
{
    fuzzCheck(saved.readable, "the saved file reads back", shown);
    fuzzCheck(saved.codec == expected.codec, "the saved file keeps its encoding", shown);
    // Sections without entries are not written.
    std::vector<const Section *> kept;
    for (const Section &section : expected.sections)
        if (&section == &expected.sections.front() || !section.values.isEmpty() || !section.plainLines.isEmpty())
            kept.push_back(&section);
    std::vector<const Section *> found;
    for (const Section &section : saved.sections)
        if (&section == &saved.sections.front() || !section.values.isEmpty() || !section.plainLines.isEmpty())
            found.push_back(&section);
    fuzzCheck(kept.size() == found.size(), "the saved file has the same sections", shown);
    for (size_t i = 0; i < kept.size(); ++i) {
        const QString where = shown + QStringLiteral("\nsection [%1]").arg(kept[i]->name);
        fuzzCheck(kept[i]->name.toCaseFolded() == found[i]->name.toCaseFolded(),
                  "the saved file keeps the order of the sections", where);
        fuzzCheck(kept[i]->values == found[i]->values, "the saved file keeps every key and value", where);
        QStringList foundLines = found[i]->plainLines;
        // A top part that would begin like a byte-order mark is written after
        // an empty line, so that it keeps its encoding.
        if (i == 0 && foundLines.size() == kept[i]->plainLines.size() + 1 && foundLines.first().isEmpty())
            foundLines.removeFirst();
        fuzzCheck(kept[i]->plainLines == foundLines, "the saved file keeps every other line, in order",
                  where + QStringLiteral("\n[%1] became [%2]")
                              .arg(kept[i]->plainLines.join(QStringLiteral("|")),
                                   found[i]->plainLines.join(QStringLiteral("|"))));
    }
}

std::unique_ptr<QTemporaryDir> directory;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A save syncs the file and its directory: in memory that costs nothing.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    directory = std::make_unique<QTemporaryDir>(base + QStringLiteral("/halvex-fuzz-XXXXXX"));
    if (!directory->isValid())
        fuzzFailure("the fuzz target has a directory to work in", base);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QString fileName = directory->filePath(QStringLiteral("halvex.ini"));
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            fuzzFailure("the input is written as a file", fileName);
    }
    Content content = contentOf(bytes);
    std::vector<std::pair<QString, QString>> removed;  // section and key, as written
    const QString shown = QStringLiteral("file (hex) %1").arg(QString::fromLatin1(bytes.toHex()));

    // The values set: a time mark from the first eight bytes, a text from
    // the last line (what the file's encoding can carry of it).
    double mark = 0;
    std::memcpy(&mark, bytes.constData(), qMin<size_t>(size, sizeof mark));
    QString text;
    if (content.readable) {
        const QByteArray lastLine = bytes.mid(bytes.lastIndexOf('\n') + 1);
        for (QChar c : QTextCodec::codecForName("windows-1251")->toUnicode(lastLine))
            if (c != QLatin1Char('\r') && content.codec->canEncode(c))
                text += c;
    }

    {
        QNSettings store(fileName, QNSettings::ReadWrite);
        fuzzCheck(store.isOk() == content.readable, "the store refuses exactly the files it cannot keep whole",
                  shown + QStringLiteral("\n") + store.lastErrorText());
        if (!content.readable) {
            store.setValue(QStringLiteral("FUZZ/MARK"), mark);
            fuzzCheck(!store.save(), "a refused file is not saved over", shown);
        } else {
            checkStore(store, content, "the store gives every key of the file its last value", shown);

            const QString markValue = markText(mark);
            // Within a rounding of the largest double the 15 digits name
            // a number beyond it.
            if (std::fabs(mark) < 1e308) {
                bool read = false;
                const double back = markValue.toDouble(&read);
                fuzzCheck(read && !markValue.contains(QLatin1Char('e'))
                              && std::fabs(back - mark) <= std::fabs(mark) * 1e-14,
                          "a mark's text is a plain decimal of its 15 digits", markValue);
            }
            store.setValue(QStringLiteral("FUZZ/MARK"), mark);
            store.setValue(QStringLiteral("FUZZ/MARK_TYPE"), 1);
            store.setValue(QStringLiteral("FUZZ/TEXT"), text);
            Section &fuzz = sectionNamed(content, QStringLiteral("FUZZ"));
            fuzz.values.insert(QStringLiteral("mark"), markValue);
            fuzz.keyNames.insert(QStringLiteral("mark"), QStringLiteral("MARK"));
            fuzz.values.insert(QStringLiteral("mark_type"), QStringLiteral("1"));
            fuzz.keyNames.insert(QStringLiteral("mark_type"), QStringLiteral("MARK_TYPE"));
            fuzz.values.insert(QStringLiteral("text"), text);
            fuzz.keyNames.insert(QStringLiteral("text"), QStringLiteral("TEXT"));
            // In the first section that the store can be asked about, the
            // first key in name order gets a new text.
            for (Section &section : content.sections) {
                QStringList keys = section.values.keys();
                keys.sort();
                QString path;
                if (&section == &fuzz || keys.isEmpty()
                    || !reach(store, section.name, section.keyNames.value(keys.first()), &path))
                    continue;
                store.setValue(path, text + QLatin1Char('!'));
                section.values[keys.first()] = text + QLatin1Char('!');
                store.clearGroup();
                break;
            }
            checkStore(store, content, "the store gives every key set its new value", shown);
            // Keys of every section are removed by the bits of the last
            // byte, in name order, and the first one removed is set again.
            const unsigned pattern = size > 0 ? data[size - 1] : 0;
            for (Section &section : content.sections) {
                QStringList keys = section.values.keys();
                keys.sort();
                bool setAgain = false;
                for (int i = 0; i < keys.size(); ++i) {
                    QString path;
                    if (!((pattern >> (i % 8)) & 1u)
                        || !reach(store, section.name, section.keyNames.value(keys[i]), &path))
                        continue;
                    store.remove(path);
                    fuzzCheck(!store.contains(path), "a removed key is gone",
                              shown + QStringLiteral("\nremoved: ") + path);
                    section.values.remove(keys[i]);
                    removed.push_back({section.name, section.keyNames.value(keys[i])});
                    if (!setAgain) {
                        setAgain = true;
                        store.setValue(path, text + QLatin1Char('?'));
                        section.values.insert(keys[i], text + QLatin1Char('?'));
                        removed.pop_back();
                    }
                }
                store.clearGroup();
            }
            checkStore(store, content, "the store gives every key left its value after removals", shown);
            checkRemoved(store, removed, "the store gives no key removed", shown);
            fuzzCheck(store.save(), "the store saves", shown + QStringLiteral("\n") + store.lastErrorText());
        }
    }

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        fuzzFailure("the ini file is still there", shown);
    const QByteArray saved = file.readAll();
    file.close();
    if (!content.readable) {
        fuzzCheck(saved == bytes, "a refused file stays as it was", shown);
    } else {
        const QString savedShown = shown + QStringLiteral("\nsaved (hex) %1").arg(QString::fromLatin1(saved.toHex()));
        checkSameContent(content, contentOf(saved), savedShown);
        QNSettings again(fileName, QNSettings::ReadOnly);
        fuzzCheck(again.isOk(), "the saved file loads", savedShown);
        checkStore(again, content, "the saved file gives every key its value", savedShown);
        checkRemoved(again, removed, "the saved file gives no key removed", savedShown);
    }
    QFile::remove(fileName);
    return 0;
}
