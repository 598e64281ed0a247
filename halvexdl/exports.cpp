/*
 * Wraps the drawing in a C interface. The setters store a path and a callback, run() hands them to
 * the drawing and blocks until it ends, and the two status calls report flags that run() sets.
 * This state is shared by the whole process and may be touched from several threads, hence the
 * atomics and the mutex.
 */
#include "halvexdl/exports.h"

#include "halvexdl/drawing.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <string>

namespace {

std::atomic<HalvexdlLog> hostLog{nullptr};
std::atomic<bool> drawingHtml{false};
std::atomic<bool> dbError{false};
// A QString cannot be read while another thread assigns it, so iniPath is touched only under this
// lock.
QMutex iniMutex;
QString iniPath;

void setIniPath(const QString &path)
{
    QMutexLocker lock(&iniMutex);
    iniPath = path;
}

void logLine(const QString &text, bool error)
{
    // The pointer is loaded once, so a callback reset to null meanwhile cannot slip in between
    // test and call. The text lives only until the callback returns.
    if (const HalvexdlLog log = hostLog.load())
        log(text.toStdU16String().c_str(), error ? 1 : 0);
}

}  // namespace

int32_t startDll()
{
    hostLog = nullptr;
    drawingHtml = false;
    dbError = false;
    setIniPath(QString());
    return 1;
}

void stopDll() {}

void setupA(const char *) {}
void setupW(const char16_t *) {}

void setupIniA(const char *path)
{
    // A null path counts as an empty one, which selects the default file.
    setIniPath(path ? QString::fromLocal8Bit(path) : QString());
}

void setupIniW(const char16_t *path)
{
    setIniPath(path ? QString::fromUtf16(path) : QString());
}

void run()
{
    // Both flags describe the latest run; drawingHtml stays set after the run ends, until the next
    // run or startDll.
    drawingHtml = false;
    dbError = false;
    QString path;
    {
        // The path is copied so that the lock is not held while drawing; a path set meanwhile
        // counts from the next run.
        QMutexLocker lock(&iniMutex);
        path = iniPath;
    }
    const DrawingHooks hooks{logLine, [] { drawingHtml = true; }};
    dbError = !runDrawing(path, hooks);
}

int32_t isDrawingHtml()
{
    return drawingHtml ? 1 : 0;
}

void setNeedDBReload(int32_t) {}

int32_t isDBError()
{
    return dbError ? 1 : 0;
}

void setCustomLog(HalvexdlLog callback)
{
    hostLog = callback;
}

// The statistics browsing of other hosts: nothing is kept, so nothing is
// there to browse.
int32_t l_getHVXS()
{
    return 0;
}
const char16_t *getHVXS()
{
    // A literal needs no freeing by the host and stays valid while the library is loaded.
    return u"";
}
int32_t l_getHVXSSql()
{
    return 0;
}
const char16_t *getHVXSSql()
{
    return u"";
}
int32_t lastNG()
{
    return 0;
}
int32_t l_getStatStr()
{
    return 0;
}
const char16_t *getStatStr()
{
    return u"";
}
int32_t stas_count()
{
    return 0;
}
int32_t l_stas_at_sta(int32_t)
{
    return 0;
}
const char16_t *stas_at_sta(int32_t)
{
    return u"";
}
int32_t stas_at_ly(int32_t)
{
    return 0;
}
void set_stas_at_ly(int32_t, int32_t) {}
int32_t stas_at_lcs_count(int32_t)
{
    return 0;
}
int32_t l_stas_at_lcs_at_lcode(int32_t, int32_t)
{
    return 0;
}
const char16_t *stas_at_lcs_at_lcode(int32_t, int32_t)
{
    return u"";
}
int32_t stas_at_lcs_at_chs_count(int32_t, int32_t)
{
    return 0;
}
int32_t l_stas_at_lcs_at_chs_at_chan(int32_t, int32_t, int32_t)
{
    return 0;
}
const char16_t *stas_at_lcs_at_chs_at_chan(int32_t, int32_t, int32_t)
{
    return u"";
}
const int32_t *stas_at_lcs_at_chs_at_spshs(int32_t, int32_t, int32_t)
{
    // Goes with the length of 0 below, so there is no element to read.
    return nullptr;
}
int32_t stas_at_lcs_at_chs_at_spshslen(int32_t, int32_t, int32_t)
{
    return 0;
}
int32_t stas_at_lcs_at_chs_at_trs_count(int32_t, int32_t, int32_t)
{
    return 0;
}
double stas_at_lcs_at_chs_at_trs_at_checktime(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}
int32_t stas_at_lcs_at_chs_at_trs_at_flags(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}
