// Whether a codec carries a text: the same answer as QTextCodec::canEncode,
// for ASCII texts (answered from the table) and the rest, in the ini file's
// encodings.
#include "ini/encodable.h"

#include <QTextCodec>
#include <QtTest>

// Holds canEncode to the codec's own answer, first on chosen texts with a fixed expected value,
// then on the 128 ASCII characters under three codecs. A text with a unit of 128 or more goes
// whole to the codec, while the others are answered from a table that is made on a codec's first
// use and kept for the process. Later rows of the same codec therefore read the table an earlier
// one left.
class EncodableTest : public QObject
{
    Q_OBJECT

private slots:
    void asTheCodecSays_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("station code") << QByteArray("windows-1251") << "OBN" << true;
        QTest::newRow("mark key") << QByteArray("windows-1251") << "BHZ:00" << true;
        QTest::newRow("every printable ASCII character")
            << QByteArray("windows-1251") << " !\"#$%&'()*+,-./0123456789:;<=>?@AZ[\\]^_`az{|}~" << true;
        QTest::newRow("empty") << QByteArray("windows-1251") << "" << true;
        QTest::newRow("Cyrillic") << QByteArray("windows-1251") << QString::fromUtf8("ОБН") << true;
        // One unit beyond ASCII sends the whole text to the codec, so the OBN in front cannot
        // decide the answer.
        QTest::newRow("ASCII and a character Windows-1251 lacks")
            << QByteArray("windows-1251") << QString::fromUtf8("OBN\u4e2d") << false;
        QTest::newRow("a pair Windows-1251 lacks") << QByteArray("windows-1251") << QString::fromUtf8("\U0001F600")
                                                  << false;
        QTest::newRow("UTF-8, Chinese") << QByteArray("UTF-8") << QString::fromUtf8("\u4e2d") << true;
        QTest::newRow("UTF-8, a lone surrogate, which it writes as a replacement") << QByteArray("UTF-8") << QString(QChar(0xDC00)) << true;
        QTest::newRow("UTF-16LE, ASCII") << QByteArray("UTF-16LE") << "BHZ:00" << true;
    }
    void asTheCodecSays()
    {
        QFETCH(QByteArray, codec);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QTextCodec *const found = QTextCodec::codecForName(codec);
        // codecForName gives null for a name Qt does not know; the row ends here before the
        // pointer is used.
        QVERIFY(found);
        QCOMPARE(canEncode(found, text), expected);
        // Checks the expected column itself against Qt, so that a wrong row is told apart from a
        // wrong canEncode.
        QCOMPARE(found->canEncode(text), expected);
    }

    // The table of one codec says nothing of another's.
    void eachCodecItsOwnTable()
    {
        // With the codecs in the inner loop, lookups alternate between the three tables, so an
        // answer taken from another codec's table would show wherever the two differ.
        for (int c = 0; c < 128; ++c)
            for (const QByteArray &name : {QByteArray("windows-1251"), QByteArray("UTF-8"), QByteArray("IBM 866")}) {
                QTextCodec *const codec = QTextCodec::codecForName(name);
                const QString text = QStringLiteral("A") + QChar(char16_t(c));
                QCOMPARE(canEncode(codec, text), codec->canEncode(text));
            }
    }
};

QTEST_GUILESS_MAIN(EncodableTest)
#include "encodable_test.moc"
