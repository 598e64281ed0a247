// Runs of the real binary that share one directory, as a scheduler starts
// them on one ini file, and a second process that holds a lock until it is
// let go, for the tests of runs that overlap.
#pragma once

#include "e2e/scenario_test.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextCodec>

inline constexpr int waitMs = 60000;

// A run of the real binary in a directory that other runs share.
class SharedRun
{
public:
    SharedRun(const QString &dir, const QMap<QString, QString> &env, const QStringList &args)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TZ", "UTC");
        environment.insert("HOME", dir);
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir);
        process.start(halvexBinary(), args);
    }
    ~SharedRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Waits until the console shows a line that begins with start.
    bool waitForLine(const QString &start)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < waitMs) {
            console += process.readAllStandardOutput();
            if (linesStartingWith(linesOf(consoleText()), start).size() > 0)
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(1000);
        }
        return false;
    }
    // True when the run ended by itself with exitCode.
    bool finishesWith(int exitCode)
    {
        const bool finished = process.waitForFinished(waitMs) && process.exitStatus() == QProcess::NormalExit;
        console += process.readAllStandardOutput();
        return finished && process.exitCode() == exitCode;
    }
    QString consoleText() const { return QTextCodec::codecForName("IBM 866")->toUnicode(console); }

    QProcess process;
    QByteArray console;
};

// A second process that holds a lock until it is let go: the database in
// an exclusive transaction (readers wait for it), or the runs' lock file.
class Holder
{
public:
    bool holdDatabase(const QString &databasePath)
    {
        process.start("sqlite3", {databasePath});
        process.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
        return waitHeld();
    }
    bool holdLockFile(const QString &path)
    {
        // One process from the lock to the kill: the shell becomes the sleep.
        process.start("sh", {"-c", "exec 9>>\"$0\" && flock --exclusive 9 && echo held && exec sleep 600", path});
        return waitHeld();
    }
    void letGo()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("COMMIT;\n");
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    ~Holder() { letGo(); }

private:
    bool waitHeld()
    {
        while (!process.readAllStandardOutput().contains("held"))
            if (!process.waitForReadyRead(waitMs))
                return false;
        return true;
    }
    QProcess process;
};
