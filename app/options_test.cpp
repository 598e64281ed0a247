// The option list: command-line splitting, the value readers, the token
// scanner and list splitter, the ini merge, the warning intervals, the
// station list from [GROUPn] sections and "@path" files, and the resolution.
#include "app/options.h"
#include "app/qnsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Checks the option list functions against small tables of input and expected output, from raw
// arguments to resolved run settings. Name=value strings are turned into an OptionList, passed to
// the function under test and, where the list itself is the result, turned back into strings for
// comparison. Tests that need an ini first write one into a temporary directory and then open it
// through QNSettings. A test builds its own lists, files and stores, so no state passes from one
// test to another. The order of entries matters throughout, because a lookup returns an index and
// the first match wins.
Q_DECLARE_METATYPE(QList<WarningInterval>)

namespace {

// Name=value pairs as written on a test row; a pair without "=" has an
// empty value.
OptionList optionsOf(const QStringList &pairs)
{
    // Names and values are parallel lists: one entry goes into each per pair, so an index found in
    // names is valid in values too.
    OptionList options;
    for (const QString &pair : pairs) {
        // Only the first "=" splits, so "sub=a=b=" gives the name "sub" and the value "a=b=".
        // Without any "=" the result is -1 and the whole text becomes the name.
        const int equals = pair.indexOf(QLatin1Char('='));
        options.names << (equals < 0 ? pair : pair.left(equals));
        options.values << (equals < 0 ? QString() : pair.mid(equals + 1));
    }
    return options;
}

// Reverses optionsOf, except that a bare name comes back with a "=": "um" becomes "um=". Expected
// rows therefore write "um=" even where the input was "-um". It indexes values by the size of
// names, so values must be at least as long.
QStringList pairsOf(const OptionList &options)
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
    // The path is built from dir_, which works because dir_ is declared before path_ and so is
    // constructed first. The bytes go to disk unchanged, and a failed open is not reported here:
    // the file is then simply absent.
    explicit IniFile(const QByteArray &text, const QString &name = QStringLiteral("halvex.ini"))
        : path_(dir_.filePath(name))
    {
        // The QFile is local, so it is flushed and closed when the constructor returns, before a
        // QNSettings opens the same path.
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    QString path() const { return path_; }
    QString dirPath() const { return dir_.path(); }
    // Reads the file afresh on each call, so it shows what is on disk now and not the text given
    // to the constructor. An unreadable file gives an empty array, the same as an empty file.
    QByteArray bytes() const
    {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // The directory and its contents are removed with this object, so an IniFile has to outlive
    // the QNSettings opened on it. Keep this member ahead of path_, whose initialiser uses it.
    QTemporaryDir dir_;
    QString path_;
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot named X_data supplies the rows for X, which
// then runs once per row. Several slots share a name with the free function they test, so the
// calls need the leading "::" to avoid finding the member instead.
class OptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void parseArguments_data()
    {
        // Column names and types have to match the QFETCH lines of the test slot, as the lookup
        // happens by name at run time.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("pairs");
        QTest::newRow("dash") << QStringList{"-sta=OBN"} << QStringList{"sta=OBN"};
        QTest::newRow("slash") << QStringList{"/sta=OBN"} << QStringList{"sta=OBN"};
        // One leading dash goes and the second stays in the name, so "--x=1" is looked up as "-x".
        QTest::newRow("only one dash removed") << QStringList{"--x=1"} << QStringList{"-x=1"};
        QTest::newRow("no dash") << QStringList{"sta=OBN"} << QStringList{"sta=OBN"};
        QTest::newRow("bare name") << QStringList{"-um"} << QStringList{"um="};
        QTest::newRow("further = belong to the value") << QStringList{"-sub=a=b="} << QStringList{"sub=a=b="};
        // An empty name with an empty value is still stored as an entry, which pairsOf prints as
        // "=". Such arguments are counted, not dropped.
        QTest::newRow("= only") << QStringList{"="} << QStringList{"="};
        QTest::newRow("dash and = only") << QStringList{"-="} << QStringList{"="};
        QTest::newRow("lone dash") << QStringList{"-"} << QStringList{"="};
        // Repeats are all stored in order; choosing among them is left to findOption, which takes
        // the first.
        QTest::newRow("case kept, order kept, repeats kept")
            << QStringList{"-STA=X", "-sta=A", "-sta=B"} << QStringList{"STA=X", "sta=A", "sta=B"};
        QTest::newRow("blanks belong to the argument") << QStringList{"-to= a b "} << QStringList{"to= a b "};
        QTest::newRow("help request") << QStringList{"-?", "-sta"} << QStringList{"?=", "sta="};
    }
    void parseArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, pairs);
        OptionList options;
        // The first element stands for the program name. It must yield no option even though it
        // starts with a slash, and it is not counted: one argument gives 1, not 2.
        const int count = ::parseArguments(&options, QStringList{"/usr/bin/halvex"} + args);
        QCOMPARE(count, int(args.size()));
        QCOMPARE(pairsOf(options), pairs);
    }

