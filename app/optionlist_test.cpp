// The option list: command-line splitting, the value readers and the
// values taken from the ini.
#include "app/optionlist.h"
#include "ini/qnsettings.h"
#include "testing/optionfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs a slot once for each row that the _data slot of the same name adds, so the names
// and column types of such a pair must keep matching. Several slots share a name with the function
// they test; inside the class the plain name means the slot, hence the leading :: in those calls.
class OptionListTest : public QObject
{
    Q_OBJECT

private slots:
    void parseArguments_data()
    {
        // The expected pairs are written as name=value, so a bare -um and an explicit -um= look
        // alike in them.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("pairs");
        QTest::newRow("dash") << QStringList{"-sta=OBN"} << QStringList{"sta=OBN"};
        QTest::newRow("slash") << QStringList{"/sta=OBN"} << QStringList{"sta=OBN"};
        QTest::newRow("only one dash removed") << QStringList{"--x=1"} << QStringList{"-x=1"};
        QTest::newRow("no dash") << QStringList{"sta=OBN"} << QStringList{"sta=OBN"};
        QTest::newRow("bare name") << QStringList{"-um"} << QStringList{"um="};
        // The split is at the first =, so the name is sub and the value a=b=, its trailing mark
        // included.
        QTest::newRow("further = belong to the value") << QStringList{"-sub=a=b="} << QStringList{"sub=a=b="};
        QTest::newRow("= only") << QStringList{"="} << QStringList{"="};
        QTest::newRow("dash and = only") << QStringList{"-="} << QStringList{"="};
        // With its dash gone the argument is empty, yet it still adds an entry: an empty name with
        // an empty value. Count and lists thus stay in step.
        QTest::newRow("lone dash") << QStringList{"-"} << QStringList{"="};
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
        const int count = ::parseArguments(&options, QStringList{"/usr/bin/halvex"} + args);
        // The program path put in front above must not be counted, so the expected count is that
        // of args alone.
        QCOMPARE(count, int(args.size()));
        QCOMPARE(pairsOf(options), pairs);
    }

    void parseArgumentsOfALongName()
    {
        OptionList options;
        // Ten thousand characters show that a name is not cut on its way into the list and back
        // through findOption.
        const QString name(10000, QLatin1Char('n'));
        QCOMPARE(::parseArguments(&options, {"halvex", "-" + name + "=v"}), 1);
        QCOMPARE(options.names, QStringList{name});
        QCOMPARE(findOption(options, name), 0);
    }

    void findOptionFindsTheFirstExactName()
    {
        const OptionList options = optionsOf({"STA=X", "sta=A", "sta=B"});
        QCOMPARE(findOption(options, "sta"), 1);
        QCOMPARE(findOption(options, "STA"), 0);
        // Neither spelling in the list matches Sta; a lookup that ignored case would return 0
        // here.
        QCOMPARE(findOption(options, "Sta"), -1);
        QCOMPARE(findOption(options, ""), -1);
    }

