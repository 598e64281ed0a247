// The drawing library as an operator meets it: the real binary with -usestat
// -stdr and -stlib naming the built library, on a Nelta database in SQLite
// whose STATIS already holds a month of history; the run adds its own check,
// and the library, reading halvex.ini of the working directory, draws every
// channel including the one just checked.  Without STATIS and -usestat the
// drawing reports its database error.
#include "halvexdl/halvexdl_fixture_test.h"
#include "testing/runharness.h"

#include <QtTest>

using namespace dlfixture;

namespace {

const QString libraryPath = QStringLiteral(HALVEXDL_PATH);

QString describe(const HalvexResult &result)
{
    return QStringLiteral("console:\n") + result.consoleText() + QStringLiteral("\nlog:\n") + result.logText();
}

}  // namespace

class HalvexdlE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void drawsWhatTheRunChecked()
    {
        QTemporaryDir dbDir;
        NeltaDb db(dbDir.path());
        const double now = nowSeconds();
        QString error;
        QVERIFY2(createNetwork(db, now, &error), qPrintable(error));
        // KIV has data up to ten minutes ago; STATIS knows nothing of it yet.
        QVERIFY2(db.insert({{"KIV", "BHZ", QVariant()}}, {{"KIV", "BHZ", QVariant(), now - 3600, now - 600, 3000.0}},
                           &error),
                 qPrintable(error));

        HalvexRun run;
        run.args = QStringList{QStringLiteral("-sta=KIV"), QStringLiteral("-usestat"), QStringLiteral("-stdr"),
                               QStringLiteral("-stlib=") + libraryPath};
        run.iniText = "[SYSTEM]\r\nLANG=en\r\n[STATS]\r\nTITLE=Network KIV\r\n";
        run.env = db.environment();
        const HalvexResult result = runHalvex(run);
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));

        const QStringList lines = result.logLines();
        QVERIFY2(lines.contains(QStringLiteral("halvexdl: %1 checks of 6 channels read").arg(checksRead + 1)),
                 qPrintable(describe(result)));
        QVERIFY2(!lines
                      .filter(QRegularExpression(
                          QStringLiteral("^Starting the statistics' thread \\(reading data from DB\\)... done in ")))
                      .isEmpty(),
                 qPrintable(describe(result)));
        // Whether the host looked while the pages were being made
        // (Msg::DrawingHtml) depends on timing: the pages of six channels take
        // a moment.
        QVERIFY(lines.contains(QStringLiteral("The statistics' thread stopped (see log if there were errors).")));

        const QString index = QString::fromUtf8(result.file(QStringLiteral("stats/index.html")));
        QVERIFY(index.contains(QLatin1String("<title>Network KIV</title>")));
        QVERIFY(index.contains(QLatin1String("href=\"sta_KIV.html\"")));
        QVERIFY(!result.file(QStringLiteral("stats/sta_KIV.html")).isEmpty());
        QVERIFY(result.file(QStringLiteral("stats/halvex.prom"))
                    .contains("halvex_channel_state{sta=\"KIV\",chan=\"BHZ\",lcode=\"\"} 1\n"));
    }

    void databaseErrorIsReported()
    {
        QTemporaryDir dbDir;
        NeltaDb db(dbDir.path());
        QString error;
        QVERIFY2(db.create({{"KIV", "BHZ", QVariant()}}, {}, &error), qPrintable(error));

        HalvexRun run;
        run.args =
            QStringList{QStringLiteral("-sta=KIV"), QStringLiteral("-stdr"), QStringLiteral("-stlib=") + libraryPath};
        run.env = db.environment();
        const HalvexResult result = runHalvex(run);
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(describe(result)));
        const QStringList lines = result.logLines();
        QVERIFY2(!lines.filter(QRegularExpression(QStringLiteral("^halvexdl: could not read STATIS: "))).isEmpty(),
                 qPrintable(describe(result)));
        QVERIFY(lines.contains(QStringLiteral("The statistics' thread stopped (with a DB-error, see log).")));
        QVERIFY(!QFileInfo::exists(result.path(QStringLiteral("stats"))));
    }
};

QTEST_GUILESS_MAIN(HalvexdlE2eTest)
#include "halvexdl_e2e_test.moc"
