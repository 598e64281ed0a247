// Where the station list comes from when STA does not give it directly: the
// [GROUPn] sections of an ini file, and the "@path" form that names the
// station-list file of the Lormick program.
#pragma once

#include "app/optionlist.h"

class QNSettings;

// Builds "sta" from the [GROUPn] sections that SYSTEM/GROUPS of store counts.
// False (after its message) when GROUPS is missing, not an integer or not
// above 0: the run must end.
bool buildStaFromGroups(OptionList *options, QNSettings &store);

// Makes "sta" final: the "@path" form is read from the station-list file,
// which is open only while it is read; no "sta" at all is built from the
// groups of the main ini.  False (after the messages) when the run must end.
bool resolveStationSource(OptionList *options, QNSettings &mainIni);
