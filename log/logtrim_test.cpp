// Log trimming: the limit's grammar and the day-file names; the size and age
// cuts of a single log checked against a plain reading of the line rule from
// the top of the file; the deletion of day files; and the faults that must
// leave every file sound.
#include "log/logtrim.h"
#include "testing/filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sched.h>
#include <unistd.h>

namespace {

// The longest a piece may be, feed included. The expected cuts and the lengths of the long test
// lines are both built on it, so it has to equal the length at which the trim itself splits lines.
constexpr qint64 piece = 65536;
const QDateTime dayRunStart(QDate(2026, 12, 19), QTime(10, 0, 0));

// A failed check in here returns from this helper alone: the test is marked as failed, but its
// caller runs on. Truncate drops whatever an earlier round of a looping test left, and the file is
// closed on return, so trimLog finds all the bytes on disk.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The line rule read plainly from the top: a piece runs up to and including
// its line feed, and is never longer than 65536 bytes.
QList<qint64> pieceEnds(const QByteArray &bytes)
{
    QList<qint64> ends;
    for (qint64 start = 0; start < bytes.size();) {
        const qint64 feed = bytes.indexOf('\n', start);
        // Without a further feed the rest of the file is the last line.
        qint64 end = feed < 0 ? bytes.size() : feed + 1;
        // The bound applies to lines with and without a feed. A line of 200000 bytes at offset 0
        // ends at 65536, 131072, 196608 and 200000; one of 65537 bytes leaves its feed as a piece
        // of its own.
        end = qMin(end, start + piece);
        ends.append(end);
        start = end;
    }
    return ends;
}

// Returns how many bytes must go from the front. The ends rise, so the first one whose remainder
// fits gives the longest tail allowed. With pieces ending at 10, 30 and 60 and a limit of 40, the
// ends leave 50, 30 and 0 bytes, so the cut is 30.
qint64 referenceSizeCut(const QByteArray &bytes, qint64 limit)
{
    if (bytes.size() <= limit)
        return 0;
    for (qint64 end : pieceEnds(bytes))
        if (bytes.size() - end <= limit)
            return end;
    // Reached only with a negative limit, since the last piece end leaves 0 bytes, which fits any
    // other.
    return bytes.size();
}

// Looks for the first piece that starts with a valid stamp not older than ageLimit and cuts in
// front of it. Pieces without a stamp go with the old ones before them, and nothing behind the
// first new piece is looked at, so an older stamp further down stays.
qint64 referenceAgeCut(const QByteArray &bytes, const QDateTime &ageLimit)
{
    qint64 start = 0;
    for (qint64 end : pieceEnds(bytes)) {
        // The stamp is 19 characters: 8 for the time, a blank and 10 for the date. Latin-1 turns
        // each byte into one character, so garbage can't shift the count, and a shorter rest of
        // the file fails to parse.
        const QString head = QString::fromLatin1(bytes.mid(start, 19));
        const QDateTime stamp = QDateTime::fromString(head, QStringLiteral("HH:mm:ss dd.MM.yyyy"));
        // A stamp exactly on the limit is new enough.
        if (stamp.isValid() && stamp >= ageLimit)
            return start;
        start = end;
    }
    return bytes.size();
}

// The stamp has to come first, because the age rule reads the first 19 bytes of a piece. The frame
// adds 32 bytes to the text: 19 for the stamp, 11 for the mark with its blanks, 2 for the closing
// "#" and the feed.
QByteArray stampedLine(const QDateTime &time, const QByteArray &text)
{
    return time.toString(QStringLiteral("HH:mm:ss dd.MM.yyyy")).toLatin1() + " #[HALVEX] " + text + "#\n";
}

// An avoided byte is replaced by 'x'; with '\n' avoided the result is one unbroken line. The
// default 0 means that nothing is avoided, so zero bytes can't be excluded this way.
QByteArray randomBytes(QRandomGenerator &random, qint64 count, char avoided = 0)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &c : bytes) {
        c = char(random.bounded(256));
        if (avoided && c == avoided)
            c = 'x';
    }
    return bytes;
}

// The upper bound is exclusive: each line has 1 to 199 letters and a feed, hence 2 to 200 bytes.
QByteArray shortLines(QRandomGenerator &random, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray(random.bounded(1, 200), 'a' + char(i % 26)) + '\n';
    return bytes;
}

// The length includes the feed, so longLine(piece) is 65535 letters and a feed, exactly one piece.
QByteArray longLine(qint64 length, bool withFeed = true)
{
    return QByteArray(length - (withFeed ? 1 : 0), 'L') + (withFeed ? "\n" : "");
}

// Where a wrong cut shows first: around every piece end that borders a long
// line, at the ends of the file, and spread through it.
QList<qint64> interestingTargets(const QByteArray &bytes, QRandomGenerator &random)
{
    // A target is the number of bytes that have to go; the caller turns it into the limit size -
    // target. Target 1 gives a limit one byte short of the file, the full size gives limit 0.
    QList<qint64> targets{1, 2, bytes.size() - 1, bytes.size()};
    qint64 start = 0;
    for (qint64 end : pieceEnds(bytes)) {
        // Pieces under 32768 bytes are passed over: there can be thousands of them, and each
        // target costs the caller a file write and a trim.
        if (end - start >= piece / 2)
            targets << start - 1 << start << start + 1 << end - 1 << end << end + 1;
        start = end;
    }
    // 29 evenly spaced targets and as many random ones; the + 1 moves the random range from
    // 0..size-1 to 1..size.
    for (int i = 1; i < 30; ++i)
        targets << bytes.size() * i / 30 << random.bounded(bytes.size()) + 1;
    // Duplicates and values outside 1..size are dropped here, such as the -1 and 0 that arise
    // around a long piece at the top of the file.
    QList<qint64> valid;
    for (qint64 target : targets)
        if (target >= 1 && target <= bytes.size() && !valid.contains(target))
            valid << target;
    return valid;
}

