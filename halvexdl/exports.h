// The 34 plain C exports of halvexdl, the only symbols it shows (see
// exports.map), in the order in which the program resolves them; all are
// mandatory for it.  The program calls startDll, setCustomLog, setupIniW,
// run (on its drawing thread), isDrawingHtml (on its main thread, while run
// works), isDBError and stopDll.  The others belong to hosts that browse the
// statistics themselves; this library keeps no statistics for them (only the
// checks for its own next run, see checkcache.h), so
// they answer as for an empty set: counts and lengths 0, texts empty, arrays
// null.
#pragma once

#include <cstdint>

#define HALVEXDL_EXPORT extern "C"

// The host's log callback: a zero-terminated UTF-16 line and its kind
// (0 a stage of the work, 1 an error).  Called on the drawing thread.
using HalvexdlLog = void (*)(const char16_t *text, int32_t kind);

HALVEXDL_EXPORT int32_t startDll();  // 1; forgets the settings of an earlier load
HALVEXDL_EXPORT void stopDll();
HALVEXDL_EXPORT void setupA(const char *settings);      // no settings of this kind: ignored
HALVEXDL_EXPORT void setupW(const char16_t *settings);  // no settings of this kind: ignored
// The ini file to read at the next run, in the local 8-bit encoding or in
// UTF-16; an empty path means halvex.ini in the current directory.
HALVEXDL_EXPORT void setupIniA(const char *iniPath);
HALVEXDL_EXPORT void setupIniW(const char16_t *iniPath);
// Reads STATIS and writes the site; returns when both are done.
HALVEXDL_EXPORT void run();
// Non-zero once run has read the statistics and is making the pages.
HALVEXDL_EXPORT int32_t isDrawingHtml();
HALVEXDL_EXPORT void setNeedDBReload(int32_t need);  // every run checks what it keeps: ignored
// Non-zero when the last run met a database error.
HALVEXDL_EXPORT int32_t isDBError();
HALVEXDL_EXPORT int32_t l_getHVXS();
HALVEXDL_EXPORT const char16_t *getHVXS();
HALVEXDL_EXPORT int32_t l_getHVXSSql();
HALVEXDL_EXPORT const char16_t *getHVXSSql();
HALVEXDL_EXPORT int32_t lastNG();
HALVEXDL_EXPORT int32_t l_getStatStr();
HALVEXDL_EXPORT const char16_t *getStatStr();
HALVEXDL_EXPORT void setCustomLog(HalvexdlLog callback);  // null: no log lines
HALVEXDL_EXPORT int32_t stas_count();
HALVEXDL_EXPORT int32_t l_stas_at_sta(int32_t sta);
HALVEXDL_EXPORT const char16_t *stas_at_sta(int32_t sta);
HALVEXDL_EXPORT int32_t stas_at_ly(int32_t sta);
HALVEXDL_EXPORT void set_stas_at_ly(int32_t sta, int32_t ly);
HALVEXDL_EXPORT int32_t stas_at_lcs_count(int32_t sta);
HALVEXDL_EXPORT int32_t l_stas_at_lcs_at_lcode(int32_t sta, int32_t lc);
HALVEXDL_EXPORT const char16_t *stas_at_lcs_at_lcode(int32_t sta, int32_t lc);
HALVEXDL_EXPORT int32_t stas_at_lcs_at_chs_count(int32_t sta, int32_t lc);
HALVEXDL_EXPORT int32_t l_stas_at_lcs_at_chs_at_chan(int32_t sta, int32_t lc, int32_t ch);
HALVEXDL_EXPORT const char16_t *stas_at_lcs_at_chs_at_chan(int32_t sta, int32_t lc, int32_t ch);
HALVEXDL_EXPORT const int32_t *stas_at_lcs_at_chs_at_spshs(int32_t sta, int32_t lc, int32_t ch);
HALVEXDL_EXPORT int32_t stas_at_lcs_at_chs_at_spshslen(int32_t sta, int32_t lc, int32_t ch);
HALVEXDL_EXPORT int32_t stas_at_lcs_at_chs_at_trs_count(int32_t sta, int32_t lc, int32_t ch);
HALVEXDL_EXPORT double stas_at_lcs_at_chs_at_trs_at_checktime(int32_t sta, int32_t lc, int32_t ch, int32_t tr);
HALVEXDL_EXPORT int32_t stas_at_lcs_at_chs_at_trs_at_flags(int32_t sta, int32_t lc, int32_t ch, int32_t tr);
