// Station selection: the STA grammar with its error messages and positions,
// and the SITECHAN statement built from the station list, run for real
// where a code could change what the statement does.
#include "check/stationselection.h"
#include "db/qact.h"
#include "testing/neltadb.h"
#include "testing/stdoutcapture.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An entry as "sta[lcode](channel,channel)", "~" marking a LIKE code.
QString describe(const StationList &stations)
{
    QStringList entries;
    for (const StationEntry &entry : stations) {
        QStringList channels;
        for (const ChannelEntry &channel : entry.channels)
            channels << channel.name + (channel.like ? QLatin1String("~") : QLatin1String(""));
        entries << entry.sta + (entry.staLike ? QLatin1String("~") : QLatin1String("")) + QLatin1Char('[')
                       + entry.lcode + QLatin1String("](") + channels.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return entries.join(QLatin1Char(';'));
}

// Drops the success flag: for a text with a syntax error the result holds the entries read before
// it.
StationList parsed(const QString &text)
{
    StationList stations;
    parseStationOption(text, &stations);
    return stations;
}

// The fixed parts around the condition. The first statement row spells the whole text out instead,
// so these two are checked as well.
const QString selectAll = QStringLiteral("SELECT STA,CHAN,LCODE FROM SITECHAN");
const QString order = QStringLiteral(" ORDER BY STA,CHAN,LCODE;");

}  // namespace

class StationSelectionTest : public QObject
{
    Q_OBJECT

private slots:
    // When this fails Qt Test runs none of the test functions, which need the directory for the
    // captured console and the database.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The entries column uses the notation of describe; the message is given without its line end,
    // and an empty one means that nothing may be shown.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("message");

        QTest::newRow("station alone") << "OBN" << true << "OBN[]()" << "";
        // The text ends with the separator, so the parser returns true before it asks for a
        // channel. The next row does the same with a comma.
        QTest::newRow("colon at the end") << "OBN:" << true << "OBN[]()" << "";
        QTest::newRow("comma at the end") << "OBN:BHZ," << true << "OBN[](BHZ)" << "";
        QTest::newRow("location code with a colon") << "OBN:BHZ:00:01" << true << "OBN[00:01](BHZ)" << "";
        QTest::newRow("colon after the channels") << "OBN:BHZ:" << true << "OBN[](BHZ)" << "";
        // Entries of one station are not merged; the statement joins them with OR.
        QTest::newRow("same station twice") << "OBN:BHZ;OBN:BHN" << true << "OBN[](BHZ);OBN[](BHN)" << "";
        QTest::newRow("wildcards mapped") << "A*:BH?,SHE;*:SHZ" << true << "A%~[](BH_~,SHE);%~[](SHZ)" << "";
        // A % or _ typed by the user is kept, but without the ~ mark, so it will be compared with
        // = and not LIKE.
        QTest::newRow("percent written directly") << "OBN:BH%,B_Z" << true << "OBN[](BH%,B_Z)" << "";
        QTest::newRow("location code NULL") << "OBN:BHZ:NULL;KIV" << true << "OBN[NULL](BHZ);KIV[]()" << "";
        // The parser only asks whether a run contains a separator, so ,, counts like one comma and
        // ;; like one semicolon.
        QTest::newRow("separator runs") << "OBN:BHZ,,BHN;;KIV" << true << "OBN[](BHZ,BHN);KIV[]()" << "";
        QTest::newRow("blanks around separators") << "OBN : BHZ , BHN ; KIV" << true << "OBN[](BHZ,BHN);KIV[]()"
                                                  << "";
        QTest::newRow("quoted codes") << "\"O B\":'B;Z':\"0 0\"" << true << "O B[0 0](B;Z)" << "";
        QTest::newRow("doubled quote") << "'O''B'" << true << "O'B[]()" << "";

