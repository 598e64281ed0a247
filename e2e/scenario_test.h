// Common ground of the end-to-end scenarios: a Nelta database behind the ODBC
// source, the ini file carried from one run of the real binary to the next,
// time moved by rewriting the channel marks in it, and the texts that the
// reports are expected to hold.  The program has no clock of its own to set:
// every time is placed relative to the real clock, read just before a run.
#pragma once

#include "ini/qnsettings.h"
#include "testing/filebytes.h"
#include "testing/neltadb.h"
#include "testing/runharness.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <cmath>
#include <optional>

inline double utcNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Ini lines joined with CR LF, as Windows-1251 bytes.
inline QByteArray iniOf(const QStringList &lines)
{
    return QTextCodec::codecForName("windows-1251")->fromUnicode(lines.join(QLatin1String("\r\n")) + "\r\n");
}

// One data file whose data reaches up to time: TBEGIN+TQTY and TEND agree.
inline FileListRow dataUpTo(const QString &sta, const QString &chan, const QVariant &lcode, double time)
{
    return {sta, chan, lcode, time - 600, time, 600.0};
}

// A time as an absolute time expression of UTC, whole seconds: for spans
// that do not move with the clock.
inline QString absoluteTime(double time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(time)) * 1000, Qt::UTC)
        .toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
}

// The UTC clock and date of a time as the reports write it, seconds truncated.
inline QString reportInstant(double time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(time)) * 1000, Qt::UTC)
        .toString(QStringLiteral("HH:mm:ss dd.MM.yyyy"));
}

// A report line with its finding, e.g. ": no data".
inline QString reportLine(const QString &sta, const QString &chan, const QString &lcode, const QString &finding)
{
    return QStringLiteral("Station %1, channel %2, location code %3").arg(sta, chan, lcode) + finding;
}

// The finding of a channel with data up to time; duration is the signed
// length from the span's end, e.g. "-03:10:00".
inline QString dataFinding(double time, const QString &duration, const QString &marker = QString())
{
    return QStringLiteral(": data ") + (marker.isEmpty() ? QString() : marker + QLatin1Char(' '))
           + QStringLiteral("up to \"") + reportInstant(time) + QStringLiteral("\" (") + duration
           + QLatin1Char(')');
}

// The lines of a mail body or console text without their line ends.
inline QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The ini file's lines without line ends and blank lines.
inline QStringList iniLines(const QByteArray &bytes)
{
    QStringList lines;
    for (const QString &line : linesOf(QTextCodec::codecForName("windows-1251")->toUnicode(bytes)))
        if (!line.isEmpty())
            lines << line;
    return lines;
}

// The lines that start with start, in order.
inline QStringList linesStartingWith(const QStringList &lines, const QString &start)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(start))
            found << line;
    return found;
}

// What a run left behind, for the message of a failed check.
inline QString describe(const HalvexResult &result)
{
    return QStringLiteral("exit code %1, finished %2\nconsole:\n").arg(result.exitCode).arg(result.finished)
           + result.consoleText() + QStringLiteral("\nlog:\n") + result.logText() + QStringLiteral("\nini:\n")
           + QString::fromLatin1(result.ini) + QStringLiteral("\nstandard error:\n")
           + QString::fromLocal8Bit(result.errors);
}

// The way into a mount namespace of our own that may mount a tmpfs; empty
// when this machine allows none.
inline QStringList mountNamespace()
{
    static const QStringList found = [] {
        QTemporaryDir probeDir;
        for (const QStringList &candidate : {QStringList{"unshare", "-m"}, QStringList{"unshare", "-rm"}}) {
            const QStringList probe{"mount", "-t", "tmpfs", "halvex-probe", probeDir.path()};
            QProcess process;
            process.start(candidate.first(), candidate.mid(1) + probe);
            if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0)
                return candidate;
        }
        return QStringList();
    }();
    return found;
}

// A database, the ini of the next run, and runs of the real binary in which
// the ini file goes on from where the last run left it.
class Scenario
{
public:
    Scenario() : db_(dir_.path()) {}

    bool setUp(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error)
    {
        return db_.create(siteChan, fileList, error);
    }
    // Replaces the rows of FILELIST.
    bool setFiles(const QList<FileListRow> &fileList, QString *error)
    {
        return db_.execute(QStringLiteral("DELETE FROM FILELIST;"), error) && db_.insert({}, fileList, error);
    }
    NeltaDb &db() { return db_; }

    // The ini file the next run starts with.
    QByteArray ini;
    // Arguments of every run, after those of the run itself (the first of
    // two options with one name counts, so a run's own arguments win).
    QStringList args;
    QByteArray tz = "UTC";

    HalvexResult run(const QStringList &extraArgs = QStringList(), HalvexRun setup = HalvexRun())
    {
        setup.args = extraArgs + setup.args + args;
        setup.iniText = ini;
        setup.tz = tz;
        const QMap<QString, QString> env = db_.environment();
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            setup.env.insert(it.key(), it.value());
        HalvexResult result = runHalvex(setup);
        ini = result.ini;
        return result;
    }

    // Rewrites a value of the ini (path "SECTION/KEY").
    void setIniValue(const QString &path, const QString &value)
    {
        const QString file = dir_.filePath(QStringLiteral("rewrite.ini"));
        writeBytes(file, ini);
        {
            QNSettings store(file, QNSettings::ReadWrite);
            store.setValue(path, value);
            store.save();
        }
        ini = readFileBytes(file);
        QFile::remove(file);
    }
    void setMark(const QString &path, double mark)
    {
        setIniValue(path, QString::number(mark, 'f', 3));
    }

    // A value of the ini as the next run will find it; none when absent.
    std::optional<QString> iniValue(const QString &path) const
    {
        return valueIn(ini, path);
    }
    double markOf(const QString &path) const
    {
        return iniValue(path).value_or(QString()).toDouble();
    }

    static std::optional<QString> valueIn(const QByteArray &iniBytes, const QString &path)
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("read.ini"));
        writeBytes(file, iniBytes);
        QNSettings store(file, QNSettings::ReadOnly);
        if (!store.contains(path))
            return std::nullopt;
        return store.value(path).toString();
    }

private:
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        if (!writeFileBytes(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
    }

    QTemporaryDir dir_;
    NeltaDb db_;
};
