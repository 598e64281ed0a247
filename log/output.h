// Console and log output: every text the program shows goes through here.
// The console gets bytes in the console codec; the log gets stamped lines
// ("HH:mm:ss dd.MM.yyyy #[HALVEX] text#") in Windows-1251.  One process-wide
// lock is held per call, so lines of two threads never interleave; each log
// line is appended under the shared log lock (log/loglock.h), so it never
// lands in the middle of another process's trim.
#pragma once

#include "log/logtrim.h"

#include <QString>

#include <functional>

class QTextCodec;

// A null codec sets the console back to its default, IBM 866.
void setConsoleCodec(QTextCodec *codec);
QTextCodec *consoleCodec();
QTextCodec *fileCodec();

// Open leaves the line for the next output to go on; a stamp is the log
// line's time and application prefix.
enum class LineEnd { End, Open };
enum class Stamp { Stamped, Bare };

void consoleOut(const QString &text, LineEnd end = LineEnd::End);
void logOut(const QString &text, LineEnd end = LineEnd::End, Stamp stamp = Stamp::Stamped);
// The log gets logText instead of text when it is not empty.
void print(const QString &text, LineEnd end = LineEnd::End, Stamp stamp = Stamp::Stamped,
           const QString &logText = QString());

// As print, a whole stamped line, which is also one of the run's result
// lines: a trim by size keeps it with the run's start line (see RunLines).
void printKept(const QString &text);

// The host log functions handed to the statistics drawing; the second
// argument is accepted and ignored.
void printText(const QString &text, char type);
void printWide(const char16_t *text, qint32 value);

// Opens path for appending and writes startLine, stamped.  A file that
// cannot be opened leaves the run without a log, silently.
void openLog(const QString &path, const QString &startLine);
// Writes stopLine, stamped, closes the log and trims it by policy
// (log/logtrim.h), with the run's start line and the lines of printKept as
// its RunLines and policy's gapText, stamped, as their gap line.  beforeClosing runs between the stop line and the
// closing, and may print (the drawing library says goodbye there).
void closeLog(const QString &stopLine, const LogPolicy &policy = LogPolicy(),
              const std::function<void()> &beforeClosing = {});
bool logIsOpen();
QString logFilePath();

// The local wall-clock stamp of a log line.
QString logStamp();
// What every stamped log line begins with: "<stamp> #[HALVEX] ".
QString logLinePrefix(const QString &stamp);
