// The drawing's cache: the log of checks of the last drawing, kept in a file
// beside the output directory and named after it (".<name>.halvexdl-cache"),
// since the site publisher replaces the output directory as a whole.  The
// file is replaced atomically (a new file written and synced, then renamed
// over the old one), so a drawing finds the old log or the new one, never
// a mixture; anything but a regular file of the right origin is no cache.
#pragma once

#include "halvexdl/checklog.h"

#include <QString>

#include <optional>

// The cache file of an output directory.
QString checkCachePath(const QString &outputDir);

// Absent when there is no cache, or it is a link, a directory, a pipe, damaged,
// of another version or of another origin.
std::optional<CheckLog> loadCheckCache(const QString &path, const LogOrigin &origin);

// Makes the directory when needed.  False with *error when the file cannot
// be replaced; the old one then stays.
bool saveCheckCache(const QString &path, const CheckLog &log, const LogOrigin &origin, QString *error);
