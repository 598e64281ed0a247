// The drawing phase of a run with -stdr: the drawing library draws the
// statistics pages on its own thread while the main thread reports the
// reading and drawing stages (the Msg::Drawing* texts).  Lines that the
// library logs meanwhile never land inside an open progress line.
#pragma once

#include "drawing/dbthread.h"

#include <QString>

#include <memory>

// Loads the library named by -stlib (stLib, empty for the default), hands it
// -stini (stIni, passed unchanged, so empty when not given) and returns once
// its thread has ended.  The caller keeps the object until the stop line is
// written and destroys it before the log is closed: the destructor calls
// stopDll, which may still log.
std::unique_ptr<dbthread> runDrawingPhase(const QString &stLib, const QString &stIni);
