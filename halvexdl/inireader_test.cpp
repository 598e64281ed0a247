// The drawing's ini reader on the program's ini format: Windows-1251 bytes
// (every byte against Qt's codec), UTF-8 with a byte-order mark, comments,
// letter case of sections and keys, repeated keys, quotes, and files that
// are missing or cannot be read.
#include "halvexdl/inireader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// The lookups go through real files in a temporary directory, removed when the test function
// returns, because load() takes a path.
class IniReaderTest : public QObject
{
    Q_OBJECT

private slots:
    // Bytes are decoded one at a time, so a wrong table entry is reported for exactly its own
    // byte.
    void windows1251EveryByte()
    {
        QTextCodec *codec = QTextCodec::codecForName("Windows-1251");
        // codecForName() returns null when Qt has no such codec, and the loop below would then
        // dereference it.
        QVERIFY(codec);
        for (int byte = 0; byte < 256; ++byte) {
            if (byte == 0x98)  // unused in the code page
                continue;
            const QByteArray one(1, char(byte));
            QCOMPARE(decodeWindows1251(one), codec->toUnicode(one));
        }
    }

    void values_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Covers three things at once: case differs in section and key, lines end in CR LF, and
        // the blanks around "=" belong to neither key nor value.
        QTest::newRow("letter case") << QByteArray("[Stats]\r\nDir = /var/www/st\r\n") << "STATS"
                                     << "dir"
                                     << "/var/www/st";
        QTest::newRow("cp1251 text") << QByteArray("[STATS]\nTITLE=\xD1\xF2\xE0\xED\xF6\xE8\xE8\n") << "stats"
                                     << "title" << QString::fromUtf8("Станции");
        // Without the mark, these same bytes would be read as Windows-1251 and each Cyrillic
        // letter would come out as two characters.
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF[STATS]\nTITLE=\xD0\xA1\xD0\xB5\xD1\x82\xD1\x8C\n")
                                         << "stats"
                                         << "title" << QString::fromUtf8("Сеть");
        // A section opened again in another case continues the first one, so "b" replaces "a". The
        // "x" between them is stored under "other" and does not interfere.
        QTest::newRow("last line wins") << QByteArray("[database]\nodbc=a\n[other]\nodbc=x\n[DATABASE]\nODBC=b\n")
                                        << "database"
                                        << "odbc"
                                        << "b";
        QTest::newRow("comment is no key") << QByteArray("[STATS]\n;DIR=./old\n") << "stats"
                                           << "dir"
                                           << "<none>";
        // The outer blanks go first, then the enclosing quotes, then each doubled quote becomes
        // one. The two blanks before "a" and the one at the end were inside the quotes and stay.
        QTest::newRow("quotes taken off") << QByteArray("[STATS]\nTITLE= \"  a \"\"b\"\" \" \n") << "stats"
                                          << "title"
                                          << "  a \"b\" ";
        // Keys ahead of the first header belong to the section with the empty name, and the header
        // that follows does not claim them.
        QTest::newRow("before any section") << QByteArray("LANG=ru\n[SYSTEM]\n") << ""
                                            << "lang"
                                            << "ru";
        QTest::newRow("other section") << QByteArray("[SYSTEM]\nLANG=ru\n") << "stats"
                                       << "lang"
                                       << "<none>";
        QTest::newRow("text after bracket") << QByteArray("[STATS] ; drawing\nSPAN=7d\n") << "stats"
                                            << "span"
                                            << "7d";
        QTest::newRow("value with equals") << QByteArray("[DATABASE]\nPASSWORD=a=b\n") << "database"
                                           << "password"
                                           << "a=b";
    }
    void values()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("halvex.ini"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        // Closing writes out the buffered bytes; before that load() could find the file still
        // empty.
        out.close();

        IniReader ini;
        QString error;
        QVERIFY2(ini.load(path, &error), qPrintable(error));
        QCOMPARE(ini.value(section, key, QStringLiteral("<none>")), expected);
    }

    // A missing file counts as success, so a program without an ini file runs on its defaults.
    void missingFileReadsEmpty()
    {
        QTemporaryDir dir;
        IniReader ini;
        QString error;
        QVERIFY(ini.load(dir.filePath(QStringLiteral("none.ini")), &error));
        QCOMPARE(ini.value(QStringLiteral("STATS"), QStringLiteral("DIR"), QStringLiteral("default")),
                 QStringLiteral("default"));
    }

    void unreadableFileFails()
    {
        // A directory exists but cannot be read as a file, even by root.
        QTemporaryDir dir;
        IniReader ini;
        QString error;
        // A directory passes the existence test in load(), so it reaches the opening step and
        // fails there instead of reading as empty.
        QVERIFY(!ini.load(dir.path(), &error));
        QVERIFY(!error.isEmpty());
    }
};

// Files and codecs work here without an application object.
QTEST_APPLESS_MAIN(IniReaderTest)
#include "inireader_test.moc"
