// The checks of STATIS that a drawing folds, kept one by one in the order
// of their ids in the drawing's cache file, so that a later drawing can take
// them up again, add only the rows inserted since, and fold the same
// sequence of rows that a full read would hand over.  The file opens with a
// header that names what it was read from (the data source and the history
// span), holds the checks (21 bytes each), then the codes of their channels,
// the largest id read and their count, and ends in a checksum over the
// whole.  It is taken back only when all of that matches.
//
// Nothing here holds the checks in memory: a file is checked a block at a
// time, then read again to hand its checks over, and the checks handed over
// are folded and written to the next file as they come, so that a drawing
// takes the same memory whatever the length of its history.
#pragma once

#include "halvexdl/channelhistory.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringView>

class QIODevice;

#include <optional>

// The checksum at the file's end, over all before it: a fast one, since it
// is there to find damage, and a file is checked through at each drawing.
constexpr QCryptographicHash::Algorithm logChecksum = QCryptographicHash::Blake2b_256;

// A row of STATIS as the fold reads it.  A row that the fold skips (an
// unknown state, or codes too long) is kept as well, without a channel, so
// that the log covers every row the statement returned.
struct LoggedCheck
{
    qint64 id = 0;
    int channel = -1;  // index into the table of channels; -1 for a skipped row
    double checkTime = 0;
    int state = NoData;
};

// A check with the codes of its channel, to be compared with STATIS's row.
struct LoggedRow
{
    LoggedCheck check;
    QString sta, chan, lcode;  // empty for a skipped row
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

// What a sound cache file holds from a given moment on.
struct LogSummary
{
    // The largest id ever read, even of a check no longer kept; 0 for none.
    qint64 lastId = 0;
    LogCoverage coverage;
    // The first and last checks from that moment on; absent when there are none.
    std::optional<LoggedRow> first, last;
    QByteArray checksum;  // of the whole file
};

// The first moment that STATIS's timestamp for since stands for.
double wholeSecond(double since);

// True when the rows of STATIS over the log's range are the log's own: the
// same count, first id and sum of ids (a row deleted, or one inserted behind
// the log, changes one of them).
bool coverageMatches(const LogCoverage &database, const LogCoverage &log);

// Reads the device from its start to its end, a block at a time.  Absent
// when it holds no log of this version, a damaged one, or one of another
// origin; otherwise what it holds of the checks made since since.
std::optional<LogSummary> checkLog(QIODevice *device, const LogOrigin &origin, double since);

// Takes each check in turn: folds it into the table, exactly as a read of
// STATIS hands its rows over (each channel's latest id included), and
// writes it to the device of the next cache file, when there is one.
class CheckSink
{
public:
    // device: null when no cache file can be written; lastId: the largest
    // id that a log taken up has read, 0 for none.
    CheckSink(ChannelTable *table, StatisCounts *counts, QIODevice *device, const LogOrigin &origin, qint64 lastId);
    CheckSink(const CheckSink &) = delete;
    CheckSink &operator=(const CheckSink &) = delete;

    // The codes lose the blanks around them, as the channel table's do.
    int channelIndex(QStringView sta, QStringView chan, QStringView lcode) { return table_->index(sta, chan, lcode); }
    void add(const LoggedCheck &check);
    // Ends the file: the codes of the channels, the last id, the count and
    // the checksum.  False when the device took not all of it.
    bool finish();

private:
    bool put(const QByteArray &bytes);
    void flush();

    ChannelTable *table_;
    StatisCounts *counts_;
    QIODevice *device_;
    bool written_ = true;
    QByteArray block_;
    qint64 count_ = 0;
    qint64 lastId_ = 0;
    QCryptographicHash checksum_{logChecksum};
};

// Reads the device again from its start and hands its checks made since
// since to the sink, in order.  False, after handing over some, when the
// device no longer holds what checkLog found there.
bool replayLog(QIODevice *device, const LogOrigin &origin, double since, const LogSummary &summary, CheckSink *sink);
