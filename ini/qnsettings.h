// QNSettings: the program's own ini-file store.  Keeps the whole file in
// memory as ordered sections of ordered lines, so comments, unknown keys and
// order survive a rewrite; sections and keys are found without regard to
// letter case; the file is rewritten only when something changed.  A save
// writes a temporary of its own beside the file and renames it over the
// file when whole, so the file on disk is always one whole version, with
// the old owner and bits; a linked file is replaced where the link points.
#pragma once

#include "ini/foldedindex.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

class QTextCodec;

class QNSettings : public QObject
{
public:
    enum Access { ReadOnly, ReadWrite };
    QNSettings(const QString &fileName, Access access, QObject *parent = nullptr);
    ~QNSettings() override;

    bool isOk() const;
    QString fileName() const;
    QString lastErrorText() const;

    void setGroup(const QString &name);
    void clearGroup();

    // A path is "section/key", or a key of the current group.
    bool contains(const QString &path) const;
    QVariant value(const QString &path, const QVariant &defaultValue = QVariant());
    // A double (a time mark) is stored as markText gives it (ini/marktext.h),
    // any other variant as its toString().
    void setValue(const QString &path, const QVariant &value);
    // Removes every line of the key; a key that is not there is no change.
    void remove(const QString &path);

    // The same by section and key, which are taken whole: a "/" in either
    // splits nothing.  text is absent when the key is not there.
    std::optional<QString> text(const QString &section, const QString &key) const;
    // The keys of a section, each once and as written, in the order of the
    // lines that text() reads them from; empty when there is no such section.
    QStringList keys(const QString &section) const;
    void setValue(const QString &section, const QString &key, const QVariant &value);
    void remove(const QString &section, const QString &key);

    // Whether the file can hold section and key exactly as they are, so that
    // the next load finds them under the same names: the file trims names,
    // ends a header at its first "]" and a key at its first "=", a line
    // break or other control character would split or spoil the line, a
    // "/" in a key would be taken for a path, and the file holds only what
    // its own encoding can carry.  A name that fails here would land in
    // another section or key, or add lines on every run.
    bool canHold(const QString &section, const QString &key) const;

    // The named sections in the order of their first headers, each by the
    // name that header gives (trimmed): a header that repeats a name, in
    // any letter case, continues that section.  The part before the first
    // header is not among them.
    QStringList sectionNames() const;
    // Whether the store has the section, even one without lines.
    bool hasSection(const QString &section) const;
    // The form by which the store finds a section or a key: two names are
    // the same when these are equal.
    static QString nameKey(QStringView name);

    bool load();
    bool save();

    // Who may read a file that writeTo() replaces.
    enum class Readers {
        AsBefore,      // the old file's bits, as a save keeps them
        OwnerAndGroup  // those bits without any for others and without the group's write
    };
    // Writes everything the store holds into fileName, as a save replaces the
    // store's own file (beside it, synced, renamed; its owner kept), while
    // the store stays bound to its own file.
    bool writeTo(const QString &fileName, Readers readers);

private:
    // One line of the file: a key line (key not empty) or a plain line kept
    // whole in value (comments, blank and malformed lines).  A removed line
    // stays in place, unwritten and unindexed, until its section is
    // compacted, so that a removal costs about what a write does.
    struct Entry
    {
        QString key;
        QString value;
        // On a key's last line, how many lines the key has (more than one
        // only in a file written by hand), so a removal knows when it has
        // found them all.
        int lines = 0;
        bool removed = false;
    };
    struct Section
    {
        QString name;
        std::vector<Entry> entries;
        // Case-folded key -> the position of its last line, so a lookup
        // finds the entry that a search from the last line to the first
        // would.  Only a section of more lines than a scan reads quickly has
        // one; a smaller section is searched from its last line.
        FoldedIndex keyIndex;
        bool indexed = false;
        int removedEntries = 0;
    };

    void splitPath(const QString &path, QStringView *section, QStringView *key) const;
    static void trimNames(QStringView section, QStringView key, QStringView *sectionName, QStringView *keyName);
    const Entry *entryAt(QStringView section, QStringView key) const;
    QVariant valueAt(QStringView section, QStringView key, const QVariant &defaultValue);
    void setValueAt(QStringView section, QStringView key, const QVariant &value);
    void removeAt(QStringView section, QStringView key);
    bool canHoldName(const QString &name) const;
    int findSection(QStringView name) const;
    int addSection(QStringView name);
    static int findKey(const Section &section, QStringView key);
    static int findKey(const Section &section, const FoldedName &key);
    static void appendEntry(Section &section, const QString &key, const QString &value);
    static void buildKeyIndex(Section &section);
    static void compact(Section &section);
    bool readFile();
    void parse(const QString &text);
    QString render() const;
    void setError(int code, const QString &text);
    bool replaceFile(const QString &fileName, const QByteArray &data, Readers readers);
    QByteArray fileBytes() const;

    QString fileName_;
    bool modified_ = false;
    std::vector<Section> sections_;
    // Case-folded section name -> position in sections_.
    FoldedIndex sectionIndex_;
    // The file's own encoding: Windows-1251 unless a byte-order mark chose a
    // Unicode encoding, which a save keeps, mark and all.
    QTextCodec *codec_ = nullptr;
    bool byteOrderMark_ = false;
    QString group_;
    bool ok_ = false;
    bool readOnly_;
    int errorCode_ = 0;
    QString errorText_;
};

// Removes the temporaries that saves of the file left behind when their
// process was killed between writing and renaming (each is a whole copy of
// the file, password and all).  Only while no other process saves the file:
// the runs call it under the lock that makes them take turns.
void removeLeftSaveTemporaries(const QString &fileName);
