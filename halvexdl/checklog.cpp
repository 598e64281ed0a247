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

template<typename T> void put(char *&at, T value)
{
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

template<typename T> T take(const char *&at)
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

QByteArray CheckLog::toBytes(const LogOrigin &origin) const
{
    QByteArray bytes(logMagic);
    {
        QDataStream out(&bytes, QIODevice::Append);
        out.setVersion(QDataStream::Qt_6_0);
        out << logVersion << origin.source << origin.historySpan << lastId_ << qint32(channels_.size());
        for (int i = 0; i < channels_.size(); ++i) {
            const Channel &channel = channels_.at(i);
            out << channel.sta << channel.chan << channel.lcode;
        }
        out << qint64(checks_.size());
    }
    const qsizetype checksAt = bytes.size();
    bytes.resize(checksAt + qsizetype(checks_.size()) * checkBytes);
    char *at = bytes.data() + checksAt;
    for (const LoggedCheck &check : checks_) {
        put<qint64>(at, check.id);
        put<double>(at, check.checkTime);
        put<qint32>(at, check.channel);
        put<qint8>(at, qint8(check.state));
    }
    bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return bytes;
}

std::optional<CheckLog> CheckLog::fromBytes(const QByteArray &bytes, const LogOrigin &origin)
{
    const qsizetype magicSize = qsizetype(sizeof logMagic - 1);
    if (bytes.size() < magicSize + digestBytes || !bytes.startsWith(logMagic))
        return std::nullopt;
    const QByteArrayView body(bytes.constData(), bytes.size() - digestBytes);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(digestBytes))
        return std::nullopt;

    QByteArray header = QByteArray::fromRawData(body.data() + magicSize, body.size() - magicSize);
    QDataStream in(header);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 version = 0;
    LogOrigin stored;
    CheckLog log;
    qint32 channels = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || version != logVersion)
        return std::nullopt;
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
    const qsizetype checksAt = magicSize + qsizetype(in.device()->pos());
    if (in.status() != QDataStream::Ok || count < 0 || (body.size() - checksAt) != count * checkBytes)
        return std::nullopt;
    log.checks_.reserve(size_t(count));
    const char *at = body.data() + checksAt;
    for (qint64 i = 0; i < count; ++i) {
        LoggedCheck check;
        check.id = take<qint64>(at);
        check.checkTime = take<double>(at);
        check.channel = take<qint32>(at);
        check.state = take<qint8>(at);
        // Ids rise, channels are the log's own, states are the known ones.
        if ((!log.checks_.empty() && check.id <= log.checks_.back().id) || check.id > log.lastId_
            || check.channel < -1 || check.channel >= channels || check.state < NoData || check.state > Future)
            return std::nullopt;
        log.checks_.push_back(check);
    }
    return log;
}
