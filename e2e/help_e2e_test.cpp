// Help as an operator gets it from the real program: every topic in both
// languages and the console encodings, where -? counts as a help request and
// where it does not, the language taken from the ini file, and the help
// after an ini file that cannot be read.
#include "testing/logreader.h"
#include "testing/runharness.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

namespace {

// Frames the English banner in notAHelpRequest_data(); the Russian banner there uses a narrower
// frame of 48.
const QByteArray stars55(55, '*');

// A topic as the readable source of the help file holds it, with the line
// ends the console gets.
QString sourceTopic(const QString &lang, const QString &topic)
{
    // HALVEX_SOURCE_DIR has to be a string literal, because the compiler joins it to the rest of
    // the path; lang then picks readme_en.txt or readme_ru.txt.
    QFile file(QStringLiteral(HALVEX_SOURCE_DIR "/res/readme_%1.txt").arg(lang));
    // A missing source or topic comes back as a bracketed text instead of failing here, so the
    // console comparison in verifyHelpRun() fails and shows the reason as the expected value.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no help source for %1)").arg(lang);
    // The same marker line opens and closes a topic: "sta" is what stands between two lines that
    // read ###sta###.
    const QString marker = QLatin1String("###") + topic + QLatin1String("###");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // indexOf() compares whole lines, so a marker counts only when it has its line to itself, with
    // no blank or carriage return after it.
    const int first = lines.indexOf(marker);
    // When the first search gives -1 this one starts at 0 and fails too, so the test below covers
    // no marker as well as a single one.
    const int last = lines.indexOf(marker, first + 1);
    if (first < 0 || last < 0)
        return QStringLiteral("(no topic %1)").arg(topic);
    // Each line gets its line feed back, the last one included, so a topic that is not empty ends
    // with a line feed.
    QString text;
    for (int i = first + 1; i < last; ++i)
        text += lines.at(i) + QLatin1Char('\n');
    return text;
}

// What a help run must leave: exit code 0, nothing but the help on the
// console, the start line and no stop line in the log, the ini untouched.
// A bare -log (the topic word of -? -log) means a run without a log.
void verifyHelpRun(const HalvexRun &run, const HalvexResult &result, const QByteArray &expectedConsole)
{
    // Comes first so that a run that did not end is reported with the harness's own error text,
    // not as a wrong exit code or console.
    QVERIFY2(result.finished, result.errors.constData());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.console, expectedConsole);
    // Matches the whole argument only: -log=run.log would not take this branch.
    if (run.args.contains(QLatin1String("-log"))) {
        QVERIFY(!QFile::exists(result.path(QStringLiteral("halvex.log"))));
    } else {
        const QStringList log = result.logLines();
        // Exactly one line proves two things at once: the log was opened, and no stop line
        // followed.
        QCOMPARE(log.size(), 1);
        // Only the beginning is compared, because it is the same in both languages;
        // consoleEncodings() checks a whole Russian line.
        QVERIFY2(log.first().startsWith(QLatin1String("Halvex v1.5 ")), qPrintable(log.first()));
    }
    QCOMPARE(result.ini, run.iniText);
    // The pattern needs a dot after "ini", so it skips halvex.ini itself and finds any file or
    // directory left beside it under a longer name, hidden ones too.
    QVERIFY(QDir(result.dir->path()).entryList({QStringLiteral("halvex.ini.*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// The codec name must be one that Qt knows, since the lookup gives a null pointer for others.
QByteArray encoded(const char *codec, const QString &text)
{
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

}  // namespace

// Qt Test calls each test once per row of the _data function of the same name, and each row starts
// the program anew through runHalvex(); the class has no fields, so rows do not depend on each
// other. Rows that print a topic take the expected text from sourceTopic(), so an edit to the help
// source needs no change here. Help runs, even with an unknown topic word, go through
// verifyHelpRun(); the last two tests check their runs themselves.
class HelpE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void everyWordInBothLanguages_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("topic");
        // Words whose topic has the same name. With the general help and the two shared topics
        // below this makes 1 + 30 + 5 + 9 = 45 rows per language.
        const QStringList ownTopics = {"?",      "lang",    "odbc",   "user",       "password", "sta",   "m0",
                                       "use_tend", "to",    "from",   "sub",        "ms",       "um",    "restore",
                                       "log",    "maxlogsize", "dir", "ini",        "lockwait", "status", "tfuture", "usestat",
                                       "maxdel", "admto",   "v",      "stdr",       "stini",    "stlib",
                                       "prom",   "quiet"};
        for (const char *lang : {"en", "ru"}) {
            // An empty word means that nothing follows -?, which must give topic "0".
            QTest::addRow("%s general", lang) << lang << "" << "0";
            for (const QString &word : ownTopics)
                QTest::addRow("%s %s", lang, qPrintable(word)) << lang << word << word;
            // These five words share one topic, stored under "tstart"; the nine of the next loop
            // share "t1".
            for (const char *word : {"tstart", "tend", "tbegin", "tqty", "tstbegin"})
                QTest::addRow("%s %s", lang, word) << lang << word << "tstart";
            for (const char *word : {"tn", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"})
                QTest::addRow("%s %s", lang, word) << lang << word << "t1";
        }
    }
    void everyWordInBothLanguages()
    {
        QFETCH(QString, lang);
        QFETCH(QString, word);
        QFETCH(QString, topic);
        HalvexRun run;
        // English is tested as the default, with no -lang at all. For Russian the option goes
        // before -?, a place where -? still counts as a help request.
        if (lang == QLatin1String("ru"))
            run.args << QStringLiteral("-lang=ru");
        run.args << QStringLiteral("-?");
        // The dash and the word are joined before << appends them, so they form one argument; the
        // word "?" gives -? twice.
        if (!word.isEmpty())
            run.args << QLatin1Char('-') + word;
        const HalvexResult result = runHalvex(run);
        // No row names an encoding, so both languages are expected in IBM 866.
        verifyHelpRun(run, result, encoded("IBM 866", sourceTopic(lang, topic)));
    }

    // The console encoding follows -lang; the log stays Windows-1251.
    void consoleEncodings_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QByteArray>("codec");
        QTest::newRow("default IBM 866") << "ru" << QByteArray("IBM 866");
        QTest::newRow("ru:UTF-8") << "ru:UTF-8" << QByteArray("UTF-8");
        QTest::newRow("ru:cp1251") << "ru:cp1251" << QByteArray("Windows-1251");
        QTest::newRow("ru:KOI8-R") << "ru:KOI8-R" << QByteArray("KOI8-R");
        QTest::newRow("ru:866") << "ru:866" << QByteArray("IBM 866");
        // 437 is a real code page, yet it is treated like an unknown name: the language part still
        // holds and only the encoding falls back.
        QTest::newRow("unlisted number falls back") << "ru:437" << QByteArray("IBM 866");
        QTest::newRow("unknown name falls back") << "ru:NO-SUCH" << QByteArray("IBM 866");
        QTest::newRow("quoted name") << "ru:\"UTF-8\"" << QByteArray("UTF-8");
    }
    void consoleEncodings()
    {
        QFETCH(QString, lang);
        QFETCH(QByteArray, codec);
        HalvexRun run;
        run.args << QStringLiteral("-lang=") + lang << QStringLiteral("-?") << QStringLiteral("-t1");
        const HalvexResult result = runHalvex(run);
        // Language and topic stay fixed, so the rows differ only in the bytes that the same text
        // must turn into.
        verifyHelpRun(run, result, encoded(codec.constData(), sourceTopic(QStringLiteral("ru"), QStringLiteral("t1"))));
        QCOMPARE(result.logLines().first(), QStringLiteral("Halvex v1.5 запустился, открыт файл журнала"));
        // Searches the raw bytes of the log, so the check does not rest on how logLines() decodes
        // them.
        QVERIFY(result.log.contains(encoded("windows-1251", QStringLiteral("запустился"))));
    }

    // Where the help comes from and in which language: -? first or right
    // after a first -lang, the topic word after it, -lang from anywhere on
    // the command line, LANG from the ini file when -lang is missing or empty.
    void helpRequests_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("topic");
        // Rows with this ini and no language on the command line expect Russian, which can then
        // come only from LANG.
        const QByteArray russianIni = "[SYSTEM]\r\nLANG=ru\r\nSTA=OBN\r\n";
        QTest::newRow("-lang=ru -? -sta") << QStringList{"-lang=ru", "-?", "-sta"} << QByteArray() << "ru" << "sta";
        QTest::newRow("-? -lang, LANG=ru in the ini") << QStringList{"-?", "-lang"} << russianIni << "ru" << "lang";
        QTest::newRow("-? -lang, no ini") << QStringList{"-?", "-lang"} << QByteArray() << "en" << "lang";
        QTest::newRow("-? -sta=X: the value is ignored") << QStringList{"-?", "-sta=X"} << QByteArray() << "en" << "sta";
        // The language is settled before the help is printed, so a -lang after the topic word
        // still counts.
        QTest::newRow("-? -sta -lang=ru") << QStringList{"-?", "-sta", "-lang=ru"} << QByteArray() << "ru" << "sta";
        QTest::newRow("-lang=ru -?") << QStringList{"-lang=ru", "-?"} << QByteArray() << "ru" << "0";
        QTest::newRow("bare -lang -?, LANG=ru in the ini") << QStringList{"-lang", "-?"} << russianIni << "ru" << "0";
        QTest::newRow("empty -lang= takes the ini's LANG")
            << QStringList{"-lang=", "-?", "-t1"} << russianIni << "ru" << "t1";
        QTest::newRow("-lang=en wins over the ini") << QStringList{"-lang=en", "-?", "-t1"} << russianIni << "en" << "t1";
        // Case is ignored in the ini file but not in a topic word: -STA is refused in
        // unknownTopicWord_data().
        QTest::newRow("ini section and key in any case")
            << QStringList{"-?", "-v"} << QByteArray("[system]\r\nlang=ru\r\n") << "ru" << "v";
        QTest::newRow("slashes") << QStringList{"/?", "/sta"} << QByteArray() << "en" << "sta";
        QTest::newRow("topic word without a dash") << QStringList{"-?", "sta"} << QByteArray() << "en" << "sta";
        QTest::newRow("-? -tqty") << QStringList{"-?", "-tqty"} << QByteArray() << "en" << "tstart";
        QTest::newRow("-? -t5") << QStringList{"-?", "-t5"} << QByteArray() << "en" << "t1";
        QTest::newRow("further options are ignored")
            << QStringList{"-?", "-ms", "-sta=X", "-t1=1h"} << QByteArray() << "en" << "ms";
    }
    void helpRequests()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, iniText);
        QFETCH(QString, lang);
        QFETCH(QString, topic);
        HalvexRun run;
        run.args = args;
        run.iniText = iniText;
        const HalvexResult result = runHalvex(run);
        verifyHelpRun(run, result, encoded("IBM 866", sourceTopic(lang, topic)));
        // Equal contents in verifyHelpRun() cannot tell a missing ini file from an empty one,
        // hence this separate look at the disk.
        if (iniText.isEmpty())
            QVERIFY2(!QFile::exists(result.path(QStringLiteral("halvex.ini"))), "help creates no ini file");
    }

    // An unknown word still makes a help run: exit code 0 and a log with the start line alone, but
    // one message line on the console in place of a topic.
    void unknownTopicWord_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("-? -STA") << QStringList{"-?", "-STA"} << "Unknown option: -STA\n";
        // The numbered words end at t8, so t9 is the first one past the range.
        QTest::newRow("-? -t9") << QStringList{"-?", "-t9"} << "Unknown option: -t9\n";
        // A single leading dash is accepted; with two the word is unknown, and the message repeats
        // it just as it was typed.
        QTest::newRow("-? --sta") << QStringList{"-?", "--sta"} << "Unknown option: --sta\n";
        QTest::newRow("-? -groups (ini only)") << QStringList{"-?", "-groups"} << "Unknown option: -groups\n";
        QTest::newRow("Russian") << QStringList{"-lang=ru", "-?", "-STA"} << "Неизвестный параметр: -STA\n";
    }
    void unknownTopicWord()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        HalvexRun run;
        run.args = args;
        const HalvexResult result = runHalvex(run);
        verifyHelpRun(run, result, encoded("IBM 866", expected));
    }

    // A -? anywhere else is an option that nothing asks for: the run goes
    // on with its banner.
    void notAHelpRequest_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("banner");
        QTest::addColumn<int>("exitCode");
        const QByteArray english = stars55 + "\n  Halvex v1.5 Program for checking data in database.\n" + stars55 + "\n";
        const QByteArray stars48(48, '*');
        // Only the middle line needs encoding, since stars and line feeds have the same bytes in
        // IBM 866.
        const QByteArray russian = stars48 + "\n" + encoded("IBM 866", QStringLiteral("  Halvex v1.5 Программа проверки данных в БД."))
                                 + "\n" + stars48 + "\n";
        // Here -? follows an option other than -lang, so it asks for nothing. The rows with -sta=X
        // end with 0, those without it with 1.
        QTest::newRow("-sta=X -?") << QStringList{"-sta=X", "-?"} << english << 0;
        QTest::newRow("-lang=ru -sta=X -?") << QStringList{"-lang=ru", "-sta=X", "-?"} << russian << 0;
        // Just one -lang may stand before -?; after a second one it no longer counts as a help
        // request.
        QTest::newRow("-lang -lang -?") << QStringList{"-lang", "-lang", "-?"} << english << 1;
        QTest::newRow("-lang=ru alone runs in Russian") << QStringList{"-lang=ru"} << russian << 1;
        QTest::newRow("-?x is another name") << QStringList{"-?x", "-sta=X"} << english << 0;
    }
    void notAHelpRequest()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, banner);
        QFETCH(int, exitCode);
        HalvexRun run;
        run.args = args;
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QVERIFY2(result.console.startsWith(banner), result.console.constData());
        QCOMPARE(result.exitCode, exitCode);
        // Neither banner has a dash after the version, so the banner itself cannot trip this
        // check.
        QVERIFY(!result.console.contains("Halvex v1.5 - "));
        QVERIFY(result.logLines().last().startsWith(QLatin1String("Halvex v1.5 ")));
        // Together with the line above this shows that the log went on past its start line, where
        // a help run leaves that line alone.
        QVERIFY(result.logLines().size() > 1);
    }

    // The ini file is read before the help: one that cannot be read ends
    // the run with Msg::IniOpenError and exit code 1, help or not.
    void unreadableIniBeforeHelp_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("iniPath");
        QTest::addColumn<QString>("expectedStart");
        // The default ini path is reported with "./" in front, while a path given with -ini
        // appears as it was typed.
        QTest::newRow("-?") << QStringList{"-?"} << "halvex.ini"
                            << "Could not open ini-file \"./halvex.ini\" with this error message:\nQFile::OpenError";
        QTest::newRow("-lang=ru -? -sta")
            << QStringList{"-lang=ru", "-?", "-sta"} << "halvex.ini"
            << "Не удалось открыть ini-файл \"./halvex.ini\", сообщение об ошибке:\nQFile::OpenError";
        QTest::newRow("-? -ini=other.ini")
            << QStringList{"-?", "-ini=other.ini"} << "other.ini"
            << "Could not open ini-file \"other.ini\" with this error message:\nQFile::OpenError";
        QTest::newRow("-? -sta -log=run.log")
            << QStringList{"-?", "-sta", "-log=run.log"} << "halvex.ini"
            << "Could not open ini-file \"./halvex.ini\" with this error message:\nQFile::OpenError";
    }
    void unreadableIniBeforeHelp()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, iniPath);
        QFETCH(QString, expectedStart);
        HalvexRun run;
        run.args = args;
        // A directory where the ini file should be: it exists and cannot be read.
        run.files.insert(iniPath + QLatin1String("/placeholder"), "not an ini file");
        const HalvexResult result = runHalvex(run);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 1);
        const QString console = result.consoleText();
        // Only the beginning is compared; whatever follows the error name is left open.
        QVERIFY2(console.startsWith(expectedStart), qPrintable(console));
        QVERIFY2(!console.contains(QLatin1String("-sta  ")), "no help after the error");
        // The default log is opened only after the ini file; a -log from the
        // command line gets the error and a normal shutdown.
        if (!args.contains(QLatin1String("-log=run.log"))) {
            // Ends the test for the rows without -log=run.log; the checks below are for the one
            // row that has it.
            QVERIFY(result.log.isEmpty());
            return;
        }
        const QString log = logText(result.file(QStringLiteral("run.log")));
        // section() keeps the first line of the expected text, up to "with this error message:".
        // In the log that line follows the "] " of the stamp and closes with "#".
        QVERIFY2(log.contains(QLatin1String("] ") + expectedStart.section(QLatin1Char('\n'), 0, 0) + QLatin1String("#\n")),
                 qPrintable(log));
        // The stop line must be the very end of the log, which shows that the run shut down in
        // order after the error.
        QVERIFY2(log.endsWith(QLatin1String("] Halvex v1.5 stopping, log-file closing#\n")), qPrintable(log));
    }
};

// The tests only start another program and read its output, so a core application is enough and no
// display is needed.
QTEST_GUILESS_MAIN(HelpE2eTest)
#include "help_e2e_test.moc"
