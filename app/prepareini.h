// prepare-ini, the step before every scheduled run of the service: the ini
// file the run works on is made afresh from the administrator's
// configuration and what the previous runs wrote into it.  The program's
// own sections come from the configuration alone, so an option or a whole
// section removed there is gone from the next run on; the channel marks of
// the previous file stay, also in a section that a station shares with
// one of the program's sections.  Both files are read by the ini store, so
// what counts as a section and a key here is what the run itself reads.
#pragma once

class QNSettings;

// Adds to next, which holds the configuration, what of previous (the run's
// ini file as the last run left it) the next run keeps:
// - of a section named as one of the program's own (SYSTEM, DATABASE,
//   MAIL, LOG, STATS, GROUPn) only the channel marks ("CHAN:LCODE" and
//   "CHAN:LCODE_TYPE", keys that no option has);
// - a section that the configuration has stays as the configuration has
//   it;
// - every other section (a station's marks, the program's memory of a
//   failed check) whole, key by key.
// A key the configuration has in the same section is overwritten by the
// one of previous.  Keys that next cannot hold under the same names are
// left out.
void carryMarks(const QNSettings &previous, QNSettings *next);