// Makes a file impossible to delete (and, with readOnly, to write) for this
// process even as root: the file is bind-mounted onto itself in a private
// mount namespace.  Without root a read-only mode does for writing.
class PinnedFile
{
public:
    // A failure at any step leaves pinned() false rather than failing the test, so the caller has
    // to ask before it relies on the file being held.
    PinnedFile(const QString &path, bool readOnly) : path_(QFile::encodeName(path))
    {
        if (geteuid() != 0) {
            // Without root, undeletable can't be had at all: pinned_ stays false for a file that
            // was to be kept from deletion only.
            if (readOnly)
                pinned_ = chmod(path_.constData(), 0444) == 0;
            chmodded_ = pinned_;
            return;
        }
        // Static because unshare moves the whole process into the new namespace, which has to
        // happen once. Making every mount private from the root down keeps the bind mounts below
        // from spreading to the namespace the process came from.
        static const bool privateMounts = unshare(CLONE_NEWNS) == 0
            && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        // The bind turns the file into a mount point, and Linux refuses to unlink a mount point in
        // its own namespace, even for root.
        if (!privateMounts || mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        // Set before the remount is tried, so that the destructor undoes the bind even if the
        // remount fails.
        mounted_ = true;
        // A bind mount doesn't take the read-only flag in the call that creates it; a second call,
        // a remount, has to set it.
        pinned_ = !readOnly
            || mount(nullptr, path_.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // In the tests the object is a local, so this runs before the next init() replaces dir_ and
    // removes the temporary directory; a file still mounted then could not be deleted.
    ~PinnedFile()
    {
        // A detaching unmount succeeds even if something still has the file open.
        if (mounted_)
            umount2(path_.constData(), MNT_DETACH);
        if (chmodded_)
            chmod(path_.constData(), 0644);
    }
    // The tests skip themselves when this is false, since an ordinary file would be trimmed or
    // deleted as usual.
    bool pinned() const { return pinned_; }

private:
    QByteArray path_;
    bool pinned_ = false;
    bool mounted_ = false;
    bool chmodded_ = false;
};

struct DayEntry
{
    QString name;
    int size;  // -1: a directory of that name
};

}  // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace, and ahead of the test tables that have columns of these types.
Q_DECLARE_METATYPE(QList<DayEntry>)
Q_DECLARE_METATYPE(RunLines)

class LogTrimTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the slots by name: initTestCase runs once, init before each test function and
    // again for each data row, and a slot ending in _data fills the table for the test of the same
    // name.
    void initTestCase();
    void init();

    void parseLogLimit_data();
    void parseLogLimit();
    void dayStamp_data();
    void dayStamp();
    void dayFileDate_data();
    void dayFileDate();
    void normalizedLogDirectory_data();
    void normalizedLogDirectory();

    void sizeCutMatchesLineRule_data();
    void sizeCutMatchesLineRule();
    void runLinesKept_data();
    void runLinesKept();
    void ageCut_data();
    void ageCut();
    void ageCutMatchesLineRule_data();
    void ageCutMatchesLineRule();
    void dayFiles_data();
    void dayFiles();
    void backslashLogDirectory();

    void missingLog_data();
    void missingLog();
    void unwritableLog_data();
    void unwritableLog();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void notARegularFile();
    void unusableLogDirectory();
    void undeletableDayFile();

private:
    // Valid only after init() has made dir_. The name is no day-file name, and the file doesn't
    // exist until a test writes it.
    QString logPath() const { return dir_->filePath(QStringLiteral("halvex.log")); }
    // Owns the directory the tests work in; destroying it removes the directory and its contents,
    // so no files pass from one row to the next.
    std::unique_ptr<QTemporaryDir> dir_;
    // A single log of 3 MB that started at dayRunStart, unless a test says otherwise.
    LogPolicy policy_;
};

void LogTrimTest::initTestCase()
{
    // A zone with summer time, so that "same time of day" differs from 24 hours.
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

// Runs before each row, so limits, start times and directories that a test put into policy_ don't
// reach the next one.
void LogTrimTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // 3145728 is 3 * 1024 * 1024. The empty directory selects the trimming of a single log; the
    // day-file tests set one.
    policy_ = LogPolicy{dayRunStart, 3145728, QString(), QString()};
}

// One signed number carries both kinds of limit: bytes when positive, days when negative. The rows
// show the factors (20m is 20 * 1024 * 1024), the lower bounds and the fallbacks.
void LogTrimTest::parseLogLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("megabytes") << "20m" << qint64(20971520);
    QTest::newRow("megabytes, capital") << "2M" << qint64(2097152);
    QTest::newRow("kilobytes") << "16k" << qint64(16384);
    QTest::newRow("kilobytes, capital") << "100K" << qint64(102400);
    // Unicode lower-cases the Kelvin sign to an ordinary k, so a unit test that folds case would
    // take this for 100 kilobytes. It counts as unreadable and gives the default.
    QTest::newRow("Kelvin sign is no unit") << QString::fromUtf8("100\u212A") << qint64(3145728);
    QTest::newRow("bytes") << "3145728" << qint64(3145728);
    QTest::newRow("bytes with sign") << "+20000" << qint64(20000);
    // Anything readable but smaller is raised to 16384 bytes.
    QTest::newRow("below the minimum") << "100" << qint64(16384);
    QTest::newRow("one byte below the minimum") << "16383" << qint64(16384);
    QTest::newRow("zero bytes") << "0" << qint64(16384);
    // The lower bound also keeps a negative size from coming out negative, where it would be read
    // as a number of days.
    QTest::newRow("negative bytes") << "-5m" << qint64(16384);
    QTest::newRow("days") << "7d" << qint64(-7);
    QTest::newRow("days, capital") << "3D" << qint64(-3);
    // At least one day is kept; a plain 0 would be no age limit at all.
    QTest::newRow("zero days") << "0d" << qint64(-1);
    QTest::newRow("negative days") << "-3d" << qint64(-1);
    // Unreadable text that ends in d falls back to 7 days, other unreadable text to 3145728 bytes.
    QTest::newRow("the letter d alone") << "d" << qint64(-7);
    QTest::newRow("fraction of days") << "1.5d" << qint64(-7);
    QTest::newRow("fraction") << "1.5m" << qint64(3145728);
    QTest::newRow("not a number") << "abc" << qint64(3145728);
    QTest::newRow("group separator") << "1,000k" << qint64(3145728);
    QTest::newRow("the letter k alone") << "k" << qint64(3145728);
    QTest::newRow("empty") << "" << qint64(3145728);
    // Here the number itself doesn't fit and counts as unreadable. In the next row the number fits
    // and its product with 1048576 doesn't, so the result stops at the largest value instead.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(3145728);
    QTest::newRow("product beyond 64 bits") << "9223372036854775807m" << std::numeric_limits<qint64>::max();
    // The largest day count becomes the smallest value plus one, which can still be negated
    // without overflow.
    QTest::newRow("most days") << "9223372036854775807d" << qint64(-9223372036854775807LL);
}