    void optionValue_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent gives the default") << QStringList{} << "d" << "d";
        QTest::newRow("absent without default") << QStringList{} << "" << "";
        QTest::newRow("empty value gives a non-empty default") << QStringList{"x="} << "d" << "d";
        QTest::newRow("empty value and empty default") << QStringList{"x="} << "" << "";
        // Blanks are handed over untouched here, unlike in the integer and boolean readers, which
        // ignore them at the ends.
        QTest::newRow("value wins") << QStringList{"x= v "} << "d" << " v ";
    }
    void optionValue()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, defaultValue);
        QFETCH(QString, expected);
        const OptionList options = optionsOf(pairs);
        QCOMPARE(::optionValue(options, findOption(options, "x"), defaultValue), expected);
    }

    void optionInt_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QStringList{} << 300000;
        QTest::newRow("integer") << QStringList{"x=12"} << 12;
        QTest::newRow("negative") << QStringList{"x=-3"} << -3;
        QTest::newRow("blanks of an ini value") << QStringList{"x= 7 "} << 7;
        QTest::newRow("letters") << QStringList{"x=abc"} << 300000;
        // The leading 2 is not used: the whole text has to be an integer, or the caller's default
        // comes back.
        QTest::newRow("fraction") << QStringList{"x=2.5"} << 300000;
        QTest::newRow("empty") << QStringList{"x="} << 300000;
        QTest::newRow("beyond int") << QStringList{"x=99999999999"} << 300000;
    }
    void optionInt()
    {
        QFETCH(QStringList, pairs);
        QFETCH(int, expected);
        const OptionList options = optionsOf(pairs);
        QCOMPARE(::optionInt(options, findOption(options, "x"), 300000), expected);
    }

    void optionBool_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QStringList{} << false;
        QTest::newRow("bare") << QStringList{"x"} << true;
        QTest::newRow("1") << QStringList{"x=1"} << true;
        QTest::newRow("TRUE") << QStringList{"x=TRUE"} << true;
        QTest::newRow("blanks around true") << QStringList{"x= true "} << true;
        // Blanks alone count as an empty value, which reads as true.
        QTest::newRow("blanks only") << QStringList{"x=  "} << true;
        QTest::newRow("yes") << QStringList{"x=yes"} << false;
        QTest::newRow("on") << QStringList{"x=on"} << false;
        QTest::newRow("0") << QStringList{"x=0"} << false;
        QTest::newRow("false") << QStringList{"x=false"} << false;
        // findOption returns index 0, so the later x=1 has no effect.
        QTest::newRow("first occurrence counts") << QStringList{"x=0", "x=1"} << false;
    }
    void optionBool()
    {
        QFETCH(QStringList, pairs);
        QFETCH(bool, expected);
        const OptionList options = optionsOf(pairs);
        QCOMPARE(::optionBool(options, findOption(options, "x")), expected);
    }

    void setOptionAppendsOrReplaces()
    {
        OptionList options = optionsOf({"a=1"});
        QCOMPARE(setOption(&options, "b", "2", OnExisting::Keep), 1);
        // The returned index does not tell whether the value changed: with Keep, a stays at 1, as
        // the next check shows.
        QCOMPARE(setOption(&options, "a", "3", OnExisting::Keep), 0);
        QCOMPARE(pairsOf(options), (QStringList{"a=1", "b=2"}));
        QCOMPARE(setOption(&options, "a", "3", OnExisting::Replace), 0);
        QCOMPARE(pairsOf(options), (QStringList{"a=3", "b=2"}));
    }

    void takeFromIni()
    {
        // The ini writes System and STA, while the calls below ask in other letter cases and must
        // still find them. The blank after "lang =" belongs to the value, which arrives as " ru".
        IniFile file("[System]\nlang = ru\nSTA=OBN\n[MAIL]\nsub=\n");
        QNSettings ini(file.path(), QNSettings::ReadOnly);
        OptionList options = optionsOf({"sta=ANN"});
        QCOMPARE(::takeFromIni(&options, ini, "system", "lang", OnExisting::Keep), 1);
        QCOMPARE(::takeFromIni(&options, ini, "SYSTEM", "sta", OnExisting::Keep), 0);
        // The key sub is present with an empty value, so it is appended at index 2; the missing
        // key to in the next line gives -1 and adds nothing.
        QCOMPARE(::takeFromIni(&options, ini, "mail", "sub", OnExisting::Keep), 2);
        QCOMPARE(::takeFromIni(&options, ini, "mail", "to", OnExisting::Keep), -1);
        QCOMPARE(pairsOf(options), (QStringList{"sta=ANN", "lang= ru", "sub="}));
        QCOMPARE(::takeFromIni(&options, ini, "system", "sta", OnExisting::Replace), 0);
        QCOMPARE(options.values.at(0), QStringLiteral("OBN"));
    }
};

QTEST_GUILESS_MAIN(OptionListTest)
#include "optionlist_test.moc"
