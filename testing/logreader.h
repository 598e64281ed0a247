// Test support: the program's log as a test reads it back, in one place for
// every test.  The log is Windows-1251 text; each record is written as
// "HH:mm:ss dd.MM.yyyy #[HALVEX] <text>#" and a line feed, where the stamp
// and the end mark '#' may be left off (a bare line, a record that goes on
// over several lines).  The reading promises nothing about the bytes beyond
// that: a test that looks at the encoding reads the bytes itself.
//
//   const QStringList texts = logTexts(readFileBytes(logPath));
//   for (const LogLine &line : readLogLines(result.log)) ...
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct LogLine
{
    QString stamp;         // "HH:mm:ss dd.MM.yyyy"; empty when the line has none
    QString text;          // without the stamp and the end mark
    bool endMark = false;  // the line ended in '#'

    // Stamped and ended: a record of one line.
    bool whole() const;
    // The line as it was written.
    QString written() const;
};

// The log's bytes as text.
QString logText(const QByteArray &bytes);

// One line of the log, without its line feed.
LogLine readLogLine(const QString &line);

// Every line; the line feed that ends the last one starts no further line.
QList<LogLine> readLogLines(const QByteArray &bytes);

// The texts of every line.
QStringList logTexts(const QByteArray &bytes);

// Whether bytes begin with a stamp and the program's tag.
bool startsWithLogStamp(const QByteArray &bytes);

// Whether the log holds text as a record of one line.
bool hasLogRecord(const QByteArray &bytes, const QString &text);

// The mail dialogue that a failed batch leaves in the log: the texts of the
// lines between "EMAIL LOG ----" and "EMAIL LOG EOF ----".  A line among
// them that is no whole record stands as "(an unstamped line: <line>)"; a
// log without a whole dialogue gives "(no whole transcript in the log)".
QStringList loggedTranscript(const QList<LogLine> &lines);