void LogTrimTest::parseLogLimit()
{
    QFETCH(QString, text);
    QFETCH(qint64, limit);
    // The leading :: is needed here and in the tests below: inside the class the slot of the same
    // name hides the function under test.
    QCOMPARE(::parseLogLimit(text), limit);
}

void LogTrimTest::dayStamp_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("stamp");
    QTest::newRow("december") << dayRunStart << "2026_12_19";
    QTest::newRow("zero-filled") << QDateTime(QDate(2026, 2, 1), QTime(0, 0, 0)) << "2026_02_01";
    QTest::newRow("just before midnight") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << "2026_12_31";
}

void LogTrimTest::dayStamp()
{
    QFETCH(QDateTime, start);
    QFETCH(QString, stamp);
    QCOMPARE(::dayStamp(start), stamp);
    // Name and date must be each other's inverse, or the age cut would misjudge files that the
    // program named itself.
    QCOMPARE(::dayFileDate(::dayStamp(start) + QLatin1String(".log")), start.date());
    // The directory is given with a backslash at its end, so this also shows that dayFilePath
    // normalizes it without help from the caller.
    QCOMPARE(::dayFilePath(LogPolicy{start, -1, QStringLiteral("logs\\"), QString()}), "logs/" + stamp + ".log");
}

// A null date means "not a day file", which is what keeps a file out of the deletion in dayFiles.
// Between the ten characters of the date and the ending .log, other text may stand.
void LogTrimTest::dayFileDate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("date");
    QTest::newRow("day file") << "2026_12_19.log" << QDate(2026, 12, 19);
    QTest::newRow("with a suffix") << "2026_12_19_old.log" << QDate(2026, 12, 19);
    QTest::newRow("leap day") << "2024_02_29.log" << QDate(2024, 2, 29);
    QTest::newRow("one-digit month") << "2026_2_19.log" << QDate();
    QTest::newRow("no such day") << "2026_02_30.log" << QDate();
    QTest::newRow("no such month") << "2026_13_01.log" << QDate();
    QTest::newRow("capital extension") << "2026_12_19.LOG" << QDate();
    QTest::newRow("dashes") << "2026-12-19.log" << QDate();
    // A number parser would take "+026" as 26 and " 9" in the next row as 9; the date has to be
    // digits throughout.
    QTest::newRow("signed year") << "+026_12_19.log" << QDate();
    QTest::newRow("blank in the day") << "2026_12_ 9.log" << QDate();
    QTest::newRow("no extension") << "2026_12_19" << QDate();
    QTest::newRow("another extension after") << "2026_12_19.log.bak" << QDate();
    QTest::newRow("other log") << "notes.log" << QDate();
    QTest::newRow("too short") << "2026_1.log" << QDate();
}

void LogTrimTest::dayFileDate()
{
    QFETCH(QString, name);
    QFETCH(QDate, date);
    QCOMPARE(::dayFileDate(name), date);
}

void LogTrimTest::normalizedLogDirectory_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("normalized");
    // Empty has to stay empty: a slash added here would name the root directory.
    QTest::newRow("no log directory") << "" << "";
    QTest::newRow("ends in a slash") << "logs/" << "logs/";
    QTest::newRow("ends in a backslash") << "logs\\" << "logs/";
    QTest::newRow("no separator at the end") << "logs" << "logs/";
    // On Unix a backslash is an ordinary character in a file name, so just the one at the end is
    // taken as a separator.
    QTest::newRow("backslashes inside stay") << "a\\b\\" << "a\\b/";
    QTest::newRow("absolute, backslash") << "/var/log/halvex\\" << "/var/log/halvex/";
    QTest::newRow("the root") << "/" << "/";
}

void LogTrimTest::normalizedLogDirectory()
{
    QFETCH(QString, directory);
    QFETCH(QString, normalized);
    QCOMPARE(::normalizedLogDirectory(directory), normalized);
}

