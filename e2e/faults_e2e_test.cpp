// Whole runs against what a real database and a real machine can hand the
// program: SITECHAN rows with missing, overlong, padded or unkeepable codes,
// latest data times that are no number, and an ini file that cannot be
// saved.  The real binary, the SQLite ODBC driver and a real SMTP
// server on 127.0.0.1:25 in a private network namespace (see CMakeLists.txt).
#include "e2e/scenario_test.h"
#include "testing/mailsink.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace {

const QStringList mailIni{"[MAIL]", "MS=127.0.0.1", "FROM=halvex@nelta", "TO=ops@nelta"};

const QString notKeptStart = QStringLiteral("SITECHAN gave codes that cannot be kept in the ini file (");
const QString notKeptEnd =
    QStringLiteral("): such channels are checked as if they had no time mark, and no mark is kept for them.");

// Every line of the ini is a section header or a key line (a key may get a
// blank in front, so that it reads as no header), and no section or key is
// there twice: what a store that kept a code it cannot hold would break.
QString iniDefects(const QByteArray &ini)
{
    QStringList defects;
    QSet<QString> seen;
    QString section;
    for (const QString &line : iniLines(ini)) {
        if (line.startsWith('[')) {
            if (!line.endsWith(']') || line.size() < 3 || line.mid(1).contains('['))
                defects << "header: " + line;
            section = line.toCaseFolded();
            if (seen.contains(section))
                defects << "section twice: " + line;
            seen.insert(section);
        } else {
            const int equals = int(line.indexOf('='));
            if (equals < 0 || line.left(equals).trimmed().isEmpty())
                defects << "key line: " + line;
            const QString key = section + '\n' + line.left(equals).trimmed().toCaseFolded();
            if (seen.contains(key))
                defects << "key twice: " + line;
            seen.insert(key);
        }
    }
    return defects.join('\n');
}

// The keys of the ini without their values.
QStringList iniKeys(const QByteArray &ini)
{
    QStringList keys;
    for (const QString &line : iniLines(ini))
        keys << line.section('=', 0, 0);
    return keys;
}

}  // namespace