        // Positions count from 0 and point past the separators: the blank is at 3, the B of BHZ at
        // 4.
        QTest::newRow("blank between station and channel")
            << "OBN BHZ" << false << "OBN[]()" << "Invalid syntax (\":\" is missing) in STA option at 4: OBN BHZ";
        // The comma ends an empty token at once and is skipped as its separator, which moves the
        // position from 4 to 5.
        QTest::newRow("no channel after colon")
            << "OBN:,BHZ" << false << "OBN[]()" << "Invalid syntax (channels expected) in STA option at 5: OBN:,BHZ";
        QTest::newRow("blank between channels") << "OBN:BHZ BHN" << false << "OBN[](BHZ)"
                                                << "Invalid syntax (\",\" is missing) in STA option at 8: OBN:BHZ BHN";
        // The location code is stored before the separator after it is checked, so 00 is in the
        // entry despite the error.
        QTest::newRow("blank after location code")
            << "OBN:BHZ:00 X" << false << "OBN[00](BHZ)"
            << "Invalid syntax (\";\" is expected) in STA option at 11: OBN:BHZ:00 X";
        QTest::newRow("semicolon in the run wins over colon") << "OBN:BHZ:;KIV" << true << "OBN[](BHZ);KIV[]()"
                                                              << "";
        // Writing '' is not the same as leaving the code out: the empty token is an error, and KIV
        // is not reached.
        QTest::newRow("empty location code") << "OBN:BHZ:'';KIV" << false << "OBN[](BHZ)"
                                             << "BAD location code in STA option: OBN:BHZ:'';KIV";
        // The empty token is also the end of the text, hence the position -1 in the message.
        QTest::newRow("empty channel code") << "OBN:\"\"" << false << "OBN[]()"
                                            << "Invalid syntax (channels expected) in STA option at -1: OBN:\"\"";
        // This row and the next three reach the same message by different ways to an empty first
        // token: a separator in front, no text, and a quote that is not closed.
        QTest::newRow("leading colon") << ":BHZ" << false << "" << "BAD station name in STA option: :BHZ";
        QTest::newRow("leading blank") << " OBN" << false << "" << "BAD station name in STA option:  OBN";
        QTest::newRow("empty text") << "" << false << "" << "BAD station name in STA option: ";
        QTest::newRow("open quote") << "\"OBN" << false << "" << "BAD station name in STA option: \"OBN";
        QTest::newRow("entries before the error stay")
            << "OBN:BHZ;KIV BHN" << false << "OBN[](BHZ);KIV[]()"
            << "Invalid syntax (\":\" is missing) in STA option at 12: OBN:BHZ;KIV BHN";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, entries);
        QFETCH(QString, message);
        StationList stations;
        CapturedStdout console(dir.filePath(QStringLiteral("console")));
        const bool result = parseStationOption(text, &stations);
        const QString shown = QString::fromUtf8(console.bytes());
        QCOMPARE(result, ok);
        // Compares the whole console output, so a successful parse must also be silent.
        QCOMPARE(shown, message.isEmpty() ? QString() : message + QLatin1Char('\n'));
        // Checked for failing texts too, which fixes the rule that the entries before an error
        // stay in the list.
        QCOMPARE(describe(stations), entries);
    }

    void statement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("statement");

        // The backslash in '?\?' only prevents a trigraph; the statement holds two plain question
        // marks.
        QTest::newRow("two channels") << "OBN:BHN,BHE"
                                      << "SELECT STA,CHAN,LCODE FROM SITECHAN WHERE ((STA='OBN' AND (LCODE='?\?' OR "
                                         "LCODE IS NULL) AND ((CHAN='BHN') OR (CHAN='BHE')))) ORDER BY STA,CHAN,LCODE;";
        QTest::newRow("LIKE and NULL location")
            << "A*:BH*,SHE;OBN:BHZ:NULL"
            << selectAll + " WHERE ((STA LIKE 'A%' AND (LCODE='?\?' OR LCODE IS NULL) AND ((CHAN LIKE 'BH%') OR "
                        "(CHAN='SHE'))) OR (STA='OBN' AND LCODE IS NULL AND ((CHAN='BHZ'))))" + order;
        // The inner parentheses come from channelItems and the outer ones from condition. No
        // location clause appears, so BHZ is selected at every location.
        QTest::newRow("all stations, one channel") << "*:BHZ" << selectAll + " WHERE ((CHAN='BHZ'))" + order;
        QTest::newRow("every row") << "*" << selectAll + order;
        QTest::newRow("last all-stations entry wins") << "A*:BHZ;*:SHZ" << selectAll + " WHERE ((CHAN='SHZ'))" + order;
        // The search runs from the end and meets the bare * first; it has no channels, so the
        // WHERE is left out and SHZ has no effect.
        QTest::newRow("all-stations entry without channels wins") << "*:SHZ;OBN;*" << selectAll + order;
        // A typed % has staLike false, yet it still names all stations, because condition looks at
        // the text of sta alone. The location code 00 is dropped.
        QTest::newRow("all stations written as percent") << "OBN;%:BHZ:00" << selectAll + " WHERE ((CHAN='BHZ'))" + order;
        QTest::newRow("station alone") << "OBN" << selectAll + " WHERE ((STA='OBN' AND (LCODE='?\?' OR LCODE IS NULL)))"
                                                      + order;
        QTest::newRow("same station twice")
            << "OBN:BHZ;OBN:BHN"
            << selectAll + " WHERE ((STA='OBN' AND (LCODE='?\?' OR LCODE IS NULL) AND ((CHAN='BHZ'))) OR (STA='OBN' AND "
                        "(LCODE='?\?' OR LCODE IS NULL) AND ((CHAN='BHN'))))" + order;
        QTest::newRow("literal percent compared with =")
            << "OBN:BH%" << selectAll + " WHERE ((STA='OBN' AND (LCODE='?\?' OR LCODE IS NULL) AND ((CHAN='BH%'))))" + order;
        QTest::newRow("?? location") << "OBN:BHZ:??"
                                     << selectAll + " WHERE ((STA='OBN' AND (LCODE='?\?' OR LCODE IS NULL) AND "
                                                 "((CHAN='BHZ'))))" + order;
        // Only the upper-case NULL is special, so null becomes an ordinary string comparison.
        QTest::newRow("lower-case null is a code")
            << "OBN:BHZ:null" << selectAll + " WHERE ((STA='OBN' AND LCODE='null' AND ((CHAN='BHZ'))))" + order;
        QTest::newRow("location code") << "OBN:BHZ:00"
                                       << selectAll + " WHERE ((STA='OBN' AND LCODE='00' AND ((CHAN='BHZ'))))" + order;
        // The parser turns each doubled quote into one and sqlString doubles it again. The * and ?
        // are mapped although they stand in quotes.
        QTest::newRow("quotes doubled in every code")
            << "'O''B':'B''Z':'0''0';'K''*':'S''?'"
            << selectAll + " WHERE ((STA='O''B' AND LCODE='0''0' AND ((CHAN='B''Z'))) OR (STA LIKE 'K''%' AND "
                        "(LCODE='?\?' OR LCODE IS NULL) AND ((CHAN LIKE 'S''_'))))" + order;
    }
    void statement()
    {
        QFETCH(QString, text);
        QFETCH(QString, statement);
        QCOMPARE(buildStationStatement(parsed(text)), statement);
    }

    // A quote in a code stays inside its SQL string: the statement selects
    // the rows of that code and nothing else.
    void quotesCannotChangeTheStatement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("code with a quote") << "'O''B'" << QStringList({"O'B/BHZ"});
        // The outer quotes make this one station code, X') OR ('1'='1, which no row has. If its
        // quote ended the SQL string, rows of other stations would be selected.
        QTest::newRow("attempt to widen the condition") << "'X'') OR (''1''=''1'" << QStringList();
        QTest::newRow("attempt in a channel") << "OBN:'X'') OR (''1''=''1'" << QStringList();
        QTest::newRow("attempt in a location code") << "OBN:BHZ:'X'' OR ''1''=''1'" << QStringList();
    }
    void quotesCannotChangeTheStatement()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        NeltaDb db(dir.path());
        QString error;
        // Two rows have no location code, so a station named without one can match them. KIV has
        // 00, which only a widened condition would return here.
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}, {"O'B", "BHZ", QVariant()}, {"KIV", "BHZ", "00"}}, {}, &error),
                 qPrintable(error));
        db.useInThisProcess();
        QStringList selected;
        {
            // The inner block destroys the query and the database handle before removeDatabase,
            // which Qt requires; otherwise it warns that the connection is still in use.
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("quotes"));
            database.setDatabaseName(db.dsn());
            QVERIFY2(database.open(), qPrintable(database.lastError().text()));
            QSqlQuery query(database);
            // The query has to stand before the first row, because the loop below calls next()
            // before it reads anything.
            QVERIFY2(QAct(query, buildStationStatement(parsed(text)), &error, RowPosition::BeforeFirst),
                     qPrintable(error));
            while (query.next())
                selected << query.value(0).toString() + QLatin1Char('/') + query.value(1).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("quotes"));
        QCOMPARE(selected, rows);
    }

private:
    // Shared by the test functions and deleted with its contents when the test object goes.
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(StationSelectionTest)
#include "stationselection_test.moc"