void LogTrimTest::sizeCutMatchesLineRule_data()
{
    QTest::addColumn<QByteArray>("content");
    // A fixed seed gives the same contents in every run. The rows draw from one generator in turn,
    // so an added draw changes the random bytes of the rows after it.
    QRandomGenerator random(6);
    const QByteArray lines = shortLines(random, 3000);
    QTest::newRow("short lines") << lines;
    // left() may stop in the middle of a line, which then runs on into the letters of the long
    // line.
    QTest::newRow("long line in the middle") << lines.left(12345) + longLine(200000) + lines.left(20000);
    // The second and third long lines start right after a feed, so their lengths are exact: piece
    // + 1 bytes split into 65536 without a feed and the feed alone, and piece bytes stay whole.
    QTest::newRow("lines of one piece, one piece and a byte")
        << lines.left(777) + longLine(piece) + longLine(piece + 1) + longLine(piece) + lines.left(5000);
    QTest::newRow("line of exactly two pieces before its feed")
        << lines.left(100) + QByteArray(2 * piece, 'L') + "\n" + lines.left(3000);
    QTest::newRow("long line from the top") << longLine(300000) + lines.left(10000);
    QTest::newRow("long lines back to back") << longLine(100000) + longLine(150001) + longLine(70000) + "\n";
    QTest::newRow("no line feed at all") << randomBytes(random, 400000, '\n');
    QTest::newRow("last line without a line feed") << lines.left(50000) + longLine(90000, false);
    QTest::newRow("binary garbage") << randomBytes(random, 300000);
    // The closing bytes are given with their length because they hold a zero byte, at which a
    // plain C string would end.
    QTest::newRow("garbage with rare line feeds")
        << randomBytes(random, 250000, '\n') + "\n" + randomBytes(random, 100000, '\n') + QByteArray("\n\r\n\0\n", 5);
    // Every offset is a piece end here, so the kept part has to fill each limit exactly.
    QTest::newRow("empty lines") << QByteArray(100000, '\n');
}

void LogTrimTest::sizeCutMatchesLineRule()
{
    QFETCH(QByteArray, content);
    // Seeded from the size of the content, so a failing row tries the same limits when it is run
    // again.
    QRandomGenerator random(quint32(content.size()));
    // With the limit at or just above the file's size nothing may be cut.
    QList<qint64> limits{content.size(), content.size() + 1};
    for (qint64 target : interestingTargets(content, random))
        limits << content.size() - target;
    for (qint64 limit : limits) {
        // The trim changes the file in place, so each limit needs the content written afresh.
        writeFile(logPath(), content);
        policy_.limit = limit;
        trimLog(logPath(), policy_);
        const qint64 cut = referenceSizeCut(content, limit);
        const QByteArray kept = readFileBytes(logPath());
        QVERIFY2(kept == content.mid(cut),
                 qPrintable(QStringLiteral("limit %1: kept %2 bytes, the rule keeps %3")
                                .arg(limit)
                                .arg(kept.size())
                                .arg(content.size() - cut)));
    }
}

// A log that another program wrote to before the run, then the run's own
// lines: its start line, a few lines, its two result lines, its findings and
// its stop line.  The rows say where the result lines lie, how the run's
// lines were recorded and the limit; expectedHead is what must go ahead of
// the longest tail that fits beside it (empty: a plain tail).
void LogTrimTest::runLinesKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<RunLines>("run");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("expectedHead");

    // All lines in this table carry the same time, as only size limits are tried.
    const QDateTime at(QDate(2026, 12, 19), QTime(9, 0));
    const QByteArray gap = stampedLine(at, "[left out]");
    QByteArray before;
    for (int i = 0; i < 300; ++i)
        before += "09:00:00 19.12.2026 #[OTHER] line " + QByteArray::number(i) + "#\n";
    // Takes a first number and a count, so the findings before and after the result lines are
    // numbered on without a break. A finding is 84 to 87 bytes long; 2000 of them come to 172890,
    // far over the limit of 16384.
    const auto findings = [&](int from, int count) {
        QByteArray bytes;
        for (int i = from; i < from + count; ++i)
            bytes += stampedLine(at, "Station S" + QByteArray::number(i) + ", channel BHZ, location code NULL: no data");
        return bytes;
    };
    const QByteArray startLine = stampedLine(at, "Halvex v1.5 started, log-file opened");
    const QByteArray resultLine = stampedLine(at, "Result:");
    const QByteArray countLine = stampedLine(at, "Empties = 2000");
    const QByteArray stopLine = stampedLine(at, "Halvex v1.5 stopping, log-file closing");
    // The run's lines, with the result lines after resultsAfter findings
    // (the few lines before them count as findings too).
    struct Layout
    {
        QByteArray content;
        RunLines run;
    };
    const auto layout = [&](int resultsAfter, int total) {
        Layout made;
        made.content = before;
        // The content's size before a line is appended is the offset at which that line will
        // start, so each offset has to be recorded ahead of its append.
        made.run.start = WrittenLine{made.content.size(), startLine};
        made.content += startLine + findings(0, resultsAfter);
        made.run.results << WrittenLine{made.content.size(), resultLine};
        made.content += resultLine;
        made.run.results << WrittenLine{made.content.size(), countLine};
        made.content += countLine + findings(resultsAfter, total - resultsAfter) + stopLine;
        made.run.gapLine = gap;
        return made;
    };

    // Three findings lie between the start line and the result lines, and many more between those
    // and the tail, so a gap line stands in both places.
    const Layout usual = layout(3, 2000);
    QTest::newRow("run longer than the limit") << usual.content << usual.run << qint64(16384)
                                               << startLine + gap + resultLine + countLine + gap;
    // Nothing is left out between the start line and the result lines, so there is no gap line
    // between them.
    const Layout direct = layout(0, 2000);
    QTest::newRow("result lines right after the start line")
        << direct.content << direct.run << qint64(16384) << startLine + resultLine + countLine + gap;
    // Ten findings and the stop line follow the result lines, under 1000 bytes, so the tail holds
    // the result lines already and they must not appear a second time in the head.
    const Layout late = layout(1990, 2000);
    QTest::newRow("result lines within the tail") << late.content << late.run << qint64(16384) << startLine + gap;
    // The limit leaves 10 bytes beyond the run, while the last earlier line is 39 bytes long, so
    // the tail begins exactly at the start line and needs no head.
    QTest::newRow("run that fits: the earlier lines go") << usual.content << usual.run
                                                         << qint64(usual.content.size() - before.size() + 10)
                                                         << QByteArray();
    // With an empty gap line the kept lines follow each other directly.
    RunLines unmarked = usual.run;
    unmarked.gapLine.clear();
    QTest::newRow("no gap line") << usual.content << unmarked << qint64(16384)
                                 << startLine + resultLine + countLine;
    // The bytes at the recorded offset no longer match the recorded text. The start line vouches
    // for the whole run, so nothing is put ahead of the tail.
    RunLines moved = usual.run;
    moved.start->offset -= 100;  // another process trimmed the log meanwhile
    QTest::newRow("start line no longer where it was written") << usual.content << moved << qint64(16384)
                                                               << QByteArray();
    // A result line that doesn't match is dropped by itself; the start line and the other result
    // line are still kept.
    RunLines resultMoved = usual.run;
    resultMoved.results[0].offset += 1;
    QTest::newRow("a result line no longer where it was written")
        << usual.content << resultMoved << qint64(16384) << startLine + gap + countLine + gap;
    QTest::newRow("no start line recorded") << usual.content << RunLines{std::nullopt, usual.run.results, gap}
                                            << qint64(16384) << QByteArray();
    // The limit is exactly the size of the head (start line, two result lines, two gap lines).
    // With 0 bytes left for a tail, the newest lines matter more and the plain tail is kept.
    QTest::newRow("no room for a tail") << usual.content << usual.run
                                        << qint64(startLine.size() + resultLine.size() + countLine.size() + 2 * gap.size())
                                        << QByteArray();
}

