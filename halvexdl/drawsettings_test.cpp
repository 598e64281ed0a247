// The drawing's settings from its ini file: the defaults, the keys of
// [DATABASE], [SYSTEM] and [STATS], the history span as a period, and the
// connection and language that the program reads from the same file.
#include "halvexdl/drawsettings.h"

#include "ini/qnsettings.h"
#include "ini/settingtext.h"
#include "text/language.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

// Gives the bytes of a file in Windows-1251, one byte a letter and without a mark, from text
// written here in UTF-8.
QByteArray windows1251(const char *utf8)
{
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(QString::fromUtf8(utf8));
}

// Gives the text in the byte order asked for, behind a byte order mark; the encoder writes none
// unless WriteBom is set.
QByteArray utf16WithMark(const char *utf8, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    // encode returns a proxy that refers to the temporary QString, so it has to become a
    // QByteArray within this statement.
    return encoder.encode(QString::fromUtf8(utf8));
}

// A value as the program takes it from its ini: takeFromIni puts the
// store's text into the options and optionValue gives it, or the default
// for a missing or empty one (app/optionlist.cpp), through these functions
// of ini/.  The program names sections and keys in lower case.
QString programValue(QNSettings &store, const char *section, const char *key, const QString &defaultValue)
{
    // A missing key becomes an empty text first, so that textOrDefault treats both cases alike.
    return textOrDefault(settingText(store, QLatin1String(section), QLatin1String(key)).value_or(QString()),
                         defaultValue);
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot without that ending then runs once for each row.
class DrawSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyPathIsTheProgramsIniHere()
    {
        QCOMPARE(drawIniPath(QString()), QStringLiteral("./halvex.ini"));
        QCOMPARE(drawIniPath(QStringLiteral("/etc/stat.ini")), QStringLiteral("/etc/stat.ini"));
    }

    void defaultsWithoutFile()
    {
        // The directory is new and empty, so the file named below cannot exist; this is the case
        // that succeeds, unlike a path that exists but cannot be read.
        QTemporaryDir dir;
        DrawSettings settings;
        QString error;
        QVERIFY(readDrawSettings(dir.filePath(QStringLiteral("missing.ini")), &settings, &error));
        QCOMPARE(settings.odbc, QStringLiteral("nelta"));
        QCOMPARE(settings.user, QStringLiteral("nelta"));
        QCOMPARE(settings.password, QString());
        QCOMPARE(settings.outputDir, QStringLiteral("./stats"));
        QCOMPARE(settings.historySpan, 30 * 86400.0);
        QCOMPARE(settings.title, QString());
        QVERIFY(settings.language == Language::English);
    }

    void keys_data()
    {
        // Each row must stream its values in the order and types of these columns. A bare literal
        // is stored as a QString, which is why the ini text is wrapped in QByteArray.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("odbc");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<double>("span");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("russian");

        // 2,592,000 seconds, equal to the struct's default; rows expect it wherever SPAN is
        // absent, empty or refused.
        const double month = 30 * 86400.0;
        // The title is given as Windows-1251 bytes in a file without a mark and must come out as
        // Cyrillic. 2w is 14 * 86400 = 1,209,600 seconds, and the suffix of ru:866 does not keep
        // the language from being Russian.
        QTest::newRow("all given") << QByteArray("[SYSTEM]\nLANG=ru:866\n[DATABASE]\nODBC=seis\nUSER=op\nPASSWORD=s3\n"
                                                 "[STATS]\nDIR=/srv/www/halvex\nSPAN=2w\nTITLE=\xD1\xE5\xF2\xFC\n")
                                   << "seis"
                                   << "op"
                                   << "s3"
                                   << "/srv/www/halvex" << 14 * 86400.0 << QString::fromUtf8("Сеть") << true;
        // The keys are there but hold nothing; the empty SPAN never reaches parsePeriod.
        QTest::newRow("empty values keep defaults")
            << QByteArray("[DATABASE]\nODBC=\nUSER=\n[STATS]\nDIR=\nSPAN=\n") << "nelta"
            << "nelta"
            << ""
            << "./stats" << month << "" << false;
        // 36 * 3600 = 129,600 seconds. The section and key are in lower case while
        // readDrawSettings asks for them in capitals, so the row also covers the letter case.
        QTest::newRow("span in hours") << QByteArray("[stats]\nspan=36h\n") << "nelta"
                                       << "nelta"
                                       << ""
                                       << "./stats" << 36 * 3600.0 << "" << false;
        // Zero seconds fails the test for more than zero, so the default of 30 days stays and the
        // timelines keep a length.
        QTest::newRow("span of zero") << QByteArray("[STATS]\nSPAN=0d\n") << "nelta"
                                      << "nelta"
                                      << ""
                                      << "./stats" << month << "" << false;
        // A text that is no period is passed over without an error: readDrawSettings still returns
        // true.
        QTest::newRow("span not a period") << QByteArray("[STATS]\nSPAN=long\n") << "nelta"
                                           << "nelta"
                                           << ""
                                           << "./stats" << month << "" << false;
        // As the program's own values: the path and title as written after
        // "=", the span read as -t1 reads it.
        QTest::newRow("blanks after equals") << QByteArray("[STATS]\nDIR= /srv/www \nSPAN= 7d\nTITLE= Net \n")
                                             << "nelta"
                                             << "nelta"
                                             << ""
                                             << " /srv/www " << 7 * 86400.0 << " Net " << false;
        QTest::newRow("lang en") << QByteArray("[SYSTEM]\nLANG=en\n") << "nelta"
                                 << "nelta"
                                 << ""
                                 << "./stats" << month << "" << false;
    }
    void keys()
    {
        QFETCH(QByteArray, ini);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stat.ini"));
        QFile file(path);
        // Opened without the Text flag, so the row's bytes and line ends reach the disk unchanged
        // on every platform.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        // Closing flushes the buffer; readDrawSettings opens the path on its own and could
        // otherwise find the file still empty.
        file.close();

        DrawSettings settings;
        QString error;
        QVERIFY2(readDrawSettings(path, &settings, &error), qPrintable(error));
        // QTEST compares with the column of that name in the current row.
        QTEST(settings.odbc, "odbc");
        QTEST(settings.user, "user");
        QTEST(settings.password, "password");
        QTEST(settings.outputDir, "dir");
        QTEST(settings.historySpan, "span");
        QTEST(settings.title, "title");
        // The table holds a bool where the settings hold a Language, so this one is fetched and
        // compared by hand.
        QFETCH(bool, russian);
        QCOMPARE(settings.language == Language::Russian, russian);
    }

    void unreadableFileFails()
    {
        // A directory exists but cannot be read as a file, even by root.
        QTemporaryDir dir;
        DrawSettings settings;
        QString error;
        QVERIFY(!readDrawSettings(dir.path(), &settings, &error));
        // runDrawingAt puts this text into its log line, so a failure must come with a reason.
        QVERIFY(!error.isEmpty());
    }

    // The same file read the program's way and the drawing's way gives the
    // same connection and language, whatever its encoding and however its
    // lines are written.
    void sameAsTheProgram_data()
    {
        // Only the values that both sides read have a column; DIR, SPAN and TITLE are covered by
        // keys.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("odbc");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("russian");

        // One text for the three Unicode rows below, so that they differ in encoding alone. Its
        // lines end in CR LF, and the expected values show that no CR may stay on a value.
        const char *const unicodeIni = "[DATABASE]\r\nODBC=сейсмо\r\nUSER=op\r\nPASSWORD=пароль\r\n"
                                       "[SYSTEM]\r\nLANG=ru\r\n";
        // No mark here, so the bytes are to be taken as Windows-1251.
        QTest::newRow("windows-1251")
            << windows1251("[DATABASE]\r\nODBC=сейсмо\r\nUSER=оператор\r\nPASSWORD=s3\r\n[SYSTEM]\r\nLANG=ru:1251\r\n")
            << QString::fromUtf8("сейсмо") << QString::fromUtf8("оператор") << "s3" << true;
        // The literal is UTF-8 already; the three bytes in front are the mark that tells this file
        // from the one above.
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + QByteArray(unicodeIni)
                                         << QString::fromUtf8("сейсмо") << "op" << QString::fromUtf8("пароль")
                                         << true;
        // Every ASCII character carries a zero byte here, so the text must be decoded before it is
        // split into lines and keys.
        QTest::newRow("utf-16 le with mark") << utf16WithMark(unicodeIni, QStringConverter::Utf16LE)
                                             << QString::fromUtf8("сейсмо") << "op" << QString::fromUtf8("пароль")
                                             << true;
        // The same characters with the high byte first; only the mark and the byte order differ
        // from the row above.
        QTest::newRow("utf-16 be with mark") << utf16WithMark(unicodeIni, QStringConverter::Utf16BE)
                                             << QString::fromUtf8("сейсмо") << "op" << QString::fromUtf8("пароль")
                                             << true;
        // The blanks after "=" belong to the value; " ru" is no Russian.
        QTest::newRow("blank after equals")
            << QByteArray("[DATABASE]\nODBC= seis\nUSER=op \nPASSWORD= secret\n[SYSTEM]\nLANG= ru\n") << " seis"
            << "op "
            << " secret" << false;
        // One pair of enclosing quotes comes off, a doubled quote inside
        // stands for one; quotes after a blank are part of the value.
        QTest::newRow("quotes")
            << QByteArray("[DATABASE]\nODBC= \"seis\"\nUSER=\"o p\"\nPASSWORD=\"a \"\"b\"\" \"\n[SYSTEM]\nLANG=\"ru\"\n")
            << " \"seis\""
            << "o p"
            << "a \"b\" " << true;
        // Within a section the later line wins, so USER is "second". The repeated header continues
        // the section instead of replacing it: PASSWORD becomes "new" while USER stays.
        QTest::newRow("key given twice")
            << QByteArray("[DATABASE]\nPASSWORD=old\nUSER=first\nUSER=second\n[SYSTEM]\nLANG=ru\n"
                          "[DATABASE]\nPASSWORD=new\n")
            << "nelta"
            << "second"
            << "new" << true;
        // Three spellings meet here: the file's mixed case, the lower case of programValue and the
        // capitals of readDrawSettings.
        QTest::newRow("letter case of section and key")
            << QByteArray("[Database]\nOdbc=seis\nuSeR=op\nPassWord=s3\n[system]\nLang=ru\n") << "seis"
            << "op"
            << "s3" << true;
        // Ё and № lie outside the run of bytes that holds the rest of the alphabet in
        // Windows-1251, and the blanks inside the value must stay.
        QTest::newRow("cyrillic password")
            << windows1251("[DATABASE]\nPASSWORD=Ёжик №7 ЯЮЙЪ\n") << "nelta"
            << "nelta" << QString::fromUtf8("Ёжик №7 ЯЮЙЪ") << false;
        QTest::newRow("missing key") << QByteArray("[DATABASE]\nODBC=seis\n[STATS]\nDIR=./st\n") << "seis"
                                     << "nelta"
                                     << "" << false;
        // PASSWORD has an empty default, so for it an empty value and a missing one give the same
        // result.
        QTest::newRow("empty value") << QByteArray("[DATABASE]\nODBC=\nUSER=\nPASSWORD=\n[SYSTEM]\nLANG=\n")
                                     << "nelta"
                                     << "nelta"
                                     << "" << false;
        // The password must come out empty, neither "old" nor found under a name with the
        // semicolon dropped.
        QTest::newRow("comment is no key") << QByteArray("[DATABASE]\n;PASSWORD=old\nUSER=op\n") << "nelta"
                                           << "op"
                                           << "" << false;
        // The two headers follow with no keys of their own, so a reader that carried the first
        // lines into a later section would give Russian and "s3".
        QTest::newRow("key before any section") << QByteArray("LANG=ru\nPASSWORD=s3\n[SYSTEM]\n[DATABASE]\n")
                                                << "nelta"
                                                << "nelta"
                                                << "" << false;
        // The names are right but the section is not, so both keep their defaults.
        QTest::newRow("key of another section") << QByteArray("[STATS]\nLANG=ru\nPASSWORD=s3\n") << "nelta"
                                                << "nelta"
                                                << "" << false;
        // Whatever follows the closing bracket is dropped; were it part of the name, PASSWORD
        // would not be found under DATABASE.
        QTest::newRow("text after the bracket")
            << QByteArray("[DATABASE] ; the connection\nPASSWORD=s3\n") << "nelta"
            << "nelta"
            << "s3" << false;
        QByteArray upperHalf;
        // The counter is an int because an unsigned char could never reach 0x100 and the loop
        // would not end. It yields 128 bytes, none of them a line end, a quote or an equals sign.
        for (int byte = 0x80; byte < 0x100; ++byte)
            upperHalf += char(byte);
        // The expected text comes from the codec itself, so no byte needs its character spelled
        // out here.
        QTest::newRow("every byte of the upper half")
            << QByteArray("[DATABASE]\nPASSWORD=") + upperHalf + "\n" << "nelta"
            << "nelta" << QTextCodec::codecForName("Windows-1251")->toUnicode(upperHalf) << false;
        // The line is split at its first equals sign only, so the second belongs to the password.
        QTest::newRow("value with equals") << QByteArray("[DATABASE]\nPASSWORD=a=b\n") << "nelta"
                                           << "nelta"
                                           << "a=b" << false;
    }
    // Reads one file twice, through programValue and through readDrawSettings, and holds the first
    // against the row and the second against the first.
    void sameAsTheProgram()
    {
        QFETCH(QByteArray, ini);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("halvex.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();

        QNSettings store(path, QNSettings::ReadOnly);
        QVERIFY2(store.isOk(), qPrintable(store.lastErrorText()));
        const QString odbc = programValue(store, "database", "odbc", QStringLiteral("nelta"));
        const QString user = programValue(store, "database", "user", QStringLiteral("nelta"));
        const QString password = programValue(store, "database", "password", QString());
        // The choice outlives the row, so it is made anew each time, even with an empty text:
        // "cyrillic password" has no LANG, comes after a row that chose Russian, and must still
        // give false.
        selectLanguage(programValue(store, "system", "lang", QString()));
        const bool russian = langIndex() == 1;
        // QTEST leaves the test on a mismatch, so past these four lines the program's values are
        // known to equal the row's, and a later failure points to readDrawSettings.
        QTEST(odbc, "odbc");
        QTEST(user, "user");
        QTEST(password, "password");
        QTEST(russian, "russian");

        DrawSettings settings;
        QString error;
        QVERIFY2(readDrawSettings(path, &settings, &error), qPrintable(error));
        QCOMPARE(settings.odbc, odbc);
        QCOMPARE(settings.user, user);
        QCOMPARE(settings.password, password);
        QCOMPARE(settings.language == Language::Russian, russian);
    }
};

// The tests need no event loop, so no application object is made. The moc file is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_APPLESS_MAIN(DrawSettingsTest)
#include "drawsettings_test.moc"
