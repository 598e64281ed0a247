// The ini merge, the warning intervals and the resolution of every option.
#include "app/runsettings.h"
#include "ini/qnsettings.h"
#include "testing/optionfixtures.h"
#include "testing/stdoutcapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks how options from the command line and the ini store are merged, turned into warning
// intervals and resolved into settings. The merge, interval and notice tests write an ini text to
// a file, open it read-only as a store, build an option list from "name=value" strings and call
// the functions on both; the settings tests need the option list alone. QtTest fills each table
// from the slot with the same name plus _data before it runs the test for each row. Declaring the
// list as a metatype lets it be a table column.
Q_DECLARE_METATYPE(QList<WarningInterval>)

class RunSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // V=2 in the ini loses to v=1, which also keeps its place at the front. The rest follow the
    // merge order and not the file: maxlogsize comes first although LOG is the last section. M0=
    // and UM= are merged with their empty values, while GROUPS, DIR and LOG are not merged at all.
    void mergeKeepsTheCommandLineAndTheMergeOrder()
    {
        IniFile file("[SYSTEM]\nSTA=OBN\nV=2\nM0=\nGROUPS=3\n[MAIL]\nTO=a@x\nUM=\n[DATABASE]\nODBC=src\n"
                     "[LOG]\nMAXLOGSIZE=1m\nDIR=logs\nLOG=x.log\n");
        QNSettings ini(file.path(), QNSettings::ReadOnly);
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
        // Must stand in the same order as mergeList in runsettings.cpp, because the expected pairs
        // are built from it in sequence.
        const QStringList merged{"log/maxlogsize", "system/m0",       "mail/to",         "mail/from",
                                 "mail/sub",       "mail/ms",         "mail/um",         "mail/restore",
                                 "database/odbc",  "database/user",   "database/password", "database/use_tend",
                                 "system/tstart",  "system/tend",     "system/tbegin",   "system/tqty",
                                 "system/tfuture", "database/usestat", "system/tstbegin", "system/maxdel",
                                 "mail/admto",     "system/v",        "system/stdr",     "system/stini",
                                 "system/stlib",   "system/sta"};
        // These keys are written to the file but never added to the expected pairs, so merging one
        // of them would show up as an extra pair.
        QStringList keys{"lang", "dir", "log", "ini", "groups", "t1"};
        QStringList expected;
        for (const QString &entry : merged) {
            const QString key = entry.section('/', 1);
            keys << key;
            // For example "mail/to" expects "to=mail": the value tells which section the merge
            // read.
            expected << key + '=' + entry.section('/', 0, 0);
        }
        QByteArray text;
        for (const char *section : {"SYSTEM", "MAIL", "DATABASE", "LOG"}) {
            text += QByteArray("[") + section + "]\n";
            // Written in reverse, so a merge that followed the file's order would fail. Upper-case
            // keys also make the lookup depend on the store ignoring letter case.
            for (auto key = keys.crbegin(); key != keys.crend(); ++key)
                text += key->toUpper().toLatin1() + "=" + QByteArray(section).toLower() + "\n";
        }
        IniFile file(text);
        QNSettings ini(file.path(), QNSettings::ReadOnly);
        OptionList options;
        mergeIniOptions(&options, ini);
        QCOMPARE(pairsOf(options), expected);
    }

    void buildWarningIntervals_data()
    {
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QList<WarningInterval>>("expected");
        QTest::newRow("none") << QStringList{} << QByteArray() << QList<WarningInterval>{};
        // A period without a second part gets a quarter of the first: 1h gives 3600 and 900. With
        // t2 in neither place the loop returns before it looks at t3.
        QTest::newRow("gap ends the list") << QStringList{"t1=1h", "t3=1d"} << QByteArray()
                                           << QList<WarningInterval>{{3600, 900}};
        QTest::newRow("t2 without t1") << QStringList{"t2=1h"} << QByteArray() << QList<WarningInterval>{};
        // The t2 missing from the options is fetched from SYSTEM and appended to them, then read
        // like a typed one: 1d-1h gives 86400 and 3600.
        QTest::newRow("command line then ini") << QStringList{"t1=1h-15n"} << QByteArray("[SYSTEM]\nT2=1d-1h\n")
                                               << QList<WarningInterval>{{3600, 900}, {86400, 3600}};
        QTest::newRow("command line wins") << QStringList{"t1=2h"} << QByteArray("[SYSTEM]\nT1=1h\n")
                                           << QList<WarningInterval>{{7200, 1800}};
        // The empty t3 is found among the options, so the ini's T3=1w is never consulted. Its text
        // does not read as a period, which ends the list before T4.
        QTest::newRow("empty value ends the list even with an ini value")
            << QStringList{"t1=1h", "t2=1d", "t3="} << QByteArray("[SYSTEM]\nT3=1w\nT4=1m\n")
            << QList<WarningInterval>{{3600, 900}, {86400, 21600}};
        QTest::newRow("empty ini value ends the list") << QStringList{} << QByteArray("[SYSTEM]\nT1=1h\nT2=\nT3=1d\n")
                                                       << QList<WarningInterval>{{3600, 900}};
        // Numbers without a unit are seconds, so t1=1 gives 1 and 0.25. The loop stops at t8,
        // which leaves t9 unread.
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
        QNSettings ini(file.path(), QNSettings::ReadOnly);
        OptionList options = optionsOf(commandLine);
        // Starts with a leftover entry, so the test fails if the function does not clear the list
        // first. The leading :: in the call is needed because the slot of the same name would hide
        // the free function.
        QList<WarningInterval> intervals{{1, 1}};
        ::buildWarningIntervals(&options, ini, &intervals);
        // A size mismatch leaves the slot here, so the loop below cannot index past the end of the
        // shorter list.
        QCOMPARE(intervals.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(intervals.at(i).p1, expected.at(i).p1);
            QCOMPARE(intervals.at(i).p2, expected.at(i).p2);
        }
    }

    void resolveSettingsDefaults()
    {
        RunSettings s;
        // Stale values in the settings must be replaced by the defaults, not kept when the option
        // is absent.
        s.maxDel = 7;
        s.mail.to = QStringList{"stale"};
        ::resolveSettings(OptionList(), &s);
        QCOMPARE(s.odbc, QStringLiteral("nelta"));
        QCOMPARE(s.user, QStringLiteral("nelta"));
        QCOMPARE(s.password, QString());
        QCOMPARE(s.mail.from, QStringLiteral(HALVEX_DEFAULT_FROM));
        QCOMPARE(s.mail.ms, QStringLiteral(HALVEX_DEFAULT_SMTP_HOST));
        QCOMPARE(s.mail.sub, QStringLiteral("Halvex ALERT"));
        QCOMPARE(iniPathOf(OptionList()), QStringLiteral("./halvex.ini"));
        // 3 MB as 3 * 1024 * 1024 bytes.
        QCOMPARE(resolveLogLimit(OptionList()), qint64(3145728));
        QCOMPARE(s.maxDel, 300000);
        QCOMPARE(s.v, 0);
        QVERIFY(!s.tfuture);
        QVERIFY(!s.tstBegin);
        QVERIFY(s.mail.to.isEmpty());
        QVERIFY(s.mail.admTo.isEmpty());
        QVERIFY(!s.useTend && !s.mail.um && !s.mail.restore && !s.useStat && !s.stdr);
    }

    // No row gives sta, so resolveSettings stops before the span. Only fields set ahead of that
    // check can be tested here; the ini path and the log limit come from their own functions.
    void resolveSettings_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("maxdel not a number") << QStringList{"maxdel=abc"} << "maxDel" << QVariant(300000);
        QTest::newRow("maxdel") << QStringList{"maxdel=10"} << "maxDel" << QVariant(10);
        // A fraction is not rounded: it falls back to the default, 0.
        QTest::newRow("v fraction") << QStringList{"v=2.5"} << "v" << QVariant(0);
        QTest::newRow("v") << QStringList{"v=2"} << "v" << QVariant(2);
        QTest::newRow("empty ini path") << QStringList{"ini="} << "ini" << QVariant("./halvex.ini");
        // The first of two equal names decides, and its empty value means the default, not the
        // later "Mine".
        QTest::newRow("empty sub") << QStringList{"sub=", "sub=Mine"} << "sub" << QVariant("Halvex ALERT");
        QTest::newRow("from") << QStringList{"from=me@x"} << "from" << QVariant("me@x");
        QTest::newRow("um bare") << QStringList{"um"} << "um" << QVariant(true);
        QTest::newRow("um yes") << QStringList{"um=yes"} << "um" << QVariant(false);
        // Given without a readable period, it becomes three hours, 10800 seconds, while an absent
        // option would leave the optional empty.
        QTest::newRow("tfuture empty") << QStringList{"tfuture="} << "tfuture" << QVariant(10800.0);
        QTest::newRow("tfuture") << QStringList{"tfuture=15n"} << "tfuture" << QVariant(900.0);
        // The date and time are taken as UTC.
        QTest::newRow("tstbegin absolute") << QStringList{"tstbegin=2008.11.17 14:03:27"} << "tstBegin"
                                           << QVariant(1226930607.0);
        QTest::newRow("tstbegin bad") << QStringList{"tstbegin=1..2"} << "tstBegin" << QVariant(0.0);
        QTest::newRow("maxlogsize") << QStringList{"maxlogsize=7d"} << "maxLogSize" << QVariant(qint64(-7));
        // Comma, semicolon and space all separate, and the ", " after a@x yields no empty
        // recipient.
        QTest::newRow("to list") << QStringList{"to=a@x, b@x;c@x"} << "to" << QVariant(QStringList{"a@x", "b@x", "c@x"});
        QTest::newRow("to empty") << QStringList{"to="} << "to" << QVariant(QStringList{});
        // A semicolon inside double quotes does not split, and the quotes themselves are dropped.
        QTest::newRow("admto list") << QStringList{"admto=\"x;y\"@z;w"} << "admTo" << QVariant(QStringList{"x;y@z", "w"});
    }
    void resolveSettings()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        RunSettings s;
        const OptionList options = optionsOf(pairs);
        ::resolveSettings(options, &s);
        const QMap<QString, QVariant> fields{
            {"maxDel", s.maxDel}, {"v", s.v}, {"ini", iniPathOf(options)}, {"sub", s.mail.sub},
            {"from", s.mail.from}, {"um", s.mail.um}, {"tfuture", s.tfuture.value_or(0)},
            {"tstBegin", s.tstBegin.value_or(0)}, {"maxLogSize", resolveLogLimit(options)}, {"to", s.mail.to},
            {"admTo", s.mail.admTo}};
        // Catches a misspelt field name in a row, for which the map would otherwise return an
        // invalid variant.
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), expected);
    }

    // A time option whose pieces count as 0 is named once in a notice, with
    // those pieces; a valid one, and one that does not read at all, is not.
    void piecesAsZeroNotices_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QStringList>("console");

        // Both options are in every row to keep the messages about a missing STA or TO off the
        // console, so that only time notices remain.
        const QStringList fine{"sta=OBN", "to=a@x"};
        const QString piece = QStringLiteral("In the %1 option \"%2\" a part that cannot be read as a whole number "
                                             "counts as 0: %3");
        const QString number = QStringLiteral("In the %1 option \"%2\" a number that cannot be read counts as 0: %3");
        QTest::newRow("valid time options") << fine + QStringList{"tstart=-2:0:0", "tend=+10:0", "tstbegin=-1.0.0",
                                                                 "tfuture=3h", "t1=1h-15n"}
                                            << QByteArray() << QStringList{};
        QTest::newRow("tstart") << fine + QStringList{"tstart=-1h"} << QByteArray()
                                << QStringList{piece.arg("TSTART", "-1h", "\"1h\"")};
        // Only the unreadable pieces are listed; 25 is a whole number and is left out.
        QTest::newRow("tend, two pieces") << fine + QStringList{"tend=+25:OO:xx"} << QByteArray()
                                          << QStringList{piece.arg("TEND", "+25:OO:xx", "\"OO\", \"xx\"")};
        QTest::newRow("tstbegin") << fine + QStringList{"tstbegin=-1x.0.0"} << QByteArray()
                                  << QStringList{piece.arg("TSTBEGIN", "-1x.0.0", "\"1x\"")};
        QTest::newRow("tfuture") << fine + QStringList{"tfuture=3H"} << QByteArray()
                                 << QStringList{number.arg("TFUTURE", "3H", "\"3H\"")};
        // Shows one notice per option, in the order of the intervals, wherever the value came
        // from. In 08h only "08" is named, since the h is a valid unit.
        QTest::newRow("t1 on the command line, t2 from the ini")
            << fine + QStringList{"t1=1H-15N"} << QByteArray("[SYSTEM]\nT2=08h\nT3=1d\n")
            << QStringList{number.arg("T1", "1H-15N", "\"1H\", \"15N\""), number.arg("T2", "08h", "\"08\"")};
        // When the whole text does not read, readInstant returns before the notice, so 1x is not
        // reported as well.
        QTest::newRow("tstart that does not read: only its error")
            << fine + QStringList{"tstart=1x..2"} << QByteArray()
            << QStringList{"Error in TSTART option! To read help, enter: halvex -\\? -tstart"};
    }
    void piecesAsZeroNotices()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QByteArray, iniText);
        QFETCH(QStringList, console);
        QTemporaryDir dir;
        IniFile file(iniText);
        QNSettings ini(file.path(), QNSettings::ReadOnly);
        OptionList options = optionsOf(pairs);
        QList<WarningInterval> intervals;
        RunSettings settings;
        // Must exist before the two calls below, since they print the notices it collects.
        CapturedStdout capture(dir.filePath(QStringLiteral("console")));
        ::buildWarningIntervals(&options, ini, &intervals);
        ::resolveSettings(options, &settings);
        QStringList lines = QString::fromLatin1(capture.bytes()).split(QLatin1Char('\n'));
        // Each message ends with a newline, so the split leaves one empty string last. Taking it
        // off gives an empty list when nothing was printed.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines, console);
    }
};

QTEST_GUILESS_MAIN(RunSettingsTest)
#include "runsettings_test.moc"