void LogTrimTest::runLinesKept()
{
    QFETCH(QByteArray, content);
    QFETCH(RunLines, run);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, expectedHead);
    writeFile(logPath(), content);
    policy_.limit = limit;
    trimLog(logPath(), policy_, run);
    const QByteArray kept = readFileBytes(logPath());
    // The longest tail of whole lines that fits beside the head.
    const QByteArray expected = expectedHead + content.mid(referenceSizeCut(content, limit - expectedHead.size()));
    QVERIFY2(kept == expected, qPrintable(QStringLiteral("kept %1 bytes:\n%2\n...\nexpected %3 bytes:\n%4")
                                              .arg(kept.size())
                                              .arg(QString::fromLatin1(kept.left(600)))
                                              .arg(expected.size())
                                              .arg(QString::fromLatin1(expected.left(600)))));
    // The head counts towards the limit too.
    QVERIFY(kept.size() <= limit);
}

void LogTrimTest::ageCut_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("cutPart");
    QTest::addColumn<QByteArray>("keptPart");

    const QDateTime edge = dayRunStart.addDays(-2);  // 10:00:00 on 17 December
    // Stamped 09:59:59, one second too old; its two continuation lines have no stamp and go with
    // it.
    const QByteArray oldRecord = stampedLine(edge.addSecs(-1), "old") + "its second line\n" + "its third line#\n";
    // The first line is exactly on the edge and stays. The third is an hour older than the edge
    // but stands behind a new one, so it has to stay as well.
    const QByteArray newRecords = stampedLine(edge, "on the edge") + "more of it#\n"
        + stampedLine(edge.addSecs(-3600), "older again, but after a new one") + stampedLine(dayRunStart, "today");
    QTest::newRow("old record with its continuation lines") << dayRunStart << qint64(-2) << oldRecord << newRecords;
    QTest::newRow("every line new enough") << dayRunStart << qint64(-2) << QByteArray() << newRecords;
    QTest::newRow("every line too old") << dayRunStart << qint64(-2) << oldRecord + oldRecord << QByteArray();
    QTest::newRow("empty log") << dayRunStart << qint64(-2) << QByteArray() << QByteArray();
    QTest::newRow("unstamped lines at the top") << dayRunStart << qint64(-2) << QByteArray("no stamp\n\n#\n")
                                                << newRecords;
    QTest::newRow("last line without a line feed, new")
        << dayRunStart << qint64(-2) << oldRecord << stampedLine(edge, "x").chopped(1);
    QTest::newRow("last line without a line feed, old")
        << dayRunStart << qint64(-2) << oldRecord + stampedLine(edge.addDays(-1), "x").chopped(1) << QByteArray();
    // The lines dated 18 and 19 December are later than the edge of 17 December, so accepting one
    // of their stamps would end the cut too early.
    QTest::newRow("stamp-like lines that are no stamps")
        << dayRunStart << qint64(-2)
        << QByteArray("7:05:09 19.12.2026 #[HALVEX] short hour#\n"
                      "24:00:00 18.12.2026 #[HALVEX] no such hour#\n"
                      "12:00:00 31.11.2026 #[HALVEX] no such day#\n"
                      "12:00:00 18.12.26 #[HALVEX] short year#\n"
                      " 12:00:00 18.12.2026 #[HALVEX] blank first#\n")
        << stampedLine(dayRunStart, "today");
    // A day back is the same clock time, 28 March 10:00. Counting 24 hours would reach 09:00
    // because an hour is missing that night, and would wrongly keep the 09:30 line.
    QTest::newRow("one day back across the change to summer time")
        << QDateTime(QDate(2026, 3, 29), QTime(10, 0, 0)) << qint64(-1)
        << stampedLine(QDateTime(QDate(2026, 3, 28), QTime(9, 30, 0)), "a day ago by the clock")
        << stampedLine(QDateTime(QDate(2026, 3, 28), QTime(10, 30, 0)), "23.5 hours ago");
    // The limit lies before any date that can be represented, so every valid stamp is new enough,
    // even one from the year 1.
    QTest::newRow("age beyond the calendar: only the unstamped top goes")
        << dayRunStart << -std::numeric_limits<qint64>::max() << QByteArray("no stamp\n")
        << stampedLine(QDateTime(QDate(1, 1, 1), QTime(0, 0, 0)), "first year") + stampedLine(dayRunStart, "x");
    // A line longer than a piece counts as several lines; its second piece
    // starts with a stamp here.
    QByteArray longOld = stampedLine(edge.addDays(-1), "long");
    // The feed is taken off and the line filled up to exactly 65536 bytes, so the kept line begins
    // at a piece end with no feed in front of it.
    longOld.chop(1);
    longOld += QByteArray(piece - longOld.size(), 'L');
    QTest::newRow("stamp at the start of a long line's second piece")
        << dayRunStart << qint64(-2) << stampedLine(edge.addDays(-1), "short") + longOld
        << stampedLine(dayRunStart, "rest of the long line");
    QRandomGenerator random(17);
    // The added feed makes the new records begin at the start of a line, where their stamp counts.
    QTest::newRow("binary garbage before the new lines")
        << dayRunStart << qint64(-2) << randomBytes(random, 200000) + "\n" << newRecords;
}

