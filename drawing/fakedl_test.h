// Test support for the stand-in drawing library (drawing/testlibs): where it
// records the host's calls, how it shows a UTF-16 text, and whether a library
// file is still mapped into the process.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace fakedl {

// Sets where the library records the calls (read by its startDll), and what
// its run does; an empty scenario returns at once.
inline void prepare(const QString &callsPath, const QByteArray &scenario = QByteArray())
{
    QFile::remove(callsPath);
    qputenv("HALVEX_FAKEDL_CALLS", QFile::encodeName(callsPath));
    qputenv("HALVEX_FAKEDL_SCENARIO", scenario);
}

inline QStringList recordedCalls(const QString &callsPath)
{
    QFile file(callsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The calls without the polls of isDrawingHtml, whose number depends on
// timing.
inline QStringList withoutPolls(const QStringList &calls)
{
    QStringList kept;
    for (const QString &call : calls) {
        if (!call.startsWith(QLatin1String("isDrawingHtml ")))
            kept << call;
    }
    return kept;
}

// The setupIniW record of text as the library writes it.
inline QString setupRecord(const QString &text)
{
    QString line = QStringLiteral("setupIniW loader");
    for (QChar unit : text)
        line += QStringLiteral(" %1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
    return line;
}

inline bool isMapped(const QString &libraryPath)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    maps.open(QIODevice::ReadOnly);
    return maps.readAll().contains(QFile::encodeName(QFileInfo(libraryPath).canonicalFilePath()));
}

}  // namespace fakedl
