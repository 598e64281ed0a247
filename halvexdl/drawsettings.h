// The drawing's settings, read from the ini file that the program hands over
// (its own halvex.ini when the path is empty): the data source of [DATABASE],
// the language of [SYSTEM], and the drawing's own section [STATS].  The file
// is read through the program's own store and each value taken as the
// program takes it (ini/settingtext.h), so one line gives the drawing the
// same password, data source, user and language as the program, byte for
// byte, in every encoding the store reads.
#pragma once

#include "halvexdl/texts.h"

#include <QString>

struct DrawSettings
{
    QString odbc = QStringLiteral("nelta");
    QString user = QStringLiteral("nelta");
    QString password;
    QString outputDir = QStringLiteral("./stats");
    double historySpan = 30 * 86400.0;  // seconds shown on the timelines
    QString title;                      // empty: the language's own title
    Language language = Language::English;
};

// The file that an empty path stands for.
QString drawIniPath(const QString &handedPath);

// [DATABASE] ODBC, USER, PASSWORD; [SYSTEM] LANG; [STATS] DIR, SPAN (a
// period such as 30d or 2w, as the program's -t options read), TITLE.  An
// empty or missing value keeps the default, and so does a span that is not
// longer than zero.  A missing file gives every default; false with *error
// when the file exists but the store cannot read it.
bool readDrawSettings(const QString &iniPath, DrawSettings *settings, QString *error);
