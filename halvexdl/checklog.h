// The checks of STATIS that a drawing folds, kept one by one in the order
// of their ids, so that a later drawing can take them up again, add only
// the rows inserted since, and fold the same sequence of rows that a full
// read would hand over.  The log is also the content of the drawing's cache
// file: it turns into bytes with a header that names what it was read from
// (the data source and the history span) and a checksum over the whole,
// and is taken back only when all of that matches.  It holds some 24 bytes
// per check of the history span.
#pragma once

#include "halvexdl/channelhistory.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

class QIODevice;

#include <deque>
#include <optional>
#include <vector>

// A row of STATIS as the fold reads it.  A row that the fold skips (an
// unknown state, or codes too long) is kept as well, without a channel, so
// that the log covers every row the statement returned.
struct LoggedCheck
{
    qint64 id = 0;
    int channel = -1;  // index into the log's channels; -1 for a skipped row
    double checkTime = 0;
    int state = NoData;
};

// What the log covers, in the terms of a query over STATIS: the rows with an
// id up to lastId and a check time from the log's start on.
struct LogCoverage
{
    qint64 rows = 0;
    std::optional<qint64> firstId;  // absent when no row is covered
    qint64 idSum = 0;
};

struct StatisCounts
{
    qint64 checks = 0;   // rows handed to the channels
    qint64 skipped = 0;  // rows without a check time, with a state other than 0, 1 or 2, or with too long a code
};

// Where the log came from: a drawing takes a cache only when both match.
struct LogOrigin
{
    QString source;  // the data source and the user, as logged (no password)
    double historySpan = 0;
};

class CheckLog
{
public:
    CheckLog() : channels_(0, 0) {}

    // The codes lose the blanks around them, as the channel table's do.
    int channelIndex(QStringView sta, QStringView chan, QStringView lcode)
    {
        return channels_.index(sta, chan, lcode);
    }
    void add(const LoggedCheck &check);
    // Forgets the checks made before since (STATIS's times count in whole
    // seconds there, as the statement's timestamp does).
    void dropBefore(double since);
    void clear() { *this = CheckLog(); }

    const std::deque<LoggedCheck> &checks() const { return checks_; }
    const Channel &channel(int index) const { return channels_.at(index); }
    // The largest id ever added, even of a check dropped since; 0 for none.
    qint64 lastId() const { return lastId_; }
    LogCoverage coverage() const;

    // Hands every check to the table in order, exactly as a read of STATIS
    // hands its rows, each channel's latest id included.
    void fold(ChannelTable *table, StatisCounts *counts) const;

    // The bytes of the cache file, a block at a time; false when the device
    // takes no more.
    bool write(QIODevice *device, const LogOrigin &origin) const;
    // Reads the device to its end.  Absent when it holds no log of this
    // version, a damaged one, or one of another origin.
    static std::optional<CheckLog> read(QIODevice *device, const LogOrigin &origin);

private:
    ChannelTable channels_;  // the codes alone; the histories stay empty
    std::deque<LoggedCheck> checks_;  // grows without copying what it holds
    qint64 lastId_ = 0;
};

// The first moment that STATIS's timestamp for since stands for.
double wholeSecond(double since);

// True when the rows of STATIS over the log's range are the log's own: the
// same count, first id and sum of ids (a row deleted, or one inserted behind
// the log, changes one of them).
bool coverageMatches(const LogCoverage &database, const LogCoverage &log);
