// A stand-in for the drawing library halvexdl, built for the tests only.  It
// exports the 34 names the host resolves (all but stopDll when built with
// FAKEDL_WITHOUT_STOPDLL).  Every call the host makes is appended to the
// file named by HALVEX_FAKEDL_CALLS as "<export> <thread>", the thread being
// "loader" for the thread that called startDll and "other" for any other;
// setupIniW adds the UTF-16 code units of its text in hex, isDrawingHtml its
// answer (a poll is recorded only when thread or answer changes).
// HALVEX_FAKEDL_SCENARIO, read by startDll, chooses what run does:
//   (unset)  returns at once;
//   html     enters the html stage and returns once the host has seen it;
//   dberror  returns at once and reports a database error;
//   chatty   logs linesPerStage lines through the host's callback before
//            and after the html stage: "строка <n>", value n.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using LogCallback = void (*)(const char16_t *, int32_t);

const int linesPerStage = 200;

std::mutex mutex;
std::condition_variable htmlSeenChanged;
std::thread::id loaderThread;
std::string callsPath;
std::string scenario;
LogCallback hostLog = nullptr;
bool drawingHtml = false;
bool htmlSeen = false;
std::string lastPoll;

std::string threadTag()
{
    return std::this_thread::get_id() == loaderThread ? "loader" : "other";
}

// Called with mutex held.
void recordLocked(const std::string &line)
{
    if (callsPath.empty())
        return;
    if (FILE *file = std::fopen(callsPath.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

void record(const char *name, const std::string &detail = std::string())
{
    std::lock_guard<std::mutex> lock(mutex);
    recordLocked(std::string(name) + ' ' + threadTag() + detail);
}

void logLines(int first)
{
    if (!hostLog)
        return;
    for (int n = first; n < first + linesPerStage; ++n) {
        // Digits by hand: std::to_string would give the library a unique
        // symbol, and the loader would then never unload it.
        std::u16string digits;
        for (int rest = n; rest > 0; rest /= 10)
            digits.insert(digits.begin(), char16_t(u'0' + rest % 10));
        const std::u16string line = u"строка " + digits;
        hostLog(line.c_str(), n);
    }
}

}  // namespace

extern "C" {

int32_t startDll()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        loaderThread = std::this_thread::get_id();
        const char *calls = std::getenv("HALVEX_FAKEDL_CALLS");
        const char *chosen = std::getenv("HALVEX_FAKEDL_SCENARIO");
        callsPath = calls ? calls : "";
        scenario = chosen ? chosen : "";
        hostLog = nullptr;
        drawingHtml = htmlSeen = false;
        lastPoll.clear();
    }
    record("startDll");
    return 1;
}

#ifndef FAKEDL_WITHOUT_STOPDLL
void stopDll()
{
    record("stopDll");
}
#endif

void setupIniW(const char16_t *iniPath)
{
    std::string units;
    char unit[8];
    for (const char16_t *c = iniPath; *c; ++c) {
        std::snprintf(unit, sizeof unit, " %04x", unsigned(*c));
        units += unit;
    }
    record("setupIniW", units);
}

void setCustomLog(LogCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        hostLog = callback;
    }
    record("setCustomLog", callback ? " callback" : " null");
}

void run()
{
    record("run");
    const bool chatty = scenario == "chatty";
    if (chatty)
        logLines(1);
    if (chatty || scenario == "html") {
        std::unique_lock<std::mutex> lock(mutex);
        drawingHtml = true;
        // A host that never looks would otherwise hold the test for ever.
        htmlSeenChanged.wait_for(lock, std::chrono::seconds(60), [] { return htmlSeen; });
    }
    if (chatty)
        logLines(1 + linesPerStage);
}

int32_t isDrawingHtml()
{
    std::lock_guard<std::mutex> lock(mutex);
    const std::string poll = "isDrawingHtml " + threadTag() + (drawingHtml ? " 1" : " 0");
    if (poll != lastPoll)
        recordLocked(poll);
    lastPoll = poll;
    if (drawingHtml) {
        htmlSeen = true;
        htmlSeenChanged.notify_all();
    }
    return drawingHtml ? 1 : 0;
}

int32_t isDBError()
{
    record("isDBError");
    return scenario == "dberror" ? 1 : 0;
}

// Resolved by the host, never called.
void setupA() {}
void setupW() {}
void setupIniA() {}
void setNeedDBReload() {}
void l_getHVXS() {}
void getHVXS() {}
void l_getHVXSSql() {}
void getHVXSSql() {}
void lastNG() {}
void l_getStatStr() {}
void getStatStr() {}
void stas_count() {}
void l_stas_at_sta() {}
void stas_at_sta() {}
void stas_at_ly() {}
void set_stas_at_ly() {}
void stas_at_lcs_count() {}
void l_stas_at_lcs_at_lcode() {}
void stas_at_lcs_at_lcode() {}
void stas_at_lcs_at_chs_count() {}
void l_stas_at_lcs_at_chs_at_chan() {}
void stas_at_lcs_at_chs_at_chan() {}
void stas_at_lcs_at_chs_at_spshs() {}
void stas_at_lcs_at_chs_at_spshslen() {}
void stas_at_lcs_at_chs_at_trs_count() {}
void stas_at_lcs_at_chs_at_trs_at_checktime() {}
void stas_at_lcs_at_chs_at_trs_at_flags() {}

}  // extern "C"
