// The drawing phase against the stand-in drawing library: its messages on the
// console and in the log for each way the library behaves or fails to load,
// the order of the calls, and whole lines while the library logs from the
// drawing thread during both stages.
#include "log/output.h"
#include "drawing/drawingphase.h"
#include "drawing/fakedl_test.h"
#include "testing/filebytes.h"
#include "testing/logreader.h"
#include "testing/stdoutcapture.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

const QString fakePath = QStringLiteral(FAKEDL_PATH);
const QString noStopPath = QStringLiteral(FAKEDL_NOSTOP_PATH);

const QString started = QStringLiteral("Starting the statistics' thread (reading data from DB)...");
const QString html = QStringLiteral("Creating html-pages...");
// The clock stands still, so every stage takes no time.
const QString doneIn = QStringLiteral(" done in 00:00");
const QString stopped = QStringLiteral("The statistics' thread stopped (see log if there were errors).");
const QString stoppedDbError = QStringLiteral("The statistics' thread stopped (with a DB-error, see log).");

QString notLoaded(const QString &operation, const QString &path)
{
    return QStringLiteral("dbthread::") + operation + QStringLiteral(": Библиотека ") + path
           + QStringLiteral(" не загружена!");
}

// A finished phase as the console and the log show it.
struct Shown
{
    QStringList console;   // the console's lines
    QStringList logTexts;  // the texts of the log's lines, after the start line
    QStringList badLines;  // log lines that are no whole stamped line
};

}  // namespace

class DrawingPhaseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
        QVERIFY(dir.isValid());
        startDir = QDir::currentPath();
        setConsoleCodec(QTextCodec::codecForName("UTF-8"));
        fixClock(1767225600000);  // 2026-01-01 00:00:00 UTC
    }
    void cleanupTestCase()
    {
        releaseClock();
        setConsoleCodec(nullptr);
    }
    void init()
    {
        calls = dir.filePath(QStringLiteral("calls.txt"));
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(work->path()));
    }
    void cleanup()
    {
        if (logIsOpen())
            closeLog(QStringLiteral("stop"));
        QDir::setCurrent(startDir);
    }

    void messagesAndCalls_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("stLib");
        QTest::addColumn<QString>("stIni");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("calls");  // without the polls of isDrawingHtml
        QTest::addColumn<bool>("htmlSeen");

        const auto callsFor = [](const QString &ini) {
            return QStringList{"startDll loader", "setCustomLog loader callback", fakedl::setupRecord(ini),
                               "run other", "isDBError loader", "stopDll loader"};
        };
        const QString ini = QStringLiteral("/srv/сейсмика/halvex.ini");
        QTest::newRow("run returns at once")
            << QByteArray() << fakePath << QString() << QStringList{started + doneIn, stopped}
            << callsFor(QString()) << false;
        QTest::newRow("html stage") << QByteArray("html") << fakePath << ini
                                    << QStringList{started + doneIn, html + doneIn, stopped} << callsFor(ini)
                                    << true;
        QTest::newRow("database error") << QByteArray("dberror") << fakePath << ini
                                        << QStringList{started + doneIn, stoppedDbError} << callsFor(ini) << false;

        const QString fallback = QStringLiteral("./halvexdl");
        QTest::newRow("no library")
            << QByteArray() << QStringLiteral("/nonexistent/stats.so") << ini
            << QStringList{"dbthread::loadlib: Не удалось загрузить библиотеку ./halvexdl!",
                           notLoaded("setCustomLog", fallback), notLoaded("setup", fallback), started,
                           notLoaded("run", fallback), started + doneIn, stopped}
            << QStringList() << false;
        QTest::newRow("stopDll missing")
            << QByteArray() << noStopPath << ini
            << QStringList{"Обязательная функция stopDll не найдена в библиотеке "
                               + QFileInfo(noStopPath).fileName() + "!",
                           notLoaded("setCustomLog", noStopPath), notLoaded("setup", noStopPath), started,
                           notLoaded("run", noStopPath), started + doneIn, stopped}
            << QStringList() << false;
    }
    void messagesAndCalls()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, stLib);
        QFETCH(QString, stIni);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, calls);
        QFETCH(bool, htmlSeen);
        fakedl::prepare(this->calls, scenario);

        const Shown shown = runPhase(stLib, stIni);
        QCOMPARE(shown.badLines, QStringList());
        QCOMPARE(shown.logTexts, lines);
        QCOMPARE(shown.console, lines);

        const QStringList recorded = fakedl::recordedCalls(this->calls);
        QCOMPARE(fakedl::withoutPolls(recorded), calls);
        for (const QString &call : recorded) {
            if (call.startsWith(QLatin1String("isDrawingHtml ")))
                QVERIFY2(call.startsWith(QLatin1String("isDrawingHtml loader ")), qPrintable(call));
        }
        QCOMPARE(recorded.contains(QStringLiteral("isDrawingHtml loader 1")), htmlSeen);
    }

    // The library logs from the drawing thread while the main thread prints
    // the progress lines: no line may carry pieces of another, on the
    // console or in the log.
    void linesStayWholeWhileTheLibraryLogs()
    {
        fakedl::prepare(calls, "chatty");
        const Shown shown = runPhase(fakePath, QString());
        QCOMPARE(shown.badLines, QStringList());
        QCOMPARE(shown.console, shown.logTexts);

        QStringList libraryLines;
        QStringList progressLines;
        for (const QString &text : shown.logTexts) {
            if (text.startsWith(QStringLiteral("строка ")))
                libraryLines << text;
            // A progress line that a library line ended early.
            else if (text != started && text != html)
                progressLines << text;
        }
        QStringList expected;
        for (int n = 1; n <= 400; ++n)
            expected << QStringLiteral("строка %1").arg(n);
        QCOMPARE(libraryLines, expected);
        QCOMPARE(progressLines, QStringList({started + doneIn, html + doneIn, stopped}));
        // The reading stage is always interrupted: it is open while the first lines come.
        QCOMPARE(shown.logTexts.first(), started);
    }

