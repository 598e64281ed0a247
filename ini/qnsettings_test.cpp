// The settings store: lookup rules, what a save writes and keeps, encodings
// and line ends, refused files, and how the old file is replaced.
#include "ini/qnsettings.h"
#include "testing/filebytes.h"
#include "testing/pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Paths and the texts set at them, in order; a null text reads the path
// with value() instead.
using Changes = QList<QPair<QString, QString>>;

// A change to the store: the path set to the text, or removed when there
// is no text.
struct Edit
{
    // Taken apart by the store at its first "/", in any letter case: "a/k" is key k of section A.
    // The rows write the section in lower case on purpose, so that an edit also goes through the
    // case-blind lookup.
    QString path;
    // Absent and empty are different here: std::nullopt calls remove(), while an empty text would
    // be set as an empty value. Changes has no such marker and uses a null QString for its special
    // case instead.
    std::optional<QString> text;
};
using Edits = QList<Edit>;

// A byte literal that may hold NUL bytes.
template <size_t N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the terminating NUL that the compiler adds to a literal, so N - 1 is the length as
    // written: "a\0b" has N = 4 and gives three bytes. A QByteArray built from the pointer alone
    // would stop at the first NUL and cut the fixture short.
    return QByteArray(text, N - 1);
}

QByteArray cp1251(const QString &text)
{
    // One byte per character, as in an ini file without a byte-order mark. The literals passed in
    // are Unicode, so without this step the Cyrillic fixtures would reach the disk in another
    // encoding than the one the store reads by default.
    return QTextCodec::codecForName("windows-1251")->fromUnicode(text);
}

// The value of an extended attribute of the file at path, empty when none.
QByteArray attribute(const QByteArray &path, const char *name)
{
    // The buffer is a fixed 4096 bytes. getxattr() fails for a longer value instead of cutting it,
    // so such an attribute comes back empty, just like a missing one; a caller that compares two
    // results must first know that one of them is not empty.
    QByteArray value(4096, '\0');
    const ssize_t length = ::getxattr(path.constData(), name, value.data(), size_t(value.size()));
    return length < 0 ? QByteArray() : value.left(length);
}

