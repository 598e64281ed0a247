/*
 * Reads and writes a binary log of checks: a header naming the origin, records of fixed size, a
 * trailer with the channels' codes, and a checksum over everything before it. checkLog walks a log
 * and sums up the part from a given second on. replayLog walks it again and feeds that same part
 * to a CheckSink, which folds each check into the channel table and, given a device, also writes
 * it to the next log. The sink's finish has to come last, because walkLog refuses a log without
 * its trailer and checksum.
 */
#include "halvexdl/checklog.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The file's first bytes, and the version of what follows them.
const char logMagic[] = "halvexdl check log\n";
// walkLog refuses a log with another number, so a change of the layout needs a new one here.
constexpr quint32 logVersion = 2;
// A check in the file: id, check time, channel, state.
constexpr int checkBytes = 8 + 8 + 4 + 1;
constexpr int digestBytes = 32;
// The file's end: the size of the part after the checks, then the checksum.
constexpr int endBytes = 4 + digestBytes;

// Checks per block written or read.
constexpr qint64 checksPerBlock = 4096;

// Copies the value in the host's byte order and moves at past it. A plain pointer cast would not
// do, because records of 21 bytes leave fields unaligned: the second record's id starts at byte
// 21.
template<typename T> void putValue(char *&at, T value)
{
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

template<typename T> T takeValue(const char *&at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

// Needs four bytes from at on. Without the uchar casts a byte such as 0x80 could be sign-extended
// over the higher ones. The bytes 00 00 01 02 give 258.
quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16 | quint32(uchar(bytes[at + 2])) << 8
           | quint32(uchar(bytes[at + 3]));
}

QByteArray bigEndian32(quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

// Reads exactly size bytes into *bytes and adds them to the checksum.
bool readExactly(QIODevice *device, qint64 size, QCryptographicHash *hash, QByteArray *bytes)
{
    *bytes = device->read(size);
    hash->addData(*bytes);
    return bytes->size() == size;
}

// The codes of a channel as the file names them.
struct Codes
{
    QString sta, chan, lcode;
};

// Walks a cache file from its start, checking it through: the header, the
// part after the checks, each check in turn (handed to take, the channel
// as the file numbers it), and the checksum.  The checksum when all is
// sound, and in *channels the codes of the file's channels.
std::optional<QByteArray> walkLog(QIODevice *device, const LogOrigin &origin, std::vector<Codes> *channels,
                                  qint64 *lastId, const std::function<void(const LoggedCheck &)> &take)
{
    if (!device->reset())
        return std::nullopt;
    const qint64 fileSize = device->size();
    QCryptographicHash hash(logChecksum);
    // The terminating null is not part of the file, so the magic takes 19 bytes and the first
    // read, with version and header size, 27.
    const qsizetype magicSize = qsizetype(sizeof logMagic - 1);
    QByteArray bytes;
    if (!readExactly(device, magicSize + 8, &hash, &bytes) || !bytes.startsWith(logMagic)
        || bigEndian32(bytes, magicSize) != logVersion)
        return std::nullopt;
    const qint64 headerSize = bigEndian32(bytes, magicSize + 4);
    // The size comes from the file and the checksum is not tested yet, so it is held against the
    // bytes left before anything is read by it.
    if (headerSize > fileSize - device->pos() - endBytes || !readExactly(device, headerSize, &hash, &bytes))
        return std::nullopt;
    {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_6_0);
        LogOrigin stored;
        in >> stored.source >> stored.historySpan;
        if (in.status() != QDataStream::Ok || !in.atEnd() || stored.source != origin.source
            || stored.historySpan != origin.historySpan)
            return std::nullopt;
    }
    const qint64 checksStart = device->pos();

    // The part after the checks, read first for the channels' codes.
    if (!device->seek(fileSize - endBytes) || (bytes = device->read(4)).size() != 4)
        return std::nullopt;
    const qint64 trailerSize = bigEndian32(bytes, 0);
    // Worked out from the file's end: 1000 bytes with a trailer of 100 put the end of the checks
    // at 1000 - 36 - 100 = 864. If they start at 66, the 798 bytes between are 38 whole records. A
    // trailer size too large for the file puts the end before the start and is refused.
    const qint64 checksEnd = fileSize - endBytes - trailerSize;
    if (checksEnd < checksStart || (checksEnd - checksStart) % checkBytes != 0 || !device->seek(checksEnd))
        return std::nullopt;
    // Left out of the checksum for now, which must take the bytes in file order; the trailer is
    // read again after the checks.
    const QByteArray trailer = device->read(trailerSize);
    if (trailer.size() != trailerSize)
        return std::nullopt;
    qint64 count = 0;
    {
        QDataStream in(trailer);
        in.setVersion(QDataStream::Qt_6_0);
        qint32 channelCount = 0;
        in >> *lastId >> channelCount;
        if (in.status() != QDataStream::Ok || channelCount < 0)
            return std::nullopt;
        channels->clear();
        // The stream's status ends the loop too, so a count larger than the trailer can hold stops
        // at the first missing string.
        for (qint32 i = 0; i < channelCount && in.status() == QDataStream::Ok; ++i) {
            Codes codes;
            in >> codes.sta >> codes.chan >> codes.lcode;
            channels->push_back(codes);
        }
        in >> count;
        if (in.status() != QDataStream::Ok || !in.atEnd() || count != (checksEnd - checksStart) / checkBytes)
            return std::nullopt;
    }

    if (!device->seek(checksStart))
        return std::nullopt;
    const qint64 channelCount = qint64(channels->size());
    std::optional<qint64> previousId;
    // The last block may be short: 5000 checks are read as 4096 and then 904.
    for (qint64 first = 0; first < count; first += checksPerBlock) {
        const qint64 inBlock = std::min<qint64>(checksPerBlock, count - first);
        if (!readExactly(device, inBlock * checkBytes, &hash, &bytes))
            return std::nullopt;
        const char *at = bytes.constData();
        for (qint64 i = 0; i < inBlock; ++i) {
            LoggedCheck check;
            check.id = takeValue<qint64>(at);
            check.checkTime = takeValue<double>(at);
            check.channel = takeValue<qint32>(at);
            check.state = takeValue<qint8>(at);
            // Ids rise, channels are the file's own, states are the known ones.
            if ((previousId && check.id <= *previousId) || check.id > *lastId || check.channel < -1
                || check.channel >= channelCount || check.state < NoData || check.state > Future)
                return std::nullopt;
            previousId = check.id;
            // The checksum is still unknown here, so a caller must not rely on what it was handed
            // until walkLog returns a value.
            take(check);
        }
    }
    // The second reading of the trailer must equal the first, from which the codes were taken. The
    // stored digest is read without being hashed, and nothing may follow it.
    if (!readExactly(device, trailerSize, &hash, &bytes) || bytes != trailer || !readExactly(device, 4, &hash, &bytes) || device->read(digestBytes) != hash.result() || !device->atEnd())
        return std::nullopt;
    return hash.result();
}

}  // namespace