class FaultsE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }
    void init() { sink.take(); }

    // SITECHAN rows whose codes cannot be an ini section and key: each such
    // channel is checked without a mark, the log names the first of them
    // once, and the ini file keeps only what it can hold, the same set of
    // keys after every run.  The channel with good codes beside them is
    // checked and kept as always.
    void codesTheIniCannotHold_data()
    {
        QTest::addColumn<QList<SiteChanRow>>("rows");
        QTest::addColumn<QString>("named");  // the codes Msg::CodesNotKeptInIni shows

        QTest::newRow("NULL station") << QList<SiteChanRow>{{QVariant(), "BHZ", QVariant()}}
                                      << "station \"\", channel \"BHZ\", location code \"NULL\"";
        QTest::newRow("empty station") << QList<SiteChanRow>{{"", "BHZ", "00"}}
                                       << "station \"\", channel \"BHZ\", location code \"00\"";
        QTest::newRow("NULL channel") << QList<SiteChanRow>{{"KIV", QVariant(), QVariant()}}
                                      << "station \"KIV\", channel \"\", location code \"NULL\"";
        QTest::newRow("empty channel") << QList<SiteChanRow>{{"KIV", "", "00"}}
                                       << "station \"KIV\", channel \"\", location code \"00\"";
        QTest::newRow("] in the station") << QList<SiteChanRow>{{"K]V", "BHZ", QVariant()}}
                                          << "station \"K]V\", channel \"BHZ\", location code \"NULL\"";
        QTest::newRow("= in the channel") << QList<SiteChanRow>{{"KIV", "B=Z", QVariant()}}
                                          << "station \"KIV\", channel \"B=Z\", location code \"NULL\"";
        QTest::newRow("= in the location code") << QList<SiteChanRow>{{"KIV", "BHZ", "0=0"}}
                                                << "station \"KIV\", channel \"BHZ\", location code \"0=0\"";
        QTest::newRow("line break in the station") << QList<SiteChanRow>{{"K\nIV", "BHZ", QVariant()}}
                                                   << "station \"K\\x0aIV\", channel \"BHZ\", location code \"NULL\"";
        QTest::newRow("line break in the location code")
            << QList<SiteChanRow>{{"KIV", "BHZ", "0\r\n[OBN]"}}
            << "station \"KIV\", channel \"BHZ\", location code \"0\\x0d\\x0a[OBN]\"";
        // The log, in Windows-1251, shows it as a question mark.
        QTest::newRow("a character Windows-1251 lacks")
            << QList<SiteChanRow>{{"KIV", QString::fromUtf8("B\u65e5Z"), QVariant()}}
            << "station \"KIV\", channel \"B?Z\", location code \"NULL\"";
        QTest::newRow("two of them: the first in the statement's order is named")
            << QList<SiteChanRow>{{"K]V", "BHZ", QVariant()}, {"KIV", "B=Z", QVariant()}}
            << "station \"KIV\", channel \"B=Z\", location code \"NULL\"";
    }
    void codesTheIniCannotHold()
    {
        QFETCH(QList<SiteChanRow>, rows);
        QFETCH(QString, named);

        const double now = utcNow();
        Scenario scenario;
        scenario.args = QStringList{"-sta=*", "-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-15n"};
        scenario.ini = iniOf(mailIni);
        QList<FileListRow> files{dataUpTo("OBN", "BHZ", QVariant(), now - 7200)};
        for (const SiteChanRow &row : rows)
            files << FileListRow{row.sta, row.chan, row.lcode, now - 660, now - 60, 600.0};
        QString error;
        QVERIFY2(scenario.setUp(rows + QList<SiteChanRow>{{"OBN", "BHZ", QVariant()}}, files, &error), qPrintable(error));

        HalvexResult result = scenario.run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(linesStartingWith(result.logLines(), notKeptStart), QStringList{notKeptStart + named + notKeptEnd});
        QVERIFY2(!result.consoleText().contains(notKeptStart), "the notice is for the log");
        QCOMPARE(iniDefects(result.ini), QString());
        QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>("0"));
        QVERIFY(subjectsOf(sink.take()).contains("Halvex ALERT (OBN_no data)"));
        const QStringList keys = iniKeys(result.ini);
        QCOMPARE(keys, (iniKeys(iniOf(mailIni)) + QStringList{"[OBN]", "BHZ:", "BHZ:_TYPE"}));

        // The next run finds the ini as this one left it, and leaves it so.
        result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(iniKeys(result.ini), keys);
        QCOMPARE(iniDefects(result.ini), QString());
        QVERIFY2(!subjectsOf(sink.take()).contains("Halvex ALERT (OBN_no data)"), "OBN's mark was kept");
    }

    // Codes with the characters that mean something to SQL or to an ini
    // file, but that an ini can hold: the latest-data statement finds their
    // files, and their marks are kept and found again.
    void codesTheIniCanHold_data()
    {
        QTest::addColumn<SiteChanRow>("row");
        QTest::addColumn<QString>("stateKey");

        QTest::newRow("quotes") << SiteChanRow{"O'B", "B'Z", "0'"} << "O'B/B'Z:0'_TYPE";
        QTest::newRow("a channel like a section header") << SiteChanRow{"OBN", "[HZ]", QVariant()} << "OBN/[HZ]:_TYPE";
        QTest::newRow("a channel like a comment") << SiteChanRow{"OBN", ";HZ", QVariant()} << "OBN/;HZ:_TYPE";
        QTest::newRow("a station like a comment") << SiteChanRow{"#OB", "BHZ", QVariant()} << "#OB/BHZ:_TYPE";
        QTest::newRow("double quotes in the location code")
            << SiteChanRow{"OBN", "BHZ", "\"0\""} << "OBN/BHZ:\"0\"_TYPE";
        QTest::newRow("a blank inside the station") << SiteChanRow{"O BN", "BHZ", QVariant()} << "O BN/BHZ:_TYPE";
        QTest::newRow("Cyrillic") << SiteChanRow{QString::fromUtf8("ОБН"), "BHZ", QVariant()}
                                  << QString::fromUtf8("ОБН/BHZ:_TYPE");
    }
    void codesTheIniCanHold()
    {
        QFETCH(SiteChanRow, row);
        QFETCH(QString, stateKey);

        const double now = utcNow();
        Scenario scenario;
        scenario.args = QStringList{"-sta=*", "-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-15n"};
        scenario.ini = iniOf(mailIni);
        QString error;
        QVERIFY2(scenario.setUp({row, {"ZZZ", "BHZ", QVariant()}},
                                {FileListRow{row.sta, row.chan, row.lcode, now - 660, now - 60, 600.0}}, &error),
                 qPrintable(error));

        HalvexResult result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(!result.logText().contains(notKeptStart), qPrintable(describe(result)));
        QCOMPARE(scenario.iniValue(stateKey), std::optional<QString>("1"));
        QCOMPARE(scenario.iniValue("ZZZ/BHZ:_TYPE"), std::optional<QString>("0"));
        QCOMPARE(subjectsOf(sink.take()), QStringList{"Halvex ALERT (ZZZ_no data)"});
        QCOMPARE(iniDefects(result.ini), QString());
        const QStringList keys = iniKeys(result.ini);

        result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(scenario.iniValue(stateKey), std::optional<QString>("1"));
        QCOMPARE(subjectsOf(sink.take()), QStringList());
        QCOMPARE(iniKeys(result.ini), keys);
    }

    // Codes padded with blanks, as CHAR columns hand them over: the ini
    // store trims section names and keys, so such a channel keeps its mark
    // under the trimmed names, and a warning is not repeated on the very
    // next run.
    void paddedCodes_data()
    {
        QTest::addColumn<QList<SiteChanRow>>("rows");
        QTest::addColumn<QString>("subject");

        QTest::newRow("station padded to its column")
            << QList<SiteChanRow>{{"OBN   ", "BHZ", QVariant()}} << "Halvex ALERT (OBN   _no data)";
        QTest::newRow("location code padded to its column")
            << QList<SiteChanRow>{{"OBN", "BHZ", "0 "}} << "Halvex ALERT (OBN_no data)";
    }
    void paddedCodes()
    {
        QFETCH(QList<SiteChanRow>, rows);
        QFETCH(QString, subject);

        Scenario scenario;
        scenario.args = QStringList{"-sta=*", "-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-15n"};
        scenario.ini = iniOf(mailIni);
        QString error;
        QVERIFY2(scenario.setUp(rows, {}, &error), qPrintable(error));

        HalvexResult result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(subjectsOf(sink.take()), QStringList{subject});
        result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(subjectsOf(sink.take()), QStringList());
    }

    // Codes longer than the columns declare: the database hands them over
    // whole, and they are checked, reported and kept whole.
    void codesLongerThanTheColumns()
    {
        const QString sta = QStringLiteral("LONGSTATION");
        const QString chan = QStringLiteral("BHZLONGCHAN");
        const QString lcode = QStringLiteral("LOCATIONCODE");
        Scenario scenario;
        scenario.args = QStringList{"-sta=" + sta + ":" + chan + ":" + lcode, "-tstart=-1:0:0", "-tend=+0:0:0",
                                    "-t1=1h-15n"};
        scenario.ini = iniOf(mailIni);
        QString error;
        QVERIFY2(scenario.setUp({{sta, chan, lcode}}, {}, &error), qPrintable(error));

        HalvexResult result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails), QStringList{"Halvex ALERT (LONGSTATION_no data)"});
        QCOMPARE(linesOf(mails.first().body).value(2), reportLine(sta, chan, lcode, ": no data"));
        QCOMPARE(scenario.iniValue(sta + "/" + chan + ":" + lcode + "_TYPE"), std::optional<QString>("0"));
        QVERIFY(!result.logText().contains(notKeptStart));

        // Its mark is found again: not due a quarter of an hour later.
        result = scenario.run();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(subjectsOf(sink.take()), QStringList());
    }

    // A latest data time that is no usable number counts as no data at all;
    // a finite one far beyond the span is data in the future.  Either way
    // the run reports, mails and ends normally.
    void latestTimeNoNumber_data()
    {
        QTest::addColumn<QString>("tend");     // an SQLite literal
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("finding");  // "" for data in the future, whatever its text

        QTest::newRow("text") << "'yesterday'" << "0" << ": no data";
        QTest::newRow("empty text") << "''" << "0" << ": no data";
        QTest::newRow("a blob") << "X'0102'" << "0" << ": no data";
        QTest::newRow("infinity") << "1e999" << "0" << ": no data";
        QTest::newRow("minus infinity") << "-1e999" << "0" << ": no data";
        QTest::newRow("far past") << "-1e300" << "0" << ": no data";
        QTest::newRow("far future") << "1e300" << "2" << "";
    }
    void latestTimeNoNumber()
    {
        QFETCH(QString, tend);
        QFETCH(QString, state);
        QFETCH(QString, finding);

        Scenario scenario;
        scenario.args = QStringList{"-sta=OBN", "-use_tend", "-tstart=-1:0:0", "-tend=+0:0:0", "-t1=1h-15n"};
        scenario.ini = iniOf(mailIni + QStringList{"[OBN]", "BHZ:=1797000000", "BHZ:_TYPE=1"});
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}, {"OBN", "BHN", QVariant()}},
                                {{"OBN", "BHZ", QVariant(), 0.0, 0.0, 0.0},
                                 dataUpTo("OBN", "BHN", QVariant(), utcNow() - 60)},
                                &error),
                 qPrintable(error));
        QVERIFY2(scenario.db().execute("UPDATE FILELIST SET TEND=" + tend + " WHERE CH='BHZ';", &error),
                 qPrintable(error));

        const HalvexResult result = scenario.run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(scenario.iniValue("OBN/BHZ:_TYPE"), std::optional<QString>(state));
        QCOMPARE(scenario.iniValue("OBN/BHN:_TYPE"), std::optional<QString>("1"));
        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(subjectsOf(mails),
                 QStringList{state == "2" ? "Halvex ALERT (OBN_future)" : "Halvex ALERT (OBN_no data)"});
        const QString line = linesOf(mails.first().body).value(2);
        if (finding.isEmpty())
            QVERIFY2(line.startsWith(reportLine("OBN", "BHZ", "NULL", ": data up to \"")), qPrintable(line));
        else
            QCOMPARE(line, reportLine("OBN", "BHZ", "NULL", finding));
        QVERIFY2(linesOf(result.consoleText()).contains("Empties = 1"), qPrintable(describe(result)));
    }

    // The ini file cannot be saved after the marks changed (its file system
    // is read-only, or full): Msg::IniSaveError with the path and the error
    // on the console and in the log, the old file whole and alone, and the run
    // still ends with 0.  The working directory becomes a file system of the
    // run's own, in a mount namespace of its own.
    void iniSaveFails_data()
    {
        QTest::addColumn<QString>("options");  // of the file system
        QTest::addColumn<QString>("then");     // a shell line, once the ini is in it
        QTest::newRow("read-only file system") << "" << "mount -o remount,bind,ro \"$here\"";
        QTest::newRow("full file system") << "-o size=64k" << "dd if=/dev/zero of=filler bs=1024 2>/dev/null || true";
    }
    void iniSaveFails()
    {
        QFETCH(QString, options);
        QFETCH(QString, then);

        QTemporaryDir out;
        QVERIFY(out.isValid());
        QStringList unshare;
        for (const QStringList &candidate : {QStringList{"unshare", "-m"}, QStringList{"unshare", "-rm"}}) {
            const QStringList probe{"mount", "-t", "tmpfs", "halvex-probe", out.path()};
            if (QProcess::execute(candidate.first(), candidate.mid(1) + probe) == 0) {
                unshare = candidate;
                break;
            }
        }
        if (unshare.isEmpty())
            QSKIP("no mount namespace of our own here (unshare -m and -rm are refused)");

        Scenario scenario;
        scenario.args = QStringList{"-sta=OBN", "-tstart=-1:0:0", "-tend=+0:0:0", "-log=" + out.filePath("halvex.log")};
        scenario.ini = iniOf(mailIni + QStringList{"[OBN]", "BHZ:=1797000000", "BHZ:_TYPE=0"});
        const QByteArray iniBefore = scenario.ini;
        QString error;
        QVERIFY2(scenario.setUp({{"OBN", "BHZ", QVariant()}}, {dataUpTo("OBN", "BHZ", QVariant(), utcNow() - 60)},
                                &error),
                 qPrintable(error));

        // Exit code 77: the file system could not be set up.
        const QString script = "here=$(pwd -P)\n"
                               "cp halvex.ini \"$OUT/ini.before\" || exit 77\n"
                               "mount -t tmpfs " + options + " halvex-test \"$here\" || exit 77\n"
                               "cd \"$here\" && cp \"$OUT/ini.before\" halvex.ini || exit 77\n"
                               + then + " || exit 77\n"
                               "rc=0\n\"$@\" || rc=$?\n"
                               "cp halvex.ini \"$OUT/ini.after\"\n"
                               "ls -A > \"$OUT/listing\"\n"
                               "exit $rc\n";
        HalvexRun run;
        run.env.insert("OUT", out.path());
        run.launcher = unshare + QStringList{"sh", "-c", script, "sh"};
        const HalvexResult result = scenario.run({}, run);
        QVERIFY2(result.finished, result.errors.constData());
        if (result.exitCode == 77)
            QSKIP(qPrintable("the file system could not be set up: " + QString::fromLocal8Bit(result.errors)));
        QCOMPARE(result.exitCode, 0);

        const QString start = QStringLiteral("Could not save ini-file \"./halvex.ini\" with this error message: ");
        const QStringList console = linesStartingWith(linesOf(result.consoleText()), start);
        QCOMPARE(console.size(), 1);
        QVERIFY2(console.first().size() > start.size(), qPrintable(console.first()));
        QFile logFile(out.filePath("halvex.log"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        HalvexResult logged;
        logged.log = logFile.readAll();
        const QStringList log = logged.logLines();
        QCOMPARE(linesStartingWith(log, start), console);
        QCOMPARE(log.last(), QString("Halvex v1.5 stopping, log-file closing"));
        QVERIFY2(result.consoleText().contains("Empties = 0"), qPrintable(describe(result)));

        QFile after(out.filePath("ini.after"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), iniBefore);
        QFile listing(out.filePath("listing"));
        QVERIFY(listing.open(QIODevice::ReadOnly));
        QStringList names = QString::fromUtf8(listing.readAll()).split('\n', Qt::SkipEmptyParts);
        names.removeAll("filler");
        // The lock file of the runs, where the file system could take it.
        names.removeAll("halvex.ini.lock");
        QCOMPARE(names, QStringList{"halvex.ini"});
    }

private:
    MailSink sink;
};

QTEST_GUILESS_MAIN(FaultsE2eTest)
#include "faults_e2e_test.moc"