mode_t modeOf(const QString &path)
{
    // stat() follows links, so for a linked ini file these are the bits of the file behind the
    // link. The mask drops the file type and keeps the permission, set-id and sticky bits. A file
    // that cannot be examined gives 0, which matches none of the modes the tests expect.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Everything in a directory, hidden names and dangling links included.
QStringList entries(const QString &path)
{
    // System is what brings in dangling links, pipes and device nodes, and Hidden the dot files,
    // so a temporary left by a save cannot escape the listing. Sorting by name lets the tests
    // compare the result with a literal list.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The user a scheduled run has: root passes every permission check, so a
// test run as root saves as nobody instead.
uid_t schedulerUser()
{
    return ::geteuid() == 0 ? uid_t(65534) : ::geteuid();
}

// Sets `path` to `text` and saves, in a child process running as `user`;
// true when the save succeeded.
bool saveAs(uid_t user, const QString &ini, const QString &path, const QString &text)
{
    // The user is changed in a child because a process that has given up root cannot take it back,
    // and the later tests and the removal of the temporary directory still need the rights the
    // test began with.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The group goes first: after setuid() to an ordinary user the process may no longer
        // change its group. The user's number serves as the group's number too. When the test
        // already runs as that user nothing is switched, and a failed switch ends the child with
        // 2, which the parent counts as a failed save.
        if (user != ::geteuid() && (::setgid(gid_t(user)) != 0 || ::setuid(user) != 0))
            ::_exit(2);
        // Built after the switch, so the load is done with the user's rights as well as the save.
        QNSettings store(ini, QNSettings::ReadWrite);
        store.setValue(path, text);
        // Saved by an explicit call because the child leaves through _exit(), which runs neither
        // the store's destructor nor the exit handlers and buffered output that fork() copied from
        // the test program. A plain return would carry on the test run a second time in the child.
        const bool saved = store.save();
        if (!saved)
            std::fprintf(stderr, "save as %u: %s\n", unsigned(user), qPrintable(store.lastErrorText()));
        ::_exit(saved ? 0 : 1);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; the call is then simply
    // repeated. Any other outcome ends the loop.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // WIFEXITED comes first because the exit code means something only after a normal exit: a
    // child killed by a signal counts as a failed save.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Makes the type known to Qt's meta-type system, through which addColumn() and QFETCH carry a data
// column. Changes needs no such line, being a list of pairs of Qt's own types. The macro
// specialises a template of the global namespace, so it stands outside the unnamed namespace
// above.
Q_DECLARE_METATYPE(Edits)

class QNSettingsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Where the store under test lives. init() sets the name but makes no file, so a test begins
    // without an ini file until it writes one.
    QString ini;

    // Loads `bytes` as the ini file, applies `changes` and lets the store
    // save as it is destroyed; returns what is on disk afterwards.
    QByteArray saveWith(const QByteArray &bytes, const Changes &changes)
    {
        // Failures before the save are returned as text in place of the file's bytes. The caller's
        // QCOMPARE against the expected content then fails and prints the reason, which a helper
        // that returns bytes could not report otherwise.
        if (!writeFileBytes(ini, bytes))
            return "cannot write fixture";
        {
            // The inner block matters: the save happens in the destructor, so the store has to be
            // gone before the file is read back below.
            QNSettings store(ini, QNSettings::ReadWrite);
            if (!store.isOk())
                return "load failed: " + store.lastErrorText().toUtf8();
            for (const auto &change : changes) {
                // isNull(), not isEmpty(): a default-made QString() asks for a read, while "" is a
                // real value to set. The result of the read is dropped, since the rows that use it
                // look at what reading does to the file afterwards.
                if (change.second.isNull())
                    store.value(change.first);
                else
                    store.setValue(change.first, change.second);
            }
        }
        return readFileBytes(ini);
    }

private slots:
    void init()
    {
        // Assigning the new directory destroys the one before it, files included. QtTest calls
        // init() before every test function and every data row, so nothing carries over from row
        // to row and a test can compare the whole directory listing with an exact list.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        ini = dir->filePath(QStringLiteral("halvex.ini"));
    }

    void lookup_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("expected");  // invalid: absent

        const QVariant absent;
        // The key loses the blanks around it, the value does not: "lang = ru" is split at the "="
        // into the key "lang" and the value " ru", leading blank and all.
        QTest::newRow("any letter case, blanks kept") << QByteArray("[System]\nlang = ru\n") << "" << "system/LANG"
                                                      << QVariant(" ru");
        QTest::newRow("path parts trimmed") << QByteArray("[System]\nlang=ru\n") << "" << " SYSTEM / Lang "
                                            << QVariant("ru");
        QTest::newRow("group for a bare key") << QByteArray("[OBN]\nBHZ=1\n") << " obn " << "bhz" << QVariant("1");
        QTest::newRow("path section beats group") << QByteArray("[A]\nk=1\n[B]\nk=2\n") << "A" << "b/k"
                                                  << QVariant("2");
        // A bare key with no group set is looked up in the section named Global. The next row
        // shows that this is an ordinary named section and not the nameless part above the first
        // header: a k=1 standing there is not found by the path "k".
        QTest::newRow("no section means global") << QByteArray("[Global]\nk=1\n") << "" << "k" << QVariant("1");
        QTest::newRow("lines before any header are not global") << QByteArray("k=1\n[A]\n") << "" << "k" << absent;
        // The path is split at its first "/" and no further, so "a/b/c" asks section A for the key
        // "b/c".
        QTest::newRow("key keeps later slashes") << QByteArray("[A]\nb/c=1\n") << "" << "a/b/c" << QVariant("1");
        QTest::newRow("Cyrillic names in any case") << cp1251(QStringLiteral("[Станция]\nКанал=1\n")) << ""
                                                    << QStringLiteral("СТАНЦИЯ/канал") << QVariant("1");
        QTest::newRow("quotes removed, inner blanks kept") << QByteArray("[A]\nk=\" a b \"\n") << "" << "a/k"
                                                           << QVariant(" a b ");
        // The outer pair of quotes goes and each doubled quote inside becomes one: "a ""b"" c" in
        // quotes is read as a "b" c. Both the first and the last character of the value must be a
        // quote for this, which is why the row with a blank before the quote keeps its text whole.
        QTest::newRow("doubled quotes halved") << QByteArray("[A]\nKEY=\"a \"\"b\"\" c\"\n") << "" << "a/key"
                                               << QVariant("a \"b\" c");
        QTest::newRow("blanks outside quotes: not quoted") << QByteArray("[A]\nk= \"x\"\n") << "" << "a/k"
                                                           << QVariant(" \"x\"");
        // A single quote is the first and the last character at once, yet it is not a quoted text:
        // that takes at least two characters. The row after it, with two quotes, gives an empty
        // value that still counts as present.
        QTest::newRow("lone quote kept") << QByteArray("[A]\nk=\"\n") << "" << "a/k" << QVariant("\"");
        QTest::newRow("empty quotes give empty text") << QByteArray("[A]\nk=\"\"\n") << "" << "a/k" << QVariant("");
        QTest::newRow("value keeps later equals signs") << QByteArray("[A]\nk=a=b\n") << "" << "a/k"
                                                        << QVariant("a=b");
        QTest::newRow("last duplicate wins") << QByteArray("[A]\nk=1\nK=2\n") << "" << "a/k" << QVariant("2");
        QTest::newRow("repeated header continues the section") << QByteArray("[ANN]\nk=1\n[B]\n[ann]\nk=2\n") << ""
                                                               << "Ann/K" << QVariant("2");
        QTest::newRow("text after the bracket ignored") << QByteArray("[A] note\nk=1\n") << "" << "a/k"
                                                        << QVariant("1");
        // "[B" has no closing bracket, so it opens no section and k=1 after it still belongs to A.
        QTest::newRow("unclosed header is a plain line") << QByteArray("[A]\n[B\nk=1\n") << "" << "a/k"
                                                         << QVariant("1");
        QTest::newRow("comment is no key") << QByteArray("[A]\n;k=1\n") << "" << "a/;k" << absent;
        // The line "=1" has an empty key and is kept as a plain line, so a path with an empty key,
        // as "a/" is, must not match it or the blank line below.
        QTest::newRow("empty key finds nothing") << QByteArray("[A]\n=1\n\n") << "" << "a/" << absent;
        QTest::newRow("missing section") << QByteArray("[A]\nk=1\n") << "" << "b/k" << absent;
    }
    void lookup()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, group);
        QFETCH(QString, path);
        QFETCH(QVariant, expected);
        QVERIFY(writeFileBytes(ini, file));
        QNSettings store(ini, QNSettings::ReadOnly);
        QVERIFY(store.isOk());
        QCOMPARE(store.lastErrorText(), QString());
        store.setGroup(group);
        QCOMPARE(store.contains(path), expected.isValid());
        // The default is a text that no row has in its file, so a found value and a fallen-back
        // one cannot be mixed up, and value() is seen to agree with contains() above.
        const QVariant found = store.value(path, QStringLiteral("default"));
        QCOMPARE(found, expected.isValid() ? expected : QVariant(QStringLiteral("default")));
        // The store hands out text even where a value looks like a number, as "1" does; converting
        // it is the caller's business. The default is a text too, so the check also holds in the
        // rows where nothing is found.
        QCOMPARE(found.typeId(), QMetaType::QString);
    }

    // The sections and keys a reader of the whole file walks: as the
    // lookups find them, each once; sections in the order of their first
    // headers, keys in the order of the lines their values are read from.
    void sectionsAndKeys_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("keys");
        // Two headers name one section here, so OBN has the lines BHZ:=1, BHN:=3 and bhz:=4. The
        // value of BHZ: is read from its last line, so the key is listed after BHN: and spelt as
        // that last line spells it. The colon is part of the key, which ends at the "=".
        QTest::newRow("order of the first headers, names as first written and trimmed; keys where they count")
            << QByteArray("[ OBN ]\nBHZ:=1\n[ann]\nBHZ:=2\n[Obn]\nBHN:=3\nbhz:=4\n")
            << QStringList{"OBN", "ann"} << "obn" << QStringList{"BHN:", "bhz:"};
        // The empty header "[]" leads back to the nameless top part, so x=1 is not a key of OBN,
        // though it stands below that header, and no empty name shows up in the list.
        QTest::newRow("the part before the first header is no section")
            << QByteArray("; note\nstray=1\n[OBN]\nBHZ:=1\n[]\nx=1\n") << QStringList{"OBN"} << "OBN"
            << QStringList{"BHZ:"};
        // The byte 0xA0 is the no-break space of Windows-1251. Once it is trimmed, the second
        // header names MAIL again, and its lines join those of the first in one section.
        QTest::newRow("a no-break space is trimmed as a blank")
            << QByteArray("[MAIL]\nTO=a\n[\xa0MAIL]\nTO=b\nBHZ:=1\n") << QStringList{"MAIL"} << "mail"
            << QStringList{"TO", "BHZ:"};
        QTest::newRow("an empty section is there, without keys")
            << QByteArray("[LOG]\n; only a comment\n[OBN]\n=no key\n") << QStringList{"LOG", "OBN"} << "log"
            << QStringList();
        QTest::newRow("a section that is not there has no keys")
            << QByteArray("[OBN]\nBHZ:=1\n") << QStringList{"OBN"} << "ANN" << QStringList();
    }
    void sectionsAndKeys()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, sections);
        QFETCH(QString, section);
        QFETCH(QStringList, keys);
        QVERIFY(writeFileBytes(ini, file));
        // Const on purpose: the listing calls and text() work on a store that cannot be changed,
        // whereas value() is not const.
        const QNSettings store(ini, QNSettings::ReadOnly);
        QVERIFY(store.isOk());
        QCOMPARE(store.sectionNames(), sections);
        for (const QString &name : sections) {
            QVERIFY(store.hasSection(name.toLower()));
            // One name gets a blank in front and the other is put in capitals, and both must give
            // the same key. Code that matches names by nameKey() relies on its trimming and
            // folding just as the store's own lookup does.
            QCOMPARE(QNSettings::nameKey(QLatin1Char(' ') + name), QNSettings::nameKey(name.toUpper()));
        }
        // The expectation is worked out from the list of names, so the row that asks for a missing
        // section checks that hasSection() says no, and that keys() then gives an empty list.
        QCOMPARE(store.hasSection(section), sections.contains(section, Qt::CaseInsensitive));
        QCOMPARE(store.keys(section), keys);
    }

    // writeTo() puts the whole content in another file, replacing it as a
    // save does; the store's own file stays as it is.
    void writeTo_data()
    {
        QTest::addColumn<int>("oldMode");  // 0: no file there yet
        QTest::addColumn<bool>("ownerAndGroup");
        // With OwnerAndGroup the old bits lose the group's write and everything of the others,
        // that is 0027: 0644 and 0666 both end as 0640, and 0600 has nothing to lose. Bits are
        // taken away and never added.
        QTest::addColumn<int>("mode");
        QTest::newRow("bits kept") << 0644 << false << 0644;
        QTest::newRow("others lose their bits") << 0644 << true << 0640;
        QTest::newRow("the group loses its write") << 0666 << true << 0640;
        QTest::newRow("narrower bits stay") << 0600 << true << 0600;
        QTest::newRow("a new file by the umask less the others") << 0 << true << 0640;
    }
    void writeTo()
    {
        QFETCH(int, oldMode);
        QFETCH(bool, ownerAndGroup);
        QFETCH(int, mode);
        const QByteArray own = "[SYSTEM]\nSTA=OBN\n[DATABASE]\nPASSWORD=secret\n";
        QVERIFY(writeFileBytes(ini, own));
        const QString other = dir->filePath(QStringLiteral("other.ini"));
        if (oldMode) {
            QVERIFY(writeFileBytes(other, "[OBN]\nBHZ:=1\n"));
            QVERIFY(::chmod(QFile::encodeName(other).constData(), mode_t(oldMode)) == 0);
        }
        // Set to a known value because the row without an old file depends on it: 0666 less 022 is
        // 0644, and without the others' bits 0640. Under the mask of whoever runs the tests the
        // result could differ.
        const mode_t oldMask = ::umask(022);
        // Kept in a variable and checked after the mask is put back. A QVERIFY that fails returns
        // from the function at once, and would leave the changed mask to the tests that follow.
        bool written = false;
        {
            // Opened read-only, yet it takes the new value in memory and may write it to another
            // file. The access mode guards the store's own file, which is why ini must still hold
            // its old bytes at the end, after the destructor has run.
            QNSettings store(ini, QNSettings::ReadOnly);
            store.setValue(QStringLiteral("OBN"), QStringLiteral("BHZ:"), QStringLiteral("2"));
            written = store.writeTo(other, ownerAndGroup ? QNSettings::Readers::OwnerAndGroup
                                                         : QNSettings::Readers::AsBefore);
        }
        ::umask(oldMask);
        QVERIFY(written);
        // The old content of other.ini is replaced, not merged: its BHZ:=1 is gone and the 2 comes
        // from the store. OBN is new to the store and so stands last, with an empty line between
        // the sections as in a save.
        QCOMPARE(readFileBytes(other), QByteArray("[SYSTEM]\nSTA=OBN\n\n[DATABASE]\nPASSWORD=secret\n\n[OBN]\nBHZ:=2\n"));
        QCOMPARE(int(modeOf(other)), mode);
        QCOMPARE(readFileBytes(ini), own);
        QCOMPARE(entries(dir->path()), (QStringList{"halvex.ini", "other.ini"}));
    }

    void writeToFailureLeavesTheFile()
    {
        QVERIFY(writeFileBytes(ini, "[SYSTEM]\nSTA=OBN\n"));
        QNSettings store(ini, QNSettings::ReadOnly);
        // halvex.ini is a regular file, so no path can lead through it and no temporary can be
        // made beside such a target. The error goes into the store as it does for a save, and the
        // directory shows that nothing was left behind.
        QVERIFY(!store.writeTo(dir->filePath(QStringLiteral("halvex.ini/other.ini")), QNSettings::Readers::OwnerAndGroup));
        QVERIFY(!store.lastErrorText().isEmpty());
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
    }

    // A section's keys, once each, in the order of the lines their values
    // are read from: a key written twice counts where its last line is.
    void keys_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Edits>("edits");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("file order, names as written, section in any case")
            << QByteArray("[Quiet]\nOBN = 1\n; note\nobn:BHZ=2\n[B]\nx=1\n") << Edits{} << "QUIET"
            << QStringList{"OBN", "obn:BHZ"};
        // The lines are k, j, K. The last line of k is the third, so j comes before it, and the
        // name is given as K, the spelling of the line that counts.
        QTest::newRow("a key written twice counts at its last line")
            << QByteArray("[A]\nk=1\nj=2\nK=3\n") << Edits{} << "a" << QStringList{"j", "K"};
        // The edits are applied in the order given: k goes, then n is appended, leaving j and n. A
        // removed line may stay in the store's memory until its section is compacted, and keys()
        // must not show it meanwhile.
        QTest::newRow("removed and added keys") << QByteArray("[A]\nk=1\nj=2\n")
                                                << Edits{{"a/k", std::nullopt}, {"a/n", "3"}} << "a"
                                                << QStringList{"j", "n"};
        QTest::newRow("plain lines and an empty key are no keys") << QByteArray("[A]\nno equals\n=1\n;k=2\n")
                                                                  << Edits{} << "a" << QStringList{};
        QTest::newRow("missing section") << QByteArray("[A]\nk=1\n") << Edits{} << "b" << QStringList{};
    }
    void keys()
    {
        QFETCH(QByteArray, file);
        QFETCH(Edits, edits);
        QFETCH(QString, section);
        QFETCH(QStringList, expected);
        QVERIFY(writeFileBytes(ini, file));
        QNSettings store(ini, QNSettings::ReadOnly);
        QVERIFY(store.isOk());
        // Nothing here reaches the disk, as the store is read-only. What is checked is the list
        // kept in memory right after the edits, with no reload to tidy it.
        for (const Edit &edit : edits) {
            if (edit.text)
                store.setValue(edit.path, *edit.text);
            else
                store.remove(edit.path);
        }
        QCOMPARE(store.keys(section), expected);
    }

    void save_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<QByteArray>("expected");

        // A change to one value rewrites the whole file in the store's own layout: blank lines
        // stay in the part above the first header, go inside the sections, and one is put between
        // sections. Blanks around a key go too, so "lang = ru" becomes "lang= ru", whose value is
        // the same.
        QTest::newRow("comments on top kept, blank lines in sections dropped")
            << QByteArray("; Halvex\n\n; options\n[System]\nlang = ru\n\n\nv=1\n[Mail]\nto=a\n")
            << Changes{{"system/v", "2"}}
            << QByteArray("; Halvex\n\n; options\n[System]\nlang= ru\nv=2\n\n[Mail]\nto=a\n");
        // The change to k is there to cause a rewrite; many rows below use it the same way. KEY
        // itself is untouched, but it was unquoted on loading and is written in its plain form,
        // which loads as the same text.
        QTest::newRow("quoted value written back unquoted")
            << QByteArray("[A]\nKEY=\"a \"\"b\"\" c\"\nk=1\n") << Changes{{"a/k", "2"}}
            << QByteArray("[A]\nKEY=a \"b\" c\nk=2\n");
        // The seven characters """x""" are read as "x" with its quotes. Written plainly, that
        // value would lose its quotes at the next load, so it is quoted again and its inner quotes
        // doubled. In the same way six quotes stand for a value of two, and a new value "y" is
        // written with three quotes on each side.
        QTest::newRow("a value that would unquote again keeps its quotes")
            << QByteArray("[A]\nk=\"\"\"x\"\"\"\nj=\"\"\"\"\"\"\n") << Changes{{"a/m", "\"y\""}}
            << QByteArray("[A]\nk=\"\"\"x\"\"\"\nj=\"\"\"\"\"\"\nm=\"\"\"y\"\"\"\n");
        // The two ANN parts become one section at the place of the first header. Setting ann/k
        // changes the line that lookups read, the last one, and leaves k=1 above it alone; the
        // line keeps its own spelling, K.
        QTest::newRow("repeated section merged, later line changed")
            << QByteArray("[ANN]\nk=1\nx=0\n[B]\nb=1\n[ann]\nK=2\n") << Changes{{"ann/k", "3"}}
            << QByteArray("[ANN]\nk=1\nx=0\nK=3\n\n[B]\nb=1\n");
        QTest::newRow("new key at the section end, new section at the file end")
            << QByteArray("[A]\nk=1\n[B]\nb=1\n") << Changes{{"a/new", "x"}, {"C/c", "y"}}
            << QByteArray("[A]\nk=1\nnew=x\n\n[B]\nb=1\n\n[C]\nc=y\n");
        // The top part has no header of its own, so lines that stood under "[ ]" further down are
        // moved above the first named section. Here the top part ends up as "; top", an empty line
        // and x=1, and no further empty line goes before [A].
        QTest::newRow("empty header continues the top part, written first without a header")
            << QByteArray("; top\n[A]\nk=1\n[ ]\n\nx=1\n") << Changes{{"a/k", "2"}}
            << QByteArray("; top\n\nx=1\n[A]\nk=2\n");
        QTest::newRow("malformed lines written back unchanged")
            << QByteArray("[A]\n[B\nno equals\n=x\n  ;x\nk=1\n") << Changes{{"a/k", "2"}}
            << QByteArray("[A]\n[B\nno equals\n=x\n  ;x\nk=2\n");
        // At the start of a line "[B]=1" would be read as a header and ";c=2" as a comment. A
        // blank put in front prevents that, and the next load trims it off the key again.
        QTest::newRow("set key that looks like a header or a comment")
            << QByteArray("[A]\nk=1\n") << Changes{{"a/[B]", "1"}, {"a/;c", "2"}}
            << QByteArray("[A]\nk=1\n [B]=1\n ;c=2\n");
        QTest::newRow("CR LF read, LF written") << QByteArray("; c\r\n\r\n[A]\r\nk=1\r\nj=2\r\n")
                                                 << Changes{{"a/k", "2"}} << QByteArray("; c\n\n[A]\nk=2\nj=2\n");
        QTest::newRow("bare CR read") << QByteArray("[A]\rk=1\rj=2\r") << Changes{{"a/k", "2"}}
                                      << QByteArray("[A]\nk=2\nj=2\n");
        QTest::newRow("last line without line end") << QByteArray("[A]\nk=1\nj=2") << Changes{{"a/k", "2"}}
                                                    << QByteArray("[A]\nk=2\nj=2\n");
        // Written with bytes(), since these fixtures go on after a NUL. One NUL sits inside a
        // value and one begins a plain line, so neither kind of line may be handled as a C string.
        QTest::newRow("NUL bytes kept") << bytes("[A]\nk=1\nj=a\0b\n\0;\n") << Changes{{"a/k", "2"}}
                                        << bytes("[A]\nk=2\nj=a\0b\n\0;\n");
        QTest::newRow("section only read is not written")
            << QByteArray("[A]\nk=1\n") << Changes{{"a/k", "2"}, {"B/k", "x"}}
            << QByteArray("[A]\nk=2\n\n[B]\nk=x\n");
        // Reading X/k leaves an empty section X in the store, between A and C. It is not written
        // and adds no empty line of its own, so A and C are one empty line apart, as neighbours
        // are.
        QTest::newRow("read section in the middle is skipped")
            << QByteArray("[A]\nk=1\n") << Changes{{"X/k", QString()}, {"a/k", "2"}, {"C/c", "y"}}
            << QByteArray("[A]\nk=2\n\n[C]\nc=y\n");
        // Here the empty section X is the last one. The line after B is written because another
        // section follows it in the store, though that one then writes nothing, and so the file
        // ends with an empty line.
        QTest::newRow("read section at the end still follows the empty line")
            << QByteArray("[A]\nk=1\n[B]\nb=1\n") << Changes{{"X/k", QString()}, {"a/k", "2"}}
            << QByteArray("[A]\nk=2\n\n[B]\nb=1\n\n");
        // Windows-1251 text that would begin like a byte-order mark ("яю",
        // "п»ї") and so be read as UTF-16 or UTF-8 next time starts after
        // an empty line instead.
        QTest::newRow("top part that begins like a UTF-16 mark")
            << bytes("[]\n\xff\xfe=1\n[A]\nk=1\n") << Changes{{"a/k", "2"}}
            << bytes("\n\xff\xfe=1\n[A]\nk=2\n");
        // The marked line stands last in the file, but the top part is written first, so its bytes
        // would open the new file. The empty line put before them keeps the file from being taken
        // for UTF-8 at the next load.
        QTest::newRow("top part that begins like a UTF-8 mark")
            << bytes("[A]\nk=v\n[]\n\xef\xbb\xbfx\n") << Changes{{"a/k", "2"}}
            << bytes("\n\xef\xbb\xbfx\n[A]\nk=2\n");
        const QByteArray longValue(1 << 20, 'v');
        QTest::newRow("1 MB line") << QByteArray("[A]\nlong=" + longValue + "\nk=1\n") << Changes{{"a/k", "2"}}
                                   << QByteArray("[A]\nlong=" + longValue + "\nk=2\n");
    }
    void save()
    {
        QFETCH(QByteArray, file);
        QFETCH(Changes, changes);
        QFETCH(QByteArray, expected);
        QCOMPARE(saveWith(file, changes), expected);
        // The exact listing shows that the save left no temporary beside the file.
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
        // What was saved loads again as the same kind of file.
        QNSettings again(ini, QNSettings::ReadOnly);
        QVERIFY2(again.isOk(), qPrintable(again.lastErrorText()));
    }

    // A key line whose trimmed key looks like a header or a comment must not
    // become one after a save: every key and every section reads back alike.
    void keyLineReadsBackAsKeyLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("header-like key") << QByteArray(" [OLD]=unused") << "[OLD]" << "unused";
        QTest::newRow("header-like key after a tab") << QByteArray("\t[OLD] = x") << "[OLD]" << " x";
        // The line splits at the "=" into the key "[a" and the value "b]". Without its leading
        // blank it would read "[a=b]", a header, and the key would be lost: whether a key line is
        // in danger depends on the whole line and not just on the key.
        QTest::newRow("bracket in the value closes it") << QByteArray(" [a=b]") << "[a" << "b]";
        QTest::newRow("unclosed bracket") << QByteArray(" [a=1") << "[a" << "1";
        QTest::newRow("comment-like key") << QByteArray(" ;x=1") << ";x" << "1";
        QTest::newRow("ordinary key") << QByteArray("  key  = v") << "key" << " v";
    }
    void keyLineReadsBackAsKeyLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The line is put in the top part and in A, but not in B. If a save turned it into a
        // header, k or the lines after it would land in another section, and the lookups in A and
        // B below would show it.
        const QByteArray file = "; top\n" + line + "\n[A]\nk=1\n" + line + "\n[B]\nb=1\n";
        QVERIFY(writeFileBytes(ini, file));
        // Three rounds of load, change and save, each starting from what the round before wrote. A
        // single round could miss a protecting blank that holds once and is lost at the next
        // rewrite. The key k counts along: round 1 finds 1 and leaves 2, round 2 finds 2 and
        // leaves 3.
        for (int round = 1; round <= 3; ++round) {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(store.isOk());
            QVERIFY(store.contains(QStringLiteral("A/") + key));
            QCOMPARE(store.value(QStringLiteral("a/") + key), QVariant(value));
            QCOMPARE(store.value(QStringLiteral("a/k")), QVariant(QString::number(round)));
            QCOMPARE(store.value(QStringLiteral("b/b")), QVariant("1"));
            QVERIFY(!store.contains(QStringLiteral("b/") + key));
            store.setValue(QStringLiteral("a/k"), round + 1);
        }
        // Only the two headers of the fixture are headers.
        QStringList headers;
        // Looks at the raw bytes, independently of the store's own reading: a line is a header
        // when its first byte is "[" and a "]" comes after it. A protected key line begins with a
        // blank and is passed over.
        for (const QByteArray &written : readFileBytes(ini).split('\n'))
            if (written.startsWith('[') && written.indexOf(']') > 0)
                headers << QString::fromLatin1(written);
        QCOMPARE(headers, (QStringList{"[A]", "[B]"}));
    }

    // A removal takes every line of the key, in any letter case, and only
    // those; what stays is found where it was, also once most lines of the
    // section are gone; a key set again after its removal is a new line at
    // the end.
    void remove_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Edits>("edits");
        QTest::addColumn<Changes>("probes");  // a path and its value after the edits; a null text: absent
        QTest::addColumn<QByteArray>("expected");

        const QString absent;
        QTest::newRow("every line of a key written twice, in any case")
            << QByteArray("[A]\nk=1\nx=0\nK=2\ny=0\n") << Edits{{"a/K", std::nullopt}}
            << Changes{{"a/k", absent}, {"a/x", "0"}, {"a/y", "0"}} << QByteArray("[A]\nx=0\ny=0\n");
        QTest::newRow("Cyrillic key in another case")
            << cp1251(QStringLiteral("[Станция]\nКанал=1\nк=2\n"))
            << Edits{{QStringLiteral("СТАНЦИЯ/канал"), std::nullopt}}
            << Changes{{QStringLiteral("станция/КАНАЛ"), absent}, {QStringLiteral("Станция/К"), "2"}}
            << cp1251(QStringLiteral("[Станция]\nк=2\n"));
        QTest::newRow("comments and other lines stay in place")
            << QByteArray("; top\n[A]\n; about k\nk=1\nno equals\n=x\nj=2\n") << Edits{{"a/k", std::nullopt}}
            << Changes{{"a/j", "2"}} << QByteArray("; top\n[A]\n; about k\nno equals\n=x\nj=2\n");
        QTest::newRow("the same key of another section stays")
            << QByteArray("[A]\nk=1\nj=1\n[B]\nk=2\n") << Edits{{"a/k", std::nullopt}}
            << Changes{{"a/k", absent}, {"b/k", "2"}} << QByteArray("[A]\nj=1\n\n[B]\nk=2\n");
        // Setting K after k was removed does not bring the old line back to its place: the new
        // line goes to the end, after j, and takes the spelling of the path it was set with.
        QTest::newRow("set again after the removal: a new line at the end")
            << QByteArray("[A]\nk=1\nj=2\n") << Edits{{"a/k", std::nullopt}, {"a/K", "3"}}
            << Changes{{"a/k", "3"}, {"a/j", "2"}} << QByteArray("[A]\nj=2\nK=3\n");
        // Each setting after a removal appends a line and the next removal must find it: k=1 goes,
        // k=3 is added and goes, k=4 is added and stays. j is then changed where it stands, so the
        // file has j=5 before k=4.
        QTest::newRow("removed, set, removed and set again")
            << QByteArray("[A]\nk=1\nj=2\n")
            << Edits{{"a/k", std::nullopt}, {"a/k", "3"}, {"A/K", std::nullopt}, {"a/k", "4"}, {"a/j", "5"}}
            << Changes{{"a/k", "4"}, {"a/j", "5"}} << QByteArray("[A]\nj=5\nk=4\n");
        QTest::newRow("lines before and after a removed one are found and set")
            << QByteArray("[A]\na=1\nb=2\nc=3\nd=4\n")
            << Edits{{"a/b", std::nullopt}, {"a/d", "5"}, {"a/a", "6"}, {"a/e", "7"}}
            << Changes{{"a/a", "6"}, {"a/b", absent}, {"a/c", "3"}, {"a/d", "5"}, {"a/e", "7"}}
            << QByteArray("[A]\na=6\nc=3\nd=5\ne=7\n");
        // Three of the six lines go, among them ones before and between those that stay, so b and
        // d must be found wherever they now are. They are changed in place, and f and the new c
        // are appended in the order they were set. The comment "; c" has nothing to do with the
        // key c.
        QTest::newRow("most lines removed: the rest still found and set")
            << QByteArray("[A]\n; c\na=1\nb=2\nc=3\nd=4\ne=5\n")
            << Edits{{"a/a", std::nullopt}, {"a/c", std::nullopt}, {"a/e", std::nullopt}, {"a/b", "7"},
                     {"a/d", "8"}, {"a/f", "9"}, {"a/c", "10"}}
            << Changes{{"a/a", absent}, {"a/b", "7"}, {"a/c", "10"}, {"a/d", "8"}, {"a/e", absent}, {"a/f", "9"}}
            << QByteArray("[A]\n; c\nb=7\nd=8\nf=9\nc=10\n");
        // Both lines of k outlive the removals between them. Setting k must still reach the last
        // one, giving K=5, and leave k=1 as it was.
        QTest::newRow("a key written twice, set after most lines are removed: its last line")
            << QByteArray("[A]\nk=1\na=1\nb=2\nc=3\nK=2\n")
            << Edits{{"a/a", std::nullopt}, {"a/b", std::nullopt}, {"a/c", std::nullopt}, {"a/k", "5"}}
            << Changes{{"a/k", "5"}} << QByteArray("[A]\nk=1\nK=5\n");
        // With both lines of k gone as well, A has no lines left and is not written at all, header
        // included. The file then begins with [B], without an empty line before it.
        QTest::newRow("a key written twice, removed after most lines are removed")
            << QByteArray("[A]\nk=1\na=1\nb=2\nc=3\nK=2\n[B]\nb=1\n")
            << Edits{{"a/a", std::nullopt}, {"a/b", std::nullopt}, {"a/c", std::nullopt}, {"a/k", std::nullopt}}
            << Changes{{"a/k", absent}, {"b/b", "1"}} << QByteArray("[B]\nb=1\n");
        // B stays in the store without lines. Its header is not written, but A is no longer the
        // last section, so the empty line after A is.
        QTest::newRow("the last section emptied still follows the empty line")
            << QByteArray("[A]\nk=1\n[B]\nb=1\n") << Edits{{"b/b", std::nullopt}}
            << Changes{{"b/b", absent}, {"a/k", "1"}} << QByteArray("[A]\nk=1\n\n");
        // There is no Global section, so the first edit changes nothing; the second empties A. t=1
        // from under "[]" belongs to the top part, which is written with its own blank line kept.
        QTest::newRow("the top part keeps its lines")
            << QByteArray("; top\n\n[A]\nk=1\n[]\nt=1\n") << Edits{{"global/k", std::nullopt}, {"a/k", std::nullopt}}
            << Changes{{"a/k", absent}} << QByteArray("; top\n\nt=1\n");
    }
    void remove()
    {
        QFETCH(QByteArray, file);
        QFETCH(Edits, edits);
        QFETCH(Changes, probes);
        QFETCH(QByteArray, expected);
        QVERIFY(writeFileBytes(ini, file));
        // Run twice, on the store just edited and on one loaded from the saved file, so both must
        // give the same answers. A failed comparison inside returns from the lambda alone, but it
        // still marks the test as failed.
        const auto probe = [&](QNSettings &store) {
            for (const auto &path : probes) {
                QCOMPARE(store.contains(path.first), !path.second.isNull());
                // A removed key gives the invalid QVariant, the default of value(), and not an
                // empty text, which would mean that a line is still there.
                QCOMPARE(store.value(path.first), path.second.isNull() ? QVariant() : QVariant(path.second));
            }
        };
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(store.isOk());
            for (const Edit &edit : edits) {
                if (edit.text)
                    store.setValue(edit.path, *edit.text);
                else
                    store.remove(edit.path);
            }
            probe(store);
            // An explicit save, because the destructor has no way to report that one failed.
            QVERIFY(store.save());
        }
        QCOMPARE(readFileBytes(ini), expected);
        QNSettings again(ini, QNSettings::ReadOnly);
        probe(again);
    }

    // The same rules in a section of a few lines and in sections long enough
    // to be searched through an index, whether it is long in the file or
    // grows long as keys are set: the last line of a key written twice is
    // the one found and set, a removal takes every line of it, and what
    // stays is found where it was, also after most lines have gone.
    void longSection_data()
    {
        QTest::addColumn<int>("loaded");  // filler keys in the file, between the two lines of k
        QTest::addColumn<int>("added");   // filler keys set after the load

        QTest::newRow("a few lines") << 2 << 0;
        QTest::newRow("long in the file") << 40 << 0;
        QTest::newRow("grown long by new keys") << 2 << 40;
        QTest::newRow("long, and longer still") << 30 << 300;
    }
    void longSection()
    {
        QFETCH(int, loaded);
        QFETCH(int, added);
        const auto filler = [](int i) { return QStringLiteral("F%1:00").arg(i); };
        // The comment and the fillers stand between k=1 and K=2, so the two lines of k are far
        // apart in a long section. The comment takes up a position as well, so the number of a key
        // and the position of its line are not the same.
        QByteArray file("; top\n[A]\nk=1\n; about k\n");
        for (int i = 0; i < loaded; ++i)
            file += filler(i).toLatin1() + "=" + QByteArray::number(i) + "\n";
        // k also occurs in B, where it must keep its 3 through everything that is done to the k of
        // A.
        file += "K=2\nj=0\n\n[B]\nk=3\n";
        QVERIFY(writeFileBytes(ini, file));
        const int fillers = loaded + added;
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(store.isOk());
            for (int i = loaded; i < fillers; ++i)
                store.setValue(QStringLiteral("a/") + filler(i), QString::number(i));
            QCOMPARE(store.value(QStringLiteral("A/k")), QVariant("2"));
            // Changes the last line, K=2, while k=1 stays. That leaves two lines for the removal
            // further down, one at each end of the section.
            store.setValue(QStringLiteral("a/k"), QStringLiteral("5"));
            // Most fillers go, the last first, as a take-back removes them;
            // every third one stays.
            for (int i = fillers - 1; i >= 0; --i)
                if (i % 3)
                    store.remove(QStringLiteral("a/") + filler(i).toLower());
            // Looks up the removed fillers as well as the kept ones. A position not brought up to
            // date after the removals would give a neighbour's value or find a key that is gone.
            for (int i = 0; i < fillers; ++i)
                QCOMPARE(store.value(QStringLiteral("A/") + filler(i)),
                         i % 3 ? QVariant() : QVariant(QString::number(i)));
            QCOMPARE(store.value(QStringLiteral("a/K")), QVariant("5"));
            QCOMPARE(store.value(QStringLiteral("a/J")), QVariant("0"));
            store.setValue(QStringLiteral("a/j"), QStringLiteral("7"));
            // Must take both lines, k=1 at the top and the one that now holds 5. If one were left,
            // contains() below would still find it.
            store.remove(QStringLiteral("a/K"));
            QVERIFY(!store.contains(QStringLiteral("a/k")));
            QCOMPARE(store.value(QStringLiteral("b/K")), QVariant("3"));
            // Set anew after the removal, so it becomes the last line of the section, after j and
            // the fillers added later, spelt k.
            store.setValue(QStringLiteral("A/k"), QStringLiteral("6"));
            QVERIFY(store.save());
        }
        QByteArray expected("; top\n[A]\n; about k\n");
        // Builds the file by hand from the rules: first the loaded fillers that were kept, those
        // with a number divisible by three, in their old order. Neither old line of k is among
        // them.
        for (int i = 0; i < loaded; i += 3)
            expected += filler(i).toLatin1() + "=" + QByteArray::number(i) + "\n";
        expected += "j=7\n";
        // Starts at the first multiple of three that is not below loaded: 40 leaves a remainder of
        // 1, so 2 is added and the loop starts at 42, while 30 needs nothing added. These fillers
        // were set after the load and so follow j.
        for (int i = loaded + (3 - loaded % 3) % 3; i < fillers; i += 3)
            expected += filler(i).toLatin1() + "=" + QByteArray::number(i) + "\n";
        expected += "k=6\n\n[B]\nk=3\n";
        QCOMPARE(readFileBytes(ini), expected);
    }

    // Removing what is not there is no change: the file is not rewritten
    // (it would lose its CR LF line ends).
    void removingNothingWritesNothing()
    {
        // The line "=x" is there for the removal of "a/" below: an empty key must not match it.
        // The bare "k" stands for Global, which this file does not have, so it must not reach the
        // k of A either.
        const QByteArray file("[A]\r\nk=1\r\n=x\r\n");
        QVERIFY(writeFileBytes(ini, file));
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            store.remove(QStringLiteral("a/j"));
            store.remove(QStringLiteral("b/k"));
            store.remove(QStringLiteral("a/"));
            store.remove(QStringLiteral("k"));
            QVERIFY(store.save());
        }
        QCOMPARE(readFileBytes(ini), file);
    }

    void readingAloneWritesNothing()
    {
        // A rewrite could not go unnoticed: it would turn "lang = ru" into "lang= ru". Equal bytes
        // at the end therefore prove that the file was not written.
        const QByteArray file("[System]\nlang = ru\n\n[A]\nk=1\n");
        QVERIFY(writeFileBytes(ini, file));
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(!store.contains(QStringLiteral("new/k")));
            // Reading from an unknown section may leave an empty section in the store, but that
            // alone must not count as a change that makes save() write.
            QCOMPARE(store.value(QStringLiteral("other/k")), QVariant());
            store.setValue(QStringLiteral("system/lang"), QStringLiteral(" ru"));  // same text
            store.setValue(QStringLiteral("system/ "), QStringLiteral("x"));      // no key to write
            QVERIFY(store.save());
        }
        QCOMPARE(readFileBytes(ini), file);
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
    }

    void changeAfterSaveIsSavedAgain()
    {
        QVERIFY(writeFileBytes(ini, "[A]\nk=1\n"));
        QNSettings store(ini, QNSettings::ReadWrite);
        store.setValue(QStringLiteral("a/k"), 2);
        QVERIFY(store.save());
        QCOMPARE(readFileBytes(ini), QByteArray("[A]\nk=2\n"));
        // The first save has cleared the mark that something changed, and this setting must raise
        // it again, or the second save would do nothing and still report success.
        store.setValue(QStringLiteral("a/k"), 3.5);
        QVERIFY(store.save());
        QCOMPARE(readFileBytes(ini), QByteArray("[A]\nk=3.5\n"));
    }

    // The time marks are set as doubles; other variants keep Qt's text.
    void setValueText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("whole-second mark") << QVariant(1700000000.0) << QByteArray("1700000000");
        // Fifteen significant digits are kept: the ten before the point leave five after it, so
        // .1234567 is rounded to .12346.
        QTest::newRow("mark with 17 digits") << QVariant(1226930607.1234567) << QByteArray("1226930607.12346");
        QTest::newRow("negative below one") << QVariant(-0.5) << QByteArray("-0.5");
        QTest::newRow("state") << QVariant(2) << QByteArray("2");
        QTest::newRow("large integer") << QVariant(qlonglong(1700000000000)) << QByteArray("1700000000000");
        // Set as a text and not as a double, so it must not be turned into 1700000000, though it
        // looks like a number.
        QTest::newRow("text is kept as it is") << QVariant(QStringLiteral("1.7e+09")) << QByteArray("1.7e+09");
    }
    void setValueText()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, expected);
        QVERIFY(writeFileBytes(ini, "[OBN]\n"));
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            store.setValue(QStringLiteral("obn/BHZ:00"), value);
            // Read back before any save. The store already holds the text that the file will get,
            // so a program sees the same value now as after the next load.
            QCOMPARE(store.value(QStringLiteral("obn/BHZ:00")), QVariant(QString::fromLatin1(expected)));
        }
        QCOMPARE(readFileBytes(ini), "[OBN]\nBHZ:00=" + expected + "\n");
    }

    void reloadReportsItsOwnResult()
    {
        QVERIFY(writeFileBytes(ini, "[A]\nk=1\n"));
        QNSettings store(ini, QNSettings::ReadOnly);
        // Puts a directory where the file was, which load() cannot read. The store had loaded well
        // until then, so the checks below show that isOk() and the error text speak of the latest
        // load and not of the first.
        QVERIFY(QFile::remove(ini) && QDir().mkdir(ini));
        QVERIFY(!store.load());
        QVERIFY(!store.isOk());
        QVERIFY(!store.lastErrorText().isEmpty());
        QVERIFY(QDir().rmdir(ini) && writeFileBytes(ini, "[A]\nk=2\n"));
        // The other way round: a load that succeeds must clear the old error, and the value must
        // come from the new file.
        QVERIFY(store.load());
        QVERIFY(store.isOk());
        QCOMPARE(store.lastErrorText(), QString());
        QCOMPARE(store.value(QStringLiteral("a/k")), QVariant("2"));
    }

    void missingFile()
    {
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(store.isOk());
            // The default comes back as the int it was given as and is not turned into text,
            // unlike a value that is found in the file.
            QCOMPARE(store.value(QStringLiteral("a/k"), 7), QVariant(7));
        }
        QVERIFY(!QFile::exists(ini));
        // A new file gets the usual bits of a new file.
        const mode_t oldMask = ::umask(027);
        {
            // Saved by the destructor, at the end of this block and so still under the mask 027
            // set above: 0666 less 027 gives the 0640 checked below.
            QNSettings store(ini, QNSettings::ReadWrite);
            store.setValue(QStringLiteral("OBN/BHZ"), QStringLiteral("1"));
        }
        ::umask(oldMask);
        QCOMPARE(readFileBytes(ini), QByteArray("[OBN]\nBHZ=1\n"));
        QCOMPARE(int(modeOf(ini)), 0640);
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
    }

    void readOnlyNeverWrites()
    {
        QVERIFY(writeFileBytes(ini, "[A]\nk=1\n"));
        {
            QNSettings store(ini, QNSettings::ReadOnly);
            store.setValue(QStringLiteral("a/k"), QStringLiteral("2"));
            QCOMPARE(store.value(QStringLiteral("a/k")), QVariant("2"));
            // A read-only store holds an unsaved change here, and save() still answers true: not
            // writing is what was asked for and no error. The second store shows the same for a
            // file that does not exist, which must not be created.
            QVERIFY(store.save());
        }
        QCOMPARE(readFileBytes(ini), QByteArray("[A]\nk=1\n"));
        QNSettings missing(dir->filePath(QStringLiteral("none.ini")), QNSettings::ReadOnly);
        missing.setValue(QStringLiteral("a/k"), QStringLiteral("2"));
        QVERIFY(missing.save());
        QVERIFY(!QFile::exists(missing.fileName()));
    }

    // A Windows-1251 file is any sequence of bytes: each must survive.
    void everyWindows1251ByteSurvives()
    {
        // Line breaks are the two bytes left out, since they would end the line. The rest includes
        // NUL, "=", quotes and 0x98, to which Windows-1251 gives no character. The bytes are tried
        // in a comment and in a value, which take different ways through the store; the value
        // begins with NUL, so its quotes are ordinary characters.
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            if (b != '\n' && b != '\r')
                all += char(b);
        const QByteArray file = "[A]\nk=1\n;" + all + "\nv=" + all + "\n";
        QCOMPARE(saveWith(file, {{"a/k", "2"}}), "[A]\nk=2\n;" + all + "\nv=" + all + "\n");
    }

    void byteOrderMark_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::newRow("UTF-8") << QByteArray("UTF-8");
        QTest::newRow("UTF-16LE") << QByteArray("UTF-16LE");
        QTest::newRow("UTF-16BE") << QByteArray("UTF-16BE");
    }
    // The mark selects the encoding, and the file is written back in it.
    void byteOrderMark()
    {
        QFETCH(QByteArray, codec);
        QTextCodec *unicode = QTextCodec::codecForName(codec);
        QVERIFY(unicode);
        const auto encoded = [unicode](const QString &text) {
            // IgnoreHeader keeps the codec from putting a mark in front of its own accord. The
            // mark is then there exactly once, from the bom string at the start of the text, and
            // the expected bytes are the same for the three encodings but for the encoding itself.
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            return unicode->fromUnicode(text.constData(), int(text.size()), &state);
        };
        const QString bom(QChar(QChar::ByteOrderMark));
        // Omega and the Japanese characters do not exist in Windows-1251, so a save that fell back
        // to the default encoding would lose them. The Cyrillic names check that letter case is
        // ignored in a Unicode file as well.
        const QString before = QStringLiteral("; Ω 日本\n[Станция]\nКанал=€ ω\nk=1\n");
        const QString after = QStringLiteral("; Ω 日本\n[Станция]\nКанал=€ ω\nk=2\n");
        QVERIFY(writeFileBytes(ini, encoded(bom + before)));
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(store.isOk());
            QCOMPARE(store.value(QStringLiteral("станция/КАНАЛ")), QVariant(QStringLiteral("€ ω")));
            store.setValue(QStringLiteral("Станция/k"), 2);
        }
        QCOMPARE(readFileBytes(ini), encoded(bom + after));
    }

    // Names the file holds exactly as they are, so that the next load finds
    // them again; which characters it can carry is its own encoding's affair.
    void canHold_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("held");
        const QByteArray cp1251 = "[A]\nk=1\n";
        const QByteArray utf8 = "\xEF\xBB\xBF[A]\nk=1\n";
        QTest::newRow("plain") << cp1251 << "OBN" << "BHZ:00" << true;
        // Neither character ends a header: that is the first "]". And the section-and-key calls
        // split nothing, so the "/" does no harm in a section, while the same character in a key
        // is refused below.
        QTest::newRow("slash and equals sign in a section") << cp1251 << "O/B=" << "BHZ:" << true;
        QTest::newRow("Cyrillic") << cp1251 << QString::fromUtf8("ОБН") << QString::fromUtf8("БХЗ:") << true;
        // An empty name would stand for the part above the first header, which is not a named
        // section.
        QTest::newRow("empty section") << cp1251 << "" << "BHZ:" << false;
        QTest::newRow("blank around a section") << cp1251 << " OBN" << "BHZ:" << false;
        QTest::newRow("no-break space after a key") << cp1251 << "OBN" << QString::fromUtf8("BHZ:\u00a0") << false;
        QTest::newRow("bracket in a section") << cp1251 << "OB]N" << "BHZ:" << false;
        QTest::newRow("equals sign in a key") << cp1251 << "OBN" << "B=Z:" << false;
        QTest::newRow("slash in a key") << cp1251 << "OBN" << "B/Z:" << false;
        QTest::newRow("line break in a key") << cp1251 << "OBN" << "BHZ:0\n" << false;
        // The same key is refused here and accepted in the next row. The names alone do not decide
        // it: the second file begins with a UTF-8 mark, so its encoding can carry the character.
        QTest::newRow("beyond Windows-1251") << cp1251 << "OBN" << QString::fromUtf8("BHZ:中") << false;
        QTest::newRow("beyond Windows-1251 in a UTF-8 file") << utf8 << "OBN" << QString::fromUtf8("BHZ:中") << true;
    }
    void canHold()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, held);
        QVERIFY(writeFileBytes(ini, file));
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(store.isOk());
            QCOMPARE(store.canHold(section, key), held);
            if (!held)
                return;
            // For the names that are accepted, canHold() has to keep its promise: the value is
            // stored, the destructor saves, and a new store must find it under exactly the same
            // names.
            store.setValue(section, key, 1700000000.5);
        }
        QNSettings reread(ini, QNSettings::ReadOnly);
        QCOMPARE(reread.text(section, key), std::optional<QString>(QStringLiteral("1700000000.5")));
    }

    // By section and key, a "/" splits nothing, the group does not count,
    // and letter case does not matter.
    void sectionAndKeyTakenWhole()
    {
        // The path "O/B/BHZ:" could mean either of these two lines, which is why the fixture has
        // both.
        QVERIFY(writeFileBytes(ini, "[O/B]\nBHZ:=1\n[O]\nB/BHZ:=2\n"));
        QNSettings store(ini, QNSettings::ReadWrite);
        store.setGroup(QStringLiteral("O"));
        QCOMPARE(store.text(QStringLiteral("o/b"), QStringLiteral("bhz:")), std::optional<QString>(QStringLiteral("1")));
        // Section O has the key "B/BHZ:" and no "BHZ:", so nothing is found. The group O set above
        // must not help either, as these calls always name their section.
        QCOMPARE(store.text(QStringLiteral("O"), QStringLiteral("BHZ:")), std::nullopt);
        store.remove(QStringLiteral("O/B"), QStringLiteral("BHZ:"));
        QCOMPARE(store.text(QStringLiteral("O/B"), QStringLiteral("BHZ:")), std::nullopt);
        // By path the split is at the first "/", giving section O and key "B/BHZ:", so the value 2
        // is still there after the removal of the line in section "O/B".
        QCOMPARE(store.value(QStringLiteral("O/B/BHZ:")), QVariant(QStringLiteral("2")));
    }

    void refusedFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        // The byte 0xFF never occurs in UTF-8, so after a UTF-8 mark the text cannot be decoded
        // without loss.
        QTest::newRow("bad UTF-8 after a mark") << QByteArray("\xEF\xBB\xBF[A]\nk=\xFF\n") << "QFile::ReadError: ";
        // Eleven bytes: the mark, four whole characters of two bytes, and the first half of a "k".
        // Decoding the whole pairs and dropping the odd byte would lose data without a word, so
        // the file is refused.
        QTest::newRow("odd UTF-16 length") << bytes("\xFF\xFE[\0A\0]\0\n\0k") << "QFile::ReadError: ";
    }
    // A file that cannot be held losslessly is refused, and a later save
    // must not replace it with the little that was read.
    void refusedFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QVERIFY(writeFileBytes(ini, file));
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(!store.isOk());
            QVERIFY2(store.lastErrorText().startsWith(error), qPrintable(store.lastErrorText()));
            // The prefix names the kind of failure; something must follow it, so that the user
            // also learns the reason.
            QVERIFY(store.lastErrorText().size() > error.size());
            store.setValue(QStringLiteral("a/k"), QStringLiteral("2"));
            // Setting a value on a store that failed to load works in memory, but neither this
            // save nor the one in the destructor may write it. The file must still have its bytes
            // after the block.
            QVERIFY(!store.save());
        }
        QCOMPARE(readFileBytes(ini), file);
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
    }

    void directoryPath()
    {
        QVERIFY(QDir().mkdir(ini));
        QNSettings store(ini, QNSettings::ReadWrite);
        QVERIFY(!store.isOk());
        QVERIFY2(store.lastErrorText().startsWith(QLatin1String("QFile::OpenError: ")),
                 qPrintable(store.lastErrorText()));
        store.setValue(QStringLiteral("a/k"), QStringLiteral("2"));
        QVERIFY(!store.save());
        QVERIFY(QFileInfo(ini).isDir());
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
    }

    void unreadableFile()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        // Takes away even the owner's right to read, so the file exists but cannot be opened. That
        // must be an error and not pass for a missing file, which would load as an empty store.
        QVERIFY(writeFileBytes(ini, "[A]\nk=1\n"));
        QVERIFY(::chmod(QFile::encodeName(ini).constData(), 0) == 0);
        QNSettings store(ini, QNSettings::ReadWrite);
        QVERIFY(!store.isOk());
        QVERIFY2(store.lastErrorText().startsWith(QLatin1String("QFile::OpenError: ")),
                 qPrintable(store.lastErrorText()));
    }

    // The bits of the old file, not the creation defaults, guard the rewrite.
    void permissionsKept_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("owner only") << 0600;
        QTest::newRow("group may read") << 0640;
        QTest::newRow("read-only file") << 0444;
        QTest::newRow("world writable") << 0666;
    }
    void permissionsKept()
    {
        QFETCH(int, mode);
        // With no mask at all, a file made by the creation defaults would be open to everybody.
        // Any bit the save fails to carry over from the old file therefore shows, which the usual
        // mask could hide.
        const mode_t oldMask = ::umask(0);
        QVERIFY(writeFileBytes(ini, "[DATABASE]\nPASSWORD=secret\nk=1\n"));
        QVERIFY(::chmod(QFile::encodeName(ini).constData(), mode_t(mode)) == 0);
        // A temporary left by an earlier failed save must not lend its bits.
        QVERIFY(writeFileBytes(ini + QLatin1String(".ini"), "junk"));
        QVERIFY(::chmod(QFile::encodeName(ini + QLatin1String(".ini")).constData(), 0666) == 0);
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            store.setValue(QStringLiteral("database/k"), QStringLiteral("2"));
        }
        ::umask(oldMask);
        QCOMPARE(readFileBytes(ini), QByteArray("[DATABASE]\nPASSWORD=secret\nk=2\n"));
        QCOMPARE(int(modeOf(ini)), mode);
        QCOMPARE(readFileBytes(ini + QLatin1String(".ini")), QByteArray("junk"));
        QCOMPARE(entries(dir->path()), (QStringList{"halvex.ini", "halvex.ini.ini"}));
    }

    // A run as root (one started by hand) must leave the file to the
    // scheduler's user: owner, group and bits all stay.
    void ownerKept()
    {
        // Giving a file to another user takes root, and so does a save that hands its new file
        // back to that owner.
        if (::geteuid() != 0)
            QSKIP("only root can save a file that another user owns");
        QVERIFY(writeFileBytes(ini, "[DATABASE]\nPASSWORD=secret\nk=1\n"));
        const QByteArray path = QFile::encodeName(ini);
        if (::chown(path.constData(), 4321, 4322) != 0)
            QSKIP("cannot give a file to another user here");
        QVERIFY(::chmod(path.constData(), 0600) == 0);
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            store.setValue(QStringLiteral("database/k"), QStringLiteral("2"));
            QVERIFY2(store.save(), qPrintable(store.lastErrorText()));
        }
        QCOMPARE(readFileBytes(ini), QByteArray("[DATABASE]\nPASSWORD=secret\nk=2\n"));
        struct stat st;
        QVERIFY(::stat(path.constData(), &st) == 0);
        // Owner and group have different numbers here, neither of them root's, so a save that kept
        // just one of them or mixed them up would be noticed.
        QCOMPARE(unsigned(st.st_uid), 4321u);
        QCOMPARE(unsigned(st.st_gid), 4322u);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    // Whatever an earlier save left at the name that older saves used for
    // their temporary never blocks a save, and is not touched.  The run
    // happens as the scheduler's user, who owns the files.
    void leftoverTemporaryDoesNotBlock_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::newRow("read-only file") << "file";
        QTest::newRow("directory") << "directory";
        QTest::newRow("link to another file") << "link";
    }
    void leftoverTemporaryDoesNotBlock()
    {
        QFETCH(QString, leftover);
        const uid_t user = schedulerUser();
        const QString old = ini + QLatin1String(".ini");
        const QString victim = dir->filePath(QStringLiteral("victim"));
        QVERIFY(writeFileBytes(ini, "[A]\nk=1\n"));
        QVERIFY(writeFileBytes(victim, "keep me"));
        if (leftover == QLatin1String("file"))
            QVERIFY(writeFileBytes(old, "[A]\nk=0\n"));
        else if (leftover == QLatin1String("directory"))
            QVERIFY(QDir().mkdir(old));
        else
            QVERIFY(QFile::link(victim, old));
        // lchown() changes a link itself and not the file it points to. The directory is handed
        // over too, because making the temporary and renaming it need write permission there, not
        // on the file. Outside a root run this gives the files to the user who already has them.
        for (const QString &path : {dir->path(), ini, old, victim})
            if (::lchown(QFile::encodeName(path).constData(), user, gid_t(-1)) != 0)
                QSKIP("cannot give the files to the scheduler's user here");
        // The old file may not be written even by its owner, yet the save must work: it replaces
        // the name in the directory and does not open the old file for writing. The new file then
        // has the same 0444.
        QVERIFY(::chmod(QFile::encodeName(ini).constData(), 0444) == 0);
        if (leftover == QLatin1String("file"))
            QVERIFY(::chmod(QFile::encodeName(old).constData(), 0444) == 0);

        QVERIFY(saveAs(user, ini, QStringLiteral("a/k"), QStringLiteral("2")));
        QCOMPARE(readFileBytes(ini), QByteArray("[A]\nk=2\n"));
        QCOMPARE(int(modeOf(ini)), 0444);
        // In the link row the name older saves used leads to this file. A save that wrote through
        // that link would have overwritten it.
        QCOMPARE(readFileBytes(victim), QByteArray("keep me"));
        QCOMPARE(QFileInfo(old).isSymLink(), leftover == QLatin1String("link"));
        QCOMPARE(QFileInfo(old).isDir(), leftover == QLatin1String("directory"));
        if (leftover == QLatin1String("file"))
            QCOMPARE(readFileBytes(old), QByteArray("[A]\nk=0\n"));
        QCOMPARE(entries(dir->path()), (QStringList{"halvex.ini", "halvex.ini.ini", "victim"}));
    }

    // What a killed save left (its temporary, a whole copy of the file) is
    // removed; nothing else beside the file is, however alike its name.  A
    // linked ini's temporaries are beside the file the link names.
    void leftSaveTemporariesRemoved_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("the ini itself") << false;
        QTest::newRow("a link to the ini") << true;
    }
    void leftSaveTemporariesRemoved()
    {
        QFETCH(bool, linked);
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("real")));
        const QString real = dir->filePath(QStringLiteral("real"));
        // The linked file has a different name as well as a different directory. Its temporaries
        // are called after obn.ini, so a search built from the name halvex.ini, or made in the
        // directory of the link, would miss them.
        const QString target = linked ? real + QLatin1String("/obn.ini") : ini;
        const QString here = QFileInfo(target).absolutePath();
        const QString name = QFileInfo(target).fileName();
        QVERIFY(writeFileBytes(target, "[A]\nk=1\n"));
        if (linked)
            QVERIFY(QFile::link(target, ini));
        // Near misses that must stay: three and seven characters after ".saving-" where a
        // temporary has six, a dot among the six, and another file name that merely ends like this
        // one. The first entry is the ini file itself, which is why the loop below skips it.
        const QStringList kept{name, name + ".ini", name + ".lock", name + ".backup", name + ".saving-abc",
                               name + ".saving-abcdefg", name + ".saving-ab.def", "x" + name + ".saving-abcdef"};
        for (const QString &other : kept.mid(1))
            QVERIFY(writeFileBytes(here + "/" + other, "keep me"));
        QStringList removed{name + ".saving-Ab12Cd", name + ".saving-000000"};
        for (const QString &left : removed)
            QVERIFY(writeFileBytes(here + "/" + left, "[A]\nk=0\npassword=secret\n"));
        // The name fits the pattern of a temporary, but it is a directory. A save leaves regular
        // files, so this one must stay.
        QVERIFY(QDir(here).mkdir(name + ".saving-dirXYZ"));

        removeLeftSaveTemporaries(ini);
        QStringList expected = kept + QStringList{name + ".saving-dirXYZ"};
        if (linked)
            expected.removeAll(QStringLiteral("halvex.ini"));
        // Both lists are sorted by the same call, since the order of a directory listing may
        // differ from that of QStringList. "real" is taken out first: it is made in both rows, but
        // in the row without a link it lies among the files looked at.
        expected.sort();
        QStringList found = entries(here);
        found.removeAll(QStringLiteral("real"));
        found.sort();
        QCOMPARE(found, expected);
        QCOMPARE(readFileBytes(target), QByteArray("[A]\nk=1\n"));
    }

    void renameFails()
    {
        QVERIFY(writeFileBytes(ini, "[A]\nk=1\n"));
        QNSettings store(ini, QNSettings::ReadWrite);
        // Something that rename() cannot replace now stands at the name.
        QVERIFY(QFile::remove(ini));
        // The name now belongs to a directory with something in it, and rename() cannot put a file
        // over that. The store was loaded before, so it is in good order, and the save gets as far
        // as its last step before it fails.
        QVERIFY(QDir().mkpath(ini + QLatin1String("/inside")));
        store.setValue(QStringLiteral("a/k"), QStringLiteral("2"));
        QVERIFY(!store.save());
        QVERIFY2(store.lastErrorText().startsWith(QLatin1String("QFile::RenameError: ")),
                 qPrintable(store.lastErrorText()));
        QVERIFY(QFileInfo(ini + QLatin1String("/inside")).isDir());
        // No temporary stays behind: a scheduled run that cannot rename
        // would leave a copy of the password on every run.
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
        // The failed save must not count the change as written: this one tries again and fails
        // again, and still leaves no temporary behind.
        QVERIFY(!store.save());
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
    }

    // Only a file is read as the ini: a pipe at its name would wait for a
    // writer, a terminal for input, for ever, and /dev/zero never ends; such
    // a name is an ini file that cannot be opened.  /dev/null reads as an
    // empty ini file.
    void specialFileAtTheName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a pipe") << "fifo" << true;
        QTest::newRow("a link to a terminal") << "terminal" << true;
        QTest::newRow("a link to /dev/zero") << "zero" << true;
        QTest::newRow("a link to /dev/null") << "null" << false;
    }
    void specialFileAtTheName()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        // Lives until the end of the function, so the terminal that the link names is still there
        // when the store looks at it.
        PseudoTerminal terminal;
        if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(ini).constData(), 0600) == 0);
        if (kind == QLatin1String("terminal")) {
            if (terminal.path().isEmpty())
                QSKIP("no pseudo-terminal here");
            QVERIFY(QFile::link(terminal.path(), ini));
        }
        if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), ini));
        if (kind == QLatin1String("null"))
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), ini));
        // The constructor loads the file, so a store that opened these names like ordinary files
        // would hang on this line or read without end.
        QNSettings store(ini, QNSettings::ReadOnly);
        QCOMPARE(store.isOk(), !refused);
        if (refused) {
            QVERIFY2(store.lastErrorText().startsWith(QLatin1String("QFile::OpenError: ")),
                     qPrintable(store.lastErrorText()));
            return;
        }
        QCOMPARE(store.lastErrorText(), QString());
        QCOMPARE(store.sectionNames(), QStringList());
        QCOMPARE(store.value(QStringLiteral("system/sta"), 7), QVariant(7));
    }

    // Access lists and other extended attributes of the file survive a save,
    // so that a save never lets more people read the password.
    void extendedAttributesKept()
    {
        QVERIFY(writeFileBytes(ini, "[A]\nk=1\n"));
        const QByteArray path = QFile::encodeName(ini);
        // The length 4 is given apart from the text, without a NUL, and the comparison below
        // expects exactly those four bytes.
        if (::setxattr(path.constData(), "user.halvex", "kept", 4, 0) != 0)
            QSKIP("the file system here takes no extended attributes");
        // The access list is set by the setfacl program, which may be absent; any result but exit
        // code 0 means that the list is left out. The other attribute is checked in either case,
        // and only then does the test report itself as skipped.
        const bool acl = QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:4321:r"),
                                                                      ini}) == 0;
        QByteArray aclBefore;
        if (acl)
            aclBefore = attribute(path, "system.posix_acl_access");
        QNSettings store(ini, QNSettings::ReadWrite);
        store.setValue(QStringLiteral("a/k"), QStringLiteral("2"));
        QVERIFY2(store.save(), qPrintable(store.lastErrorText()));
        QCOMPARE(readFileBytes(ini), QByteArray("[A]\nk=2\n"));
        QCOMPARE(attribute(path, "user.halvex"), QByteArray("kept"));
        if (!acl)
            QSKIP("setfacl is missing: the access list itself was not tried");
        // attribute() gives an empty result for a missing list, so two missing lists would compare
        // as equal. This makes sure there was one to keep.
        QVERIFY(!aclBefore.isEmpty());
        QCOMPARE(attribute(path, "system.posix_acl_access"), aclBefore);
    }

    // Only a regular file is replaced: a link to a device (as to /dev/null)
    // leaves the device where it is.
    void deviceNotReplaced()
    {
        const QString device = dir->filePath(QStringLiteral("null"));
        // A device node of the test's own, of the same kind as /dev/null. If the save did replace
        // a device, it would hit this one and not the system's. Making a node takes special
        // rights, so the test is skipped in an ordinary run.
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here");
        QVERIFY(QFile::link(device, ini));
        QNSettings store(ini, QNSettings::ReadWrite);
        QVERIFY(store.isOk());
        store.setValue(QStringLiteral("a/k"), QStringLiteral("2"));
        QVERIFY(!store.save());
        QVERIFY2(store.lastErrorText().startsWith(QLatin1String("QFile::RenameError: ")),
                 qPrintable(store.lastErrorText()));
        struct stat st;
        // lstat() looks at the node itself. Together with the check of the link this shows that
        // neither of the two was replaced by a regular file.
        QVERIFY(::lstat(QFile::encodeName(device).constData(), &st) == 0);
        QVERIFY(S_ISCHR(st.st_mode));
        QVERIFY(QFileInfo(ini).isSymLink());
        QCOMPARE(entries(dir->path()), (QStringList{"halvex.ini", "null"}));
    }

    // A linked ini file: the file the link points to gets the new content
    // and keeps its bits, and the link stays a link.
    void linkedFile_data()
    {
        QTest::addColumn<QString>("link");  // the text of the ini file's link
        QTest::addColumn<QString>("hop");   // the text of real/hop, a second link, if any
        QTest::newRow("absolute link") << "%1/real/halvex.ini" << "";
        QTest::newRow("relative link") << "real/halvex.ini" << "";
        // The second link says just "halvex.ini", which is meant from its own directory, real.
        // Taken from the directory of the first link, it would lead back to the ini link itself
        // and go round in a circle.
        QTest::newRow("link to a link, relative to its own directory") << "real/hop" << "halvex.ini";
    }
    void linkedFile()
    {
        QFETCH(QString, link);
        QFETCH(QString, hop);
        link = link.arg(dir->path());
        const QString real = dir->filePath(QStringLiteral("real"));
        const QString target = real + QLatin1String("/halvex.ini");
        QVERIFY(QDir().mkdir(real));
        QVERIFY(writeFileBytes(target, "[A]\nk=1\n"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        QVERIFY(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(ini).constData()) == 0);
        if (!hop.isEmpty())
            QVERIFY(::symlink(QFile::encodeName(hop).constData(), QFile::encodeName(real + "/hop").constData()) == 0);
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            QVERIFY(store.isOk());
            store.setValue(QStringLiteral("a/k"), QStringLiteral("2"));
            QVERIFY2(store.save(), qPrintable(store.lastErrorText()));
        }
        QVERIFY(QFileInfo(ini).isSymLink());
        char text[4096];
        // readlink() writes no terminating NUL, so the text is cut by the returned length; a
        // failure gives -1, which becomes an empty text and fails the comparison. The link must
        // still hold the same words, not merely lead to the same file.
        const ssize_t length = ::readlink(QFile::encodeName(ini).constData(), text, sizeof text);
        QCOMPARE(QFile::decodeName(QByteArray(text, int(qMax<ssize_t>(length, 0)))), link);
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(readFileBytes(target), QByteArray("[A]\nk=2\n"));
        QCOMPARE(int(modeOf(target)), 0640);
        QCOMPARE(entries(dir->path()), (QStringList{"halvex.ini", "real"}));
        QCOMPARE(entries(real), hop.isEmpty() ? QStringList{"halvex.ini"} : (QStringList{"halvex.ini", "hop"}));
    }

    // A full disk: the save fails and leaves the old file, or no file at all
    // where there was none, and no temporary.  The test runs itself again on
    // a tiny file system of its own, in a user and mount namespace.
    void fullDisk()
    {
        // Tells the two runs apart: unset in the outer run, which prepares the small disk and
        // starts the inner one; in the inner run it holds the directory where that disk is
        // mounted.
        const QByteArray mounted = qgetenv("QNSETTINGS_FULL_DISK");
        if (mounted.isEmpty()) {
            // After "sh -c script" the first argument is $0, the directory to mount on, and the
            // rest is "$@", the command to run there. The mount is seen inside the new namespace
            // alone and ends with it, so there is nothing to unmount.
            const QString script = QStringLiteral(
                "mount -t tmpfs -o size=256k halvex \"$0\" && QNSETTINGS_FULL_DISK=\"$0\" exec \"$@\"");
            QProcess probe;
            // First tries the same script with the harmless command true. If that fails, the
            // system does not allow such a namespace or mount, and the test is skipped; a failure
            // of the second start is then a real one.
            probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                    script, dir->path(), QStringLiteral("true")});
            if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                QSKIP(qPrintable(QLatin1String("no user and mount namespace with a tmpfs here: ")
                                 + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()));
            QProcess inner;
            inner.setProcessChannelMode(QProcess::MergedChannels);
            inner.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                    script, dir->path(), QCoreApplication::applicationFilePath(),
                                                    QStringLiteral("fullDisk")});
            QVERIFY(inner.waitForFinished(-1));
            const QByteArray output = inner.readAll();
            QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0, output.constData());
            // An exit code of 0 is not enough, because a skipped test gives it as well. The line
            // in the output proves that the inner run really went through this test; the channels
            // are merged so that a failure prints everything it said.
            QVERIFY2(output.contains("PASS   : QNSettingsTest::fullDisk()"), output.constData());
            return;
        }

        const QString disk = QFile::decodeName(mounted);
        const QString created = disk + QLatin1String("/new.ini"), replaced = disk + QLatin1String("/halvex.ini");
        const QString filler = disk + QLatin1String("/filler");
        QVERIFY(writeFileBytes(replaced, "[A]\nk=1\n"));
        // Both stores load while there is still room: one without a file, the other with a small
        // one. Only the saves then meet the full disk.
        QNSettings fresh(created, QNSettings::ReadWrite), old(replaced, QNSettings::ReadWrite);
        // Far more than one 4096-byte block, so that a save cannot squeeze in somewhere, yet small
        // enough that both files and a temporary fit in the 256 KB once the filler is gone.
        const QString big(64 * 1024, QLatin1Char('x'));
        fresh.setValue(QStringLiteral("A/k"), big);
        old.setValue(QStringLiteral("a/k"), big);

        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        const QByteArray chunk(4096, 'f');
        // Writes until the disk takes no more. A short write at the end still counts as progress,
        // and the next one then fails. errno is looked at before close() can change it, to be sure
        // that lack of space was the reason.
        while (::write(fd, chunk.constData(), size_t(chunk.size())) > 0) {
        }
        QCOMPARE(errno, ENOSPC);
        ::close(fd);

        QVERIFY(!fresh.save());
        QVERIFY2(fresh.lastErrorText().startsWith(QLatin1String("QFile::WriteError: ")),
                 qPrintable(fresh.lastErrorText()));
        QVERIFY(!old.save());
        QVERIFY2(old.lastErrorText().startsWith(QLatin1String("QFile::WriteError: ")), qPrintable(old.lastErrorText()));
        QCOMPARE(readFileBytes(replaced), QByteArray("[A]\nk=1\n"));
        // new.ini is missing from the list: where there was no file, the failed save has left
        // none, not even an empty or a cut one, and no temporary either.
        QCOMPARE(entries(disk), (QStringList{"filler", "halvex.ini"}));

        // With room again, the same stores save.
        QVERIFY(QFile::remove(filler));
        // The stores were not loaded or set again. A failed save keeps the change pending, so the
        // next call writes it in full.
        QVERIFY2(fresh.save(), qPrintable(fresh.lastErrorText()));
        QVERIFY2(old.save(), qPrintable(old.lastErrorText()));
        const QByteArray expected = "[A]\nk=" + big.toLatin1() + "\n";
        QCOMPARE(readFileBytes(created), expected);
        QCOMPARE(readFileBytes(replaced), expected);
        QCOMPARE(entries(disk), (QStringList{"halvex.ini", "new.ini"}));
    }

    // While saves go on, a reader always finds a whole file, old or new.
    void replacementIsAtomic()
    {
        const QByteArray one("[A]\nk=1\n"), two("[A]\nk=2\n");
        QVERIFY(writeFileBytes(ini, one));
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0}, bad{0};
        // From here until the thread is joined nothing may return from the function: destroying a
        // std::thread that is still running ends the program. That is why a failed save below just
        // leaves its loop and the checks come after the join.
        std::thread reader([&] {
            while (!stop) {
                const QByteArray seen = readFileBytes(ini);
                if (seen != one && seen != two)
                    ++bad;
                ++reads;
            }
        });
        {
            QNSettings store(ini, QNSettings::ReadWrite);
            for (int i = 0; i < 300; ++i) {
                // The value differs from the one before in each round, beginning with 2 where the
                // file has 1. A value that stayed the same would be no change, and save() would
                // then replace nothing.
                store.setValue(QStringLiteral("a/k"), i % 2 ? "1" : "2");
                if (!store.save())
                    break;
            }
        }
        stop = true;
        reader.join();
        // Without a single read the count of bad ones would be 0 and prove nothing.
        QVERIFY(reads > 0);
        QCOMPARE(bad.load(), 0);
    }

    // Two runs saving the same file at once: whatever the other does, the
    // file on disk is always one whole version, never a mix or a cut.
    void overlappingRunsPublishWholeFiles()
    {
        // Both keys exist from the start, so the savers change lines in place and the order
        // writer, padding stays fixed. Without that the expected contents could not be written
        // down beforehand.
        const QByteArray start("[A]\nwriter=start\npadding=\n");
        QVERIFY(writeFileBytes(ini, start));
        const int size = 64 * 1024;
        // The five contents that may be seen: the start, and for each of the two tags a version
        // with writer 0 and one with writer 1. A saver sets its padding before its first save, so
        // one saver's padding never goes with the other's tag.
        QSet<QByteArray> whole{start};
        for (const QByteArray &tag : {QByteArray("a"), QByteArray("b")})
            for (int round = 0; round < 2; ++round)
                whole << "[A]\nwriter=" + tag + QByteArray::number(round) + "\npadding=" + tag.repeated(size) + "\n";

        std::atomic<bool> stop{false};
        std::atomic<int> reads{0}, bad{0};
        QByteArray firstBad;  // the reader's alone until it is joined
        std::thread reader([&] {
            while (!stop) {
                const QByteArray seen = readFileBytes(ini);
                if (!whole.contains(seen) && bad++ == 0)
                    firstBad = seen;
                ++reads;
            }
        });
        QProcess a, b;
        // QNSETTINGS_SAVER is the path of the helper program that does the saving. Each saver
        // loads the file once and then saves 150 times, each time with its own whole content of
        // about 64 KB, long enough for a cut to show.
        a.start(QStringLiteral(QNSETTINGS_SAVER), {ini, QStringLiteral("a"), QString::number(size), QStringLiteral("150")});
        b.start(QStringLiteral(QNSETTINGS_SAVER), {ini, QStringLiteral("b"), QString::number(size), QStringLiteral("150")});
        // A single "&" so that both waits are carried out whatever the first one gives. With "&&"
        // a failed first wait would leave the second saver running while the checks go on.
        const bool finished = a.waitForFinished(-1) & b.waitForFinished(-1);
        stop = true;
        reader.join();

        QVERIFY(finished);
        QVERIFY(reads > 0);
        // What the first bad read began with tells a cut file from a whole
        // one that no version should be (a saver that lost its load).
        QVERIFY2(bad == 0, qPrintable(QStringLiteral("%1 of %2 reads found no whole version, the first %3 bytes long: %4")
                                          .arg(bad.load())
                                          .arg(reads.load())
                                          .arg(firstBad.size())
                                          .arg(QString::fromLatin1(firstBad.left(40).toPercentEncoding("[]=")))));
        // A saver ends with 0 when all its saves succeeded, so the two must not make each other's
        // saves fail either.
        for (QProcess *run : {&a, &b})
            QVERIFY2(run->exitStatus() == QProcess::NormalExit && run->exitCode() == 0,
                     run->readAllStandardError().constData());
        QVERIFY(whole.contains(readFileBytes(ini)));
        QCOMPARE(entries(dir->path()), QStringList{"halvex.ini"});
    }

    // A load while another run renames its save over the file finds the file
    // every time: a load that took it for missing would start empty, and its
    // next save would replace every mark and setting with its own few keys.
    void loadWhileReplacedFindsTheFile()
    {
        QVERIFY(writeFileBytes(ini, "[A]\nwriter=start\npadding=\n"));
        QProcess saver;
        saver.start(QStringLiteral(QNSETTINGS_SAVER), {ini, QStringLiteral("a"), QStringLiteral("1024"), QStringLiteral("300")});
        QVERIFY(saver.waitForStarted(-1));
        int loads = 0, lost = 0;
        QString firstError;
        // A wait of 0 ms only asks whether the saver has ended, so loads follow one another
        // without a pause for as long as it keeps saving.
        while (!saver.waitForFinished(0)) {
            const QNSettings store(ini, QNSettings::ReadOnly);
            ++loads;
            // Both conditions are needed: a missing file is no error and loads as an empty store
            // that is in order, so a lost file would show only by the missing writer key, which
            // every version of the file has.
            if (!store.isOk() || !store.text(QStringLiteral("A"), QStringLiteral("writer"))) {
                if (lost++ == 0)
                    firstError = store.isOk() ? QStringLiteral("no [A] writer") : store.lastErrorText();
            }
        }
        QVERIFY2(saver.exitStatus() == QProcess::NormalExit && saver.exitCode() == 0,
                 saver.readAllStandardError().constData());
        QVERIFY(loads > 0);
        QVERIFY2(lost == 0, qPrintable(QStringLiteral("%1 of %2 loads lost the file, the first: %3")
                                           .arg(lost)
                                           .arg(loads)
                                           .arg(firstError)));
    }
};

// Makes a main() with a QCoreApplication, so the tests need no display. It also reads the name of
// a single test from the command line, which fullDisk() uses when it starts this program again.
// The moc file is included below because the class with Q_OBJECT is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(QNSettingsTest)
#include "qnsettings_test.moc"