void LogTrimTest::ageCut()
{
    QFETCH(QDateTime, start);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, cutPart);
    QFETCH(QByteArray, keptPart);
    writeFile(logPath(), cutPart + keptPart);
    policy_.runStart = start;
    policy_.limit = limit;
    trimLog(logPath(), policy_);
    QCOMPARE(readFileBytes(logPath()), keptPart);
    // A log whose lines are all too old is emptied, not removed.
    QVERIFY(QFileInfo::exists(logPath()));
}

void LogTrimTest::ageCutMatchesLineRule_data()
{
    QTest::addColumn<QByteArray>("content");
    QRandomGenerator random(3);
    // 2000 steps of 200 seconds reach from 14 December 10:00 to 01:03 on the 19th, so the limits
    // of 1 to 5 days fall within the records.
    const QDateTime first = dayRunStart.addDays(-5);
    QByteArray records;
    QByteArray withLongLines;
    QByteArray withGarbage;
    for (int i = 0; i < 2000; ++i) {
        // Mostly rising times, now and then an earlier one, as when runs overlap.
        const QDateTime time = first.addSecs(i * 200 - qint64(random.bounded(3000)));
        const QByteArray record = stampedLine(time, QByteArray(random.bounded(10, 120), 'r'));
        records += record;
        withLongLines += record;
        withGarbage += record;
        if (random.bounded(5) == 0)
            records += "continuation\n";
        // From just under one piece to just under three, so some of these lines stay whole and
        // others split.
        if (random.bounded(200) == 0)
            withLongLines += QByteArray(random.bounded(piece - 100, 3 * piece), 'L') + "\n";
        // No feed follows the garbage, so the next record's stamp can land in the middle of a
        // line, where it must not count.
        if (random.bounded(100) == 0)
            withGarbage += randomBytes(random, random.bounded(1, 3000));
    }
    QTest::newRow("records and continuation lines") << records;
    QTest::newRow("records and long lines") << withLongLines;
    QTest::newRow("records and binary garbage") << withGarbage;
}

void LogTrimTest::ageCutMatchesLineRule()
{
    QFETCH(QByteArray, content);
    // Six days reach back before the earliest record, so that round must leave the file whole.
    for (qint64 days : {1, 2, 3, 4, 5, 6}) {
        writeFile(logPath(), content);
        policy_.limit = -days;
        trimLog(logPath(), policy_);
        const qint64 cut = referenceAgeCut(content, dayRunStart.addDays(-days));
        const QByteArray kept = readFileBytes(logPath());
        QVERIFY2(kept == content.mid(cut), qPrintable(QStringLiteral("%1 days: kept %2 bytes, the rule keeps %3")
                                                           .arg(days)
                                                           .arg(kept.size())
                                                           .arg(content.size() - cut)));
    }
}

