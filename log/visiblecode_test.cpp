// Codes as the console, the log and the mails show them: control characters
// as \xNN wherever they stand, everything else as it is.
#include "log/visiblecode.h"

#include <QtTest>

class VisibleCodeTest : public QObject
{
    Q_OBJECT

private slots:
    void shown_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "BHZ" << "BHZ";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("Cyrillic and a pair") << QString::fromUtf8("ОБН\U0001F600") << QString::fromUtf8("ОБН\U0001F600");
        QTest::newRow("line break and a forged stamp") << "00\n[X]" << "00\\x0a[X]";
        QTest::newRow("control first") << "\tBHZ" << "\\x09BHZ";
        QTest::newRow("control last") << QStringLiteral("BHZ\r") << "BHZ\\x0d";
        QTest::newRow("only controls") << QString(QChar(0)) + QChar(0x1f) << "\\x00\\x1f";
        QTest::newRow("DEL and a C1 control") << QString(QChar(0x7f)) + "a" + QChar(0x85) << "\\x7fa\\x85";
        QTest::newRow("a blank is no control") << "S 1" << "S 1";
    }
    void shown()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(visibleCode(code), shown);
    }
};

QTEST_GUILESS_MAIN(VisibleCodeTest)
#include "visiblecode_test.moc"
