// End-to-end harness: runs the real halvex binary as an operator would, in a
// fresh temporary working directory, and hands back everything it left.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct HalvexRun
{
    QStringList args;
    QByteArray iniText;           // written as ./halvex.ini unless empty
    QByteArray tz = "UTC";
    QMap<QString, QByteArray> files;  // further files, relative to the directory
    QMap<QString, QString> env;       // further environment variables; with ODBCINI, the run's own data sources
    QStringList launcher;             // a command to run the binary under; the binary and args follow it
    int timeoutMs = 120000;
};

struct HalvexResult
{
    bool finished = false;        // false: it hung or crashed
    int exitCode = -1;
    QByteArray console;           // standard output, bytes as written
    QByteArray errors;            // standard error
    QByteArray log;               // ./halvex.log afterwards (empty if none, or no regular file)
    QByteArray ini;               // ./halvex.ini afterwards (empty if none, or no regular file)
    std::shared_ptr<QTemporaryDir> dir;  // the working directory, kept alive
    std::shared_ptr<QTemporaryDir> sourceDir;  // the empty data source's, when the run brought none

    QString path(const QString &relative) const;
    QByteArray file(const QString &relative) const;
    QString consoleText(const char *codec = "IBM 866") const;
    QString logText() const;      // the log as text (testing/logreader.h)
    QStringList logLines() const; // the texts of its lines: no stamps, no end marks
};

HalvexResult runHalvex(const HalvexRun &run);
// The path of the halvex binary under test, for runs the harness cannot express.
QString halvexBinary();
