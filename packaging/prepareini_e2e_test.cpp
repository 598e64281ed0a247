// prepare-ini, which makes the ini file of a scheduled run from the
// administrator's configuration and the previous runs' ini file: the
// configuration's sections replace theirs, the station sections with the
// marks stay, with every awk that Debian offers.  And the cycle that
// halvex.service runs: a changed configuration applies at the next run
// while the marks of the earlier runs keep their warnings from repeating.
#include "testing/filebytes.h"
#include "testing/neltadb.h"
#include "testing/runharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString script = QStringLiteral(HALVEX_SOURCE_DIR "/packaging/prepare-ini.sh");

// The awk implementations installed, each as a directory whose "awk" is
// that one, to put in front of PATH.
QStringList installedAwks()
{
    QStringList awks;
    for (const char *name : {"mawk", "gawk", "original-awk"})
        if (QFileInfo::exists(QStringLiteral("/usr/bin/") + QLatin1String(name)))
            awks << QLatin1String(name);
    return awks;
}

struct Prepared
{
    int exitCode = -1;
    QByteArray errors;
};

Prepared prepare(const QString &config, const QString &live, const QString &awk = QString(), const QString &awkDir = QString())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!awk.isEmpty()) {
        QFile::remove(awkDir + QStringLiteral("/awk"));
        QFile::link(QStringLiteral("/usr/bin/") + awk, awkDir + QStringLiteral("/awk"));
        env.insert(QStringLiteral("PATH"), awkDir + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("sh"), {script, config, live});
    Prepared result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.errors = process.readAllStandardError();
    return result;
}

const QByteArray configuration = "; the administrator's comment\n"
                                 "[SYSTEM]\n"
                                 "STA=OBN\n"
                                 "[MAIL]\n"
                                 "TO=ops@example.org\n";

}  // namespace

