// The drawing's settings from its ini file: the defaults, the keys of
// [DATABASE], [SYSTEM] and [STATS], and the history span as a period.
#include "halvexdl/drawsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each slot builds its own DrawSettings, so no value carries over from one case to the next.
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
        QTemporaryDir dir;
        DrawSettings settings;
        QString error;
        // The file is never created in the fresh directory, yet the call must return true: a
        // missing file is no error.
        QVERIFY(readDrawSettings(dir.filePath(QStringLiteral("missing.ini")), &settings, &error));
        QCOMPARE(settings.odbc, QStringLiteral("nelta"));
        QCOMPARE(settings.user, QStringLiteral("nelta"));
        QCOMPARE(settings.password, QString());
        QCOMPARE(settings.outputDir, QStringLiteral("./stats"));
        QCOMPARE(settings.historySpan, 30 * 86400.0);
        QCOMPARE(settings.title, QString());
        QVERIFY(settings.language == Language::English);
    }

    // Qt Test calls this before keys() and then runs keys() once per row. The values of a row must
    // follow the order of the columns here.
    void keys_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("odbc");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<double>("span");
        QTest::addColumn<QString>("title");
        // A column's type must be known to Qt's meta-type system; a plain bool spares registering
        // Language for it.
        QTest::addColumn<bool>("russian");

        const double month = 30 * 86400.0;
        // The TITLE bytes are Windows-1251 while the expected title is written in UTF-8, so this
        // row also checks the decoding. SPAN=2w must come out as 14 * 86400 = 1209600 seconds.
        QTest::newRow("all given") << QByteArray("[SYSTEM]\nLANG=ru:866\n[DATABASE]\nODBC=seis\nUSER=op\nPASSWORD=s3\n"
                                                 "[STATS]\nDIR=/srv/www/halvex\nSPAN=2w\nTITLE=\xD1\xE5\xF2\xFC\n")
                                   << "seis"
                                   << "op"
                                   << "s3"
                                   << "/srv/www/halvex" << 14 * 86400.0 << QString::fromUtf8("Сеть") << true;
        // The keys are present but have nothing after the equals sign, which must count the same
        // as leaving them out.
        QTest::newRow("empty values keep defaults")
            << QByteArray("[DATABASE]\nODBC=\nUSER=\n[STATS]\nDIR=\nSPAN=\n") << "nelta"
            << "nelta"
            << ""
            << "./stats" << month << "" << false;
        // Section and key are in lower case here, so the lookup has to ignore case; 36h is 129600
        // seconds.
        QTest::newRow("span in hours") << QByteArray("[stats]\nspan=36h\n") << "nelta"
                                       << "nelta"
                                       << ""
                                       << "./stats" << 36 * 3600.0 << "" << false;
        // A span of no length would leave the timelines empty, so the 30 days stay.
        QTest::newRow("span of zero") << QByteArray("[STATS]\nSPAN=0d\n") << "nelta"
                                      << "nelta"
                                      << ""
                                      << "./stats" << month << "" << false;
        QTest::newRow("span not a period") << QByteArray("[STATS]\nSPAN=long\n") << "nelta"
                                           << "nelta"
                                           << ""
                                           << "./stats" << month << "" << false;
        // English is the default as well, so this row shows only that naming it does not select
        // Russian.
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
        // The file is written in binary mode, so the bytes of the row reach the reader unchanged;
        // close() flushes them before the settings are read.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();

        DrawSettings settings;
        QString error;
        QVERIFY2(readDrawSettings(path, &settings, &error), qPrintable(error));
        // QTEST compares with the named column of the current row, so the names must match those
        // given to addColumn.
        QTEST(settings.odbc, "odbc");
        QTEST(settings.user, "user");
        QTEST(settings.password, "password");
        QTEST(settings.outputDir, "dir");
        QTEST(settings.historySpan, "span");
        QTEST(settings.title, "title");
        QFETCH(bool, russian);
        QCOMPARE(settings.language == Language::Russian, russian);
    }
};

// No application object is created; the slots need only files and values.
QTEST_APPLESS_MAIN(DrawSettingsTest)
#include "drawsettings_test.moc"
