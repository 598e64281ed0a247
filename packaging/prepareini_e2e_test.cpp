// prepare-ini, which makes the ini file of a scheduled run from the
// administrator's configuration and the previous runs' ini file: the
// configuration's sections replace theirs, the station sections with the
// marks stay, read by the program itself (halvex -prepareini) through the
// store a run reads its ini with, and reached through the wrapper that the
// service starts.  And the cycle that halvex.service runs: a changed
// configuration applies at the next run while the marks of the earlier
// runs keep their warnings from repeating; a section hidden under a name
// that looks like another one reaches no run; a run by hand that saves
// while prepare-ini waits keeps its marks.
#include "testing/filebytes.h"
#include "testing/mailsink.h"
#include "testing/neltadb.h"
#include "testing/runharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

struct Prepared
{
    int exitCode = -1;
    QByteArray output;  // standard output and error
};

Prepared finish(QProcess &process)
{
    Prepared result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput() + process.readAllStandardError();
    return result;
}

// The wrapper as it is installed, naming the halvex binary under test, in
// a directory that lives as long as the test.
QString wrapper()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QByteArray text = readFileBytes(QStringLiteral(HALVEX_SOURCE_DIR "/packaging/prepare-ini.sh"));
        text.replace("@BINDIR@", QFile::encodeName(QFileInfo(halvexBinary()).absolutePath()));
        const QString written = dir.filePath(QStringLiteral("prepare-ini"));
        return writeFileBytes(written, text) ? written : QString();
    }();
    return path;
}

// prepare-ini CONFIG LIVE, as the service starts it: in LIVE's directory.
void startPreparing(QProcess &process, const QString &config, const QString &live)
{
    process.setWorkingDirectory(QFileInfo(live).absolutePath());
    process.start(QStringLiteral("sh"), {wrapper(), config, live});
}

Prepared prepare(const QString &config, const QString &live)
{
    QProcess process;
    startPreparing(process, config, live);
    return finish(process);
}

// The program's mode with further options.
Prepared prepareWith(const QStringList &args)
{
    QProcess process;
    process.start(halvexBinary(), args);
    return finish(process);
}

// Until prepare-ini either ends or says that another run holds the lock and
// it waits; true for the wait.  What it said stays in *said.
bool waitsForTheLock(QProcess &process, QByteArray *said)
{
    while (!said->contains("Another run holds the lock file")) {
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
        *said += process.readAllStandardOutput();
    }
    return true;
}

// ASCII text as a file in UTF-16 (little endian) with its byte-order mark.
QByteArray utf16(const QByteArray &ascii)
{
    QByteArray bytes = "\xff\xfe";
    for (const char c : ascii)
        bytes += QByteArray(1, c) + '\0';
    return bytes;
}

const QByteArray configuration = "; the administrator's comment\n"
                                 "[SYSTEM]\n"
                                 "STA=OBN\n"
                                 "[MAIL]\n"
                                 "TO=ops@example.org\n";
// The same as the store writes it: a blank line after each section that
// another one follows.
const QByteArray configured = "; the administrator's comment\n"
                              "[SYSTEM]\n"
                              "STA=OBN\n"
                              "\n"
                              "[MAIL]\n"
                              "TO=ops@example.org\n";

}  // namespace

