#include "runharness.h"

#include "testing/filebytes.h"
#include "testing/logreader.h"
#include "testing/neltadb.h"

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
    // Keep the machine's own ODBC configuration out of the run.  Unless the
    // run brings its own, the data source "nelta" is a database with empty
    // tables, outside the working directory: the run checks, finds nothing,
    // and ends as a run that did its job.
    env.insert(QStringLiteral("HOME"), result.dir->path());
    if (!run.env.contains(QStringLiteral("ODBCINI"))) {
        result.sourceDir = std::make_shared<QTemporaryDir>();
        NeltaDb empty(result.sourceDir->path());
        QString error;
        if (!result.sourceDir->isValid() || !empty.create({}, {}, &error))
            return result;
        const QMap<QString, QString> source = empty.environment();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            env.insert(it.key(), it.value());
    }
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
    // Only regular files: a test may leave a terminal at either name, whose
    // read would wait for ever.
    const auto leftFile = [&](const QString &name) {
        return QFileInfo(result.path(name)).isFile() ? result.file(name) : QByteArray();
    };
    result.log = leftFile(QStringLiteral("halvex.log"));
    result.ini = leftFile(QStringLiteral("halvex.ini"));
    return result;
}

QString halvexBinary()
{
    return QStringLiteral(HALVEX_BINARY);
}
