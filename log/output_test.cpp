// Console and log output: line format, end marks, codecs, appending, and
// whole lines under concurrent printing.
#include "log/output.h"
#include "testing/filebytes.h"
#include "testing/stdoutcapture.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QtTest>

#include <ctime>
#include <sys/stat.h>

namespace {

// The driver hands the log its start and stop lines.
const QString startLine = QStringLiteral("Halvex v1.5 started, log-file opened");
// Both texts hold dots, so a pattern made from them either escapes the whole text or spells the
// dot as an escaped one.
const QString stopLine = QStringLiteral("Halvex v1.5 stopping, log-file closing");

// Matches what logLinePrefix puts in front of a text, down to the space after the bracket. It has
// no anchors, so the tests can join it to itself and to other pieces; HALVEX is the application
// name that initTestCase sets.
const QString stampPattern = QStringLiteral("\\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\d\\d\\.\\d{4} #\\[HALVEX\\] ");

}  // namespace

// The tests drive the process-wide console and log state and then compare the bytes that reached
// the files in dir. Since openLog appends, a test or row needs a log name of its own, or must
// truncate the file first, to see just its own lines.
class OutputTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. logLinePrefix reads the application name anew for each stamped
    // line; without this, Qt would fall back to the name of the executable and the stamp patterns
    // would not match.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.5"));
        QVERIFY(dir.isValid());
    }
    // Runs after each test function and each data row, also after a failed check, which leaves the
    // function early with its log still open and its codec still set.
    void cleanup()
    {
        if (logIsOpen())
            closeLog(stopLine);
        // Null brings back IBM 866 and drops the kept encoder, so the next row does not print in
        // the codec of the last one.
        setConsoleCodec(nullptr);
    }

    void printWithoutLogWritesConsoleOnly()
    {
        CapturedStdout out(dir.filePath(QStringLiteral("noLog.out")));
        print(QStringLiteral("alone"));
        // Without an open log writeLog returns before it builds a line, and logOut does not touch
        // the console, so this text must turn up nowhere.
        logOut(QStringLiteral("nowhere"));
        QCOMPARE(out.bytes(), QByteArray("alone\n"));
    }

    // name picks the branch in lineFormat and the file names; console is compared byte for byte;
    // logPattern is a regular expression for what stands between the start line and the stop line.
    void lineFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("console");
        QTest::addColumn<QString>("logPattern");
        // The first piece brings the stamp and no end mark, the second the end mark and no stamp,
        // so the log holds one prefix, then "xy#".
        QTest::newRow("continued line") << "continued" << QByteArray("xy\n") << QString(stampPattern + "xy#\n");
        QTest::newRow("log text differs") << "logText" << QByteArray("screen\n") << QString(stampPattern + "log#\n");
        QTest::newRow("unstamped log line") << "unstamped" << QByteArray() << QStringLiteral("bare#\n");
        // Texts are data, not printf formats: a "%s" or "%n" that was interpreted would read
        // arguments nobody passed.
        QTest::newRow("percent signs stay") << "percent" << QByteArray("100%s %d %n\n")
                                            << QString(stampPattern + "100%s %d %n#\n");
        // Only the end of the record gets the "#" mark. The line feed inside it is written as it
        // stands, so "b" begins a log line without a stamp.
        QTest::newRow("line feeds inside one record") << "multiline" << QByteArray("a\nb\n")
                                                      << QString(stampPattern + "a\nb#\n");
    }
    void lineFormat()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, console);
        QFETCH(QString, logPattern);
        const QString logPath = dir.filePath(name + QLatin1String(".log"));
        openLog(logPath, startLine);
        QVERIFY(logIsOpen());
        CapturedStdout out(dir.filePath(name + QLatin1String(".out")));
        if (name == QLatin1String("continued")) {
            print(QStringLiteral("x"), LineEnd::Open);
            print(QStringLiteral("y"), LineEnd::End, Stamp::Bare);
        } else if (name == QLatin1String("logText")) {
            print(QStringLiteral("screen"), LineEnd::End, Stamp::Stamped, QStringLiteral("log"));
        } else if (name == QLatin1String("unstamped")) {
            logOut(QStringLiteral("bare"), LineEnd::End, Stamp::Bare);
        } else if (name == QLatin1String("percent")) {
            print(QStringLiteral("100%s %d %n"));
        } else {
            // Every name not matched above lands here, so a new row with its own output needs a
            // branch of its own.
            print(QStringLiteral("a\nb"));
        }
        QCOMPARE(out.bytes(), console);
        closeLog(stopLine);
        // Latin-1 turns each byte into exactly one character, whatever its value, so the pattern
        // works on the bytes of the file.
        const QString log = QString::fromLatin1(readFileBytes(logPath));
        // The anchored pattern spans the log from start line to stop line, so a stray record
        // before, between or after the expected ones fails the match.
        const QRegularExpression expected(QLatin1Char('^') + stampPattern + QLatin1String("Halvex v1\\.5 started, log-file opened#\n")
                                          + logPattern + stampPattern
                                          + QLatin1String("Halvex v1\\.5 stopping, log-file closing#\n$"));
        QVERIFY2(expected.match(log).hasMatch(), qPrintable(log));
    }

    // What the driver releases between the stop line and the closing may
    // still print, and its line lands in the log after the stop line.
    void printingBeforeTheLogCloses()
    {
        const QString logPath = dir.filePath(QStringLiteral("goodbye.log"));
        openLog(logPath, startLine);
        {
            CapturedStdout out(dir.filePath(QStringLiteral("goodbye.out")));
            // The callback prints, and print takes the output lock. closeLog must have let go of
            // that lock by then: QMutex is not recursive by default, and the test would hang here.
            closeLog(stopLine, LogPolicy(), [] { print(QStringLiteral("goodbye")); });
            QCOMPARE(out.bytes(), QByteArray("goodbye\n"));
        }
        QVERIFY(!logIsOpen());
        const QString log = QString::fromLatin1(readFileBytes(logPath));
        const QRegularExpression expected(QLatin1Char('^') + stampPattern + QRegularExpression::escape(startLine)
                                          + QLatin1String("#\n") + stampPattern
                                          + QRegularExpression::escape(stopLine) + QLatin1String("#\n")
                                          + stampPattern + QLatin1String("goodbye#\n$"));
        QVERIFY2(expected.match(log).hasMatch(), qPrintable(log));
    }

    // Runs on the moving clock, so it can only check that the stamp falls between two readings
    // taken around the writes, each widened by a second.
    void stampIsLocalWallClock()
    {
        const QString logPath = dir.filePath(QStringLiteral("stamp.log"));
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        openLog(logPath, startLine);
        closeLog(stopLine);
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);
        // "HH:mm:ss dd.MM.yyyy" is 8 + 1 + 10 = 19 characters, all of them single bytes in
        // Windows-1251.
        const QByteArray first = readFileBytes(logPath).left(19);
        const QDateTime stamped = QDateTime::fromString(QString::fromLatin1(first), QStringLiteral("HH:mm:ss dd.MM.yyyy"));
        QVERIFY2(stamped.isValid(), first.constData());
        // The stamp has no milliseconds, so the lower bound is cut to its whole second too:
        // 12:00:04.700 becomes 12:00:04.000.
        QVERIFY(stamped >= before.addMSecs(-before.time().msec()) && stamped <= after);
    }

    // The stamp is the local wall clock, every field but the year zero-filled.
    void stampReadsTheClock_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<QByteArray>("stamp");
        QTest::newRow("zero-filled") << QByteArray("UTC") << QDateTime(QDate(2026, 2, 1), QTime(9, 5, 3), Qt::UTC)
                                     << QByteArray("09:05:03 01.02.2026");
        // Kolkata is five and a half hours ahead of UTC: 20:35:09 on the 18th becomes 02:05:09 on
        // the 19th, so the date has to follow the zone as well as the time.
        QTest::newRow("local, already the next day")
            << QByteArray("Asia/Kolkata") << QDateTime(QDate(2026, 12, 18), QTime(20, 35, 9), Qt::UTC)
            << QByteArray("02:05:09 19.12.2026");
    }
    // logStamp keeps its text by the second since the epoch and does not look at the zone. The
    // rows therefore need different instants; with the same one, the second row would get the text
    // made in the first row's zone.
    void stampReadsTheClock()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, utc);
        QFETCH(QByteArray, stamp);
        const QByteArray oldZone = qgetenv("TZ");
        qputenv("TZ", zone);
        // Changing the environment alone need not reach a zone the C library has already loaded;
        // tzset makes it read TZ again.
        tzset();
        fixClock(utc.toMSecsSinceEpoch());
        // The slash in a zone name would name a directory that does not exist, and openLog would
        // then leave the run without a log, silently.
        const QString logPath = dir.filePath(QString::fromLatin1(zone).replace(QLatin1Char('/'), QLatin1Char('_'))
                                             + QLatin1String(".stamp.log"));
        openLog(logPath, startLine);
        closeLog(stopLine);
        // Stands before the comparison, because a failing QCOMPARE returns at once and would leave
        // the clock fixed for later tests.
        releaseClock();
        qputenv("TZ", oldZone);
        tzset();
        // The clock stood still over both calls, so start and stop line carry the same stamp and
        // the whole file can be compared exactly.
        QCOMPARE(readFileBytes(logPath), stamp + " #[HALVEX] Halvex v1.5 started, log-file opened#\n" + stamp
                                        + " #[HALVEX] Halvex v1.5 stopping, log-file closing#\n");
    }

    // The stamp follows the clock's second: lines within one second share
    // it, a new second (forward, back, or before 1970) has its own.
    void stampPerSecond_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<QByteArray>("firstStamp");
        QTest::addColumn<QByteArray>("secondStamp");
        // A whole second with no milliseconds, so base + 999 is still within it and base + 1000 is
        // the first instant of the next.
        const qint64 base = QDateTime(QDate(2026, 2, 1), QTime(9, 5, 3), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("same second") << base << base + 999 << QByteArray("09:05:03 01.02.2026")
                                     << QByteArray("09:05:03 01.02.2026");
        QTest::newRow("next second") << base + 999 << base + 1000 << QByteArray("09:05:03 01.02.2026")
                                     << QByteArray("09:05:04 01.02.2026");
        // One millisecond back crosses into the earlier second. The kept text is remade whenever
        // the second differs, not only when it grows.
        QTest::newRow("clock set back") << base + 1000 << base + 999 << QByteArray("09:05:04 01.02.2026")
                                        << QByteArray("09:05:03 01.02.2026");
        // Division rounds towards zero, so -1999 / 1000 and -1001 / 1000 both give -1; the
        // negative remainder takes one more off, and both fall into second -2, which is 23:59:58.
        QTest::newRow("before 1970, one second") << qint64(-1999) << qint64(-1001)
                                                 << QByteArray("23:59:58 31.12.1969") << QByteArray("23:59:58 31.12.1969");
        // -1001 belongs to second -2, but -1000 has no remainder and stays at -1. With plain
        // division both would be -1, and the stop line would repeat the start line's stamp.
        QTest::newRow("before 1970, the last second") << qint64(-1001) << qint64(-1000)
                                                      << QByteArray("23:59:58 31.12.1969")
                                                      << QByteArray("23:59:59 31.12.1969");
    }
    void stampPerSecond()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        QFETCH(QByteArray, firstStamp);
        QFETCH(QByteArray, secondStamp);
        const QByteArray oldZone = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
        const QString logPath = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '))
                                             + QLatin1String(".second.log"));
        // openLog stamps the start line at the first instant and closeLog the stop line at the
        // second, so the two lines show whether the kept text was reused or remade.
        fixClock(first);
        openLog(logPath, startLine);
        fixClock(second);
        closeLog(stopLine);
        releaseClock();
        qputenv("TZ", oldZone);
        tzset();
        QCOMPARE(readFileBytes(logPath), firstStamp + " #[HALVEX] Halvex v1.5 started, log-file opened#\n"
                                             + secondStamp + " #[HALVEX] Halvex v1.5 stopping, log-file closing#\n");
    }

    // The log's bytes of a line written in pieces are those of each piece
    // encoded on its own: a high surrogate that ends a piece is dropped,
    // never carried into the next piece.
    void logPieces_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QByteArray>("logBytes");
        // The piece ends in half a pair, so logBytes sends it through a converter of its own; that
        // half leaves no byte, not even a substitute.
        QTest::newRow("high surrogate ends a piece")
            << QStringList{QStringLiteral("x") + QChar(0xD83D), QStringLiteral("y")} << QByteArray("xy#\n");
        // The high half vanishes with the first piece. The low half then begins the second piece
        // with no partner and becomes the one "?".
        QTest::newRow("a pair split between pieces")
            << QStringList{QStringLiteral("a") + QChar(0xD83D), QChar(0xDE00) + QStringLiteral("b")}
            << QByteArray("a?b#\n");
        QTest::newRow("lone low surrogate") << QStringList{QChar(0xDC00) + QStringLiteral("z")} << QByteArray("?z#\n");
        // The complete pair counts as one character and gives one "?". The Cyrillic letter is E6
        // and the euro 88 in Windows-1251; the Chinese character becomes the second "?".
        QTest::newRow("a pair within a piece, Cyrillic, euro, a character Windows-1251 lacks")
            << QStringList{QString::fromUtf8("\U0001F600\u0436\u20ac\u4e2d"), QStringLiteral("!")}
            << QByteArray("?\xe6\x88?!#\n");
    }
    void logPieces()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QByteArray, logBytes);
        const QString logPath = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '))
                                             + QLatin1String(".pieces.log"));
        openLog(logPath, startLine);
        // This piece takes the stamp, so the pieces under test can all be bare, and what they
        // wrote begins right after "] <".
        logOut(QStringLiteral("<"), LineEnd::Open);
        // Only the last piece closes the line. The others stay open, so a surrogate at their end
        // really is the last thing the encoder sees in that call.
        for (qsizetype i = 0; i < pieces.size(); ++i)
            logOut(pieces.at(i), i + 1 < pieces.size() ? LineEnd::Open : LineEnd::End, Stamp::Bare);
        closeLog(stopLine);
        QVERIFY2(readFileBytes(logPath).contains("] <" + logBytes), readFileBytes(logPath).constData());
    }

    void codecs_data()
    {
        QTest::addColumn<QByteArray>("consoleCodecName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("console");
        QTest::addColumn<QByteArray>("logBytes");
        const QString cyrillic = QString::fromUtf8("Станция");
        QTest::newRow("IBM 866 console, Windows-1251 log")
            << QByteArray("IBM 866") << cyrillic << QByteArray("\x91\xe2\xa0\xad\xe6\xa8\xef\n")
            << QByteArray("\xd1\xf2\xe0\xed\xf6\xe8\xff");
        // The log bytes are the same as in the row before: the log's codec does not follow the
        // console's.
        QTest::newRow("UTF-8 console") << QByteArray("UTF-8") << cyrillic << (cyrillic.toUtf8() + '\n')
                                       << QByteArray("\xd1\xf2\xe0\xed\xf6\xe8\xff");
        // The size is given because the bytes contain zeros; without it the array would end after
        // the "a". There is also no byte-order mark in front.
        QTest::newRow("UTF-16 line ends are two bytes") << QByteArray("UTF-16LE") << QStringLiteral("ab")
                                                        << QByteArray("a\0b\0\n\0", 6) << QByteArray("ab");
        QTest::newRow("characters the codecs lack are substituted")
            << QByteArray("IBM 866") << QString::fromUtf8("a\u4e2db") << QByteArray("a?b\n") << QByteArray("a?b");
    }
    void codecs()
    {
        QFETCH(QByteArray, consoleCodecName);
        QFETCH(QString, text);
        QFETCH(QByteArray, console);
        QFETCH(QByteArray, logBytes);
        // codecForName gives null for a name it does not know, and null means IBM 866 here, so a
        // misspelt name in a row would quietly test the default.
        setConsoleCodec(QTextCodec::codecForName(consoleCodecName));
        const QString logPath = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' ')) + ".log");
        openLog(logPath, startLine);
        CapturedStdout out(logPath + QLatin1String(".out"));
        print(text);
        QCOMPARE(out.bytes(), console);
        closeLog(stopLine);
        // The bracket in front and the mark behind pin the text on both sides, so extra bytes
        // around it would be noticed.
        QVERIFY(readFileBytes(logPath).contains("] " + logBytes + "#\n"));
    }

    // What was there stays; a last line that another writer left open (a
    // full disk took its end, a run was killed between the two pieces of a
    // line) is ended, so that the start line begins a line of its own.
    void openingAppendsToAnExistingLog_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("kept");  // what precedes the start line's stamp
        QTest::newRow("whole lines") << QByteArray("old line#\n") << QByteArray("old line#\n");
        // The last byte is a dot, so the start line is preceded by a bare line feed. The broken
        // line gets no "#" mark.
        QTest::newRow("an open last line") << QByteArray("old line#\nConnecting to 'nelta'...")
                                           << QByteArray("old line#\nConnecting to 'nelta'...\n");
        // A file of size zero has no last byte to look at and counts as ending whole, so no blank
        // line comes first.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void openingAppendsToAnExistingLog()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, kept);
        const QString logPath = dir.filePath(QStringLiteral("append.log"));
        QFile old(logPath);
        // The rows share one file name; truncating removes what the row before left there.
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write(before);
        old.close();
        openLog(logPath, startLine);
        closeLog(stopLine);
        // closeLog has let go of the file, so this text must be dropped rather than reopen the
        // log.
        logOut(QStringLiteral("after close"));
        const QByteArray log = readFileBytes(logPath);
        QVERIFY2(log.startsWith(kept), log.constData());
        // Matching from exactly where the kept bytes end also catches a needless blank line, which
        // startsWith alone would let through.
        QVERIFY2(QRegularExpression(QLatin1Char('^') + stampPattern + QRegularExpression::escape(startLine)
                                    + QLatin1String("#\n"))
                     .match(QString::fromLatin1(log.mid(kept.size())))
                     .hasMatch(),
                 log.constData());
        QVERIFY(!log.contains("after close"));
    }

    void unopenableLogLeavesNoLog_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("directory") << dir.path();
        // Opening for append creates a missing file, but not the directories above it.
        QTest::newRow("missing directory") << dir.filePath(QStringLiteral("no/such/dir/x.log"));
        QTest::newRow("empty path") << QString();
        // Only a marker: the test makes the pipe itself and puts the real path in its place.
        QTest::newRow("named pipe") << QStringLiteral("fifo");
    }
    void unopenableLogLeavesNoLog()
    {
        QFETCH(QString, path);
        if (path == QLatin1String("fifo")) {
            path = dir.filePath(path);
            // The pipe has no reader, and a write-only open of such a pipe waits for one. openLog
            // has to turn it down before opening, or the test hangs here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        CapturedStdout out(dir.filePath(QStringLiteral("unopenable.out")));
        openLog(path, startLine);
        QVERIFY(!logIsOpen());
        print(QStringLiteral("still shown"));
        // With no log, closeLog writes nothing and returns before the trim, so calling it is
        // harmless for a run that never got its log.
        closeLog(stopLine);
        QCOMPARE(out.bytes(), QByteArray("still shown\n"));
    }

    void concurrentLinesStayWhole()
    {
        const QString logPath = dir.filePath(QStringLiteral("threads.log"));
        openLog(logPath, startLine);
        CapturedStdout out(dir.filePath(QStringLiteral("threads.out")));
        const int linesPerThread = 2000;
        // linesPerThread is a constant known at compile time, so the lambda can use it without
        // capturing it.
        auto writer = [](const QString &tag) {
            for (int i = 0; i < linesPerThread; ++i)
                printText(tag + QString::number(i) + QLatin1String(" end"), 's');
        };
        // The caller owns the thread object, which may be deleted only once the thread has
        // finished, hence wait before delete.
        QThread *other = QThread::create(writer, QStringLiteral("thread-"));
        other->start();
        // Kept in a variable for the whole loop, as printWide takes a bare pointer and reads up to
        // the terminating zero.
        const std::u16string wide = u"main-wide";
        for (int i = 0; i < linesPerThread; ++i)
            printWide(wide.c_str(), 0);
        other->wait();
        delete other;
        const QList<QByteArray> console = out.bytes().split('\n');
        closeLog(stopLine);
        // Each line ends in a line feed, so split gives one empty piece after the last: 2 * 2000 +
        // 1 = 4001.
        QCOMPARE(console.size(), 2 * linesPerThread + 1);
        // Two lines run together, or one cut in half, cannot match from anchor to anchor. The
        // "Halvex" choice admits the start and stop lines.
        const QRegularExpression whole(QLatin1Char('^') + stampPattern + QLatin1String("(thread-\\d+ end|main-wide|Halvex .*)#$"));
        const QList<QByteArray> lines = readFileBytes(logPath).split('\n');
        // The 4000 printed lines, the start line, the stop line and the empty piece after the last
        // line feed make 4003.
        QCOMPARE(lines.size(), 2 * linesPerThread + 3);
        // Stops one short of the end, since the empty last piece is no log line.
        for (int i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(whole.match(QString::fromLatin1(lines.at(i))).hasMatch(), lines.at(i).constData());
    }

private:
    // Made with the test object and removed with its files when that object goes, so it outlives
    // all the rows that build paths from it.
    QTemporaryDir dir;
};

// Gives the tests a QCoreApplication, which is enough for the application name and needs no
// display.
QTEST_GUILESS_MAIN(OutputTest)
#include "output_test.moc"