void LogTrimTest::dayFiles_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QList<DayEntry>>("entries");
    QTest::addColumn<QStringList>("deleted");

    const QList<DayEntry> week{{"2026_12_15.log", 100}, {"2026_12_16.log", 100}, {"2026_12_17.log", 100},
                               {"2026_12_18.log", 100}, {"2026_12_19.log", 100}};
    // Whole dates count here, not the time of day: 2 days means today and yesterday, so the file
    // of the 17th goes.
    QTest::newRow("2 days, files of the 15th to the 19th")
        << qint64(-2) << week << QStringList{"2026_12_15.log", "2026_12_16.log", "2026_12_17.log"};
    QTest::newRow("1 day keeps only today")
        << qint64(-1) << week
        << QStringList{"2026_12_15.log", "2026_12_16.log", "2026_12_17.log", "2026_12_18.log"};
    QTest::newRow("age takes day files with a suffix")
        << qint64(-2)
        << QList<DayEntry>{{"2026_12_16_old.log", 10}, {"2026_12_18_old.log", 10}, {"2026_12_19.log", 10}}
        << QStringList{"2026_12_16_old.log"};
    // The files are added up from the newest back, and one goes when those before it already
    // exceed the limit. The 19th gives 10000, the 18th makes 20000 and still stays, and the 17th
    // comes after the limit is passed.
    QTest::newRow("size 16384, three files of 10000")
        << qint64(16384)
        << QList<DayEntry>{{"2026_12_17.log", 10000}, {"2026_12_18.log", 10000}, {"2026_12_19.log", 10000}}
        << QStringList{"2026_12_17.log"};
    // The two newest make exactly 16384, which isn't over the limit, so the file of the 17th
    // stays. Its one byte makes 16385, and the file of the 16th goes.
    QTest::newRow("size: reaching the limit is not exceeding it")
        << qint64(16384)
        << QList<DayEntry>{{"2026_12_16.log", 1}, {"2026_12_17.log", 1}, {"2026_12_18.log", 8192},
                           {"2026_12_19.log", 8192}}
        << QStringList{"2026_12_16.log"};
    QTest::newRow("size: the newest file stays however big")
        << qint64(16384)
        << QList<DayEntry>{{"2026_12_17.log", 10}, {"2026_12_18.log", 10}, {"2026_12_19.log", 50000}}
        << QStringList{"2026_12_17.log", "2026_12_18.log"};
    QTest::newRow("size: a file dated after the run's day is neither counted nor deleted")
        << qint64(16384)
        << QList<DayEntry>{{"2026_12_17.log", 10000}, {"2026_12_18.log", 10000}, {"2026_12_19.log", 10000},
                           {"2026_12_20.log", 10000}}
        << QStringList{"2026_12_17.log"};
    // The bigger file passes the limit by itself, yet the file the run is writing to is exempt
    // from deletion.
    QTest::newRow("size: the run's own day file stays beside a bigger file of its day")
        << qint64(16384)
        << QList<DayEntry>{{"2026_12_17.log", 100}, {"2026_12_18.log", 100}, {"2026_12_19.log", 100},
                           {"2026_12_19_old.log", 50000}}
        << QStringList{"2026_12_17.log", "2026_12_18.log"};
    QTest::newRow("size: other files of the run's day can go, its own file stays")
        << qint64(16384)
        << QList<DayEntry>{{"2026_12_18.log", 100}, {"2026_12_19.log", 100}, {"2026_12_19_a.log", 100},
                           {"2026_12_19_b.log", 20000}}
        << QStringList{"2026_12_18.log", "2026_12_19_a.log"};
    // Were the later file counted, its 90000 bytes would push out both others. Without it the 18th
    // gives 10000, which leaves room for the 17th.
    QTest::newRow("size: a file dated after the run's day while today has none")
        << qint64(16384)
        << QList<DayEntry>{{"2026_12_17.log", 10000}, {"2026_12_18.log", 10000}, {"2027_01_05.log", 90000}}
        << QStringList{};
    // Names that yield no date, and a directory with a valid day name, must survive both kinds of
    // limit; the file of the 18th is the one real candidate.
    const QList<DayEntry> others{{"notes.log", 50000},      {"2026_12_19.LOG", 50000}, {"2026_12_01.txt", 50000},
                                 {"2026_2_19.log", 50000},  {"2026_02_30.log", 50000}, {"2026_12_01.log", -1},
                                 {"2026_12_19.log", 50000}, {"2026_12_18.log", 50000}};
    QTest::newRow("age: other files stay")
        << qint64(-1) << others << QStringList{"2026_12_18.log"};
    QTest::newRow("size: other files stay")
        << qint64(16384) << others << QStringList{"2026_12_18.log"};
    // With a directory set, 0 is neither a size nor an age.
    QTest::newRow("limit 0 does nothing") << qint64(0) << week << QStringList{};
    QTest::newRow("age beyond the calendar") << -std::numeric_limits<qint64>::max() << week << QStringList{};
}

void LogTrimTest::dayFiles()
{
    QFETCH(qint64, limit);
    QFETCH(QList<DayEntry>, entries);
    QFETCH(QStringList, deleted);
    const QString logs = dir_->filePath(QStringLiteral("logs/"));
    QVERIFY(QDir().mkpath(logs));
    for (const DayEntry &entry : entries) {
        if (entry.size < 0)
            QVERIFY(QDir(logs).mkdir(entry.name));
        else
            writeFile(logs + entry.name, QByteArray(entry.size, 'x'));
    }
    policy_.directory = logs;
    policy_.limit = limit;
    // The path is that of the run's own day file. Some rows have no such file, and the trim must
    // cope with that.
    trimLog(logs + QStringLiteral("2026_12_19.log"), policy_);
    for (const DayEntry &entry : entries) {
        const QFileInfo info(logs + entry.name);
        if (deleted.contains(entry.name)) {
            QVERIFY2(!info.exists(), qPrintable(entry.name));
            continue;
        }
        QVERIFY2(info.exists(), qPrintable(entry.name));
        // With a directory set whole files go and none is shortened: today's file of 50000 bytes
        // keeps its size under a limit of 16384.
        if (entry.size >= 0)
            QCOMPARE(info.size(), qint64(entry.size));
    }
}

// A directory written with a backslash at its end, as on the operators'
// other machines, names the same directory as with a slash.
void LogTrimTest::backslashLogDirectory()
{
    const QString logs = dir_->filePath(QStringLiteral("logs/"));
    QVERIFY(QDir().mkpath(logs));
    const QStringList names{"2026_12_16.log", "2026_12_17.log", "2026_12_18.log", "2026_12_19.log"};
    for (const QString &name : names)
        writeFile(logs + name, "x");
    const QString backslashed = dir_->filePath(QStringLiteral("logs\\"));
    policy_.directory = backslashed;
    policy_.limit = -2;
    // The path is normalized by the caller while the policy still holds the backslash, so trimLog
    // has to resolve the directory itself.
    trimLog(::normalizedLogDirectory(backslashed) + QStringLiteral("2026_12_19.log"), policy_);
    QVERIFY(!QFileInfo::exists(logs + QStringLiteral("2026_12_16.log")));
    QVERIFY(!QFileInfo::exists(logs + QStringLiteral("2026_12_17.log")));
    QVERIFY(QFileInfo::exists(logs + QStringLiteral("2026_12_18.log")));
    QVERIFY(QFileInfo::exists(logs + QStringLiteral("2026_12_19.log")));
    // The listing shows that no second directory with a backslash in its name was made.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"logs"});
}

void LogTrimTest::missingLog_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::newRow("size limit") << qint64(16384);
    QTest::newRow("age limit") << qint64(-1);
}

