#include "halvexdl/checklog.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The file's first bytes, and the version of what follows them.
const char logMagic[] = "halvexdl check log\n";
constexpr quint32 logVersion = 1;
// A check in the file: id, check time, channel, state.
constexpr int checkBytes = 8 + 8 + 4 + 1;
constexpr int digestBytes = 32;

// Checks per block written or read.
constexpr qint64 checksPerBlock = 4096;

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

}  // namespace

void CheckLog::add(const LoggedCheck &check)
{
    checks_.push_back(check);
    lastId_ = std::max(lastId_, check.id);
}

double wholeSecond(double since)
{
    return std::floor(since);
}

void CheckLog::dropBefore(double since)
{
    const double first = wholeSecond(since);
    checks_.erase(std::remove_if(checks_.begin(), checks_.end(),
                                 [first](const LoggedCheck &check) { return check.checkTime < first; }),
                  checks_.end());
}

LogCoverage CheckLog::coverage() const
{
    LogCoverage coverage;
    coverage.rows = qint64(checks_.size());
    if (!checks_.empty())
        coverage.firstId = checks_.front().id;
    for (const LoggedCheck &check : checks_)
        coverage.idSum += check.id;
    return coverage;
}

bool coverageMatches(const LogCoverage &database, const LogCoverage &log)
{
    return database.rows == log.rows && database.firstId == log.firstId && database.idSum == log.idSum;
}

void CheckLog::fold(ChannelTable *table, StatisCounts *counts) const
{
    std::vector<int> tableIndex(size_t(channels_.size()), -1);
    for (const LoggedCheck &check : checks_) {
        if (check.channel < 0) {
            ++counts->skipped;
            continue;
        }
        int &index = tableIndex[size_t(check.channel)];
        if (index < 0) {
            const Channel &codes = channels_.at(check.channel);
            index = table->index(codes.sta, codes.chan, codes.lcode);
        }
        Channel &channel = table->at(index);
        channel.history.addCheck(check.checkTime, check.state, false, 0);
        channel.latestId = check.id;
        ++counts->checks;
    }
}

namespace {

// Reads exactly size bytes into *bytes and adds them to the checksum.
bool readExactly(QIODevice *device, qint64 size, QCryptographicHash *hash, QByteArray *bytes)
{
    *bytes = device->read(size);
    hash->addData(*bytes);
    return bytes->size() == size;
}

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

}  // namespace

bool CheckLog::write(QIODevice *device, const LogOrigin &origin) const
{
    QByteArray header;
    {
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << origin.source << origin.historySpan << lastId_ << qint32(channels_.size());
        for (int i = 0; i < channels_.size(); ++i) {
            const Channel &channel = channels_.at(i);
            out << channel.sta << channel.chan << channel.lcode;
        }
        out << qint64(checks_.size());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto put = [&](const QByteArray &bytes) {
        hash.addData(bytes);
        return device->write(bytes) == bytes.size();
    };
    bool written = put(QByteArray(logMagic) + bigEndian32(logVersion) + bigEndian32(quint32(header.size())))
                   && put(header);
    QByteArray block;
    block.reserve(checksPerBlock * checkBytes);
    for (auto check = checks_.begin(); written && check != checks_.end();) {
        block.resize(std::min<qsizetype>(checksPerBlock, checks_.end() - check) * checkBytes);
        char *at = block.data();
        for (char *end = at + block.size(); at != end; ++check) {
            putValue<qint64>(at, check->id);
            putValue<double>(at, check->checkTime);
            putValue<qint32>(at, check->channel);
            putValue<qint8>(at, qint8(check->state));
        }
        written = put(block);
    }
    return written && device->write(hash.result()) == digestBytes;
}

std::optional<CheckLog> CheckLog::read(QIODevice *device, const LogOrigin &origin)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qsizetype magicSize = qsizetype(sizeof logMagic - 1);
    QByteArray bytes;
    if (!readExactly(device, magicSize + 8, &hash, &bytes) || !bytes.startsWith(logMagic)
        || bigEndian32(bytes, magicSize) != logVersion)
        return std::nullopt;
    const quint32 headerSize = bigEndian32(bytes, magicSize + 4);
    if (headerSize > quint32(device->bytesAvailable()) || !readExactly(device, headerSize, &hash, &bytes))
        return std::nullopt;

    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    LogOrigin stored;
    CheckLog log;
    qint32 channels = 0;
    in >> stored.source >> stored.historySpan >> log.lastId_ >> channels;
    if (in.status() != QDataStream::Ok || stored.source != origin.source || stored.historySpan != origin.historySpan
        || channels < 0)
        return std::nullopt;
    for (qint32 i = 0; i < channels; ++i) {
        QString sta, chan, lcode;
        in >> sta >> chan >> lcode;
        if (in.status() != QDataStream::Ok || log.channelIndex(sta, chan, lcode) != i)
            return std::nullopt;
    }
    qint64 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || !in.atEnd() || count < 0
        || device->bytesAvailable() != count * checkBytes + digestBytes)
        return std::nullopt;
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
            // Ids rise, channels are the log's own, states are the known ones.
            if ((!log.checks_.empty() && check.id <= log.checks_.back().id) || check.id > log.lastId_
                || check.channel < -1 || check.channel >= channels || check.state < NoData || check.state > Future)
                return std::nullopt;
            log.checks_.push_back(check);
        }
    }
    if (device->read(digestBytes) != hash.result())
        return std::nullopt;
    return log;
}
