#include "runharness.h"

#include "testing/filebytes.h"
#include "testing/logreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextCodec>

namespace {

// A file of the run's directory, in a subdirectory made as needed.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFileBytes(path, bytes);
}

}  // namespace

QString HalvexResult::path(const QString &relative) const
{
    return dir->filePath(relative);
}

QByteArray HalvexResult::file(const QString &relative) const
{
    return readFileBytes(path(relative));
}

QString HalvexResult::consoleText(const char *codec) const
{
    return QTextCodec::codecForName(codec)->toUnicode(console);
}

QString HalvexResult::logText() const
{
    return ::logText(log);
}

QStringList HalvexResult::logLines() const
{
    return logTexts(log);
}

HalvexResult runHalvex(const HalvexRun &run)
{
    HalvexResult result;
    result.dir = std::make_shared<QTemporaryDir>();
    if (!result.dir->isValid())
        return result;
    if (!run.iniText.isEmpty() && !writeFile(result.path(QStringLiteral("halvex.ini")), run.iniText))
        return result;
    for (auto it = run.files.cbegin(); it != run.files.cend(); ++it)
        if (!writeFile(result.path(it.key()), it.value()))
            return result;

    QProcess process;
    process.setWorkingDirectory(result.dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(run.tz));
    // Keep the machine's own ODBC configuration out of the run.
    env.insert(QStringLiteral("HOME"), result.dir->path());
    env.insert(QStringLiteral("ODBCINI"), result.path(QStringLiteral("odbc.ini")));
    for (auto it = run.env.cbegin(); it != run.env.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    if (run.launcher.isEmpty())
        process.start(QStringLiteral(HALVEX_BINARY), run.args);
    else
        process.start(run.launcher.first(),
                      run.launcher.mid(1) + QStringList{QStringLiteral(HALVEX_BINARY)} + run.args);
    if (!process.waitForFinished(run.timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.console = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    result.log = result.file(QStringLiteral("halvex.log"));
    result.ini = result.file(QStringLiteral("halvex.ini"));
    return result;
}

QString halvexBinary()
{
    return QStringLiteral(HALVEX_BINARY);
}