double wholeSecond(double since)
{
    // Rounds down, so that checkLog and replayLog start at the same whole second: with since at
    // 100.7, a check at 100.2 still counts.
    return std::floor(since);
}

bool coverageMatches(const LogCoverage &database, const LogCoverage &log)
{
    // Ids 5, 6 and 9 give 3 rows, first id 5 and sum 20; with 6 deleted there are 2 rows and the
    // sum is 14, so the log no longer matches.
    return database.rows == log.rows && database.firstId == log.firstId && database.idSum == log.idSum;
}

std::optional<LogSummary> checkLog(QIODevice *device, const LogOrigin &origin, double since)
{
    const double first = wholeSecond(since);
    LogSummary summary;
    std::optional<LoggedCheck> firstCheck, lastCheck;
    std::vector<Codes> channels;
    const std::optional<QByteArray> checksum =
        walkLog(device, origin, &channels, &summary.lastId, [&](const LoggedCheck &check) {
            // Earlier checks stay out of the coverage, though lastId still speaks for the whole
            // log.
            if (check.checkTime < first)
                return;
            ++summary.coverage.rows;
            summary.coverage.idSum += check.id;
            if (!firstCheck)
                firstCheck = check;
            lastCheck = check;
        });
    if (!checksum)
        return std::nullopt;
    summary.checksum = *checksum;
    // A check without a channel (-1) has no codes in the log, so its row keeps them empty.
    const auto row = [&channels](const LoggedCheck &check) {
        LoggedRow row{check, {}, {}, {}};
        if (check.channel >= 0) {
            const Codes &codes = channels[size_t(check.channel)];
            row.sta = codes.sta;
            row.chan = codes.chan;
            row.lcode = codes.lcode;
        }
        return row;
    };
    // With no check in the span, the first and last rows stay as LogSummary sets them up. First
    // and last go by id, not by check time.
    if (firstCheck) {
        summary.coverage.firstId = firstCheck->id;
        summary.first = row(*firstCheck);
        summary.last = row(*lastCheck);
    }
    return summary;
}

