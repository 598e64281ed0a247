// Console and log output: every text the program shows goes through here.
// The console gets bytes in the console codec; the log gets stamped lines
// ("HH:mm:ss dd.MM.yyyy #[HALVEX] text#") in Windows-1251.  One process-wide
// lock is held per call, so lines of two threads never interleave; each log
// line is appended under the shared log lock (log/loglock.h), so it never
// lands in the middle of another process's trim.
#pragma once

#include <QString>

#include <functional>

class QTextCodec;

// A null codec sets the console back to its default, IBM 866.
void setConsoleCodec(QTextCodec *codec);
QTextCodec *consoleCodec();
QTextCodec *fileCodec();

void consoleOut(const QString &text, bool endLine = true);
void logOut(const QString &text, bool endLine = true, bool stamp = true);
void print(const QString &text, bool endLine = true, bool stamp = true,
           const QString &logText = QString());

// The host log functions handed to the statistics drawing; the second
// argument is accepted and ignored.
void printText(const QString &text, char type);
void printWide(const char16_t *text, qint32 value);

// Opens path for appending and writes startLine, stamped.  A file that
// cannot be opened leaves the run without a log, silently.
void openLog(const QString &path, const QString &startLine);
// Writes stopLine, stamped, closes the log and applies the size or age limit.
// beforeClosing runs between the stop line and the closing, and may print
// (the drawing library says goodbye there).
void closeLog(const QString &stopLine, const std::function<void()> &beforeClosing = {});
bool logIsOpen();
QString logFilePath();

// The local wall-clock stamp of a log line.
QString logStamp();