private:
    Shown runPhase(const QString &stLib, const QString &stIni)
    {
        const QString logPath = dir.filePath(QStringLiteral("phase.log"));
        QFile::remove(logPath);
        openLog(logPath, QStringLiteral("start"));
        {
            CapturedStdout out(dir.filePath(QStringLiteral("phase.out")));
            runDrawingPhase(stLib, stIni).reset();
            consoleBytes = out.bytes();
        }
        closeLog(QStringLiteral("stop"));

        Shown shown;
        shown.console = QString::fromUtf8(consoleBytes).split(QLatin1Char('\n'));
        if (shown.console.last().isEmpty())
            shown.console.removeLast();
        else
            shown.badLines << QStringLiteral("console ends without a line end");

        const QByteArray log = readFileBytes(logPath);
        if (!log.isEmpty() && !log.endsWith('\n'))
            shown.badLines << QStringLiteral("log ends without a line end");
        for (const LogLine &line : readLogLines(log)) {
            if (line.whole() && !line.text.contains(QLatin1String(" #[HALVEX] ")))
                shown.logTexts << line.text;
            else
                shown.badLines << line.written();
        }
        // The start and stop lines of the log frame the phase.
        if (shown.logTexts.size() >= 2 && shown.logTexts.first() == QLatin1String("start")
            && shown.logTexts.last() == QLatin1String("stop")) {
            shown.logTexts.removeFirst();
            shown.logTexts.removeLast();
        } else {
            shown.badLines << QStringLiteral("start or stop line missing");
        }
        return shown;
    }

    QTemporaryDir dir;
    std::unique_ptr<QTemporaryDir> work;
    QString startDir;
    QString calls;
    QByteArray consoleBytes;
};

QTEST_GUILESS_MAIN(DrawingPhaseTest)
#include "drawingphase_test.moc"