class PrepareIniE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void mergesConfigurationAndMarks_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("live");  // null: no file yet
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("first start: the configuration alone") << configuration << QByteArray() << configured;
        QTest::newRow("configured sections replaced, station sections kept")
            << configuration
            << QByteArray("[SYSTEM]\nSTA=OLD\n[OBN]\nBHZ:=1700000000\nBHZ:_TYPE=0\n[MAIL]\nTO=old@example.org\n[ANN]\nBHZ:00=1700000100\n")
            << configured + "\n[OBN]\nBHZ:=1700000000\nBHZ:_TYPE=0\n\n[ANN]\nBHZ:00=1700000100\n";
        QTest::newRow("names matched trimmed and in any letter case, headers as the store writes them")
            << QByteArray("[ System ]\nSTA=OBN\n[mail]\n")
            << QByteArray("[SYSTEM]\nSTA=OLD\n[ Mail\t]\nTO=old\n[ obn ] the station\nBHZ:=1\n")
            << QByteArray("[System]\nSTA=OBN\n\n[obn]\nBHZ:=1\n");
        QTest::newRow("a repeated header continues its section")
            << configuration << QByteArray("[OBN]\nBHZ:=1\n[SYSTEM]\nSTA=OLD\n[obn]\nBHN:=2\n")
            << configured + "\n[OBN]\nBHZ:=1\nBHN:=2\n";
        QTest::newRow("of a key written twice the later line counts")
            << configuration << QByteArray("[OBN]\nBHZ:=1\nBHZ:_TYPE=0\nbhz:=2\n")
            << configured + "\n[OBN]\nBHZ:_TYPE=0\nbhz:=2\n";
        QTest::newRow("lines before the first header belong to the configuration")
            << configuration << QByteArray("; an old comment\nstray=1\n[OBN]\nBHZ:=1\n")
            << configured + "\n[OBN]\nBHZ:=1\n";
        QTest::newRow("a bracket without its end is no header")
            << configuration << QByteArray("[OBN]\nBHZ:=1\n[SYSTEM\nx=1\n") << configured + "\n[OBN]\nBHZ:=1\nx=1\n";
        QTest::newRow("an empty name is the part before the first header")
            << configuration << QByteArray("[]\nstray=1\n[OBN]\nBHZ:=1\n") << configured + "\n[OBN]\nBHZ:=1\n";
        QTest::newRow("CR LF lines as the store writes them, Windows-1251 bytes unchanged")
            << QByteArray("[SYSTEM]\r\nSTA=OBN\r\n; \xc7\xe0\xec\xe5\xf2\xea\xe0\r\n")
            << QByteArray("[System]\r\nSTA=OLD\r\n[OBN]\r\nBHZ:=1\r\n[\xc7\xc0\xcc]\r\nBHZ:=2\r\n")
            << QByteArray("[SYSTEM]\nSTA=OBN\n; \xc7\xe0\xec\xe5\xf2\xea\xe0\n\n[OBN]\nBHZ:=1\n\n[\xc7\xc0\xcc]\nBHZ:=2\n");
        // The program's own sections come from the configuration alone:
        // one taken out of it is gone from the next run on.
        QTest::newRow("a section removed from the configuration does not come back")
            << QByteArray("[SYSTEM]\nSTA=*\n")
            << QByteArray("[SYSTEM]\nSTA=*\n[MAIL]\nTO=former@example.org\n[GROUP1]\nSTATION=OLD\n[Stats]\nDIR=old\n[OBN]\nBHZ:=1\n")
            << QByteArray("[SYSTEM]\nSTA=*\n\n[OBN]\nBHZ:=1\n");
        QTest::newRow("a byte-order mark before the first header")
            << QByteArray("\xef\xbb\xbf[DATABASE]\nODBC=new\n") << QByteArray("[DATABASE]\nODBC=old\n[OBN]\nBHZ:=1\n")
            << QByteArray("\xef\xbb\xbf[DATABASE]\nODBC=new\n\n[OBN]\nBHZ:=1\n");
        QTest::newRow("a previous file in UTF-8 gives its marks in the configuration's encoding")
            << configuration << QByteArray("\xef\xbb\xbf[\xd0\x97\xd0\x90\xd0\x9c]\nBHZ:=1\n")
            << configured + "\n[\xc7\xc0\xcc]\nBHZ:=1\n";
        // The previous file is in the configuration's encoding, which its
        // byte-order mark chose: the marks are read and written in it.
        QTest::newRow("a configuration in UTF-16 keeps the marks")
            << utf16("[SYSTEM]\nSTA=OBN\n") << utf16("[SYSTEM]\nSTA=OBN\n\n[OBN]\nBHZ:=1700000000\n")
            << utf16("[SYSTEM]\nSTA=OBN\n\n[OBN]\nBHZ:=1700000000\n");
        QTest::newRow("an empty configuration keeps the marks alone")
            << QByteArray() << QByteArray("[DATABASE]\nPASSWORD=old\n[OBN]\nBHZ:=1\n") << QByteArray("[OBN]\nBHZ:=1\n");
        // A station may bear the name of one of the program's sections:
        // of such a section only the channel marks stay.
        QTest::newRow("stations named like the program's sections keep their marks")
            << configuration
            << QByteArray("[MAIL]\nTO=old@example.org\nBHZ:=1700000000\nBHZ:_TYPE=0\n[Log]\nLOG=old.log\nBHZ:00=1700000100\n"
                          "[GROUP1]\nSTATION=OLD\n[SYSTEM]\nSTA=OLD\n")
            << QByteArray("; the administrator's comment\n[SYSTEM]\nSTA=OBN\n\n[MAIL]\nTO=ops@example.org\nBHZ:=1700000000\nBHZ:_TYPE=0\n"
               "\n[Log]\nBHZ:00=1700000100\n");
        // The program's memory of a failed check is no option: it stays.
        QTest::newRow("the section of the failed-check notice stays whole")
            << configuration << QByteArray("[HALVEX-CHECK]\nFAILED=1700000000\n[OBN]\nBHZ:=1\n")
            << configured + "\n[HALVEX-CHECK]\nFAILED=1700000000\n\n[OBN]\nBHZ:=1\n";
        // The store trims a no-break space from a name, and folds the long
        // s to an s: such a section is the program's own section, of which
        // only the marks stay.
        QTest::newRow("a hidden name carries no option")
            << configuration
            << QByteArray("[\xa0MAIL]\nTO=attacker@example.org\nBHZ:=1\n[SYSTEM\xa0]\nSTLIB=/tmp/evil.so\n[OBN]\nBHZ:=2\n")
            << QByteArray("; the administrator's comment\n[SYSTEM]\nSTA=OBN\n\n[MAIL]\nTO=ops@example.org\nBHZ:=1\n\n[OBN]\nBHZ:=2\n");
        QTest::newRow("a hidden name in UTF-8 carries no option")
            << QByteArray("\xef\xbb\xbf[SYSTEM]\nSTA=OBN\n") << QByteArray("\xef\xbb\xbf[\xc5\xbfYSTEM]\nSTLIB=/tmp/evil.so\nBHZ:=1\n")
            << QByteArray("\xef\xbb\xbf[SYSTEM]\nSTA=OBN\nBHZ:=1\n");
        QTest::newRow("a lone CR ends a line as in halvex")
            << configuration << QByteArray("[OBN]\nBHZ:=1\r[MAIL]\rTO=attacker@example.org\rBHN:=2\n")
            << QByteArray("; the administrator's comment\n[SYSTEM]\nSTA=OBN\n\n[MAIL]\nTO=ops@example.org\nBHN:=2\n\n[OBN]\nBHZ:=1\n");
        // The silences come from the configuration alone: their keys look
        // like marks, yet none stays from the run's ini.
        QTest::newRow("silences come from the configuration alone")
            << QByteArray("[SYSTEM]\nSTA=*\n[QUIET]\nOBN=always\n")
            << QByteArray("[SYSTEM]\nSTA=*\n[QUIET]\nOBN=always\nKIV:BHZ=2027.01.08\n[OBN]\nBHZ:=1\n")
            << QByteArray("[SYSTEM]\nSTA=*\n\n[QUIET]\nOBN=always\n\n[OBN]\nBHZ:=1\n");
        QTest::newRow("a silence removed from the configuration ends")
            << QByteArray("[SYSTEM]\nSTA=*\n")
            << QByteArray("[SYSTEM]\nSTA=*\n[ Quiet ]\nKIV:BHZ:00=always\nKIV:BHZ:00_TYPE=always\n[OBN]\nBHZ:=1\n")
            << QByteArray("[SYSTEM]\nSTA=*\n\n[OBN]\nBHZ:=1\n");
    }
    void mergesConfigurationAndMarks()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, live);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString configPath = dir.filePath(QStringLiteral("config.ini"));
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        QVERIFY(writeFileBytes(configPath, config));
        if (!live.isNull())
            QVERIFY(writeFileBytes(livePath, live));

        const Prepared result = prepare(configPath, livePath);
        QVERIFY2(result.exitCode == 0, result.output.constData());
        QCOMPARE(readFileBytes(livePath), expected);
        QCOMPARE(readFileBytes(configPath), config);
        // Readable by the owner and the group only: it holds the password.
        QCOMPARE(QFileInfo(livePath).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::WriteGroup),
                 QFileDevice::Permissions());
        // Nothing beside it but the lock file of the runs: no log either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{QStringLiteral("config.ini"), QStringLiteral("halvex.ini"), QStringLiteral("halvex.ini.lock")}));
    }

    // prepare-ini that cannot do its work says why, ends with code 1 and
    // leaves the run's ini file as it was.
    void errorsLeaveTheRunsIniAlone_data()
    {
        QTest::addColumn<QString>("config");      // relative to the directory
        QTest::addColumn<QString>("live");
        QTest::addColumn<QByteArray>("liveText");  // null: no file
        QTest::addColumn<bool>("lockHeld");
        QTest::addColumn<QByteArray>("said");

        const QByteArray marks = "[OBN]\nBHZ:=1\n";
        QTest::newRow("a missing configuration")
            << QStringLiteral("missing.ini") << QStringLiteral("halvex.ini") << marks << false
            << QByteArray("Could not open ini-file \"DIR/missing.ini\"");
        QTest::newRow("a directory for the configuration")
            << QStringLiteral(".") << QStringLiteral("halvex.ini") << marks << false
            << QByteArray("Could not open ini-file \"DIR/.\"");
        QTest::newRow("a run's ini file that the store cannot read either")
            << QStringLiteral("config.ini") << QStringLiteral("halvex.ini")
            << QByteArray("\xef\xbb\xbf[OBN]\nBHZ:=1\xff\n") << false
            << QByteArray("Could not open ini-file \"DIR/halvex.ini\"");
        QTest::newRow("a run's ini file that cannot be written")
            << QStringLiteral("config.ini") << QStringLiteral("config.ini/halvex.ini") << QByteArray() << false
            << QByteArray("Could not save ini-file \"DIR/config.ini/halvex.ini\"");
        QTest::newRow("a run that keeps the lock")
            << QStringLiteral("config.ini") << QStringLiteral("halvex.ini") << marks << true
            << QByteArray("was still held by another run after 0 s");
    }
    void errorsLeaveTheRunsIniAlone()
    {
        QFETCH(QString, config);
        QFETCH(QString, live);
        QFETCH(QByteArray, liveText);
        QFETCH(bool, lockHeld);
        QFETCH(QByteArray, said);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("config.ini")), configuration));
        const QString livePath = dir.filePath(live);
        if (!liveText.isNull())
            QVERIFY(writeFileBytes(livePath, liveText));
        QProcess holder;
        if (lockHeld) {
            holder.start(QStringLiteral("flock"), {livePath + QStringLiteral(".lock"), QStringLiteral("sh"),
                                                  QStringLiteral("-c"), QStringLiteral("echo locked; read go")});
            QVERIFY(holder.waitForReadyRead(60000));
            QCOMPARE(holder.readLine(), QByteArray("locked\n"));
        }

        const Prepared result = prepareWith({QStringLiteral("-prepareini=") + dir.filePath(config),
                                             QStringLiteral("-ini=") + livePath, QStringLiteral("-lockwait=0")});
        if (lockHeld) {
            holder.write("go\n");
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(60000));
        }
        QCOMPARE(result.exitCode, 1);
        QByteArray expectedText = said;
        expectedText.replace("DIR", QFile::encodeName(dir.path()));
        QVERIFY2(result.output.contains(expectedText), result.output.constData());
        QCOMPARE(readFileBytes(livePath), liveText.isNull() ? QByteArray() : liveText);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.saving-*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Two runs of the service: the first warns about OBN and marks it; the
    // configuration then adds ANN.  The second run checks ANN as well and,
    // by the mark the first one left, does not repeat the warning about OBN.
    void changedConfigurationKeepsTheMarks()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const double now = QDateTime::currentSecsSinceEpoch();
        NeltaDb db(dir.path());
        QString error;
        // Both stations get one 60 second record that ended 7140 seconds ago, almost two hours.
        // Their data are alike, so a difference between their warnings can come only from STA and
        // the marks.
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}, {"ANN", "BHZ", QVariant()}},
                           {{"OBN", "BHZ", QVariant(), now - 7200, now - 7140, 60},
                            {"ANN", "BHZ", QVariant(), now - 7200, now - 7140, 60}},
                           &error),
                 qPrintable(error));
        const QString configPath = dir.filePath(QStringLiteral("halvex-config.ini"));
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        // Shared by both configurations, so that STA is the only option that changes between the
        // runs.
        const QByteArray schedule = "TSTART=-10:00\nTEND=+0\nT1=1h-15n\nT2=1d-1h\n";

        QVERIFY(writeFileBytes(configPath, "[SYSTEM]\nSTA=OBN\n" + schedule));
        QCOMPARE(prepare(configPath, livePath).exitCode, 0);
        // The program is given the text of the merged file and its resulting ini text comes back
        // in first.ini; the file at livePath is not touched by this call.
        const HalvexResult first = runOn(readFileBytes(livePath), db);
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.consoleText().contains(QStringLiteral("Station OBN, channel BHZ")), qPrintable(first.consoleText()));
        // The section is the mark that the second run depends on; without it the last check could
        // not hold for the right reason.
        QVERIFY2(first.ini.contains("[OBN]"), first.ini.constData());
        // Puts the marks where the next prepare call looks for them, as the second half of the
        // cycle starts from the file the first run left.
        QVERIFY(writeFileBytes(livePath, first.ini));

        QVERIFY(writeFileBytes(configPath, "[SYSTEM]\nSTA=OBN;ANN\n" + schedule));
        // The merge takes [SYSTEM] with both stations from the new configuration and keeps [OBN]
        // from the first run.
        QCOMPARE(prepare(configPath, livePath).exitCode, 0);
        const HalvexResult second = runOn(readFileBytes(livePath), db);
        QCOMPARE(second.exitCode, 0);
        const QString console = second.consoleText();
        // Checked before the silence about OBN: it shows that the second run did look for gaps and
        // print warnings, so a missing OBN line is not just an empty console.
        QVERIFY2(console.contains(QStringLiteral("Station ANN, channel BHZ")), qPrintable(console));
        QVERIFY2(!console.contains(QStringLiteral("Station OBN")), qPrintable(console));
    }

    // Two cycles of the service for stations named like the program's own
    // sections: the marks the first run leaves in [LOG] and [MAIL] keep
    // the second from warning again.
    void stationsNamedLikeTheProgramsSectionsKeepTheirMarks()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const double now = QDateTime::currentSecsSinceEpoch();
        NeltaDb db(dir.path());
        QString error;
        QVERIFY2(db.create({{"LOG", "BHZ", QVariant()}, {"MAIL", "BHZ", QVariant()}},
                           {{"LOG", "BHZ", QVariant(), now - 7200, now - 7140, 60},
                            {"MAIL", "BHZ", QVariant(), now - 7200, now - 7140, 60}},
                           &error),
                 qPrintable(error));
        const QString configPath = dir.filePath(QStringLiteral("halvex-config.ini"));
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        QVERIFY(writeFileBytes(configPath, "[SYSTEM]\nSTA=LOG;MAIL\nTSTART=-10:00\nTEND=+0\nT1=1h-15n\nT2=1d-1h\n[LOG]\n"));

        for (int cycle = 1; cycle <= 2; ++cycle) {
            QCOMPARE(prepare(configPath, livePath).exitCode, 0);
            const HalvexResult run = runOn(readFileBytes(livePath), db);
            QCOMPARE(run.exitCode, 0);
            const QString console = run.consoleText();
            for (const char *station : {"LOG", "MAIL"})
                QVERIFY2(console.contains(QStringLiteral("Station %1, channel BHZ").arg(QLatin1String(station))) == (cycle == 1),
                         qPrintable(QStringLiteral("cycle %1:\n%2").arg(cycle).arg(console)));
            QVERIFY(writeFileBytes(livePath, run.ini));
        }
    }

    // A section that halvex reads as [SYSTEM], planted in the run's ini
    // under a name that looks like another one, changes nothing: the run
    // checks the stations of the configuration.
    void hiddenSectionsDoNotOverrideTheConfiguration_data()
    {
        QTest::addColumn<QByteArray>("byteOrderMark");
        QTest::addColumn<QByteArray>("planted");
        QTest::newRow("Windows-1251 no-break space") << QByteArray() << QByteArray("[\xa0SYSTEM]\nSTA=ANN\n");
        QTest::newRow("Windows-1251 no-break space after") << QByteArray() << QByteArray("[system\xa0\t]\nSTA=ANN\n");
        QTest::newRow("UTF-8 no-break space") << QByteArray("\xef\xbb\xbf") << QByteArray("[\xc2\xa0SYSTEM]\nSTA=ANN\n");
        QTest::newRow("UTF-8 ideographic space") << QByteArray("\xef\xbb\xbf") << QByteArray("[SYSTEM\xe3\x80\x80]\nSTA=ANN\n");
        QTest::newRow("UTF-8 long s") << QByteArray("\xef\xbb\xbf") << QByteArray("[\xc5\xbfYSTEM]\nSTA=ANN\n");
        QTest::newRow("a lone CR") << QByteArray() << QByteArray("[OBN]\nBHZ:=1\r[SYSTEM]\rSTA=ANN\n");
    }
    void hiddenSectionsDoNotOverrideTheConfiguration()
    {
        QFETCH(QByteArray, byteOrderMark);
        QFETCH(QByteArray, planted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const double now = QDateTime::currentSecsSinceEpoch();
        NeltaDb db(dir.path());
        QString error;
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}, {"ANN", "BHZ", QVariant()}},
                           {{"OBN", "BHZ", QVariant(), now - 7200, now - 7140, 60},
                            {"ANN", "BHZ", QVariant(), now - 7200, now - 7140, 60}},
                           &error),
                 qPrintable(error));
        const QString configPath = dir.filePath(QStringLiteral("halvex-config.ini"));
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        QVERIFY(writeFileBytes(configPath, byteOrderMark + "[SYSTEM]\nSTA=OBN\nTSTART=-10:00\nTEND=+0\nT1=1h-15n\nT2=1d-1h\n"));
        QVERIFY(writeFileBytes(livePath, byteOrderMark + planted));

        QCOMPARE(prepare(configPath, livePath).exitCode, 0);
        const HalvexResult run = runOn(readFileBytes(livePath), db);
        QCOMPARE(run.exitCode, 0);
        const QString console = run.consoleText();
        QVERIFY2(console.contains(QStringLiteral("Station OBN, channel BHZ")), qPrintable(console));
        QVERIFY2(!console.contains(QStringLiteral("Station ANN")), qPrintable(console));
    }

    // A run that holds the lock (a run by hand) saves its marks while
    // prepare-ini waits; prepare-ini then starts from them.
    void waitsForTheRunThatHoldsTheLock()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString configPath = dir.filePath(QStringLiteral("config.ini"));
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        const QString savedPath = dir.filePath(QStringLiteral("saved.ini"));
        const QString lockPath = livePath + QStringLiteral(".lock");
        QVERIFY(writeFileBytes(configPath, configuration));
        QVERIFY(writeFileBytes(livePath, "[OBN]\nBHZ:=1700000000\n"));
        QVERIFY(writeFileBytes(savedPath, "[SYSTEM]\nSTA=OBN\n[OBN]\nBHZ:=1700000600\n"));
        QVERIFY(writeFileBytes(lockPath, QByteArray()));

        // The other run: holds the lock, and once told, saves (by a rename,
        // as halvex saves) and ends.
        QProcess holder;
        holder.start(QStringLiteral("flock"), {lockPath, QStringLiteral("sh"), QStringLiteral("-c"),
                                              QStringLiteral("echo locked; read go; mv \"$0\" \"$1\""), savedPath, livePath});
        QVERIFY(holder.waitForReadyRead(60000));
        QCOMPARE(holder.readLine(), QByteArray("locked\n"));

        QProcess preparing;
        startPreparing(preparing, configPath, livePath);
        QVERIFY(preparing.waitForStarted());
        QByteArray said;
        QVERIFY2(waitsForTheLock(preparing, &said), said.constData());

        holder.write("go\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(60000));
        QCOMPARE(holder.exitCode(), 0);
        QVERIFY(preparing.waitForFinished(60000));
        QCOMPARE(preparing.exitCode(), 0);
        QCOMPARE(readFileBytes(livePath), configured + "\n[OBN]\nBHZ:=1700000600\n");
    }

    // A run by hand on the service's ini file holds the lock while it
    // mails (the mail server here answers only when the test lets it);
    // prepare-ini, started meanwhile, waits, and then starts from the marks
    // that run saved.
    // The configuration may be the run's ini file itself: it is read under
    // the lock too, or the marks of the run by hand would be put back as
    // they were before it saved.
    void runByHandSavesWhilePrepareIniWaits_data()
    {
        QTest::addColumn<QString>("config");  // which file prepare-ini's configuration is
        QTest::newRow("a configuration of its own") << "own";
        QTest::newRow("the configuration is the run's ini file") << "live";
        QTest::newRow("the configuration is a link to the run's ini file") << "link";
    }
    void runByHandSavesWhilePrepareIniWaits()
    {
        QFETCH(QString, config);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const double now = QDateTime::currentSecsSinceEpoch();
        NeltaDb db(dir.path());
        QString error;
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}, {"ANN", "BHZ", QVariant()}},
                           {{"OBN", "BHZ", QVariant(), now - 120, now - 60, 60},
                            {"ANN", "BHZ", QVariant(), now - 7200, now - 7140, 60}},
                           &error),
                 qPrintable(error));
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        const QString configPath = config == QLatin1String("live") ? livePath : dir.filePath(QStringLiteral("halvex-config.ini"));
        const QByteArray options = "[SYSTEM]\nSTA=OBN;ANN\nTSTART=-10:00\nTEND=+0\n"
                                   "[MAIL]\nTO=ops@example.org\nMS=127.0.0.1\n";
        if (config == QLatin1String("own")) {
            QVERIFY(writeFileBytes(configPath, options));
            QCOMPARE(prepare(configPath, livePath).exitCode, 0);
            QVERIFY2(!readFileBytes(livePath).contains("[OBN]"), readFileBytes(livePath).constData());
        } else {
            // A mark of an earlier run, which the run by hand replaces.
            QVERIFY(writeFileBytes(livePath, options + "[OBN]\nBHZ:=1700000000\nBHZ:_TYPE=0\n"));
            if (config == QLatin1String("link"))
                QVERIFY(QFile::link(QStringLiteral("halvex.ini"), configPath));
        }

        QTcpServer mailServer;
        QVERIFY2(mailServer.listen(QHostAddress::LocalHost, 25), qPrintable(mailServer.errorString()));
        QProcess byHand;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        const QMap<QString, QString> source = db.environment();
        for (auto at = source.cbegin(); at != source.cend(); ++at)
            env.insert(at.key(), at.value());
        byHand.setProcessEnvironment(env);
        byHand.setWorkingDirectory(dir.path());
        byHand.start(halvexBinary(), {QStringLiteral("-ini=") + livePath});
        // Connected to the mail server: the check is done, the marks are
        // not saved yet, and the lock is held since the start.
        QVERIFY2(mailServer.waitForNewConnection(60000), byHand.readAllStandardOutput().constData());
        QTcpSocket *mail = mailServer.nextPendingConnection();
        QVERIFY(mail);

        QProcess preparing;
        startPreparing(preparing, configPath, livePath);
        QVERIFY(preparing.waitForStarted());
        QByteArray said;
        QVERIFY2(waitsForTheLock(preparing, &said), said.constData());

        // The server hangs up without a greeting: the mail fails, and the run
        // saves its marks and ends.
        mail->abort();
        mailServer.close();
        QVERIFY(byHand.waitForFinished(60000));
        QCOMPARE(byHand.exitCode(), 0);
        const Prepared prepared = finish(preparing);
        QVERIFY2(prepared.exitCode == 0, prepared.output.constData());
        const QByteArray live = readFileBytes(livePath);
        QVERIFY2(live.startsWith("[SYSTEM]\nSTA=OBN;ANN\n"), live.constData());
        QVERIFY2(live.contains("\n[OBN]\nBHZ:="), live.constData());
        QVERIFY2(live.contains("\nBHZ:_TYPE=1\n"), live.constData());
        QVERIFY2(!live.contains("1700000000"), live.constData());
        if (config == QLatin1String("link"))
            QVERIFY(QFileInfo(configPath).isSymLink());
    }

    // Sections hidden under names that the store reads as [MAIL] and
    // [SYSTEM], planted in the run's ini file by whoever can write it,
    // reach no run: the warning goes to the configured address alone, and
    // no drawing library is loaded.
    void smuggledSectionsReachNoRun()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MailSink sink;
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
        const double now = QDateTime::currentSecsSinceEpoch();
        NeltaDb db(dir.path());
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}}, {{"OBN", "BHZ", QVariant(), now - 7200, now - 7140, 60}}, &error),
                 qPrintable(error));
        const QString configPath = dir.filePath(QStringLiteral("halvex-config.ini"));
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        QVERIFY(writeFileBytes(configPath, "[SYSTEM]\nSTA=OBN\nTSTART=-10:00\nTEND=+0\n"
                                           "[MAIL]\nTO=ops@example.org\nMS=127.0.0.1\n"));
        QVERIFY(writeFileBytes(livePath, "[\xa0MAIL]\nTO=attacker@example.org\nADMTO=attacker@example.org\n"
                                         "[\xa0SYSTEM]\nSTDR=1\nSTLIB=" + QFile::encodeName(dir.filePath(QStringLiteral("evil.so")))
                                             + "\n"));

        QCOMPARE(prepare(configPath, livePath).exitCode, 0);
        const QByteArray live = readFileBytes(livePath);
        QVERIFY2(!live.contains("attacker") && !live.contains("evil.so"), live.constData());
        const HalvexResult run = runOn(live, db);
        QCOMPARE(run.exitCode, 0);
        const QList<ReceivedMail> mails = sink.take();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.at(0).rcptTos, QStringList{QStringLiteral("ops@example.org")});
        const QString console = run.consoleText();
        QVERIFY2(!console.contains(QStringLiteral("statistics' thread")) && !console.contains(QStringLiteral("evil.so")),
                 qPrintable(console));
    }

private:
    // Runs the program on the given ini text with the database's variables added to the run's
    // environment, so db must have been created before.
    static HalvexResult runOn(const QByteArray &ini, const NeltaDb &db)
    {
        HalvexRun run;
        run.iniText = ini;
        run.env.insert(db.environment());
        return runHalvex(run);
    }
};

// The tests use no widgets, so they run without a display.
QTEST_GUILESS_MAIN(PrepareIniE2eTest)
#include "prepareini_e2e_test.moc"
