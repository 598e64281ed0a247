// One drawing, as the library's run performs it on the drawing thread: the
// settings from the ini file, the checks of STATIS over the drawing's own
// ODBC connection, then the site (index.html, a page per station, the style
// sheet and halvex.prom) put in place of the output directory as a whole.
// The checks read are kept beside the site (see checkcache.h), so that the
// next drawing reads only the rows inserted since.
#pragma once

#include <QString>

#include <functional>

struct DrawingHooks
{
    // A line for the program's log; error is true for failures.
    std::function<void(const QString &text, bool error)> log;
    // Reading is over and the pages are being made.
    std::function<void()> readingDone;
};

// Returns false when the database failed (no connection, or STATIS could not
// be read); the old site then stays.  A site that cannot be written is
// logged but is no database failure.
bool runDrawing(const QString &iniPath, const DrawingHooks &hooks);
// The same drawing as of the given moment (UTC seconds).
bool runDrawingAt(const QString &iniPath, double now, const DrawingHooks &hooks);
