// dbthread against the stand-in drawing library: loading and the fallback to
// ./halvexdl in the current directory, a missing export, the calls and their
// threads, the ini path as UTF-16, and the lines of a library not loaded.
#include "drawing/dbthread.h"
#include "drawing/fakedl_test.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// What the host print function was given, as "<type>:<text>".
QStringList hostLines;
// Appends without a lock. The line from run comes on the drawing thread, so a case reads hostLines
// only after wait() has returned.
void captureHostLine(const QString &text, char type)
{
    hostLines << QString(QLatin1Char(type)) + QLatin1Char(':') + text;
}

const QString fakePath = QStringLiteral(FAKEDL_PATH);
const QString noStopPath = QStringLiteral(FAKEDL_NOSTOP_PATH);

// The expected line of logNotLoaded as captureHostLine stores it, with the type 'e' in front.
QString notLoaded(const QString &operation, const QString &path)
{
    return QStringLiteral("e:dbthread::") + operation + QStringLiteral(": Библиотека ") + path
           + QStringLiteral(" не загружена!");
}

}  // namespace

// QtTest runs init and cleanup around each case, and around each row of a case with a _data slot,
// so no case depends on what another left behind.
class DbthreadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Taken before the first init changes the directory, so that cleanup has somewhere to
        // return to.
        startDir = QDir::currentPath();
    }
    void init()
    {
        // hostLines is a global and would otherwise still hold the lines of the previous case.
        hostLines.clear();
        calls = dir.filePath(QStringLiteral("calls.txt"));
        fakedl::prepare(calls);
        // Each case runs in a fresh, empty working directory.
        work = std::make_unique<QTemporaryDir>();
        // The default path ./halvexdl is relative to the current directory, so a copy left by an
        // earlier case would be loaded by a case that expects a failure.
        QVERIFY(QDir::setCurrent(work->path()));
    }
    // Leaves the case's directory before the next init replaces work, which deletes it.
    void cleanup() { QDir::setCurrent(startDir); }

    void callsComeInOrderOnTheirThreads()
    {
        {
            // The inner block destroys the object before the record is read, so that the stopDll
            // of the destructor is in it.
            dbthread thread;
            thread.hostLog_ = captureHostLine;
            QVERIFY(thread.setLibrary(fakePath));
            QVERIFY(thread.loadlib());  // already loaded: startDll is not called again
            thread.setCustomLog([](const char16_t *, qint32) {});
            thread.setup(QStringLiteral("./halvex.ini"));
            thread.start();
            QVERIFY(thread.wait());
            // The order of these two questions matters, as the record below lists isDBError before
            // isDrawingHtml.
            QVERIFY(!thread.isDBError());
            QVERIFY(!thread.isDrawingHtml());
            QVERIFY(fakedl::isMapped(fakePath));
        }
        QCOMPARE(fakedl::recordedCalls(calls),
                 QStringList({"startDll loader", "setCustomLog loader callback",
                              fakedl::setupRecord("./halvex.ini"), "run other", "isDBError loader",
                              "isDrawingHtml loader 0", "stopDll loader"}));
        // The destructor has to unload the library, not just stop it.
        QVERIFY(!fakedl::isMapped(fakePath));
        QCOMPARE(hostLines, QStringList());
    }

    void iniPathReachesLibraryAsUtf16_data()
    {
        QTest::addColumn<QString>("iniPath");
        QTest::newRow("empty, the option not given") << QString();
        QTest::newRow("plain") << QStringLiteral("./halvex.ini");
        QTest::newRow("blanks and Cyrillic") << QStringLiteral("/srv/сейсмика/мой файл.ini");
        // U+1D11E lies above U+FFFF and takes two UTF-16 units, D834 and DD1E, so a conversion
        // that keeps one unit per character would fail here.
        QTest::newRow("outside the basic plane") << QStringLiteral("/tmp/\U0001D11E.ini");
    }
    void iniPathReachesLibraryAsUtf16()
    {
        QFETCH(QString, iniPath);
        dbthread thread;
        QVERIFY(thread.setLibrary(fakePath));
        thread.setup(iniPath);
        // Read while the object still lives, so the record ends with setup and holds no stopDll.
        QCOMPARE(fakedl::recordedCalls(calls), QStringList({"startDll loader", fakedl::setupRecord(iniPath)}));
    }

    // QLibrary adds the suffix and also tries the "lib" prefix.
    void defaultLibraryComesFromCurrentDirectory_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("stLib");
        QTest::newRow("no -stlib") << "halvexdl.so" << QString();
        QTest::newRow("no -stlib, lib prefix") << "libhalvexdl.so" << QString();
        QTest::newRow("-stlib names no file") << "halvexdl.so" << "/nonexistent/stats.so";
        QTest::newRow("-stlib is no library") << "halvexdl.so" << "./notalib.so";
    }
    void defaultLibraryComesFromCurrentDirectory()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, stLib);
        // Puts the library under a default name in the working directory; an empty stLib finds it
        // at the first attempt, the other rows only through the fallback.
        QVERIFY(QFile::copy(fakePath, fileName));
        QFile notALibrary(QStringLiteral("notalib.so"));
        // The file exists but holds five bytes of text, so loading fails on its content and not on
        // a missing file.
        QVERIFY(notALibrary.open(QIODevice::WriteOnly) && notALibrary.write("text\n") == 5);
        notALibrary.close();
        dbthread thread;
        thread.hostLog_ = captureHostLine;
        QVERIFY(thread.setLibrary(stLib));
        QCOMPARE(fakedl::recordedCalls(calls), QStringList({"startDll loader"}));
        QVERIFY(fakedl::isMapped(fileName));
        // A failed first path is not logged when the fallback loads.
        QCOMPARE(hostLines, QStringList());
    }

    // Both the given path and the fallback fail here, since the working directory is empty. Each
    // later call must then return normally, and all but the two questions log one line.
    void libraryThatDoesNotLoad()
    {
        dbthread thread;
        thread.hostLog_ = captureHostLine;
        // The spy is connected directly, so it records the line from run on the drawing thread
        // without an event loop.
        QSignalSpy spy(&thread, &dbthread::logg);
        QVERIFY(!thread.setLibrary(QStringLiteral("/nonexistent/stats.so")));
        thread.setCustomLog([](const char16_t *, qint32) {});
        thread.setup(QStringLiteral("./halvex.ini"));
        // The thread starts even without a library; run logs its line and returns, so wait()
        // succeeds.
        thread.start();
        QVERIFY(thread.wait());
        QVERIFY(!thread.isDrawingHtml());
        QVERIFY(!thread.isDBError());
        const QString path = QStringLiteral("./halvexdl");
        const QStringList expected{"e:dbthread::loadlib: Не удалось загрузить библиотеку ./halvexdl!",
                                   notLoaded("setCustomLog", path), notLoaded("setup", path),
                                   notLoaded("run", path)};
        QCOMPARE(hostLines, expected);
        // The signal carries the same lines, the one from the drawing thread too.
        QStringList signalled;
        for (const QList<QVariant> &args : spy)
            signalled << QString(QLatin1Char(args.at(1).value<char>())) + QLatin1Char(':') + args.at(0).toString();
        QCOMPARE(signalled, expected);
    }

    // stopDll is the second name looked up: startDll resolves, stopDll does not, and the search
    // ends there with a single error line.
    void missingExportStopsLoading()
    {
        {
            dbthread thread;
            thread.hostLog_ = captureHostLine;
            QVERIFY(!thread.setLibrary(noStopPath));
            // Checked while the object still lives, so it is the failed lookup that unloaded the
            // library, not the destructor.
            QVERIFY(!fakedl::isMapped(noStopPath));
            thread.setup(QString());
            QVERIFY(!thread.isDrawingHtml());
            // Two lines only, as isDrawingHtml adds none. The second names noStopPath and not the
            // default, because a library that opens but lacks an export does not lead to the
            // fallback.
            QCOMPARE(hostLines,
                     QStringList({"e:Обязательная функция stopDll не найдена в библиотеке "
                                      + QFileInfo(noStopPath).fileName() + "!",
                                  notLoaded("setup", noStopPath)}));
        }
        // startDll resolved but was never called, and nothing at the end.
        QCOMPARE(fakedl::recordedCalls(calls), QStringList());
    }

    // The first setLibrary gives startDll, the second stopDll and startDll, the third stopDll
    // alone. The same path is reloaded in full, not recognised as already loaded.
    void replacingTheLibraryStopsTheOldOne()
    {
        dbthread thread;
        thread.hostLog_ = captureHostLine;
        QVERIFY(thread.setLibrary(fakePath));
        QVERIFY(thread.setLibrary(fakePath));
        // An empty text means ./halvexdl, which this directory does not hold.
        QVERIFY(!thread.setLibrary(QString()));
        QVERIFY(!fakedl::isMapped(fakePath));
        QCOMPARE(fakedl::recordedCalls(calls),
                 QStringList({"startDll loader", "stopDll loader", "startDll loader", "stopDll loader"}));
        // The default name is tried twice, once as the path and once as the fallback, but the
        // failure is logged once.
        QCOMPARE(hostLines, QStringList({"e:dbthread::loadlib: Не удалось загрузить библиотеку ./halvexdl!"}));
    }

    // Needs no library. The first line is written while hostLog_ is null and reaches the signal
    // alone; the second reaches both, hence one host line and two signals.
    void writeLogReachesHostAndSignal()
    {
        dbthread thread;
        QSignalSpy spy(&thread, &dbthread::logg);
        thread.writeLog(QStringLiteral("first"), 'w');
        thread.hostLog_ = captureHostLine;
        thread.writeLog(QStringLiteral("second"), 'e');
        QCOMPARE(hostLines, QStringList({"e:second"}));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("first"));
        QCOMPARE(spy.at(0).at(1).value<char>(), 'w');
    }

private:
    // Lives as long as the test object and holds the calls file, outside the working directory
    // that changes with each case.
    QTemporaryDir dir;
    std::unique_ptr<QTemporaryDir> work;
    QString startDir;
    QString calls;
};

QTEST_GUILESS_MAIN(DbthreadTest)
#include "dbthread_test.moc"
