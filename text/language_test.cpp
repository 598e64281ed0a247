// Language selection: which language each -lang value chooses, the console
// codec its encoding part names, the fallback to IBM 866, and the resources
// that follow the language.
#include "text/language.h"
#include "text/messages.h"
#include "log/output.h"

#include <QtTest>
#include <QTextCodec>

namespace {

// The registry's own name for a codec, so that aliases compare equal.
QByteArray codecName(const char *name)
{
    QTextCodec *codec = QTextCodec::codecForName(name);
    return codec ? codec->name() : QByteArray("(unknown: ") + name + ')';
}

}  // namespace

class LanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Start every case from a state that no case expects, so that a
        // value left over from an earlier selection cannot pass for a result.
        selectLanguage(QStringLiteral("ru:UTF-16LE"));
    }

    void languageAndCodec_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<QByteArray>("expectedCodec");

        const QByteArray ibm866 = codecName("IBM 866");
        QTest::newRow("ru") << "ru" << 1 << ibm866;
        QTest::newRow("rus") << "rus" << 1 << ibm866;
        QTest::newRow("en") << "en" << 0 << ibm866;
        QTest::newRow("de is English") << "de" << 0 << ibm866;
        QTest::newRow("RU is English") << "RU" << 0 << ibm866;
        QTest::newRow("Ru is English") << "Ru" << 0 << ibm866;
        QTest::newRow("ru:UTF-8") << "ru:UTF-8" << 1 << codecName("UTF-8");
        QTest::newRow("en:UTF-8") << "en:UTF-8" << 0 << codecName("UTF-8");
        QTest::newRow("ru:KOI8-R") << "ru:KOI8-R" << 1 << codecName("KOI8-R");
        QTest::newRow("ru:UTF-16LE") << "ru:UTF-16LE" << 1 << codecName("UTF-16LE");
        QTest::newRow("ru:cp866") << "ru:cp866" << 1 << ibm866;
        QTest::newRow("ru:866") << "ru:866" << 1 << ibm866;
        QTest::newRow("ru:CP866") << "ru:CP866" << 1 << ibm866;
        QTest::newRow("ru:Cp850") << "ru:Cp850" << 1 << codecName("IBM 850");
        QTest::newRow("ru:874") << "ru:874" << 1 << codecName("IBM 874");
        QTest::newRow("ru:1251") << "ru:1251" << 1 << codecName("Windows-1251");
        QTest::newRow("ru:cp1250") << "ru:cp1250" << 1 << codecName("Windows-1250");
        QTest::newRow("ru:1258") << "ru:1258" << 1 << codecName("Windows-1258");
        QTest::newRow("ru:cp949") << "ru:cp949" << 1 << codecName("CP949");
        QTest::newRow("ru:949") << "ru:949" << 1 << codecName("CP949");
        // Numbers the table does not list fall back, even when the registry
        // would know a code page of that number.
        QTest::newRow("ru:437") << "ru:437" << 1 << ibm866;
        QTest::newRow("ru:1259") << "ru:1259" << 1 << ibm866;
        QTest::newRow("ru:1249") << "ru:1249" << 1 << ibm866;
        QTest::newRow("number beyond int") << "ru:99999999999" << 1 << ibm866;
        QTest::newRow("quoted name loses its quotes") << "ru:\"KOI8-R\"" << 1 << codecName("KOI8-R");
        QTest::newRow("quoted number") << "ru:\"cp1251\"" << 1 << codecName("Windows-1251");
        QTest::newRow("unclosed quote") << "ru:\"UTF-8" << 1 << ibm866;
        QTest::newRow("unknown name") << "ru:NO-SUCH-CODEC" << 1 << ibm866;
        QTest::newRow("cp alone") << "ru:cp" << 1 << ibm866;
        QTest::newRow("colon without encoding") << "ru:" << 1 << ibm866;
        QTest::newRow("colon must be the third character") << "rus:UTF-8" << 1 << ibm866;
        QTest::newRow("one-letter language") << "e:UTF-8" << 0 << ibm866;
    }
    void languageAndCodec()
    {
        QFETCH(QString, lang);
        QFETCH(int, expectedIndex);
        QFETCH(QByteArray, expectedCodec);
        QVERIFY(!selectLanguage(lang));
        QCOMPARE(langIndex(), expectedIndex);
        QCOMPARE(consoleCodec()->name(), expectedCodec);
    }

    void emptyAsksForTheIni()
    {
        QVERIFY(selectLanguage(QString()));
        QCOMPARE(langIndex(), 0);
        QCOMPARE(consoleCodec()->name(), codecName("IBM 866"));
        QCOMPARE(messageResource(), QStringLiteral(":/res/lang_en.txt"));
        QCOMPARE(helpResource(), QStringLiteral(":/res/readme_en.txt"));
    }

    void resourcesFollowTheLanguage()
    {
        selectLanguage(QStringLiteral("ru:UTF-8"));
        QCOMPARE(messageResource(), QStringLiteral(":/res/lang_ru.txt"));
        QCOMPARE(helpResource(), QStringLiteral(":/res/readme_ru.txt"));
        QCOMPARE(tra(QStringLiteral("done")), QStringLiteral(" Готово!"));
        selectLanguage(QStringLiteral("de"));
        QCOMPARE(helpResource(), QStringLiteral(":/res/readme_en.txt"));
        QCOMPARE(tra(QStringLiteral("done")), QStringLiteral(" Done!"));
    }
};

QTEST_GUILESS_MAIN(LanguageTest)
#include "language_test.moc"