// The sink receives checks before the checksum is known, so after a false result it may already
// hold some of them. Comparing with the summary's checksum shows that this is the same log
// checkLog went through.
bool replayLog(QIODevice *device, const LogOrigin &origin, double since, const LogSummary &summary, CheckSink *sink)
{
    const double first = wholeSecond(since);
    std::vector<Codes> channels;
    std::vector<int> sinkIndex;
    qint64 lastId = 0;
    const std::optional<QByteArray> checksum = walkLog(device, origin, &channels, &lastId, [&](LoggedCheck check) {
        if (check.checkTime < first)
            return;
        if (check.channel >= 0) {
            // Maps the log's channel numbers to the sink's, with -1 for one not asked for yet.
            // Each channel is looked up at its first check in the span, and one without such a
            // check is not looked up at all.
            sinkIndex.resize(channels.size(), -1);
            int &index = sinkIndex[size_t(check.channel)];
            if (index < 0) {
                const Codes &codes = channels[size_t(check.channel)];
                index = sink->channelIndex(codes.sta, codes.chan, codes.lcode);
            }
            check.channel = index;
        }
        sink->add(check);
    });
    return checksum && *checksum == summary.checksum;
}

CheckSink::CheckSink(ChannelTable *table, StatisCounts *counts, QIODevice *device, const LogOrigin &origin,
                     qint64 lastId)
    : table_(table), counts_(counts), device_(device), lastId_(lastId)
{
    // Without a device the sink only folds checks into the table and the counts.
    if (!device_)
        return;
    QByteArray header;
    {
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << origin.source << origin.historySpan;
    }
    put(QByteArray(logMagic) + bigEndian32(logVersion) + bigEndian32(quint32(header.size())) + header);
    block_.reserve(checksPerBlock * checkBytes);
}

bool CheckSink::put(const QByteArray &bytes)
{
    checksum_.addData(bytes);
    // The first short write makes written_ false for good, and later calls then write nothing
    // more.
    written_ = written_ && device_->write(bytes) == bytes.size();
    return written_;
}

// Checks must come in rising order of id: latestId is simply overwritten, and walkLog refuses a
// log whose ids do not rise.
void CheckSink::add(const LoggedCheck &check)
{
    if (check.channel < 0) {
        ++counts_->skipped;
    } else {
        Channel &channel = table_->at(check.channel);
        channel.history.addCheck(check.checkTime, check.state, false, 0);
        channel.latestId = check.id;
        ++counts_->checks;
    }
    lastId_ = std::max(lastId_, check.id);
    if (!device_ || !written_)
        return;
    // Skipped rows are logged too, with their negative channel, so that replaying the log counts
    // them again.
    const qsizetype at = block_.size();
    block_.resize(at + checkBytes);
    char *to = block_.data() + at;
    putValue<qint64>(to, check.id);
    putValue<double>(to, check.checkTime);
    putValue<qint32>(to, check.channel);
    putValue<qint8>(to, qint8(check.state));
    ++count_;
    // A full block is 4096 * 21 = 86016 bytes.
    if (block_.size() == checksPerBlock * checkBytes)
        flush();
}

void CheckSink::flush()
{
    put(block_);
    block_.resize(0);
}

bool CheckSink::finish()
{
    if (!device_ || !written_)
        return false;
    flush();
    QByteArray trailer;
    {
        QDataStream out(&trailer, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        // The records hold indexes into the table, so the codes go out in table order: the first
        // three strings belong to channel 0.
        out << lastId_ << qint32(table_->size());
        for (int i = 0; i < table_->size(); ++i) {
            const Channel &channel = std::as_const(*table_).at(i);
            out << channel.sta << channel.chan << channel.lcode;
        }
        out << count_;
    }
    // The trailer's size follows it, so that a reader can find the trailer from the file's end.
    // Both enter the checksum; the digest written next does not.
    put(trailer + bigEndian32(quint32(trailer.size())));
    return written_ && device_->write(checksum_.result()) == digestBytes;
}