    void parseArgumentsOfALongName()
    {
        OptionList options;
        // A name of 10000 characters has to arrive whole, without a fixed limit cutting it, and
        // still be found by an exact match.
        const QString name(10000, QLatin1Char('n'));
        QCOMPARE(::parseArguments(&options, {"halvex", "-" + name + "=v"}), 1);
        QCOMPARE(options.names, QStringList{name});
        QCOMPARE(findOption(options, name), 0);
    }

    void findOptionFindsTheFirstExactName()
    {
        const OptionList options = optionsOf({"STA=X", "sta=A", "sta=B"});
        // With "STA", "sta", "sta" at indexes 0, 1 and 2, the search for "sta" passes over index 0
        // because case counts, and stops at 1. A spelling that is not there gives -1, and so does
        // the empty name here.
        QCOMPARE(findOption(options, "sta"), 1);
        QCOMPARE(findOption(options, "STA"), 0);
        QCOMPARE(findOption(options, "Sta"), -1);
        QCOMPARE(findOption(options, ""), -1);
    }

    // An empty value is treated like an absent option and gives way to the default. A value with
    // blanks is returned with its blanks, so trimming is left to the readers that need it.
    void optionValue_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent gives the default") << QStringList{} << "d" << "d";
        QTest::newRow("absent without default") << QStringList{} << "" << "";
        QTest::newRow("empty value gives a non-empty default") << QStringList{"x="} << "d" << "d";
        QTest::newRow("empty value and empty default") << QStringList{"x="} << "" << "";
        QTest::newRow("value wins") << QStringList{"x= v "} << "d" << " v ";
    }
    void optionValue()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, defaultValue);
        QFETCH(QString, expected);
        const OptionList options = optionsOf(pairs);
        // findOption gives -1 for an absent name, and that result is passed on unchecked: the
        // value readers accept -1 as "not there".
        QCOMPARE(::optionValue(options, findOption(options, "x"), defaultValue), expected);
    }

    void optionInt_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<int>("expected");
        // 300000 is the default that the test passes in, so every row expecting it is one where
        // the value was absent or refused.
        QTest::newRow("absent") << QStringList{} << 300000;
        QTest::newRow("integer") << QStringList{"x=12"} << 12;
        QTest::newRow("negative") << QStringList{"x=-3"} << -3;
        QTest::newRow("blanks of an ini value") << QStringList{"x= 7 "} << 7;
        QTest::newRow("letters") << QStringList{"x=abc"} << 300000;
        // A fraction is refused as a whole and not cut to 2.
        QTest::newRow("fraction") << QStringList{"x=2.5"} << 300000;
        QTest::newRow("empty") << QStringList{"x="} << 300000;
        // 99999999999 is above 2147483647, the largest 32-bit int, so the default is returned
        // instead of a wrapped number.
        QTest::newRow("beyond int") << QStringList{"x=99999999999"} << 300000;
    }
    void optionInt()
    {
        QFETCH(QStringList, pairs);
        QFETCH(int, expected);
        const OptionList options = optionsOf(pairs);
        QCOMPARE(::optionInt(options, findOption(options, "x"), 300000), expected);
    }

    // Presence with nothing but blanks counts as true, so a bare "-x" switches an option on.
    // Otherwise the trimmed text has to be 1 or true in either case tested here; other words such
    // as "yes" and "on" give false.
    void optionBool_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QStringList{} << false;
        QTest::newRow("bare") << QStringList{"x"} << true;
        QTest::newRow("1") << QStringList{"x=1"} << true;
        QTest::newRow("TRUE") << QStringList{"x=TRUE"} << true;
        QTest::newRow("blanks around true") << QStringList{"x= true "} << true;
        QTest::newRow("blanks only") << QStringList{"x=  "} << true;
        QTest::newRow("yes") << QStringList{"x=yes"} << false;
        QTest::newRow("on") << QStringList{"x=on"} << false;
        QTest::newRow("0") << QStringList{"x=0"} << false;
        QTest::newRow("false") << QStringList{"x=false"} << false;
        // The lookup stops at "x=0", so the later "x=1" cannot switch the option back on.
        QTest::newRow("first occurrence counts") << QStringList{"x=0", "x=1"} << false;
    }
    void optionBool()
    {
        QFETCH(QStringList, pairs);
        QFETCH(bool, expected);
        const OptionList options = optionsOf(pairs);
        QCOMPARE(::optionBool(options, findOption(options, "x")), expected);
    }

    // The last argument decides whether an existing entry is replaced. The returned index is that
    // of the entry with this name in either case, so 0 for "a" does not tell whether its value
    // changed; the list has to be compared as well.
    void setOptionAppendsOrReplaces()
    {
        OptionList options = optionsOf({"a=1"});
        QCOMPARE(setOption(&options, "b", "2", false), 1);
        QCOMPARE(setOption(&options, "a", "3", false), 0);
        QCOMPARE(pairsOf(options), (QStringList{"a=1", "b=2"}));
        QCOMPARE(setOption(&options, "a", "3", true), 0);
        QCOMPARE(pairsOf(options), (QStringList{"a=3", "b=2"}));
    }

    // A row gives the text and start position, then the token, the position of the next token, and
    // the separators passed over between them. The position is -1 once nothing is left to scan.
    void nextToken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("skipped");
        // Separators ";, " and the quotes " and ' throughout.
        QTest::newRow("plain") << "abc" << 0 << "abc" << -1 << "";
        // The blank, semicolon, comma and blank fill indexes 2 to 5, so the next token starts at 6
        // and the skipped text is these four characters.
        QTest::newRow("separator run skipped") << "ab ;, cd" << 0 << "ab" << 6 << " ;, ";
        QTest::newRow("from a position") << "ab;cd" << 3 << "cd" << -1 << "";
        // Separators that run to the end leave no next token, so the position is -1. The skipped
        // text is still reported, and a caller can tell "ab; " from "ab" by it.
        QTest::newRow("run to the end") << "ab; " << 0 << "ab" << -1 << "; ";
        // A separator at the start ends an empty token at once. The position still moves on to 1,
        // so a repeated call makes progress.
        QTest::newRow("leading separator") << ";ab" << 0 << "" << 1 << ";";
        QTest::newRow("at the end") << "ab" << 2 << "" << -1 << "";
        // A start of -1 gives an empty token and stays -1, so feeding the position back after the
        // last token is harmless.
        QTest::newRow("negative position") << "ab" << -1 << "" << -1 << "";
        QTest::newRow("quotes group separators") << "\"a; b\";c" << 0 << "a; b" << 7 << ";";
        // Quotes may open in the middle of a token: the blank at index 4 of the text x"a b"y z is
        // kept, while the one after y ends the token. The next token, z, is at index 8.
        QTest::newRow("quoted part inside a token") << "x\"a b\"y z" << 0 << "xa by" << 8 << " ";
        QTest::newRow("doubled quote is literal") << "\"a\"\"b\"" << 0 << "a\"b" << -1 << "";
        QTest::newRow("other doubled quote inside is literal") << "\"a''b\"" << 0 << "a'b" << -1 << "";
        QTest::newRow("different quote after a candidate") << "\"a\"'b\"" << 0 << "" << -1 << "";
        QTest::newRow("other quote lost, part stays open") << "\"a'b;c\"" << 0 << "ab;c" << -1 << "";
        // A quote that is never closed discards the token: the text "ab after the quote is lost,
        // not returned, and the scan ends with -1. The next row shows that a quote of the other
        // kind does not close it.
        QTest::newRow("unclosed") << "\"ab" << 0 << "" << -1 << "";
        QTest::newRow("closed by another quote only") << "\"ab'" << 0 << "" << -1 << "";
        QTest::newRow("empty quotes") << "\"\"" << 0 << "" << -1 << "";
    }
    void nextToken()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(QString, token);
        QFETCH(int, position);
        QFETCH(QString, skipped);
        int at = start;
        // The old content shows that the output is overwritten, even where nothing is skipped and
        // the result has to be empty.
        QString collected = QStringLiteral("stale");
        QCOMPARE(::nextToken(text, int(text.size()), &at, ";, ", "\"'", &collected), token);
        QCOMPARE(at, position);
        QCOMPARE(collected, skipped);
    }

    // The length argument bounds the scan, not the size of the text. With 2, the scan of "abc;def"
    // treats the end of "ab" as the end of the text and returns -1, although more characters
    // follow.
    void nextTokenStopsAtTheGivenLength()
    {
        int at = 0;
        QCOMPARE(::nextToken("abc;def", 2, &at, ";", "\""), QStringLiteral("ab"));
        QCOMPARE(at, -1);
    }

    // With no separators nothing can end the token early, so the whole text comes back as one
    // token and the call serves only to remove quotes.
    void nextTokenWithoutSeparatorsUnquotes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token");
        QTest::newRow("quoted") << "\"??\"" << "??";
        QTest::newRow("empty quotes") << "\"\"" << "";
        QTest::newRow("blanks stay") << "a b;c" << "a b;c";
    }
    void nextTokenWithoutSeparatorsUnquotes()
    {
        QFETCH(QString, text);
        QFETCH(QString, token);
        int at = 0;
        QCOMPARE(::nextToken(text, int(text.size()), &at, QString(), "\""), token);
    }

    // Blanks and the other separators count differently. One run between two entries holds one
    // real separator at most without adding anything, and a second one adds an empty entry: "a; b"
    // has two entries, while "a, ;b" has three.
    void splitList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two") << "a;b" << QStringList{"a", "b"};
        QTest::newRow("blank after separator") << "a; b" << QStringList{"a", "b"};
        QTest::newRow("blank only") << "a b" << QStringList{"a", "b"};
        QTest::newRow("double separator") << "a;;b" << QStringList{"a", "", "b"};
        QTest::newRow("mixed run") << "a, ;b" << QStringList{"a", "", "b"};
        // A trailing separator adds an empty last entry but a trailing blank does not, whereas at
        // the start both a blank and a separator give an empty first entry. Callers have to expect
        // empty strings in the list.
        QTest::newRow("trailing separator") << "a;" << QStringList{"a", ""};
        QTest::newRow("trailing blank") << "a " << QStringList{"a"};
        QTest::newRow("leading blank") << " a" << QStringList{"", "a"};
        QTest::newRow("leading separator") << ";a" << QStringList{"", "a"};
        QTest::newRow("empty") << "" << QStringList{};
        // Quotes protect the comma and blank and are then removed, and the text after the closing
        // quote joins the same entry: "a, b"@x becomes a, b@x.
        QTest::newRow("quoted separators") << "\"a, b\"@x;c@x" << QStringList{"a, b@x", "c@x"};
        QTest::newRow("a blank after quotes separates") << "\"a\" <b>" << QStringList{"a", "<b>"};
    }
    void splitList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // The old entry must vanish, since the last argument of true asks for the list to be
        // cleared first. For empty text this leaves an empty list.
        QStringList list{"old"};
        ::splitList(text, ";, ", "\"", &list, true);
        QCOMPARE(list, expected);
    }

    void splitListAppendsWithoutClearing()
    {
        QStringList list{"old"};
        ::splitList("a;b", ";", "\"", &list, false);
        QCOMPARE(list, (QStringList{"old", "a", "b"}));
    }

    // The result is the index of the option in the list, whether it was just added or already
    // there, and -1 if neither the list nor the ini has it. Section and key are matched without
    // regard to case, and an added entry carries the name as the caller wrote it.
    void takeFromIni()
    {
        IniFile file("[System]\nlang = ru\nSTA=OBN\n[MAIL]\nsub=\n");
        QNSettings ini(file.path(), true);
        OptionList options = optionsOf({"sta=ANN"});
        // The blank after "=" in the file is kept, so the stored value is " ru". Readers of merged
        // values have to cope with leading blanks.
        QCOMPARE(::takeFromIni(&options, ini, "system", "lang", false), 1);
        // "sta" is already at index 0, so the ini value OBN is not taken and ANN stays. The later
        // call with true overwrites it in place.
        QCOMPARE(::takeFromIni(&options, ini, "SYSTEM", "sta", false), 0);
        // A key that is present but empty is still added as "sub=", unlike the missing "to", which
        // adds nothing.
        QCOMPARE(::takeFromIni(&options, ini, "mail", "sub", false), 2);
        QCOMPARE(::takeFromIni(&options, ini, "mail", "to", false), -1);
        QCOMPARE(pairsOf(options), (QStringList{"sta=ANN", "lang= ru", "sub="}));
        QCOMPARE(::takeFromIni(&options, ini, "system", "sta", true), 0);
        QCOMPARE(options.values.at(0), QStringLiteral("OBN"));
    }

    // The "v" given beforehand keeps its place and its value 1 against V=2 in the file. The rest
    // is appended in the order of the merge, not of the file: maxlogsize comes from the last
    // section yet is first.
    void mergeKeepsTheCommandLineAndTheMergeOrder()
    {
        IniFile file("[SYSTEM]\nSTA=OBN\nV=2\nM0=\nGROUPS=3\n[MAIL]\nTO=a@x\nUM=\n[DATABASE]\nODBC=src\n"
                     "[LOG]\nMAXLOGSIZE=1m\nDIR=logs\nLOG=x.log\n");
        QNSettings ini(file.path(), true);
        OptionList options = optionsOf({"v=1"});
        mergeIniOptions(&options, ini);
        QCOMPARE(pairsOf(options),
                 (QStringList{"v=1", "maxlogsize=1m", "m0=", "to=a@x", "um=", "odbc=src", "sta=OBN"}));
    }

    // Every key written in every section, each holding its section's name:
    // each merged key must come from its own section, in the merge order,
    // and the keys read elsewhere (LANG, DIR, LOG, INI, GROUPS, Tn) not at all.
    void mergeTakesEveryKeyFromItsOwnSection()
    {
        // Entries are section/key in the exact order in which they have to be appended, so a
        // change to the merge order or to a key's section has to be made here too.
        const QStringList merged{"log/maxlogsize", "system/m0",       "mail/to",         "mail/from",
                                 "mail/sub",       "mail/ms",         "mail/um",         "mail/restore",
                                 "database/odbc",  "database/user",   "database/password", "database/use_tend",
                                 "system/tstart",  "system/tend",     "system/tbegin",   "system/tqty",
                                 "system/tfuture", "database/usestat", "system/tstbegin", "system/maxdel",
                                 "mail/admto",     "system/v",        "system/stdr",     "system/stini",
                                 "system/stlib",   "system/sta"};
        // These six start out in the file's key list but never enter the expected list, so merging
        // one of them makes the comparison fail.
        QStringList keys{"lang", "dir", "log", "ini", "groups", "t1"};
        QStringList expected;
        for (const QString &entry : merged) {
            // "mail/to" splits into the key "to" and the section "mail", giving the expected pair
            // "to=mail". A key read from the wrong section would show that section's name as its
            // value.
            const QString key = entry.section('/', 1);
            keys << key;
            expected << key + '=' + entry.section('/', 0, 0);
        }
        QByteArray text;
        for (const char *section : {"SYSTEM", "MAIL", "DATABASE", "LOG"}) {
            text += QByteArray("[") + section + "]\n";
            // Keys are written in reverse, so a merge that followed the file's order could not
            // pass by chance.
            for (auto key = keys.crbegin(); key != keys.crend(); ++key)
                text += key->toUpper().toLatin1() + "=" + QByteArray(section).toLower() + "\n";
        }
        IniFile file(text);
        QNSettings ini(file.path(), true);
        OptionList options;
        mergeIniOptions(&options, ini);
        QCOMPARE(pairsOf(options), expected);
    }

    // Times come out in seconds, and an interval without a second part gets a quarter of the
    // first: "1h" gives 3600 and 900, "1d" gives 86400 and 21600. With "1h-15n" the second part is
    // given, 15 minutes being 900.
    void buildWarningIntervals_data()
    {
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QByteArray>("iniText");
        // The type of this column needs the metatype declaration at the top, because Qt Test
        // stores row data by metatype.
        QTest::addColumn<QList<WarningInterval>>("expected");
        QTest::newRow("none") << QStringList{} << QByteArray() << QList<WarningInterval>{};
        // The numbers are tried in turn from t1 and the first one without a value stops the
        // search, so t3 is not reached here.
        QTest::newRow("gap ends the list") << QStringList{"t1=1h", "t3=1d"} << QByteArray()
                                           << QList<WarningInterval>{{3600, 900}};
        QTest::newRow("t2 without t1") << QStringList{"t2=1h"} << QByteArray() << QList<WarningInterval>{};
        QTest::newRow("command line then ini") << QStringList{"t1=1h-15n"} << QByteArray("[SYSTEM]\nT2=1d-1h\n")
                                               << QList<WarningInterval>{{3600, 900}, {86400, 3600}};
        QTest::newRow("command line wins") << QStringList{"t1=2h"} << QByteArray("[SYSTEM]\nT1=1h\n")
                                           << QList<WarningInterval>{{7200, 1800}};
        // The empty t3 on the command line hides T3=1w in the ini, because an existing entry is
        // not replaced. It then ends the list, so T4 is not reached either. This lets a user cut
        // the ini's list short.
        QTest::newRow("empty value ends the list even with an ini value")
            << QStringList{"t1=1h", "t2=1d", "t3="} << QByteArray("[SYSTEM]\nT3=1w\nT4=1m\n")
            << QList<WarningInterval>{{3600, 900}, {86400, 21600}};
        QTest::newRow("empty ini value ends the list") << QStringList{} << QByteArray("[SYSTEM]\nT1=1h\nT2=\nT3=1d\n")
                                                       << QList<WarningInterval>{{3600, 900}};
        // t9 is set but ignored. The bare numbers are seconds, so 1 gives a second part of 0.25
        // and fractions have to survive.
        QTest::newRow("eight at most")
            << QStringList{"t1=1", "t2=2", "t3=3", "t4=4", "t5=5", "t6=6", "t7=7", "t8=8", "t9=9"} << QByteArray()
            << QList<WarningInterval>{{1, 0.25}, {2, 0.5}, {3, 0.75}, {4, 1}, {5, 1.25}, {6, 1.5}, {7, 1.75}, {8, 2}};
    }
    void buildWarningIntervals()
    {
        QFETCH(QStringList, commandLine);
        QFETCH(QByteArray, iniText);
        QFETCH(QList<WarningInterval>, expected);
        IniFile file(iniText);
        QNSettings ini(file.path(), true);
        OptionList options = optionsOf(commandLine);
        // The initial entry has to be gone afterwards, so the function replaces the list and does
        // not append to it.
        QList<WarningInterval> intervals{{1, 1}};
        ::buildWarningIntervals(&options, ini, &intervals);
        // A failed QCOMPARE returns from the slot, so the sizes are known to agree before the loop
        // indexes both lists.
        QCOMPARE(intervals.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(intervals.at(i).p1, expected.at(i).p1);
            QCOMPARE(intervals.at(i).p2, expected.at(i).p2);
        }
    }

    // Groups are joined by ";", and the parts of one group by ":", in the order station, channels,
    // lcode. In the first row the second group has a station only and adds just "ANN", without
    // trailing colons.
    void buildStaFromGroups_data()
    {
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("sta");
        QTest::newRow("example") << QByteArray("[SYSTEM]\nGROUPS=2\n[GROUP1]\nSTATION=OBN\nCHAN=BHZ,BHN\nLCODE=00\n"
                                               "[GROUP2]\nSTATION=ANN\n")
                                 << true << "OBN:BHZ,BHN:00;ANN";
        // GROUPS bounds the section numbers tried, it does not count the sections found. A group
        // without a station is passed over and the search goes on, unlike the warning intervals,
        // where a gap ends the list.
        QTest::newRow("group without station skipped")
            << QByteArray("[SYSTEM]\nGROUPS=3\n[GROUP1]\nSTATION=A\n[GROUP2]\nCHAN=BHZ\n[GROUP3]\nSTATION=C\n") << true
            << "A;C";
        QTest::newRow("first group missing") << QByteArray("[SYSTEM]\nGROUPS=2\n[GROUP2]\nSTATION=B\n") << true << "B";
        // The lcode is the third part and would be taken for channels if written without them, so
        // it is dropped.
        QTest::newRow("lcode without chan ignored") << QByteArray("[SYSTEM]\nGROUPS=1\n[group1]\nSTATION=A\nLCODE=00\n")
                                                    << true << "A";
        QTest::newRow("values trimmed, quoted lcode")
            << QByteArray("[SYSTEM]\nGROUPS= 1 \n[Group1]\nstation = A \nchan = BH? \nlcode = \"??\"\n") << true
            << "A:BH?:??";
        // The store unquotes a value first: """""" reaches the scanner as "".
        QTest::newRow("empty quoted lcode")
            << QByteArray("[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=A\nCHAN=BHZ\nLCODE=\"\"\"\"\"\"\n") << true << "A:BHZ";
        QTest::newRow("quoted lcode through the store")
            << QByteArray("[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=A\nCHAN=BHZ\nLCODE=\"\"\"??\"\"\"\n") << true
            << "A:BHZ:??";
        // Success depends on the GROUPS number and not on finding a station: this gives true and
        // an empty "sta" entry.
        QTest::newRow("blank station") << QByteArray("[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=  \n") << true << "";
        QTest::newRow("no leading zeros in section names")
            << QByteArray("[SYSTEM]\nGROUPS=1\n[GROUP01]\nSTATION=X\n[GROUP1]\nSTATION=Y\n") << true << "Y";
        // Without a whole number above zero in GROUPS the result is false and no "sta" entry is
        // added, even though a usable [GROUP1] exists here.
        QTest::newRow("groups missing") << QByteArray("[GROUP1]\nSTATION=A\n") << false << "";
        QTest::newRow("groups not a number") << QByteArray("[SYSTEM]\nGROUPS=two\n") << false << "";
        QTest::newRow("groups fraction") << QByteArray("[SYSTEM]\nGROUPS=1.5\n") << false << "";
        QTest::newRow("groups zero") << QByteArray("[SYSTEM]\nGROUPS=0\n") << false << "";
        QTest::newRow("groups negative") << QByteArray("[SYSTEM]\nGROUPS=-1\n") << false << "";
    }
    void buildStaFromGroups()
    {
        QFETCH(QByteArray, iniText);
        QFETCH(bool, ok);
        QFETCH(QString, sta);
        IniFile file(iniText);
        QNSettings ini(file.path(), true);
        // The unrelated entry shows that "sta" is appended behind what is there, and that a
        // failure leaves the list as it was.
        OptionList options = optionsOf({"x=1"});
        QCOMPARE(::buildStaFromGroups(&options, ini), ok);
        if (ok)
            QCOMPARE(pairsOf(options), (QStringList{"x=1", "sta=" + sta}));
        else
            QCOMPARE(pairsOf(options), QStringList{"x=1"});
    }

    // Many missing groups must neither leave sections behind in the store
    // nor have the main ini rewritten.
    void missingGroupsLeaveTheIniUntouched()
    {
        // The comment line and the CRLF line ends are details that a rewrite could change, so a
        // byte comparison would reveal it. Of the 300 groups looked up, 299 do not exist.
        const QByteArray text = "; note\r\n[SYSTEM]\r\nGROUPS=300\r\n[GROUP299]\r\nSTATION=Z\r\n";
        IniFile file(text);
        {
            // The inner block destroys the store before the file is read back, so anything written
            // on closing would already be on disk.
            QNSettings ini(file.path(), false);
            OptionList options;
            QVERIFY(::buildStaFromGroups(&options, ini));
            // QList::value returns an empty string for index -1, so a missing "sta" shows up as a
            // failed comparison and not as an access out of range.
            QCOMPARE(options.values.value(findOption(options, "sta")), QStringLiteral("Z"));
        }
        QCOMPARE(file.bytes(), text);
        // The listing also catches a second file, such as a backup or temporary copy, left beside
        // the ini.
        QCOMPARE(QDir(file.dirPath()).entryList(QDir::Files), QStringList{"halvex.ini"});
    }

    // A "sta" that is present, even empty, is left as it is, blanks included. Only an absent one
    // falls back to the groups of the main ini, and only "@path" reads another file. A failed
    // "@path" does not fall back to the main ini, which would have given MAIN.
    void resolveStationSource_data()
    {
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QByteArray>("listText");  // written as list.ini beside the main ini
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("sta");
        QTest::addColumn<bool>("storeKept");
        const QByteArray groups = "[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=LST\n";
        QTest::newRow("plain value unchanged") << QStringList{"sta= OBN:BHZ"} << QByteArray() << true << " OBN:BHZ"
                                               << false;
        QTest::newRow("empty value unchanged") << QStringList{"sta="} << QByteArray() << true << "" << false;
        QTest::newRow("absent: main ini groups") << QStringList{} << QByteArray() << true << "MAIN" << false;
        QTest::newRow("@path") << QStringList{"sta=@LIST"} << groups << true << "LST" << false;
        QTest::newRow("@path without groups") << QStringList{"sta=@LIST"} << QByteArray("[SYSTEM]\n") << false << ""
                                              << false;
        QTest::newRow("@missing file") << QStringList{"sta=@LIST/none.ini"} << QByteArray() << false << "" << false;
        // This is the one row in which the list store is still held by the caller's pointer
        // afterwards, although the call reports failure. A non-null pointer therefore does not
        // mean success.
        QTest::newRow("@directory") << QStringList{"sta=@DIR"} << groups << false << "" << true;
    }
    void resolveStationSource()
    {
        QFETCH(QStringList, commandLine);
        QFETCH(QByteArray, listText);
        QFETCH(bool, ok);
        QFETCH(QString, sta);
        QFETCH(bool, storeKept);
        IniFile main("[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=MAIN\n");
        const QString listPath = main.dirPath() + "/list.ini";
        // Rows with empty text create no list file at all, which the missing-file row depends on.
        if (!listText.isEmpty()) {
            QFile list(listPath);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(listText);
        }
        // The directory is known only at run time, so rows carry the placeholders LIST and DIR,
        // which are replaced here before the pairs are split.
        for (QString &pair : commandLine)
            pair.replace("LIST", listPath).replace("DIR", main.dirPath());
        OptionList options = optionsOf(commandLine);
        QNSettings ini(main.path(), true);
        std::unique_ptr<QNSettings> listStore;
        QCOMPARE(::resolveStationSource(&options, ini, &listStore), ok);
        QCOMPARE(bool(listStore), storeKept);
        // On failure the value of "sta" is left unchecked; only the result and the store pointer
        // are compared.
        if (ok)
            QCOMPARE(::optionValue(options, findOption(options, "sta")), sta);
    }

    void resolveSettingsDefaults()
    {
        // Fields are filled with other values first, so the checks below show that an absent
        // option writes its default and that old list entries are removed.
        RunSettings s;
        s.maxDel = 7;
        s.to = QStringList{"stale"};
        ::resolveSettings(OptionList(), &s);
        QCOMPARE(s.lang, QStringLiteral("en"));
        QCOMPARE(s.odbc, QStringLiteral("nelta"));
        QCOMPARE(s.user, QStringLiteral("nelta"));
        QCOMPARE(s.password, QString());
        QCOMPARE(s.from, QStringLiteral(HALVEX_DEFAULT_FROM));
        QCOMPARE(s.ms, QStringLiteral(HALVEX_DEFAULT_SMTP_HOST));
        QCOMPARE(s.sub, QStringLiteral("Halvex ALERT"));
        QCOMPARE(s.log, QStringLiteral("./halvex.log"));
        QCOMPARE(s.ini, QStringLiteral("./halvex.ini"));
        // 3145728 is 3 * 1024 * 1024.
        QCOMPARE(s.maxLogSize, qint64(3145728));
        QCOMPARE(s.maxDel, 300000);
        QCOMPARE(s.v, 0);
        // Zero applies when the option is absent. An option that is present but empty gives 10800
        // instead, as a row of the next test shows.
        QCOMPARE(s.tfuture, 0.0);
        QCOMPARE(s.tstBegin, 0.0);
        QVERIFY(s.to.isEmpty());
        QVERIFY(s.admTo.isEmpty());
        QVERIFY(!s.m0 && !s.useTend && !s.um && !s.restore && !s.useStat && !s.stdr);
    }

    void resolveSettings_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("maxdel not a number") << QStringList{"maxdel=abc"} << "maxDel" << QVariant(300000);
        QTest::newRow("maxdel") << QStringList{"maxdel=10"} << "maxDel" << QVariant(10);
        QTest::newRow("v fraction") << QStringList{"v=2.5"} << "v" << QVariant(0);
        QTest::newRow("v") << QStringList{"v=2"} << "v" << QVariant(2);
        QTest::newRow("empty ini path") << QStringList{"ini="} << "ini" << QVariant("./halvex.ini");
        // The first "sub" is the one found, and its empty value gives the default. The later
        // "sub=Mine" is not consulted.
        QTest::newRow("empty sub") << QStringList{"sub=", "sub=Mine"} << "sub" << QVariant("Halvex ALERT");
        QTest::newRow("from") << QStringList{"from=me@x"} << "from" << QVariant("me@x");
        QTest::newRow("um bare") << QStringList{"um"} << "um" << QVariant(true);
        QTest::newRow("um yes") << QStringList{"um=yes"} << "um" << QVariant(false);
        // Present without a value means 3 hours: 3 * 3600 = 10800 seconds.
        QTest::newRow("tfuture empty") << QStringList{"tfuture="} << "tfuture" << QVariant(10800.0);
        QTest::newRow("tfuture") << QStringList{"tfuture=15n"} << "tfuture" << QVariant(900.0);
        // The time is read as UTC and stored as Unix seconds: 14200 days * 86400 = 1226880000,
        // plus 50607 seconds for 14:03:27.
        QTest::newRow("tstbegin absolute") << QStringList{"tstbegin=2008.11.17 14:03:27"} << "tstBegin"
                                           << QVariant(1226930607.0);
        QTest::newRow("tstbegin bad") << QStringList{"tstbegin=1..2"} << "tstBegin" << QVariant(0.0);
        // With the suffix "d" the number is stored negated, so code that uses this field has to
        // look at the sign before treating it as a size.
        QTest::newRow("maxlogsize") << QStringList{"maxlogsize=7d"} << "maxLogSize" << QVariant(qint64(-7));
        QTest::newRow("to list") << QStringList{"to=a@x, b@x;c@x"} << "to" << QVariant(QStringList{"a@x", "b@x", "c@x"});
        QTest::newRow("to empty") << QStringList{"to="} << "to" << QVariant(QStringList{});
        // The quoted semicolon stays inside the first entry and the one after "z" separates, so
        // there are two entries and not three.
        QTest::newRow("admto list") << QStringList{"admto=\"x;y\"@z;w"} << "admTo" << QVariant(QStringList{"x;y@z", "w"});
    }
    void resolveSettings()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        RunSettings s;
        ::resolveSettings(optionsOf(pairs), &s);
        // Rows name the field they check, and this map links that name to the member. A row for a
        // further field needs an entry here as well.
        const QMap<QString, QVariant> fields{
            {"maxDel", s.maxDel}, {"v", s.v}, {"ini", s.ini}, {"sub", s.sub}, {"from", s.from}, {"um", s.um},
            {"tfuture", s.tfuture}, {"tstBegin", s.tstBegin}, {"maxLogSize", s.maxLogSize}, {"to", s.to},
            {"admTo", s.admTo}};
        // An unknown name would give an invalid QVariant, so a misspelt field is reported here
        // before the values are compared.
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), expected);
    }
};

// The main function it generates sets up a core application without a GUI, so the tests run
// without a display. The moc output is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(OptionsTest)
#include "options_test.moc"
