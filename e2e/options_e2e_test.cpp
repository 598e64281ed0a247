// The program's options as an operator meets them: command lines and ini
// files, the station list from GROUPS and "@path", the exit paths up to the
// database, the log location, the help request, the console encodings and
// the time span line.  The ini file of a run must never be changed by it.
#include "testing/logreader.h"
#include "testing/runharness.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

namespace {

using Files = QMap<QString, QByteArray>;

// The three captures are the start, the end and the length text, the last taken from inside
// literal parentheses. A span that opens with "the dark shady past" has no quoted start, so this
// pattern does not match it, and the row that expects it compares the whole line instead.
const QString spanPattern = QStringLiteral("^Time span: from \"(.+)\" to \"(.+)\" \\((.+)\\)$");
// This is the English text. Russian runs are therefore not compared with it, and the help test,
// whose rows run in both languages, counts log lines instead.
const QString startLine = QStringLiteral("Halvex v1.5 started, log-file opened");
const QString stopLine = QStringLiteral("Halvex v1.5 stopping, log-file closing");
// Kept as raw bytes, line ends included, so that it can be compared with the undecoded console
// output. The Russian banner has another title and 48 asterisks instead of 55, so it never matches
// this constant.
const QByteArray banner = QByteArray(55, '*') + "\n  Halvex v1.5 Program for checking data in database.\n"
                          + QByteArray(55, '*') + "\n";

// Only the empty piece behind the final newline is dropped. Blank lines inside the output stay,
// because some wanted lists contain "" and expect to find it: "a\n\nb\n" gives "a", "" and "b".
QStringList consoleLines(const HalvexResult &result, const char *codec = "IBM 866")
{
    QStringList lines = result.consoleText(codec).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// True when every wanted line occurs in lines, in this order (other lines may
// come between).  A wanted line ending in "*" matches any line it begins.
bool containsInOrder(const QStringList &lines, const QStringList &wanted, QString *missing)
{
    // The position only moves forward. Taking the earliest match for each wanted line leaves the
    // most lines for those that follow, so no backtracking is needed.
    int at = 0;
    for (const QString &want : wanted) {
        // One asterisk is cut off and the rest is the prefix. The wanted line "****" thus means
        // "begins with ***" and matches the banner's row of 55 asterisks, while "Time span: *"
        // matches a span with any times.
        const bool prefix = want.endsWith(QLatin1Char('*'));
        const QString text = prefix ? want.chopped(1) : want;
        // The size test comes first, so lines.at() is never called past the end, even for an empty
        // list.
        while (at < lines.size() && !(prefix ? lines.at(at).startsWith(text) : lines.at(at) == text))
            ++at;
        if (at == lines.size()) {
            *missing = want;
            return false;
        }
        // A matched line is used up. Two equal wanted lines need two occurrences, which is how the
        // "****" entries before and after the title stand for both rows of the banner.
        ++at;
    }
    return true;
}

// The run's day file name; a run that passes midnight may use either day.
QStringList dayFileNames(const QDate &before, const QDate &after)
{
    // Both names are equal unless the date changed between the two readings. The day 17 November
    // 2008 gives "2008_11_17.log".
    return {before.toString(QStringLiteral("yyyy_MM_dd")) + QLatin1String(".log"),
            after.toString(QStringLiteral("yyyy_MM_dd")) + QLatin1String(".log")};
}

// Turns a time from the span line, such as "14:03:27 17.11.2008", into an instant that can be
// compared with seconds since the epoch.
QDateTime utcInstant(const QString &text)
{
    QDateTime instant = QDateTime::fromString(text, QStringLiteral("HH:mm:ss dd.MM.yyyy"));
    // The parsed value starts out as local time. Setting the time specification keeps the clock
    // reading and only changes the zone it is read in, whereas a conversion to UTC would shift it
    // by the offset of the machine that runs the tests.
    instant.setTimeSpec(Qt::UTC);
    return instant;
}

// The generator is seeded by the caller, so the same seed and size give the same bytes and a
// failing row can be run again with identical input.
QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator random(seed);
    QByteArray bytes;
    for (int i = 0; i < size; ++i) {
        // Mostly the characters that mean something to the ini reader.
        const char structure[] = "[]=;\"\r\n ";
        // One draw in four takes a character from the list, the others any value from 1 to 255.
        // The list has eight characters before its terminator, so bounded(8u) stops short of it,
        // and no zero byte can occur in the result.
        const quint32 pick = random.bounded(4u);
        bytes += pick == 0 ? structure[random.bounded(8u)] : char(1 + random.bounded(255u));
    }
    return bytes;
}

}  // namespace

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data", or calls it once if there is none. The class has no fields: each test fills a
// HalvexRun, passes it to runHalvex and judges the HalvexResult, so tests do not depend on their
// order.
class OptionsE2eTest : public QObject
{
    Q_OBJECT

private slots:
    // Configuration runs: console lines, exit code, and the shutdown's stop
    // line in the log.
    void configuration_data()
    {
        // A row must stream its values in the order of these columns and with exactly these types.
        // That is why rows spell out QByteArray(), Files() and QStringList{} even where they have
        // nothing to give.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<Files>("files");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("unwanted");

        // Pins the span so that its line can be compared in full. A start without an end or a
        // length yields the day before it, so 14:03:27 on the 17th becomes the end of fixedSpan
        // and 14:03:27 on the 16th its start.
        const QString fixedStart = QStringLiteral("-tstart=2008.11.17 14:03:27");
        const QString fixedSpan = QStringLiteral("Time span: from \"14:03:27 16.11.2008\" to \"14:03:27 17.11.2008\" (1d 00:00:00)");
        // This message belongs to an option that is given nowhere, the next one to an option that
        // is present but holds no address. Rows often want one and exclude the other, so that the
        // two cases cannot be mixed up unnoticed.
        const QString noTo = QStringLiteral("Option TO not found. Mail won't be sent, only screen output.");
        const QString badTo = QStringLiteral("Option TO isn't set properly. Mail won't be sent, only screen output.");
        // Supplies a station and a recipient, so that rows about other options get past the
        // station list and see neither TO message.
        const QByteArray staIni = "[SYSTEM]\r\nSTA=OBN:BHZ\r\n[MAIL]\r\nTO=ops@example.org\r\n";
        const QByteArray groupsIni = "[SYSTEM]\r\nGROUPS=2\r\n[GROUP1]\r\nSTATION=OBN\r\nCHAN=BHZ,BHN\r\nLCODE=00\r\n"
                                     "[GROUP2]\r\nSTATION=ANN\r\n";

        QTest::newRow("sta and to on the command line")
            << QStringList{"-sta=OBN", "-to=a@x", fixedStart} << QByteArray() << Files() << 0
            << QStringList{"****", "  Halvex v1.5 Program for checking data in database.", "****", fixedSpan}
            << QStringList{noTo, badTo};
        // The slash replaces the dash for all three options here, and the span and the recipient
        // come out as with dashes.
        QTest::newRow("slash form") << QStringList{"/sta=OBN", "/to=a@x", "/tstart=2008.11.17 14:03:27"} << QByteArray()
                                    << Files() << 0 << QStringList{fixedSpan} << QStringList{noTo};
        QTest::newRow("no to") << QStringList{"-sta=OBN", fixedStart} << QByteArray() << Files() << 0
                               << QStringList{noTo, fixedSpan} << QStringList{badTo};
        QTest::newRow("empty to") << QStringList{"-sta=OBN", "-to=", fixedStart} << QByteArray() << Files() << 0
                                  << QStringList{badTo, fixedSpan} << QStringList{noTo};
        // An empty value on the command line still counts as given. The valid address in the ini
        // is not used in its place, and the message is the one for a badly set option.
        QTest::newRow("empty -to wins over the ini")
            << QStringList{"-to="} << staIni << Files() << 0 << QStringList{badTo} << QStringList{noTo};
        // Spaces, semicolons and commas only separate addresses. With nothing between them no
        // address is left, so the result is the same as for an empty value.
        QTest::newRow("to of separators only") << QStringList{"-sta=OBN", "-to= ;, "} << QByteArray() << Files() << 0
                                               << QStringList{badTo} << QStringList{noTo};
        QTest::newRow("to from the ini") << QStringList{} << staIni << Files() << 0 << QStringList{"Time span: *"}
                                         << QStringList{noTo, badTo};
        // Option names on the command line are case-sensitive, unlike ini keys. "-STA" does not
        // set the station list, so the run turns to the groups of the ini, finds none and ends
        // with 1.
        QTest::newRow("an upper-case name is another option")
            << QStringList{"-STA=OBN", "-TO=a@x"} << QByteArray("[MAIL]\r\nTO=a@x\r\n") << Files() << 1
            << QStringList{"ERROR! While trying to build STA option from \"./halvex.ini\", no valid [SYSTEM]/GROUPS "
                           "was found in that ini-file."}
            << QStringList{"Time span: *"};

        QTest::newRow("no sta and no groups")
            << QStringList{} << QByteArray("[MAIL]\r\nTO=a@x\r\n") << Files() << 1
            << QStringList{"ERROR! While trying to build STA option from \"./halvex.ini\", no valid [SYSTEM]/GROUPS "
                           "was found in that ini-file."}
            << QStringList{"Time span: *", noTo};
        // The ini text of this row does hold a valid STA, but the run was told to read another
        // file. The error therefore names other.ini, and the default ini is not used as a
        // fallback.
        QTest::newRow("missing -ini file is an empty store")
            << QStringList{"-ini=other.ini"} << staIni << Files() << 1
            << QStringList{"ERROR! While trying to build STA option from \"other.ini\", no valid [SYSTEM]/GROUPS was "
                           "found in that ini-file."}
            << QStringList{};
        // The station of staIni is found, which shows that the default ini was read.
        QTest::newRow("empty -ini is the default") << QStringList{"-ini="} << staIni << Files() << 0
                                                   << QStringList{"Time span: *"} << QStringList{};
        // Each group becomes STATION, CHAN and LCODE joined by colons, and the groups are joined
        // by semicolons. Group 1 gives "OBN:BHZ,BHN:00"; group 2 has only a station and gives
        // "ANN" without trailing colons.
        QTest::newRow("groups of the main ini")
            << QStringList{"-to=a@x", fixedStart} << groupsIni << Files() << 0
            << QStringList{"STA (from ini) = OBN:BHZ,BHN:00;ANN", "", fixedSpan} << QStringList{};
        // A gap in the numbering costs only the missing group. Group 2 is reported and left out,
        // groups 1 and 3 still form "A;C:BHZ", and the run ends with 0.
        QTest::newRow("group without station")
            << QStringList{"-to=a@x"}
            << QByteArray("[SYSTEM]\r\nGROUPS=3\r\n[GROUP1]\r\nSTATION=A\r\n[GROUP3]\r\nSTATION=C\r\nCHAN=BHZ\r\n")
            << Files() << 0
            << QStringList{"No \"station=\" in the section [group2] of ini-file! Skipping the section",
                           "STA (from ini) = A;C:BHZ", "", "Time span: *"}
            << QStringList{};
        QTest::newRow("groups not above 0") << QStringList{} << QByteArray("[SYSTEM]\r\nGROUPS=0\r\n") << Files() << 1
                                            << QStringList{"ERROR! While trying to build STA option from *"}
                                            << QStringList{};
        // Keys and sections are matched without regard to case, and [system] continues [SYSTEM],
        // so the group count is the last value, 4. Groups 1 to 3 do not exist, and in group 4 the
        // second STATION replaces D with E. The message for group 2 is not listed, which the
        // ordered search allows.
        QTest::newRow("the same key in every letter case: the last one")
            << QStringList{"-to=a@x"}
            << QByteArray("[SYSTEM]\r\ngroups=1\r\nGROUPS=2\r\nGroups=3\r\n[system]\r\ngRoUpS=4\r\n[GROUP4]\r\nStation=D\r\n"
                          "STATION=E\r\n")
            << Files() << 0
            << QStringList{"No \"station=\" in the section [group1] of ini-file! Skipping the section",
                           "No \"station=\" in the section [group3] of ini-file! Skipping the section",
                           "STA (from ini) = E"}
            << QStringList{};
        // The groups are taken from the named file instead of the main ini, whose own STA stays
        // unused because the command line wins.
        QTest::newRow("@path") << QStringList{"-sta=@list.ini", "-to=a@x"} << staIni
                               << Files{{"list.ini", "[System]\r\nGroups=1\r\n[Group1]\r\nStation=LST\r\n"}} << 0
                               << QStringList{"STA (from ini) = LST", "", "Time span: *"} << QStringList{};
        QTest::newRow("@path from the ini") << QStringList{"-to=a@x"} << QByteArray("[SYSTEM]\r\nSTA=@sub/list.ini\r\n")
                                            << Files{{"sub/list.ini", "[SYSTEM]\r\nGROUPS=1\r\n[GROUP1]\r\nSTATION=X\r\n"}}
                                            << 0 << QStringList{"STA (from ini) = X"} << QStringList{};
        // A list file that does not exist is treated like one without groups, so the error is the
        // GROUPS message with the list's name and not a failure to open.
        QTest::newRow("@path missing")
            << QStringList{"-sta=@list.ini"} << staIni << Files() << 1
            << QStringList{"ERROR! While trying to build STA option from \"list.ini\", no valid [SYSTEM]/GROUPS was "
                           "found in that ini-file."}
            << QStringList{"Time span: *"};
        // The entry "sub/file" is there only to make "sub" a directory. Such a path exists but
        // cannot be opened as a file, and this has its own message, followed by a line with the
        // QFile error.
        QTest::newRow("@path is a directory")
            << QStringList{"-sta=@sub"} << staIni << Files{{"sub/file", "x"}} << 1
            << QStringList{"Could not open ini-file (sta=@sub) with this error message:", "QFile::OpenError*"}
            << QStringList{"Time span: *"};
        QTest::newRow("@ alone: a file without a name is missing")
            << QStringList{"-sta=@"} << staIni << Files() << 1
            << QStringList{"ERROR! While trying to build STA option from \"\", no valid [SYSTEM]/GROUPS was found in "
                           "that ini-file."}
            << QStringList{"Time span: *"};

        // A time option that cannot be read ends the run before the span line is printed, which is
        // why the row excludes that line.
        QTest::newRow("bad tstart") << QStringList{"-tstart=1..2"} << staIni << Files() << 1
                                    << QStringList{"Error in TSTART option! To read help, enter: halvex -\\? -tstart"}
                                    << QStringList{"Time span: *"};
        QTest::newRow("empty tstart") << QStringList{"-tstart="} << staIni << Files() << 1
                                      << QStringList{"Error in TSTART option!*"} << QStringList{};
        // staIni ends inside [MAIL], so the key needs a new [SYSTEM] header. The second section of
        // that name adds to the first, and STA from the first one still counts.
        QTest::newRow("bad tstart from the ini")
            << QStringList{} << staIni + "[SYSTEM]\r\nTSTART=1:2 3:4\r\n" << Files() << 1
            << QStringList{"Error in TSTART option!*"} << QStringList{};
        // The same broken ini value as in the row before does no harm here, because the command
        // line supplies the option and the ini's text is not judged.
        QTest::newRow("command line wins over a bad ini tstart")
            << QStringList{fixedStart} << staIni + "[SYSTEM]\r\nTSTART=1:2 3:4\r\n" << Files() << 0
            << QStringList{fixedSpan} << QStringList{};
        QTest::newRow("bad tbegin") << QStringList{"-tbegin=abc"} << staIni << Files() << 1
                                    << QStringList{"Error in TBEGIN option!"} << QStringList{};
        // "abc" would end the run with 1 on its own, as the row before shows. With -tstart present
        // -tbegin is not parsed at all, so even an unreadable value has no effect.
        QTest::newRow("tbegin unread under tstart") << QStringList{fixedStart, "-tbegin=abc"} << staIni << Files() << 0
                                                    << QStringList{fixedSpan} << QStringList{};
        QTest::newRow("bad tend") << QStringList{"-tend=1.2.3.4"} << staIni << Files() << 1
                                  << QStringList{"Error in TEND option! To read help, enter: halvex -\\? -tend"}
                                  << QStringList{};
        QTest::newRow("bad tqty") << QStringList{"-tqty=.5"} << staIni << Files() << 1
                                  << QStringList{"Error in TQTY option!"} << QStringList{};
        // The unreadable length is ignored because an end is given. That end, on the 16th, lies
        // before the start on the 17th, so the two are exchanged and the line is again fixedSpan.
        QTest::newRow("tqty unread under tend")
            << QStringList{fixedStart, "-tend=2008.11.16 14:03:27", "-tqty=x"} << staIni << Files() << 0
            << QStringList{fixedSpan} << QStringList{};

        // Arguments with an empty name, a bare dash or names of 10000 characters must be passed
        // over without an error, and the valid option behind them must still take effect.
        QTest::newRow("names that nothing asks for")
            << QStringList{"=", "-=", "-", "/", "--", "-=x", "==", "-\t=", QString(10000, QLatin1Char('n')),
                           "-" + QString(10000, QLatin1Char('x')) + "=" + QString(10000, QLatin1Char('y')), fixedStart}
            << staIni << Files() << 0 << QStringList{fixedSpan} << QStringList{};
        QTest::newRow("control characters and Cyrillic in values")
            << QStringList{QString::fromUtf8("-sta=\x01\x02\x1f\xd0\x96"), QString::fromUtf8("-to=\x7f\xd0\xaf"),
                           QString::fromUtf8("-sub=\x1b[31m"), "-lang=en:\x01", fixedStart}
            << QByteArray() << Files() << 0 << QStringList{"Time span: *"} << QStringList{};
    }
    void configuration()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, iniText);
        QFETCH(Files, files);
        QFETCH(int, exitCode);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, unwanted);

        HalvexRun run;
        run.args = args;
        run.iniText = iniText;
        run.files = files;
        const HalvexResult result = runHalvex(run);
        // Checked before everything else, since the exit code and the output of a run that did not
        // end say nothing about its options.
        QVERIFY(result.finished);
        // Nothing on standard error: also no sanitizer report.
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        QCOMPARE(result.exitCode, exitCode);
        const QStringList lines = consoleLines(result);
        QString missing;
        QVERIFY2(containsInOrder(lines, wanted, &missing), qPrintable(missing + "\n--- in ---\n" + lines.join('\n')));
        // Each unwanted line is searched for on its own. Passed as one list they would count as
        // found only if all of them occurred in order, and a single unwanted line could slip
        // through.
        for (const QString &line : unwanted)
            QVERIFY2(!containsInOrder(lines, {line}, &missing), qPrintable(line));
        // Everything on the console except the banner also reached the log,
        // which ends with the stop line on every path but help.
        const QStringList log = result.logLines();
        // With fewer than two lines first() and last() would name the same line, or fail on an
        // empty list. The macro returns from the test before that can happen.
        QVERIFY(log.size() >= 2);
        QCOMPARE(log.first(), startLine);
        QCOMPARE(log.last(), stopLine);
        // Blank lines and the three banner lines are skipped because the log is not expected to
        // hold them. The others are sought one at a time, so their order in the log is not
        // checked, and entries ending in "*" work as prefixes here too.
        for (const QString &line : wanted)
            if (!line.isEmpty() && !line.startsWith(QLatin1String("*")) && !line.startsWith(QLatin1String("  Halvex")))
                QVERIFY2(containsInOrder(log, {line}, &missing), qPrintable(line));
        QCOMPARE(result.ini, iniText);
        // Nothing but the lock file of the runs stays beside the ini.
        QStringList leftBeside = QDir(result.dir->path()).entryList({QStringLiteral("halvex.ini.*")}, QDir::AllEntries | QDir::Hidden);
        // The search pattern needs a dot after "halvex.ini", so the ini itself is not listed but
        // any temporary or backup copy beside it is, hidden ones included. It makes no difference
        // whether the lock file is present.
        leftBeside.removeAll(QStringLiteral("halvex.ini.lock"));
        QCOMPARE(leftBeside, QStringList());
    }

    // Many missing groups: one message each, no sections written into the
    // ini, and an empty STA at the end, which names no station.
    void manyMissingGroups()
    {
        // GROUPS is a valid number here, only the sections are missing. The run therefore does not
        // stop with the GROUPS error of the configuration rows but builds an STA value from
        // nothing and then rejects that.
        HalvexRun run;
        run.args = QStringList{"-to=a@x"};
        run.iniText = "[SYSTEM]\r\nGROUPS=5000\r\n";
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 1);
        const QStringList lines = consoleLines(result);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^No \"station=\" in the section \\[group\\d+\\]"))).size(),
                 5000);
        // The last group gets its message too, so the numbering includes the value of GROUPS
        // itself.
        QVERIFY(lines.contains(QStringLiteral("No \"station=\" in the section [group5000] of ini-file! Skipping the section")));
        // The trailing space belongs to the line. contains() compares whole lines, so this proves
        // that nothing follows the equals sign, and the same goes for the next check.
        QVERIFY(lines.contains(QStringLiteral("STA (from ini) = ")));
        QVERIFY(lines.contains(QStringLiteral("BAD station name in STA option: ")));
        QCOMPARE(result.ini, run.iniText);
    }

    // Arbitrary bytes as the ini file, or as the "@path" file: the run ends
    // with a defined exit code and leaves the file as it was.
    void binaryIniFiles_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("asStationList");
        // Each seed is used in both roles, which gives eight rows and puts the same bytes once
        // before the reader of the main ini and once before that of the station list.
        for (quint32 seed = 1; seed <= 4; ++seed) {
            QTest::addRow("main ini %u", seed) << seed << false;
            QTest::addRow("station list %u", seed) << seed << true;
        }
    }
    void binaryIniFiles()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, asStationList);
        const QByteArray bytes = randomBytes(seed, 4000);
        HalvexRun run;
        // The station list row keeps the main ini valid, so that the random bytes are met only in
        // the list. In the other case there are no arguments at all, and the bytes have to supply
        // every option.
        if (asStationList) {
            run.args = QStringList{"-sta=@list.ini"};
            run.iniText = "[SYSTEM]\r\nSTA=@list.ini\r\n";
            run.files.insert(QStringLiteral("list.ini"), bytes);
        } else {
            run.iniText = bytes;
        }
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        // Which of the two codes comes out depends on what the bytes happen to contain. The test
        // only demands that the run ends in one of the regular ways.
        QVERIFY(result.exitCode == 0 || result.exitCode == 1);
        QCOMPARE(result.ini, run.iniText);
        if (asStationList)
            QCOMPARE(result.file(QStringLiteral("list.ini")), bytes);
    }

    // Fixed spans: the line is UTC whatever the local zone.
    void fixedSpan_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QString>("line");
        QTest::newRow("start only: the day before")
            << QStringList{"-tstart=2008.11.17 14:03:27"} << QByteArray()
            << "Time span: from \"14:03:27 16.11.2008\" to \"14:03:27 17.11.2008\" (1d 00:00:00)";
        // The later moment is given as the start. After the exchange the line runs from the 1st to
        // the 2nd, with a positive length of one day.
        QTest::newRow("start after end: exchanged")
            << QStringList{"-tstart=2000.1.2", "-tend=2000.1.1"} << QByteArray()
            << "Time span: from \"00:00:00 01.01.2000\" to \"00:00:00 02.01.2000\" (1d 00:00:00)";
        // If -tqty=60 counted, the line would show one minute, and if -tbegin=0 counted, it would
        // start in 1970. Two full days prove that both are passed over.
        QTest::newRow("tstart wins over tbegin, tend over tqty")
            << QStringList{"-tstart=2000.1.1", "-tbegin=0", "-tend=2000.1.3", "-tqty=60"} << QByteArray()
            << "Time span: from \"00:00:00 01.01.2000\" to \"00:00:00 03.01.2000\" (2d 00:00:00)";
        // A positive -tbegin counts seconds from the start of 1970, so 3600 is 01:00:00, and 60
        // seconds more give the end. A length below one hour is printed as minutes and seconds, so
        // "01:00" means one minute.
        QTest::newRow("tbegin and tqty") << QStringList{"-tbegin=3600", "-tqty=60"} << QByteArray()
                                         << "Time span: from \"01:00:00 01.01.1970\" to \"01:01:00 01.01.1970\" (01:00)";
        // The same line as in the row before: -m0 affects only spans counted from now, as the
        // relative rows show, and not a fixed moment.
        QTest::newRow("m0 leaves a positive tbegin")
            << QStringList{"-tbegin=3600", "-m0", "-tqty=60"} << QByteArray()
            << "Time span: from \"01:00:00 01.01.1970\" to \"01:01:00 01.01.1970\" (01:00)";
        // The comma is accepted as a decimal point, and the half second does not show in 01:00:00.
        // Going back 7200 seconds from there leads to 23:00:00 on the last day of 1969, and since
        // that lies before the start the two are exchanged.
        QTest::newRow("decimal comma, negative tqty")
            << QStringList{"-tbegin=3600,5", "-tqty=-7200"} << QByteArray()
            << "Time span: from \"23:00:00 31.12.1969\" to \"01:00:00 01.01.1970\" (02:00:00)";
        QTest::newRow("from the ini") << QStringList{} << QByteArray("[SYSTEM]\r\nTSTART=2000.1.1\r\nTQTY=3600\r\n")
                                      << "Time span: from \"00:00:00 01.01.2000\" to \"01:00:00 01.01.2000\" (01:00:00)";
        // A negative -tbegin is counted back from now, here by roughly 317 years. The start is
        // then replaced by words, and the line has neither a quoted start nor a length.
        QTest::newRow("the dark shady past") << QStringList{"-tbegin=-9999999999", "-tend=2000.1.1"} << QByteArray()
                                             << "Time span: from the dark shady past to \"00:00:00 01.01.2000\"";
    }
    void fixedSpan()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, iniText);
        QFETCH(QString, line);
        // The second zone lies ahead of UTC and the third behind it, both by offsets with a half
        // hour. A local time that got into the line would shift it visibly in at least one of
        // them.
        for (const QByteArray &zone : {QByteArray("UTC"), QByteArray("Asia/Kolkata"), QByteArray("America/St_Johns")}) {
            HalvexRun run;
            run.args = QStringList{"-sta=OBN", "-to=a@x"} + args;
            run.iniText = iniText;
            run.tz = zone;
            const HalvexResult result = runHalvex(run);
            QCOMPARE(result.exitCode, 0);
            QString missing;
            QVERIFY2(containsInOrder(consoleLines(result), {line}, &missing), qPrintable(result.consoleText()));
            QVERIFY2(containsInOrder(result.logLines(), {line}, &missing), qPrintable(result.logText()));
        }
    }

    // Spans that depend on now: compared with the clock read before and
    // after the run.
    void relativeSpan_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("midnight");     // the end is today 00:00:00 UTC (plus the offset)
        QTest::addColumn<qint64>("endOffset");  // seconds added to now (or to midnight)
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("lengthText");
        QTest::newRow("no time options") << QStringList{} << false << qint64(0) << qint64(86400) << "1d 00:00:00";
        QTest::newRow("m0") << QStringList{"-m0"} << true << qint64(0) << qint64(86400) << "1d 00:00:00";
        // A moment given alone is the end of the span, not its start. The end is now minus 3600
        // seconds, and the length stays at the default of one day.
        QTest::newRow("negative tbegin") << QStringList{"-tbegin=-3600"} << false << qint64(-3600) << qint64(86400)
                                         << "1d 00:00:00";
        // With -m0 the offset counts from midnight instead of now, so the end is 23:00:00 UTC of
        // the day before.
        QTest::newRow("negative tbegin with m0") << QStringList{"-tbegin=-3600", "-m0"} << true << qint64(-3600)
                                                 << qint64(86400) << "1d 00:00:00";
        // A length of zero is a given length and does not fall back to one day: start and end are
        // both now.
        QTest::newRow("tqty from now") << QStringList{"-tqty=-0"} << false << qint64(0) << qint64(0) << "00:00";
        // The span starts at now and reaches 90 seconds ahead, so the end offset equals the
        // length, and 90 seconds are printed as "01:30".
        QTest::newRow("tqty forward") << QStringList{"-tqty=90"} << false << qint64(90) << qint64(90) << "01:30";
    }
    void relativeSpan()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, midnight);
        QFETCH(qint64, endOffset);
        QFETCH(qint64, length);
        QFETCH(QString, lengthText);
        HalvexRun run;
        run.args = QStringList{"-sta=OBN", "-to=a@x"} + args;
        // The local date in this zone is already the next one for five and a half hours of each
        // UTC day, so a midnight taken from local time would not pass as the UTC midnight the rows
        // expect.
        run.tz = "Asia/Kolkata";
        // The two clock readings enclose the run, so whatever moment it took as now must lie
        // between them. This makes the test exact without a guessed tolerance.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const HalvexResult result = runHalvex(run);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(result.exitCode, 0);

        const QStringList spans = consoleLines(result).filter(QRegularExpression(spanPattern));
        // Also guards the call of first() below, which needs at least one line.
        QCOMPARE(spans.size(), 1);
        const QRegularExpressionMatch match = QRegularExpression(spanPattern).match(spans.first());
        const qint64 start = utcInstant(match.captured(1)).toSecsSinceEpoch();
        const qint64 end = utcInstant(match.captured(2)).toSecsSinceEpoch();
        // No tolerance is allowed here, unlike for the end: both times come from the same line and
        // must be exactly the expected number of seconds apart.
        QCOMPARE(end - start, length);
        QCOMPARE(match.captured(3), lengthText);
        if (midnight) {
            // Days in epoch seconds are exactly 86400 long, so removing the remainder gives
            // 00:00:00 UTC: 90000 minus 3600 is 86400. The day of either reading is accepted,
            // since the run may pass midnight between them.
            const qint64 dayBefore = before - before % 86400;
            const qint64 dayAfter = after - after % 86400;
            QVERIFY(end == dayBefore + endOffset || end == dayAfter + endOffset);
        } else {
            QVERIFY(end >= before + endOffset);
            QVERIFY(end <= after + endOffset);
        }
    }

    // A time option with a piece that counts as 0: the run names it once on
    // the console and once in the log, and is otherwise the run of the text
    // with 0 written there (the span line compared by its length, since both
    // runs start from now).
    void piecesAsZeroNotice_data()
    {
        QTest::addColumn<QStringList>("writtenArgs");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QStringList>("asReadArgs");
        QTest::addColumn<QByteArray>("asRead");
        QTest::addColumn<QString>("notice");
        // No TO is given, so both runs of a row print the message about it, and it cancels out in
        // the comparison.
        const QByteArray staIni = "[SYSTEM]\r\nSTA=OBN:BHZ\r\n";
        // The minus sign is kept as a sign and only the part after it fails to be read. The notice
        // therefore quotes the whole value "-1h" but names "1h" as the part, and the equivalent
        // text is "-0".
        QTest::newRow("TSTART=-1h in the ini")
            << QStringList{} << staIni + "TSTART=-1h\r\n" << QStringList{} << staIni + "TSTART=-0\r\n"
            << "In the TSTART option \"-1h\" a part that cannot be read as a whole number counts as 0: \"1h\"";
        // Here the value is a single number, so the notice has another wording and quotes the same
        // text twice. It names the option in capitals, although it was typed in lower case.
        QTest::newRow("-t1=1H on the command line")
            << QStringList{"-t1=1H"} << staIni << QStringList{"-t1=0"} << staIni
            << "In the T1 option \"1H\" a number that cannot be read counts as 0: \"1H\"";
    }
    void piecesAsZeroNotice()
    {
        QFETCH(QStringList, writtenArgs);
        QFETCH(QByteArray, written);
        QFETCH(QStringList, asReadArgs);
        QFETCH(QByteArray, asRead);
        QFETCH(QString, notice);
        const QRegularExpression span(spanPattern);
        // Replaces a span line by its length alone, for example "Time span of 1d 00:00:00", and
        // leaves the other lines as they are. The list is taken by value, so the caller's copy
        // stays unchanged.
        auto masked = [&span](QStringList lines) {
            for (QString &line : lines) {
                const QRegularExpressionMatch match = span.match(line);
                if (match.hasMatch())
                    line = QLatin1String("Time span of ") + match.captured(3);
            }
            return lines;
        };

        HalvexRun run;
        run.args = writtenArgs;
        run.iniText = written;
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const HalvexResult result = runHalvex(run);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(result.finished);
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        QStringList console = consoleLines(result);
        QStringList log = result.logLines();
        QCOMPARE(console.count(notice), 1);
        QCOMPARE(log.count(notice), 1);

        // The value as read: the span still ends now, one day after its start.
        const QStringList spans = console.filter(span);
        QCOMPARE(spans.size(), 1);
        const QRegularExpressionMatch match = span.match(spans.first());
        const qint64 end = utcInstant(match.captured(2)).toSecsSinceEpoch();
        // The unreadable part must not move the end: it still lies between the two clock readings,
        // just as for a run without any time option.
        QVERIFY(end >= before && end <= after);
        QCOMPARE(match.captured(3), QStringLiteral("1d 00:00:00"));

        // The same HalvexRun is used again. Both the arguments and the ini have to be replaced,
        // because the row may carry its odd value in either of them.
        run.args = asReadArgs;
        run.iniText = asRead;
        const HalvexResult reference = runHalvex(run);
        QVERIFY(reference.finished);
        QCOMPARE(result.exitCode, reference.exitCode);
        // The notice is removed only from the first run. The lists of the reference are left
        // whole, so a notice printed there as well would make the comparison fail.
        console.removeAll(notice);
        log.removeAll(notice);
        QCOMPARE(masked(console), masked(consoleLines(reference)));
        QCOMPARE(masked(log), masked(reference.logLines()));
    }

    // Where the log goes: -dir, DIR, -log, LOG, and the per-day file.
    void logLocation_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QString>("logFile");      // "DAY" stands for the run's day file name
        QTest::addColumn<QStringList>("startOnly");  // files that got the start line only
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<int>("exitCode");
        const QByteArray staIni = "[SYSTEM]\r\nSTA=OBN\r\n[MAIL]\r\nTO=a@x\r\n";
        QTest::newRow("default") << QStringList{} << staIni << "halvex.log" << QStringList{} << QStringList{} << 0;
        QTest::newRow("-dir") << QStringList{"-dir=logs"} << staIni << "logs/DAY" << QStringList{}
                              << QStringList{"halvex.log"} << 0;
        QTest::newRow("-dir with its slash") << QStringList{"-dir=logs/"} << staIni << "logs/DAY" << QStringList{}
                                             << QStringList{"halvex.log"} << 0;
        QTest::newRow("DIR from the ini") << QStringList{} << staIni + "[LOG]\r\nDIR=logs\r\n" << "logs/DAY"
                                          << QStringList{} << QStringList{"halvex.log"} << 0;
        QTest::newRow("-dir wins over DIR") << QStringList{"-dir=logs"} << staIni + "[LOG]\r\nDIR=other\r\n"
                                            << "logs/DAY" << QStringList{} << QStringList{"halvex.log"} << 0;
        // The order on the command line does not matter. x.log must not even be created, because
        // both options are known before a log is opened.
        QTest::newRow("-dir wins over -log") << QStringList{"-log=x.log", "-dir=logs"} << staIni << "logs/DAY"
                                             << QStringList{} << QStringList{"halvex.log", "x.log"} << 0;
        // The file from -log is opened before the ini has been read. DIR then moves the log to the
        // day file, which gets its own start and stop lines, while x.log keeps a start line
        // without a stop line.
        QTest::newRow("-log, then DIR from the ini") << QStringList{"-log=x.log"} << staIni + "[LOG]\r\nDIR=logs\r\n"
                                                     << "logs/DAY" << QStringList{"x.log"} << QStringList{"halvex.log"}
                                                     << 0;
        // The default halvex.log must stay absent, so it may not be opened before the ini has had
        // its say.
        QTest::newRow("LOG from the ini") << QStringList{} << staIni + "[LOG]\r\nLOG=other.log\r\n" << "other.log"
                                          << QStringList{} << QStringList{"halvex.log"} << 0;
        QTest::newRow("empty LOG is the default") << QStringList{} << staIni + "[LOG]\r\nLOG=\r\n" << "halvex.log"
                                                  << QStringList{} << QStringList{} << 0;
        QTest::newRow("-log wins over LOG") << QStringList{"-log=x.log"} << staIni + "[LOG]\r\nLOG=other.log\r\n"
                                            << "x.log" << QStringList{} << QStringList{"halvex.log", "other.log"} << 0;
        // An empty -log switches the log off, and LOG in the ini does not bring it back. An empty
        // LOG in the ini, by contrast, means the default file.
        QTest::newRow("empty -log: no log") << QStringList{"-log="} << staIni + "[LOG]\r\nLOG=other.log\r\n"
                                            << QString() << QStringList{} << QStringList{"halvex.log", "other.log"}
                                            << 0;
        // "sub" is a directory and cannot be read as an ini. The log file is already known from
        // the command line, so the message can be written there, and the stop line still follows.
        QTest::newRow("-log holds an unreadable ini's message")
            << QStringList{"-log=x.log", "-ini=sub"} << QByteArray() << "x.log" << QStringList{}
            << QStringList{"halvex.log"} << 1;
    }
    void logLocation()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, iniText);
        QFETCH(QString, logFile);
        QFETCH(QStringList, startOnly);
        QFETCH(QStringList, absent);
        QFETCH(int, exitCode);
        HalvexRun run;
        run.args = args;
        run.iniText = iniText;
        // The placeholder files only make the three directories exist. Their names do not end in
        // ".log", so the listings below do not count them.
        run.files = Files{{"logs/.keep", ""}, {"other/.keep", ""}, {"sub/.keep", ""}};
        const QDate before = QDate::currentDate();
        const HalvexResult result = runHalvex(run);
        const QDate after = QDate::currentDate();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, exitCode);

        for (const QString &name : absent)
            QVERIFY2(!QFile::exists(result.path(name)), qPrintable(name));
        // Listed for every row, so that the rows without a directory option also prove that no day
        // file was written.
        const QStringList logs = QDir(result.path(QStringLiteral("logs"))).entryList({"*.log"}, QDir::Files);
        if (logFile.startsWith(QLatin1String("logs/"))) {
            QCOMPARE(logs.size(), 1);
            QVERIFY(dayFileNames(before, after).contains(logs.first()));
            // Puts the real name in place of "DAY", so that the file can be read below like any
            // other.
            logFile = QStringLiteral("logs/") + logs.first();
        } else {
            QVERIFY(logs.isEmpty());
        }
        // An empty name stands for a run without a log. The whole run directory is searched, so a
        // log under an unexpected name would be noticed as well.
        if (logFile.isEmpty()) {
            QVERIFY(QDir(result.dir->path()).entryList({"*.log"}, QDir::Files).isEmpty());
        } else {
            const QString log = logText(result.file(logFile));
            QCOMPARE(log.count(startLine), 1);
            QCOMPARE(log.count(stopLine), 1);
            QVERIFY(log.endsWith(stopLine + QLatin1String("#\n")));
            // Only the row with the unreadable ini ends with 1, which is why the name "sub" can be
            // written out here. A new row with that exit code would have to expect the same
            // message.
            if (exitCode == 1)
                QVERIFY(log.contains(QLatin1String("Could not open ini-file \"sub\" with this error message:")));
        }
        // These files were opened and then left for another one, so the line that closes a log
        // must not be in them.
        for (const QString &name : startOnly) {
            const QString log = logText(result.file(name));
            QCOMPARE(log.count(startLine), 1);
            QCOMPARE(log.count(stopLine), 0);
        }
    }

    // -maxlogsize from the command line or the ini bounds the log at the
    // end of every run but help; without it the limit is 3 MB.
    void logLimit_data()
    {
        // The expected value follows from the sizes: the old log has a little over 40000 bytes,
        // more than 16k, which is 16384, but far less than 20 MB or the default. The row with the
        // refused ini names its log with -log, because no location can come from that file.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<bool>("trimmed");
        const QByteArray staIni = "[SYSTEM]\r\nSTA=OBN\r\n[MAIL]\r\nTO=a@x\r\n";
        QTest::newRow("no limit given") << QStringList{} << staIni << false;
        QTest::newRow("command line") << QStringList{"-maxlogsize=16k"} << staIni << true;
        QTest::newRow("ini") << QStringList{} << staIni + "[LOG]\r\nMAXLOGSIZE=16k\r\n" << true;
        // The ini alone would trim the log. It stays whole, so the two limits are not combined,
        // and the smaller one does not win.
        QTest::newRow("command line wins") << QStringList{"-maxlogsize=20m"} << staIni + "[LOG]\r\nMAXLOGSIZE=16k\r\n"
                                           << false;
        QTest::newRow("after a configuration error") << QStringList{"-maxlogsize=16k", "-tstart=1..2"} << staIni << true;
        QTest::newRow("not after help") << QStringList{"-?", "-maxlogsize=16k"} << staIni << false;
        // The ini is refused (bad UTF-8 after a byte-order mark): the
        // command line's limit still holds, not the default.
        QTest::newRow("after an ini that cannot be read")
            << QStringList{"-maxlogsize=16k", "-log=halvex.log"} << QByteArray("\xEF\xBB\xBF[A]\nk=\xFF\n") << true;
    }
    void logLimit()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, iniText);
        QFETCH(bool, trimmed);
        QByteArray oldLog;
        // The size ends the loop, not the counter, which only makes the lines distinct. They have
        // the form of real log lines, with a time, a "#" before the text and another one at the
        // end.
        for (int i = 0; oldLog.size() < 40000; ++i)
            oldLog += "12:00:00 01.01.2020 #[HALVEX] old line " + QByteArray::number(i) + "#\n";
        HalvexRun run;
        run.args = args;
        run.iniText = iniText;
        run.files.insert(QStringLiteral("halvex.log"), oldLog);
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        if (trimmed) {
            // Besides the limit, the part that is kept matters: the log must still end with the
            // newest line, so the cut has to take away old lines from the front.
            QVERIFY(result.log.size() <= 16384);
            QVERIFY(result.log.endsWith(stopLine.toLatin1() + "#\n"));
        } else {
            // The old content must be there byte for byte at the beginning, with the new lines
            // behind it.
            QVERIFY(result.log.startsWith(oldLog));
        }
    }

    // A help request is answered only as the first option or right after a
    // first -lang: no banner, no stop line, the ini untouched.  Runs that
    // must print the same are compared with each other.
    void help_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QStringList>("sameAs");     // another help run with the same console bytes
        QTest::addColumn<QStringList>("differsFrom");
        // Makes Russian the language of the ini, so that a row can tell whether the language came
        // from there, from the command line or from the default.
        const QByteArray ruIni = "[SYSTEM]\r\nLANG=ru\r\nSTA=OBN\r\n";
        // The compared run shows that -lang sets the language even behind the topic. Without any
        // -lang the text is English, so it has to differ.
        QTest::newRow("-lang first, then -?") << QStringList{"-lang=ru", "-?", "-sta"} << QByteArray()
                                              << QStringList{"-?", "-sta", "-lang=ru"} << QStringList{"-?", "-sta"};
        QTest::newRow("value after the topic ignored") << QStringList{"-?", "-sta=X"} << QByteArray()
                                                       << QStringList{"-?", "-sta"} << QStringList{"-?"};
        // Behind -? the word -lang is the topic asked for and not an option without a value, so
        // the language still comes from the ini.
        QTest::newRow("-? -lang in the ini's language") << QStringList{"-?", "-lang"} << ruIni
                                                        << QStringList{"-lang=ru", "-?", "-lang"}
                                                        << QStringList{"-lang=en", "-?", "-lang"};
        // Without a value -lang sets nothing and the ini's Russian stays, yet it still counts as
        // the first -lang that may stand before the help request.
        QTest::newRow("a lone -lang before -?") << QStringList{"-lang", "-?", "-sta"} << ruIni
                                                << QStringList{"-lang=ru", "-?", "-sta"} << QStringList{"-?", "-sta", "-lang=en"};
        QTest::newRow("-lang=en wins over the ini") << QStringList{"-lang=en", "-?"} << ruIni
                                                    << QStringList{"-lang=en:866", "-?"} << QStringList{"-?"};
        QTest::newRow("general help") << QStringList{"/?"} << QByteArray() << QStringList{"-?"}
                                      << QStringList{"-?", "-sta"};
        // Several options may share one help text. -tqty and -tstart do, while -t5 has another
        // one.
        QTest::newRow("shared topics") << QStringList{"-?", "-tqty"} << QByteArray() << QStringList{"-?", "-tstart"}
                                       << QStringList{"-?", "-t5"};
    }
    void help()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, iniText);
        QFETCH(QStringList, sameAs);
        QFETCH(QStringList, differsFrom);
        // All runs of a row go through here with the same ini, so the arguments are the only
        // difference between the outputs that are compared.
        auto helpRun = [&iniText](const QStringList &arguments) {
            HalvexRun run;
            run.args = arguments;
            run.iniText = iniText;
            return runHalvex(run);
        };
        const HalvexResult result = helpRun(args);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        // Without this check two runs that print nothing would count as giving the same help.
        QVERIFY(!result.console.isEmpty());
        QVERIFY2(!result.console.contains(banner), result.console.constData());
        // The start line only (in the run's language): no stop line.
        QCOMPARE(result.logLines().size(), 1);
        QCOMPARE(result.ini, iniText);
        // The console is compared as bytes, so the encoding has to agree as well as the words.
        QCOMPARE(helpRun(sameAs).console, result.console);
        QVERIFY(helpRun(differsFrom).console != result.console);
    }

    void notAHelpRequest_data()
    {
        QTest::addColumn<QStringList>("args");
        // Behind another option -? asks for nothing and is passed over. The run goes on normally
        // and prints its span line.
        QTest::newRow("-? after another option") << QStringList{"-sta=X", "-?"};
        QTest::newRow("-? after a second option") << QStringList{"-lang=en", "-x", "-?"};
        QTest::newRow("lone -lang") << QStringList{"-lang"};
    }
    void notAHelpRequest()
    {
        QFETCH(QStringList, args);
        HalvexRun run;
        run.args = args;
        run.iniText = "[SYSTEM]\r\nSTA=OBN\r\n[MAIL]\r\nTO=a@x\r\n";
        const HalvexResult result = runHalvex(run);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.console.startsWith(banner));
        QVERIFY(result.console.contains("Time span: from"));
        QCOMPARE(result.logLines().last(), stopLine);
    }

    // Topics are case-sensitive, like the options themselves. An unknown word is repeated as
    // typed, dash included, and asking for it is not an error, so the exit code stays 0.
    void unknownHelpWord()
    {
        HalvexRun run;
        run.args = QStringList{"-?", "-STA"};
        const HalvexResult result = runHalvex(run);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.console, QByteArray("Unknown option: -STA\n"));
    }

    void helpComesAfterTheIni()
    {
        HalvexRun run;
        run.args = QStringList{"-?"};
        // A file placed below "halvex.ini" turns that name into a directory, which cannot be
        // opened as an ini. The help request alone would end with 0, so the exit code 1 shows that
        // the ini is read first.
        run.files.insert(QStringLiteral("halvex.ini/placeholder"), "x");
        const HalvexResult result = runHalvex(run);
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.consoleText().startsWith(QStringLiteral("Could not open ini-file \"./halvex.ini\" with this error message:\n")));
    }

    // Russian on the console in IBM 866 by default or the encoding asked
    // for; the log stays Windows-1251.
    void languages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QByteArray>("consoleCodec");
        QTest::addColumn<bool>("russian");
        // Leaves out TO on purpose: the message about it is one of the translated lines that are
        // looked up in the log at the end.
        const QByteArray sta = "[SYSTEM]\r\nSTA=OBN\r\n";
        QTest::newRow("ru") << QStringList{"-lang=ru"} << sta << QByteArray("IBM 866") << true;
        QTest::newRow("ru:UTF-8") << QStringList{"-lang=ru:UTF-8"} << sta << QByteArray("UTF-8") << true;
        QTest::newRow("ru:1251") << QStringList{"-lang=ru:1251"} << sta << QByteArray("windows-1251") << true;
        QTest::newRow("LANG from the ini") << QStringList{} << sta + "LANG=ru:UTF-8\r\n" << QByteArray("UTF-8") << true;
        // An empty -lang leaves the choice to the ini, whereas an empty -to overrides it.
        QTest::newRow("empty -lang: the ini's") << QStringList{"-lang="} << sta + "LANG=ru\r\n" << QByteArray("IBM 866")
                                                << true;
        QTest::newRow("-lang wins over LANG") << QStringList{"-lang=en:UTF-8"} << sta + "LANG=ru\r\n"
                                              << QByteArray("UTF-8") << false;
        QTest::newRow("english") << QStringList{} << sta << QByteArray("IBM 866") << false;
    }
    void languages()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, iniText);
        QFETCH(QByteArray, consoleCodec);
        QFETCH(bool, russian);
        HalvexRun run;
        // A fixed start and length make the output independent of the clock, so the whole console
        // can be compared byte for byte.
        run.args = args + QStringList{"-tstart=2000.1.1", "-tqty=3600"};
        run.iniText = iniText;
        const HalvexResult result = runHalvex(run);
        QCOMPARE(result.exitCode, 0);

        const QString statement = QStringLiteral(
            "SELECT STA,CHAN,LCODE FROM SITECHAN WHERE ((STA='OBN' AND (LCODE='?\?' OR LCODE IS NULL))) ORDER BY "
            "STA,CHAN,LCODE;");
        // This is the complete console output, line by line. Both languages must keep the same
        // order, because the checks of the log take the TO message from index 3 and the time span
        // from index 4.
        const QStringList expected = russian
            ? QStringList{QString(48, QLatin1Char('*')), QStringLiteral("  Halvex v1.5 Программа проверки данных в БД."),
                          QString(48, QLatin1Char('*')),
                          QStringLiteral("Параметр TO не найден. Почта не будет рассылаться, только вывод на экран."),
                          QStringLiteral("Период времени: от \"00:00:00 01.01.2000\" до \"01:00:00 01.01.2000\" (01:00:00)"),
                          // The data source "nelta" of the harness, with empty tables.
                          QStringLiteral("Подключение к 'nelta' пользователем 'nelta'... Готово!"), statement,
                          QString(), QString(), QString(), QStringLiteral("Результат:"),
                          QStringLiteral("Нет данных = 0")}
            : QStringList{QString(55, QLatin1Char('*')), QStringLiteral("  Halvex v1.5 Program for checking data in database."),
                          QString(55, QLatin1Char('*')),
                          QStringLiteral("Option TO not found. Mail won't be sent, only screen output."),
                          QStringLiteral("Time span: from \"00:00:00 01.01.2000\" to \"01:00:00 01.01.2000\" (01:00:00)"),
                          QStringLiteral("Connecting to 'nelta' with user name 'nelta'... Done!"), statement, QString(),
                          QString(), QString(), QStringLiteral("Result:"), QStringLiteral("Empties = 0")};
        QTextCodec *codec = QTextCodec::codecForName(consoleCodec);
        // join() puts newlines only between the lines, so the last one is added by hand. Comparing
        // encoded bytes checks the text, the encoding and the absence of further output all at
        // once.
        QCOMPARE(result.console, codec->fromUnicode(expected.join(QLatin1Char('\n')) + QLatin1Char('\n')));

        QTextCodec *windows1251 = QTextCodec::codecForName("windows-1251");
        // The log is searched in Windows-1251 whatever the console used. The "#" ends a log line,
        // so the message has to reach up to that end and may not be followed by more text.
        QVERIFY(result.log.contains(windows1251->fromUnicode(expected.at(3) + QLatin1Char('#'))));
        QVERIFY(result.log.contains(windows1251->fromUnicode(expected.at(4) + QLatin1Char('#'))));
    }
};

// Provides a main function without a GUI, so the tests need no display. The moc file is included
// below because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(OptionsE2eTest)
#include "options_e2e_test.moc"
