// Reads the checks that STATIS holds since a given time, over an open
// connection of the QODBC driver, in the order in which they were inserted
// (by id), and hands each to the table of channels.  The rows are fetched in
// blocks through the connection's own ODBC handle with columns bound in
// their own types, so a month of checks of thousands of channels streams
// through a few kilobytes; the table folds one block while the driver fills
// the next.  The data time matters only for a channel's latest check, so it
// is looked up afterwards for those checks alone, by id.
#pragma once

#include "halvexdl/channelhistory.h"

#include <QString>

class QSqlDatabase;

struct StatisCounts
{
    qint64 checks = 0;   // rows handed to the table
    qint64 skipped = 0;  // rows without a check time, with a state other than 0, 1 or 2, or with too long a code
};

// Longer station, channel or location codes than this are skipped.
constexpr int longestCode = 64;

// The statement: "SELECT sta,chan,lcode,id,checktime,flags FROM statis
// WHERE checktime>={ts '...'} ORDER BY id".
QString statisStatement(double since);

// False with *error (the driver's diagnostics) when the statement cannot
// run or a fetch fails; the channels read before a failed fetch stay.
bool readStatis(const QSqlDatabase &database, double since, ChannelTable *table, StatisCounts *counts, QString *error);
