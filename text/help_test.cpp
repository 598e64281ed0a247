// Help: which topic each word after -? prints, how a topic is cut out of a
// help file, the failure messages, and the form of the two help resources
// (every topic in both languages, lines an 80-column console can show).
#include "text/help.h"
#include "text/language.h"
#include "text/messages.h"
#include "log/output.h"
#include "testing/logreader.h"
#include "testing/stdoutcapture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>


namespace {

// One entry per section of a help resource, not per option: tstart and t1 stand for their whole
// groups, and "0" is the general help. A new section needs an entry here and a text in both
// languages.
const QStringList allTopics = {
    "0",   "?",       "lang", "odbc",       "user", "password", "sta",     "tstart", "m0",     "use_tend",
    "to",  "from",    "sub",  "ms",         "um",   "restore",  "log",     "maxlogsize", "dir", "ini", "lockwait", "status",
    "prepareini",
    "t1",  "tfuture", "usestat", "maxdel",  "admto", "stdr",    "stlib",   "stini",  "v",
    "prom",  "quiet"};

// Sets the language and console codec of the whole process, so a choice lasts until the next call.
void selectLang(const QString &lang)
{
    selectLanguage(lang);
}

// The lines of a help resource as the program carries it.
QStringList resourceLines(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The codec is named here instead of taken from fileCodec(), so the expected text does not
    // depend on the code under test.
    QString text = QTextCodec::codecForName("windows-1251")->toUnicode(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Text that ends in a line end splits into one string too many: "a\nb\n" gives a, b and an
    // empty one. Only that one goes; a blank line before it stays.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Cuts the topics by a simpler rule than printHelpTopicFrom(), as a check on it: markers open and
// close in turn, whatever name the closing one bears, and open holds the current topic's name.
// Lines between two topics are dropped.
QMap<QString, QStringList> topicsOf(const QString &name)
{
    QMap<QString, QStringList> topics;
    static const QRegularExpression markerLine(QStringLiteral("^###(.+)###$"));
    QString open;
    for (const QString &line : resourceLines(name)) {
        const QRegularExpressionMatch marker = markerLine.match(line);
        if (marker.hasMatch()) {
            open = open.isEmpty() ? marker.captured(1) : QString();
            // The bare topics[open] inserts an empty entry, so a topic without lines still appears
            // among the keys.
            if (!open.isEmpty())
                topics[open];
        } else if (!open.isEmpty()) {
            topics[open] << line;
        }
    }
    return topics;
}

}  // namespace

// Qt Test fills a table from each _data function, then runs init() and the slot of the same name
// for each row. The printing tests capture the console in a file and compare it as UTF-8.
class HelpTest : public QObject
{
    Q_OBJECT

private slots:
    // The part after the colon sets the console codec; on the default, IBM 866, Russian output
    // would not survive the fromUtf8() in the tests.
    void init()
    {
        selectLang(QStringLiteral("en:UTF-8"));
        QVERIFY(dir.isValid());
    }

    void wordChoosesTopic_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("firstLine");

        QTest::newRow("no word: general help") << "en" << "" << "Halvex v1.5 - checks the flow of data into the Nelta database and warns by";
        QTest::newRow("general help in Russian")
            << "ru" << "" << "Halvex v1.5 - программа проверки поступления данных в базу данных системы";
        QTest::newRow("?") << "en" << "?" << "-?  Help.";
        QTest::newRow("sta") << "en" << "sta" << "-sta  Stations, channels and location codes to check (mandatory).";
        QTest::newRow("sta in Russian") << "ru" << "sta"
                                        << "-sta  Станции, каналы и location codes для проверки (обязателен).";
        for (const char *word : {"tstart", "tend", "tbegin", "tqty", "tstbegin"})
            QTest::newRow(word) << "en" << word << "-tstart, -tend, -tbegin, -tqty, -tstbegin  The checked time span.";
        for (const char *word : {"tn", "t1", "t5", "t8"})
            QTest::newRow(word) << "en" << word << "-t1 ... -t8  The warning schedule for channels without data.";
        QTest::newRow("t5 in Russian") << "ru" << "t5" << "-t1 ... -t8  Расписание предупреждений о каналах без данных.";
        QTest::newRow("use_tend") << "en" << "use_tend" << "-use_tend  Take the latest data time from TEND.";
        QTest::newRow("v") << "en" << "v" << "-v  Verbosity of the SQL logging.";
    }
    void wordChoosesTopic()
    {
        QFETCH(QString, lang);
        QFETCH(QString, word);
        QFETCH(QString, firstLine);
        selectLang(lang + QLatin1String(":UTF-8"));
        CapturedStdout out(dir.filePath(QStringLiteral("topic.out")));
        showHelpFor(word);
        // bytes() gives standard output back before the checks, so Qt Test reports a failure on
        // the real output and not into the file.
        const QString text = QString::fromUtf8(out.bytes());
        QCOMPARE(text.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY2(!text.contains(QLatin1String("###")), qPrintable(text));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
    }

    // Every word of the table prints exactly its topic of the resource.
    void everyTopicPrintsWhole_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("topic");
        for (const char *lang : {"en", "ru"})
            for (const QString &topic : allTopics)
                QTest::addRow("%s %s", lang, qPrintable(topic)) << lang << topic;
    }
    void everyTopicPrintsWhole()
    {
        QFETCH(QString, lang);
        QFETCH(QString, topic);
        selectLang(lang + QLatin1String(":UTF-8"));
        CapturedStdout out(dir.filePath(QStringLiteral("whole.out")));
        // "0" names a section but is no word an operator can ask for, so the general help is
        // requested with the empty word.
        showHelpFor(topic == QLatin1String("0") ? QString() : topic);
        // helpResource() follows the selected language, so this needs the selectLang() above. An
        // absent topic gives an empty list, which the next check catches.
        const QStringList expected = topicsOf(helpResource()).value(topic);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(QString::fromUtf8(out.bytes()), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void unknownWordGivesUnknownOption_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        QTest::newRow("letter case counts") << "en" << "STA" << "Unknown option: -STA\n";
        QTest::newRow("t9") << "en" << "t9" << "Unknown option: -t9\n";
        QTest::newRow("t0") << "en" << "t0" << "Unknown option: -t0\n";
        QTest::newRow("topic 0 is not a word") << "en" << "0" << "Unknown option: -0\n";
        // The message puts its own dash before the word, so "-sta" comes out as "--sta".
        QTest::newRow("a second dash stays") << "en" << "-sta" << "Unknown option: --sta\n";
        QTest::newRow("groups has no topic") << "en" << "groups" << "Unknown option: -groups\n";
        QTest::newRow("Russian") << "ru" << "Lang" << "Неизвестный параметр: -Lang\n";
    }
    void unknownWordGivesUnknownOption()
    {
        QFETCH(QString, lang);
        QFETCH(QString, word);
        QFETCH(QString, expected);
        selectLang(lang + QLatin1String(":UTF-8"));
        CapturedStdout out(dir.filePath(QStringLiteral("unknown.out")));
        showHelpFor(word);
        QCOMPARE(QString::fromUtf8(out.bytes()), expected);
    }

    // Cutting a topic out of a help file: markers are whole lines, the first
    // occurrence opens and the second closes, an unclosed topic runs to the
    // end, and the file is read as Windows-1251 with either line end.
    void topicFromFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("expected");
        // Shared by the first three rows. For t1, printing starts at "  first" and stops at the
        // next exact "###t1###", after "last"; the marker with a trailing blank and the one with a
        // capital T are plain lines on the way. "after" and the reopened t1 with "again" must not
        // appear.
        const QByteArray file = "outside\r\n"
                                "###t###\r\n"
                                "short name\r\n"
                                "###t###\r\n"
                                "###t1###\r\n"
                                "  first\r\n"
                                "\r\n"
                                "###t1### \r\n"
                                "###T1###\r\n"
                                "last\r\n"
                                "###t1###\r\n"
                                "after\r\n"
                                "###t1###\r\n"
                                "again\r\n"
                                "###open###\n"
                                "\xcf\xf0\xe8\xe2\xe5\xf2\n"
                                "to the end";
        QTest::newRow("prefix name is another topic") << file << "t" << "short name\n";
        QTest::newRow("only whole, exact markers count")
            << file << "t1" << "  first\n\n###t1### \n###T1###\nlast\n";
        // These lines end in a bare line feed and the last has no line end at all, yet it is
        // printed with one. Reaching the end of the file with the topic open is no failure, so no
        // message follows.
        QTest::newRow("unclosed topic runs to the end, Windows-1251")
            << file << "open" << QStringLiteral("Привет\nto the end\n");
        QTest::newRow("empty topic") << QByteArray("###e###\r\n###e###\r\n") << "e" << "";
    }
    void topicFromFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, topic);
        QFETCH(QString, expected);
        const QString path = dir.filePath(QStringLiteral("help.txt"));
        writeFile(path, file);
        CapturedStdout out(dir.filePath(QStringLiteral("file.out")));
        printHelpTopicFrom(path, topic);
        QCOMPARE(QString::fromUtf8(out.bytes()), expected);
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("expected");
        // Only the paths are made here: the test itself writes present.txt, and missing.txt is
        // never created.
        const QString missing = dir.filePath(QStringLiteral("missing.txt"));
        const QString present = dir.filePath(QStringLiteral("present.txt"));
        QTest::newRow("resource missing")
            << "en" << missing << QStringLiteral("Couldn't open a resource file %1!\n").arg(missing);
        QTest::newRow("topic missing")
            << "en" << present
            << QStringLiteral("The section ###x### couldn't be found in the resource file %1!\n").arg(present);
        QTest::newRow("topic missing, Russian")
            << "ru" << present << QStringLiteral("Не найден раздел ###x### в файле ресурсов %1!\n").arg(present);
        // Linux lets a process open this file, but reading at offset 0 fails because nothing is
        // mapped there. That exercises the file.error() check after the loop, which a missing file
        // never reaches.
        QTest::newRow("read error")
            << "en" << "/proc/self/mem"
            << QStringLiteral("Error reading the section ###x### from the resource file /proc/self/mem!\n");
    }
    void failuresAreReported()
    {
        QFETCH(QString, lang);
        QFETCH(QString, resource);
        QFETCH(QString, expected);
        writeFile(dir.filePath(QStringLiteral("present.txt")), "###y###\r\nother\r\n###y###\r\n");
        selectLang(lang + QLatin1String(":UTF-8"));
        const QString logPath = dir.filePath(QStringLiteral("failure.log"));
        // The rows share this name, so a log left by an earlier row could otherwise satisfy the
        // last check.
        QFile::remove(logPath);
        openLog(logPath, tra(Msg::LogStarted, QStringLiteral("1.5")));
        QByteArray console;
        {
            CapturedStdout out(dir.filePath(QStringLiteral("failure.out")));
            printHelpTopicFrom(resource, QStringLiteral("x"));
            console = out.bytes();
        }
        closeLog(tra(Msg::LogStopping, QStringLiteral("1.5")));
        QCOMPARE(QString::fromUtf8(console), expected);
        // The failure goes to the log as well.
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The console line ends in a line feed, the log line in "#" and a line feed, so "mem!\n"
        // is looked for as "mem!#\n".
        QVERIFY(logText(log.readAll()).contains(expected.chopped(1) + "#\n"));
    }

    void bothResourcesCarryEveryTopic_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::newRow("en") << ":/res/readme_en.txt";
        QTest::newRow("ru") << ":/res/readme_ru.txt";
    }
    void bothResourcesCarryEveryTopic()
    {
        QFETCH(QString, resource);
        const QMap<QString, QStringList> topics = topicsOf(resource);
        QStringList expected = allTopics;
        // QMap hands out its keys in ascending order, so the copy is sorted to match. Comparing
        // whole lists catches a section too many as well as a missing one.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(topics.keys(), expected);
        QVERIFY(topics.value("0").first().startsWith(QLatin1String("Halvex v1.5 ")));
        const bool russian = resource.contains(QLatin1String("_ru"));
        // Ё and ё are listed apart because they lie outside the ranges А-Я and а-я.
        const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
        for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
            const QString text = it.value().join(QLatin1Char('\n'));
            // The general help is spared the title and format checks, but not those for an example
            // and the alphabet.
            if (it.key() != QLatin1String("0")) {
                // The title line names the option, or the section of a
                // section's topic, then come its format and an example.
                const QString title = it.key() == QLatin1String("quiet") ? QStringLiteral("[QUIET]  ")
                                                                         : QLatin1Char('-') + it.key();
                QVERIFY2(it.value().first().startsWith(title), qPrintable(it.key()));
                // The leading line feed ties the word to the start of a line.
                QVERIFY2(text.contains(russian ? QStringLiteral("\nФормат:") : QStringLiteral("\nFormat:")),
                         qPrintable(it.key()));
            }
            QVERIFY2(text.contains(russian ? QStringLiteral("\nПример") : QStringLiteral("\nExample")),
                     qPrintable(it.key()));
            // Works both ways: an English topic may hold no Cyrillic letter, a Russian one must
            // hold at least one.
            QVERIFY2(text.contains(cyrillic) == russian, qPrintable(it.key()));
        }
    }

    // The help goes to a console of 80 columns in IBM 866 by default, and the
    // resource itself is Windows-1251: every character must exist in both.
    void resourceLinesFitTheConsole_data() { bothResourcesCarryEveryTopic_data(); }
    void resourceLinesFitTheConsole()
    {
        QFETCH(QString, resource);
        QTextCodec *ibm866 = QTextCodec::codecForName("IBM 866");
        QTextCodec *cp1251 = QTextCodec::codecForName("windows-1251");
        const QStringList lines = resourceLines(resource);
        // A resource that does not open gives an empty list, and the loop below would then pass
        // without checking anything.
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines) {
            // One column stays free, since a line of 80 fills the row and a console may then wrap
            // before the line end arrives, showing an empty row.
            QVERIFY2(line.size() <= 79, qPrintable(line));
            // An em dash, for example, exists in Windows-1251 but not in IBM 866.
            QVERIFY2(ibm866->canEncode(line) && cp1251->canEncode(line), qPrintable(line));
            // A tab counts as one character in size() but can take up to eight columns, which
            // would defeat the length check.
            QVERIFY2(!line.contains(QLatin1Char('\t')), qPrintable(line));
        }
    }

private:
    // A failing QVERIFY marks the test failed but leaves only this helper; the caller goes on. The
    // file closes on return, so its bytes can then be read by path.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Lives as long as the test object. Rows can reuse a file name because both writeFile() and
    // CapturedStdout truncate what was there.
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(HelpTest)
#include "help_test.moc"
