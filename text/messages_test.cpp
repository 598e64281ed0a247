// Message lookup: placeholders, exact key prefixes, the failure texts, and
// the form of the resources the program carries.
#include "text/language.h"
#include "text/messages.h"
#include "testing/stdoutcapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <thread>
#include <vector>


namespace {

// Splits at '\n' only, so each line keeps its '\r' for the tests that look at line ends. A
// resource that cannot be opened gives an empty list, which callers have to rule out themselves.
QList<QByteArray> resourceLines(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // A final line end leaves an empty piece after it: "a\r\nb\r\n" splits into three. Kept, that
    // piece would fail the check for '\r'.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Cuts each line at its first colon, so "29: ***" gives "29". This relies on no key having a colon
// in it.
QStringList keysOf(const QString &name)
{
    QStringList keys;
    for (const QByteArray &line : resourceLines(name))
        keys << QString::fromLatin1(line.left(line.indexOf(':')));
    return keys;
}

}  // namespace

// The tests run against the real resources, in the order they are declared, and share one selected
// language. Several count on English without selecting it, so a test that switches must switch
// back before its first check: a failed QCOMPARE leaves the function at once.
class MessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("leading blank kept") << "done" << QStringList() << " Done!";
        QTest::newRow("failed") << "failed" << QStringList() << " FAILED!";
        QTest::newRow("one argument") << "47" << QStringList{"5"} << "Empties = 5";
        // With one argument given, only ###0### is replaced.
        QTest::newRow("missing argument stays literal")
            << "43" << QStringList{"a"} << "Time span: from \"a\" to \"###1###\" (###2###)";
        QTest::newRow("three arguments") << "12" << QStringList{"OBN", "BHZ", "00"}
                                         << "Station OBN, channel BHZ, location code 00";
        // What counts is how many arguments are passed, not whether they are empty.
        QTest::newRow("empty argument counts as given") << "47" << QStringList{""} << "Empties = ";
        // Filling ###0### first gives up to "###1###" (###1###), and the second step then puts x
        // in both places.
        QTest::newRow("placeholders filled in order, argument text included")
            << "17" << QStringList{"###1###", "x"} << "up to \"x\" (x)";
        QTest::newRow("key 4 is not a prefix of 47") << "4" << QStringList()
                                                     << "Couldn't create STATIS with any of the above queries!";
        // QString::arg would treat %1 as a place to fill. The plain replacement used here leaves
        // it alone.
        QTest::newRow("percent signs in arguments") << "47" << QStringList{"%1 %s"} << "Empties = %1 %s";
        QTest::newRow("a named key with an argument")
            << "emaillog-left-out" << QStringList{"199980"} << "... 199980 lines of the message left out ...";
        // A key containing ": " cannot be in the index, so the lines are searched for the bytes
        // "13: : " and the rest of the match is returned.
        QTest::newRow("a key that holds the start of a text")
            << "13: " << QStringList() << "no data";
        QTest::newRow("a key after a gap in the numbers")
            << "71" << QStringList{"T1", "1H", "\"1H\""}
            << "In the T1 option \"1H\" a number that cannot be read counts as 0: \"1H\"";
    }
    void lookup()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QString text;
        // The number of arguments picks the overload, so a row may hold at most three.
        switch (args.size()) {
        case 0: text = tra(key); break;
        case 1: text = tra(key, args[0]); break;
        case 2: text = tra(key, args[0], args[1]); break;
        default: text = tra(key, args[0], args[1], args[2]); break;
        }
        QCOMPARE(text, expected);
    }

    // The drawing thread looks texts up while the main thread does: the
    // first lookups of a language, from several threads at once, all get
    // the whole text.
    void threadsShareATable()
    {
        // Must be the first Russian lookup of the process, or the table would already be loaded
        // and the threads would not compete to read it. A test that uses Russian texts therefore
        // belongs after this one.
        selectLanguage(QStringLiteral("ru"));
        // One list per thread, so that the threads share only the message table. The vector keeps
        // its size while they hold references into it.
        std::vector<QStringList> texts(4);
        std::vector<std::thread> threads;
        for (QStringList &mine : texts)
            threads.emplace_back([&mine] {
                for (int i = 0; i < 200; ++i)
                    mine << tra(Msg::Done) + tra(Msg::StationChannelLine, QStringLiteral("OBN"), QStringLiteral("BHZ"),
                                                 QStringLiteral("00"));
            });
        for (std::thread &thread : threads)
            thread.join();
        // Done only after all threads have ended, so none of them sees the language change
        // halfway.
        selectLanguage(QString());
        const QString expected = QString::fromUtf8(" Готово!Станция OBN, канал BHZ, location code 00");
        for (const QStringList &mine : texts)
            QCOMPARE(mine, QStringList(200, expected));
    }

    // Each language keeps its own table however often the run switches.
    void eachLanguageItsOwnTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // English comes back after Russian, which would show a table overwritten by the other
        // language.
        QTest::newRow("en") << "en" << "done" << " Done!";
        QTest::newRow("ru") << "ru" << "done" << QString::fromUtf8(" Готово!");
        QTest::newRow("en again") << "en" << "failed" << " FAILED!";
        QTest::newRow("a text that begins with a colon") << "en" << "13" << ": no data";
        QTest::newRow("ru, a text that begins with a colon") << "ru" << "13" << QString::fromUtf8(": нет данных");
    }
    void eachLanguageItsOwnTexts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        selectLanguage(lang);
        const QString text = tra(key);
        selectLanguage(QString());
        QCOMPARE(text, expected);
    }

    void unknownKeyIsReportedAndReplaced_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("number beyond the table") << "99";
        QTest::newRow("letter case counts") << "DONE";
        QTest::newRow("empty key") << "";
        // The real line goes on with " channel" after the comma, not with ": ", so the search line
        // by line finds nothing.
        QTest::newRow("a key with a text's colon") << "12: Station ###0###,";
        // Windows-1251 has no such character, so the lookup gives up before it searches.
        QTest::newRow("a key the resource codec cannot hold") << QString::fromUtf8("done\u4e2d");
    }
    void unknownKeyIsReportedAndReplaced()
    {
        QFETCH(QString, key);
        // Declared before the capture, so that the directory outlives the file written in it.
        QTemporaryDir dir;
        CapturedStdout capture(dir.filePath(QStringLiteral("console")));
        const QString text = tra(key);
        QCOMPARE(text, QStringLiteral("tra: error!"));
        // The report names the key with its ": " and continues with a blank of its own, hence two
        // blanks: "99:  couldn't". The character outside Latin-1 is expected as '?'.
        QCOMPARE(capture.bytes(), "tra: The section " + key.toLatin1()
                                        + ":  couldn't be found in the resource file :/res/lang_en.txt!\n");
    }

    void resourcesAreWindows1251WithCrLf_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("en") << ":/res/lang_en.txt";
        QTest::newRow("ru") << ":/res/lang_ru.txt";
        QTest::newRow("en help") << ":/res/readme_en.txt";
        QTest::newRow("ru help") << ":/res/readme_ru.txt";
    }
    void resourcesAreWindows1251WithCrLf()
    {
        QFETCH(QString, name);
        const QList<QByteArray> lines = resourceLines(name);
        // Without this, a resource that failed to open would pass the loop below.
        QVERIFY(!lines.isEmpty());
        for (const QByteArray &line : lines)
            QVERIFY2(line.endsWith('\r'), line.constData());
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A byte order mark would become part of the first line's key, and that key would no
        // longer be found.
        QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
        // "Станция" in Windows-1251; in UTF-8 it would begin D0 A1.
        if (name == QLatin1String(":/res/lang_ru.txt"))
            QVERIFY(bytes.contains("\xd1\xf2\xe0\xed\xf6\xe8\xff"));
    }

    void bothTablesCarryTheSameKeysInOrder()
    {
        // Comparing whole lists catches a missing, additional, repeated or misplaced key in one
        // step.
        QStringList expected;
        // The notices of a check that failed are named, not numbered.
        const QStringList checkNotices{
            "checkfailed-sending", "checkrestored-sending", "checkfailed", "checkfailed-step", "checkfailed-error",
            "checkfailed-since", "checkfailed-unchecked", "checkfailed-unchecked-unknown", "checkrestored",
            "checkrestored-since", "checkstep-connection", "login-too-long", "checkstep-statistics-start", "checkstep-stations",
            "checkstep-latest-data", "checkstep-station-rows"};
        // Each number is added before the names that follow it: after 21 come done, failed and the
        // check notices, then 22.
        for (int key = 0; key <= 65; ++key) {
            expected << QString::number(key);
            // The statistics that end with a failed insert.
            if (key == 4)
                expected << QStringLiteral("statis-off-after-insert");
            if (key == 21)
                expected << QStringLiteral("done") << QStringLiteral("failed") << checkNotices;
            // The one line that stands for the middle of a long message in a
            // logged mail dialogue.
            if (key == 23)
                expected << QStringLiteral("emaillog-left-out");
        }
        // The time options' notices, numbered apart from the keys before them.
        expected << QStringLiteral("70") << QStringLiteral("71");
        // The failed write of the run's metrics file.
        expected << QStringLiteral("prom-write-error");
        // The listing of -status.
        expected << QStringList{"status-columns", "status-nodata", "status-future", "status-restored", "status-data",
                                "status-none", "status-never-data", "status-due-now", "status-never", "status-count",
                                "status-counts", "status-mails", "status-mail", "status-no-mails"};
        // Named keys added since, in the order they came.
        expected << QStringLiteral("email-needs-smtputf8");
        // The line that marks where a trim left out some of a run's lines.
        expected << QStringLiteral("log-run-shortened");
        // The silences of [QUIET].
        expected << QStringLiteral("quiet-until") << QStringLiteral("quiet-always") << QStringLiteral("quiet-unreadable");
        // A group of statistics rows whose commit failed.
        expected << QStringLiteral("statis-off-after-commit");
        QCOMPARE(keysOf(QStringLiteral(":/res/lang_en.txt")), expected);
        QCOMPARE(keysOf(QStringLiteral(":/res/lang_ru.txt")), expected);
        // Pure ASCII reads the same in every codec that keeps ASCII unchanged, so the English
        // texts do not depend on the console's encoding.
        for (const QByteArray &line : resourceLines(QStringLiteral(":/res/lang_en.txt")))
            for (char c : line)
                QVERIFY2(uchar(c) < 0x80, line.constData());
    }

    void bannerLengthsPerLanguage()
    {
        QCOMPARE(tra(QStringLiteral("29")), QString(55, QLatin1Char('*')));
        const QList<QByteArray> ru = resourceLines(QStringLiteral(":/res/lang_ru.txt"));
        // Looks for the complete raw line, including its '\r', so 47 or 49 asterisks would not
        // match. Reading the resource directly avoids a change of language.
        QVERIFY(ru.contains("29: " + QByteArray(48, '*') + "\r"));
    }
};

QTEST_GUILESS_MAIN(MessagesTest)
#include "messages_test.moc"