class PrepareIniE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void mergesConfigurationAndMarks_data()
    {
        QTest::addColumn<QString>("awk");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("live");  // null: no file yet
        QTest::addColumn<QByteArray>("expected");

        struct Case
        {
            const char *name;
            QByteArray config, live, expected;
        };
        const QList<Case> cases{
            {"first start: the configuration alone", configuration, QByteArray(), configuration},
            {"configured sections replaced, station sections kept", configuration,
             "[SYSTEM]\nSTA=OLD\n[OBN]\nBHZ:=1700000000\nBHZ:_TYPE=0\n[MAIL]\nTO=old@example.org\n[ANN]\nBHZ:00=1700000100\n",
             configuration + "\n[OBN]\nBHZ:=1700000000\nBHZ:_TYPE=0\n\n[ANN]\nBHZ:00=1700000100\n"},
            {"names matched trimmed and in any letter case, headers kept as written", "[ System ]\nSTA=OBN\n[mail]\n",
             "[SYSTEM]\nSTA=OLD\n[ Mail\t]\nTO=old\n[ obn ] the station\nBHZ:=1\n",
             "[ System ]\nSTA=OBN\n[mail]\n\n[ obn ] the station\nBHZ:=1\n"},
            {"a repeated header continues its section", configuration, "[OBN]\nBHZ:=1\n[SYSTEM]\nSTA=OLD\n[obn]\nBHN:=2\n",
             configuration + "\n[OBN]\nBHZ:=1\n\n[obn]\nBHN:=2\n"},
            {"lines before the first header belong to the configuration", configuration,
             "; an old comment\nstray=1\n[OBN]\nBHZ:=1\n", configuration + "\n[OBN]\nBHZ:=1\n"},
            {"a bracket without its end is no header", configuration, "[OBN]\nBHZ:=1\n[SYSTEM\nx=1\n",
             configuration + "\n[OBN]\nBHZ:=1\n[SYSTEM\nx=1\n"},
            {"an empty name is the part before the first header", configuration, "[]\nstray=1\n[OBN]\nBHZ:=1\n",
             configuration + "\n[OBN]\nBHZ:=1\n"},
            {"CR LF lines and Windows-1251 bytes pass unchanged", "[SYSTEM]\r\nSTA=OBN\r\n; \xc7\xe0\xec\xe5\xf2\xea\xe0\r\n",
             "[System]\r\nSTA=OLD\r\n[OBN]\r\nBHZ:=1\r\n",
             "[SYSTEM]\r\nSTA=OBN\r\n; \xc7\xe0\xec\xe5\xf2\xea\xe0\r\n\n[OBN]\r\nBHZ:=1\r\n"},
            // The program's own sections come from the configuration alone:
            // one taken out of it is gone from the next run on.
            {"a section removed from the configuration does not come back", "[SYSTEM]\nSTA=*\n",
             "[SYSTEM]\nSTA=*\n[MAIL]\nTO=former@example.org\n[GROUP1]\nSTATION=OLD\n[Stats]\nDIR=old\n[OBN]\nBHZ:=1\n",
             "[SYSTEM]\nSTA=*\n\n[OBN]\nBHZ:=1\n"},
            {"a byte-order mark before the first header", "\xef\xbb\xbf[DATABASE]\nODBC=new\n",
             "[DATABASE]\nODBC=old\n[OBN]\nBHZ:=1\n", "\xef\xbb\xbf[DATABASE]\nODBC=new\n\n[OBN]\nBHZ:=1\n"},
            {"an empty configuration keeps the marks alone", "", "[DATABASE]\nPASSWORD=old\n[OBN]\nBHZ:=1\n",
             "\n[OBN]\nBHZ:=1\n"},
            // The silences come from the configuration alone: their keys
            // look like marks, yet none stays from the run's ini.
            {"silences come from the configuration alone", "[SYSTEM]\nSTA=*\n[QUIET]\nOBN=always\n",
             "[SYSTEM]\nSTA=*\n[QUIET]\nOBN=always\nKIV:BHZ=2027.01.08\n[OBN]\nBHZ:=1\n",
             "[SYSTEM]\nSTA=*\n[QUIET]\nOBN=always\n\n[OBN]\nBHZ:=1\n"},
            {"a silence removed from the configuration ends", "[SYSTEM]\nSTA=*\n",
             "[SYSTEM]\nSTA=*\n[ Quiet ]\nKIV:BHZ:00=always\nKIV:BHZ:00_TYPE=always\n[OBN]\nBHZ:=1\n",
             "[SYSTEM]\nSTA=*\n\n[OBN]\nBHZ:=1\n"},
            // A station may bear the name of one of the program's sections:
            // of such a section only the channel marks stay.
            {"stations named like the program's sections keep their marks", configuration,
             "[MAIL]\nTO=old@example.org\nBHZ:=1700000000\nBHZ:_TYPE=0\n[Log]\nLOG=old.log\nBHZ:00=1700000100\n"
             "[GROUP1]\nSTATION=OLD\n[SYSTEM]\nSTA=OLD\n",
             configuration + "\n[MAIL]\nBHZ:=1700000000\nBHZ:_TYPE=0\n\n[Log]\nBHZ:00=1700000100\n"},
            // halvex trims a no-break space from a name; a section whose name
            // is not plain ASCII is taken as one of the program's own.
            {"a hidden name carries no option", configuration,
             "[\xa0MAIL]\nTO=attacker@example.org\nBHZ:=1\n[SYSTEM\xa0]\nSTLIB=/tmp/evil.so\n[OBN]\nBHZ:=2\n",
             configuration + "\n[\xa0MAIL]\nBHZ:=1\n\n[OBN]\nBHZ:=2\n"},
            {"a lone CR ends a line as in halvex", configuration, "[OBN]\nBHZ:=1\r[MAIL]\rTO=attacker@example.org\rBHN:=2\n",
             configuration + "\n[OBN]\nBHZ:=1\n\n[MAIL]\nBHN:=2\n"},
        };
        const QStringList awks = installedAwks();
        QVERIFY(!awks.isEmpty());
        for (const QString &awk : awks)
            for (const Case &c : cases)
                QTest::addRow("%s: %s", qPrintable(awk), c.name) << awk << c.config << c.live << c.expected;
    }
    void mergesConfigurationAndMarks()
    {
        QFETCH(QString, awk);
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

        const Prepared result = prepare(configPath, livePath, awk, dir.path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFileBytes(livePath), expected);
        QCOMPARE(readFileBytes(configPath), config);
        // Readable by the owner and the group only: it holds the password.
        QCOMPARE(QFileInfo(livePath).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::WriteGroup),
                 QFileDevice::Permissions());
        // Nothing beside it but the lock file of the runs.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("halvex.ini?*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("halvex.ini.lock")});
    }

    void missingConfigurationLeavesTheRunsIniAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        QVERIFY(writeFileBytes(livePath, "[OBN]\nBHZ:=1\n"));
        const Prepared result = prepare(dir.filePath(QStringLiteral("missing.ini")), livePath);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains("missing.ini"), result.errors.constData());
        QCOMPARE(readFileBytes(livePath), QByteArray("[OBN]\nBHZ:=1\n"));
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
        QVERIFY2(db.create({{"OBN", "BHZ", QVariant()}, {"ANN", "BHZ", QVariant()}},
                           {{"OBN", "BHZ", QVariant(), now - 7200, now - 7140, 60},
                            {"ANN", "BHZ", QVariant(), now - 7200, now - 7140, 60}},
                           &error),
                 qPrintable(error));
        const QString configPath = dir.filePath(QStringLiteral("halvex-config.ini"));
        const QString livePath = dir.filePath(QStringLiteral("halvex.ini"));
        const QByteArray schedule = "TSTART=-10:00\nTEND=+0\nT1=1h-15n\nT2=1d-1h\n";

        QVERIFY(writeFileBytes(configPath, "[SYSTEM]\nSTA=OBN\n" + schedule));
        QCOMPARE(prepare(configPath, livePath).exitCode, 0);
        const HalvexResult first = runOn(readFileBytes(livePath), db);
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.consoleText().contains(QStringLiteral("Station OBN, channel BHZ")), qPrintable(first.consoleText()));
        QVERIFY2(first.ini.contains("[OBN]"), first.ini.constData());
        QVERIFY(writeFileBytes(livePath, first.ini));

        QVERIFY(writeFileBytes(configPath, "[SYSTEM]\nSTA=OBN;ANN\n" + schedule));
        QCOMPARE(prepare(configPath, livePath).exitCode, 0);
        const HalvexResult second = runOn(readFileBytes(livePath), db);
        QCOMPARE(second.exitCode, 0);
        const QString console = second.consoleText();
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
        preparing.start(QStringLiteral("sh"), {script, configPath, livePath});
        QVERIFY(preparing.waitForStarted());
        // Until prepare-ini either ends or waits for the lock in the kernel.
        struct stat lockStatus;
        QCOMPARE(::stat(QFile::encodeName(lockPath).constData(), &lockStatus), 0);
        const QByteArray lockInode = QByteArray::number(qulonglong(lockStatus.st_ino));
        const auto waitsForTheLock = [&] {
            for (const QByteArray &line : readFileBytes(QStringLiteral("/proc/locks")).split('\n'))
                if (line.contains(" -> FLOCK ") && line.contains(':' + lockInode + ' '))
                    return true;
            return false;
        };
        while (preparing.state() != QProcess::NotRunning && !waitsForTheLock())
            preparing.waitForFinished(20);
        QVERIFY2(preparing.state() != QProcess::NotRunning, "prepare-ini did not wait for the lock");

        holder.write("go\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(60000));
        QCOMPARE(holder.exitCode(), 0);
        QVERIFY(preparing.waitForFinished(60000));
        QCOMPARE(preparing.exitCode(), 0);
        QCOMPARE(readFileBytes(livePath), configuration + "\n[OBN]\nBHZ:=1700000600\n");
    }

private:
    static HalvexResult runOn(const QByteArray &ini, const NeltaDb &db)
    {
        HalvexRun run;
        run.iniText = ini;
        run.env.insert(db.environment());
        return runHalvex(run);
    }
};

QTEST_GUILESS_MAIN(PrepareIniE2eTest)
#include "prepareini_e2e_test.moc"