// A log that vanished after it was closed is not brought back.
void LogTrimTest::missingLog()
{
    QFETCH(qint64, limit);
    policy_.limit = limit;
    trimLog(logPath(), policy_);
    QVERIFY(!QFileInfo::exists(logPath()));
}

void LogTrimTest::unwritableLog_data()
{
    // Both tests need the same two limits, and the column has to be called "limit" for either
    // QFETCH.
    missingLog_data();
}

void LogTrimTest::unwritableLog()
{
    QFETCH(qint64, limit);
    // The first line is nine days old and over 40000 bytes long, so the size limit and the age
    // limit both call for a cut; an unchanged file then shows that the write was refused.
    const QByteArray content =
        stampedLine(dayRunStart.addDays(-9), QByteArray(40000, 'o')) + stampedLine(dayRunStart, "x");
    writeFile(logPath(), content);
    PinnedFile readOnly(logPath(), true);
    if (!readOnly.pinned())
        QSKIP("this machine cannot make a file read-only for root (no private mounts)");
    policy_.limit = limit;
    trimLog(logPath(), policy_);
    QCOMPARE(readFileBytes(logPath()), content);
}

// Under a file-size limit (ulimit -f) below what the trim keeps, moving the
// tail would fail half way and leave lines twice and one line of two halves;
// the log stays as it is.  Under a limit above it, the trim goes on.
void LogTrimTest::fileSizeLimit_data()
{
    QTest::addColumn<qint64>("fileSizeLimit");
    QTest::addColumn<bool>("trimmed");
    // The trim keeps up to 30 KiB, so the two file-size limits of 24 and 40 KiB lie on either side
    // of it.
    QTest::newRow("below what is kept") << qint64(24 * 1024) << false;
    QTest::newRow("above what is kept") << qint64(40 * 1024) << true;
}

void LogTrimTest::fileSizeLimit()
{
    QFETCH(qint64, fileSizeLimit);
    QFETCH(bool, trimmed);
    QByteArray content;
    for (int i = 0; content.size() < 48 * 1024; ++i)
        content += stampedLine(dayRunStart, "earlier line " + QByteArray::number(i));
    // Has to come before the limit is lowered, as 48 KiB couldn't be written under it.
    writeFile(logPath(), content);
    policy_.limit = 30 * 1024;
    struct rlimit before;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limited = before;
    // Only the soft limit is lowered; the hard one stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = rlim_t(fileSizeLimit);
    // As in the program: a write beyond the limit fails instead of killing.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // No check stands between the trim and the restoring of limit and signal handler: a failing
    // one would return at once and leave the lowered limit to the tests that follow.
    trimLog(logPath(), policy_);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    const QByteArray after = readFileBytes(logPath());
    if (!trimmed) {
        QCOMPARE(after, content);
        return;
    }
    QVERIFY(after.size() <= 30 * 1024);
    // What is left must be an unbroken tail of the old content, with no line doubled or joined
    // from two halves.
    QVERIFY(content.endsWith(after));
}

// Opening a pipe would wait for a writer for ever; a directory has no lines.
void LogTrimTest::notARegularFile()
{
    const QString pipe = dir_->filePath(QStringLiteral("pipe.log"));
    // Nothing ever opens the pipe's other end, so a blocking open in trimLog would hang the test
    // instead of failing it.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    policy_.limit = -1;
    trimLog(pipe, policy_);
    trimLog(dir_->path(), policy_);
    QVERIFY(QFileInfo(pipe).exists());
    QVERIFY(QFileInfo(dir_->path()).isDir());
}

void LogTrimTest::unusableLogDirectory()
{
    const QString file = dir_->filePath(QStringLiteral("afile"));
    writeFile(file, "not a directory");
    // One age limit and one size limit, each tried on a directory that doesn't exist and on a
    // regular file in the place of one.
    for (qint64 limit : {qint64(-1), qint64(16384)}) {
        policy_.limit = limit;
        policy_.directory = dir_->filePath(QStringLiteral("missing/"));
        trimLog(dir_->filePath(QStringLiteral("missing/2026_12_19.log")), policy_);
        policy_.directory = file + QLatin1Char('/');
        trimLog(file + QStringLiteral("/2026_12_19.log"), policy_);
    }
    // The trim must not create the directory it was asked to clean up.
    QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("missing"))));
    QCOMPARE(readFileBytes(file), QByteArray("not a directory"));
}

void LogTrimTest::undeletableDayFile()
{
    const QString logs = dir_->path() + QLatin1Char('/');
    const QStringList names{"2026_12_15.log", "2026_12_16.log", "2026_12_17.log", "2026_12_19.log"};
    for (const QString &name : names)
        writeFile(logs + name, "x");
    // The file in the middle is the one held, so whichever end the deletion starts from, another
    // file due to go comes after it. That one must still be deleted.
    PinnedFile undeletable(logs + QStringLiteral("2026_12_16.log"), false);
    if (!undeletable.pinned())
        QSKIP("needs root with private mounts to keep one file from being deleted");
    policy_.directory = logs;
    // One day keeps the 19th alone, so all three earlier files are due to go.
    policy_.limit = -1;
    trimLog(logs + QStringLiteral("2026_12_19.log"), policy_);
    QVERIFY(!QFileInfo::exists(logs + QStringLiteral("2026_12_15.log")));
    QVERIFY(QFileInfo::exists(logs + QStringLiteral("2026_12_16.log")));
    QVERIFY(!QFileInfo::exists(logs + QStringLiteral("2026_12_17.log")));
    QVERIFY(QFileInfo::exists(logs + QStringLiteral("2026_12_19.log")));
}

// Runs the tests under a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a source file, not a header, so moc's output has to be included at the end.
QTEST_GUILESS_MAIN(LogTrimTest)
#include "logtrim_test.moc"
