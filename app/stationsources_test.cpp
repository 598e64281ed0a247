// The station list from [GROUPn] sections and "@path" files.
#include "app/stationsources.h"
#include "ini/qnsettings.h"
#include "testing/optionfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each slot with a _data partner runs once per row of that table. Rows hold the ini text or
// command line, the expected return value and the expected "sta"; the files are written to a
// temporary directory for each row.
class StationSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void buildStaFromGroups_data()
    {
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("sta");
        // Covers both shapes in one list: group 1 gives all three fields, group 2 the station
        // alone, joined by ";".
        QTest::newRow("example") << QByteArray("[SYSTEM]\nGROUPS=2\n[GROUP1]\nSTATION=OBN\nCHAN=BHZ,BHN\nLCODE=00\n"
                                               "[GROUP2]\nSTATION=ANN\n")
                                 << true << "OBN:BHZ,BHN:00;ANN";
        // Group 2 has a channel but no station, so the whole group drops out and no empty element
        // appears between A and C.
        QTest::newRow("group without station skipped")
            << QByteArray("[SYSTEM]\nGROUPS=3\n[GROUP1]\nSTATION=A\n[GROUP2]\nCHAN=BHZ\n[GROUP3]\nSTATION=C\n") << true
            << "A;C";
        // The count says 2 but only group 2 exists; the result must be "B", not ";B".
        QTest::newRow("first group missing") << QByteArray("[SYSTEM]\nGROUPS=2\n[GROUP2]\nSTATION=B\n") << true << "B";
        QTest::newRow("lcode without chan ignored") << QByteArray("[SYSTEM]\nGROUPS=1\n[group1]\nSTATION=A\nLCODE=00\n")
                                                    << true << "A";
        // Blanks around the count, keys and values are dropped, and section and key names match in
        // any letter case.
        QTest::newRow("values trimmed, quoted lcode")
            << QByteArray("[SYSTEM]\nGROUPS= 1 \n[Group1]\nstation = A \nchan = BH? \nlcode = \"??\"\n") << true
            << "A:BH?:??";
        // The store unquotes a value first: """""" reaches the scanner as "".
        QTest::newRow("empty quoted lcode")
            << QByteArray("[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=A\nCHAN=BHZ\nLCODE=\"\"\"\"\"\"\n") << true << "A:BHZ";
        QTest::newRow("quoted lcode through the store")
            << QByteArray("[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=A\nCHAN=BHZ\nLCODE=\"\"\"??\"\"\"\n") << true
            << "A:BHZ:??";
        // No usable station is still success: the option is set, to an empty string.
        QTest::newRow("blank station") << QByteArray("[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=  \n") << true << "";
        QTest::newRow("no leading zeros in section names")
            << QByteArray("[SYSTEM]\nGROUPS=1\n[GROUP01]\nSTATION=X\n[GROUP1]\nSTATION=Y\n") << true << "Y";
        QTest::newRow("groups missing") << QByteArray("[GROUP1]\nSTATION=A\n") << false << "";
        QTest::newRow("groups not a number") << QByteArray("[SYSTEM]\nGROUPS=two\n") << false << "";
        // A fraction is rejected as a whole, not cut down to 1.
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
        QNSettings ini(file.path(), QNSettings::ReadOnly);
        // The unrelated option shows that success appends "sta" after what is there, and that
        // failure leaves the list as it was.
        OptionList options = optionsOf({"x=1"});
        // The leading :: is needed because the slot of the same name hides the free function
        // inside the class.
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
        // 299 of the 300 counted groups are missing. The note line and the CRLF endings would be
        // likely to change if the store wrote the file again.
        const QByteArray text = "; note\r\n[SYSTEM]\r\nGROUPS=300\r\n[GROUP299]\r\nSTATION=Z\r\n";
        IniFile file(text);
        {
            // ReadWrite makes a rewrite possible at all, and the inner scope destroys the store
            // first, so anything it writes on closing is on disk before the bytes are compared.
            QNSettings ini(file.path(), QNSettings::ReadWrite);
            OptionList options;
            QVERIFY(::buildStaFromGroups(&options, ini));
            QCOMPARE(options.values.value(findOption(options, "sta")), QStringLiteral("Z"));
        }
        QCOMPARE(file.bytes(), text);
        // The ini must also be the only file in its directory, so no extra file was left beside
        // it.
        QCOMPARE(QDir(file.dirPath()).entryList(QDir::Files), QStringList{"halvex.ini"});
    }

    void resolveStationSource_data()
    {
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QByteArray>("listText");  // written as list.ini beside the main ini
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("sta");
        const QByteArray groups = "[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=LST\n";
        // The leading blank must survive: a directly given value is not trimmed.
        QTest::newRow("plain value unchanged") << QStringList{"sta= OBN:BHZ"} << QByteArray() << true << " OBN:BHZ";
        QTest::newRow("empty value unchanged") << QStringList{"sta="} << QByteArray() << true << "";
        QTest::newRow("absent: main ini groups") << QStringList{} << QByteArray() << true << "MAIN";
        QTest::newRow("@path") << QStringList{"sta=@LIST"} << groups << true << "LST";
        // The list file opens, but its missing count fails the run; the main ini's groups are not
        // used instead.
        QTest::newRow("@path without groups") << QStringList{"sta=@LIST"} << QByteArray("[SYSTEM]\n") << false << "";
        // LIST becomes the path of list.ini, which is not written for this row, so the path leads
        // nowhere.
        QTest::newRow("@missing file") << QStringList{"sta=@LIST/none.ini"} << QByteArray() << false << "";
        // DIR becomes the directory itself. It exists but cannot be read as an ini, and the
        // list.ini inside it is not picked up.
        QTest::newRow("@directory") << QStringList{"sta=@DIR"} << groups << false << "";
    }
    void resolveStationSource()
    {
        QFETCH(QStringList, commandLine);
        QFETCH(QByteArray, listText);
        QFETCH(bool, ok);
        QFETCH(QString, sta);
        // MAIN here against LST in the list file tells which source the stations came from.
        IniFile main("[SYSTEM]\nGROUPS=1\n[GROUP1]\nSTATION=MAIN\n");
        const QString listPath = main.dirPath() + "/list.ini";
        // An empty listText means that no list file is created.
        if (!listText.isEmpty()) {
            QFile list(listPath);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(listText);
        }
        // The temporary directory is known only at run time, so the rows carry placeholders that
        // are filled in here.
        for (QString &pair : commandLine)
            pair.replace("LIST", listPath).replace("DIR", main.dirPath());
        OptionList options = optionsOf(commandLine);
        QNSettings ini(main.path(), QNSettings::ReadOnly);
        QCOMPARE(::resolveStationSource(&options, ini), ok);
        // After a failure "sta" is not checked, so the empty value in those rows is only a filler.
        if (ok)
            QCOMPARE(::optionValue(options, findOption(options, "sta")), sta);
    }
};

QTEST_GUILESS_MAIN(StationSourcesTest)
#include "stationsources_test.moc"
