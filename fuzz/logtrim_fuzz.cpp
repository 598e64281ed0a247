// Fuzz target: trimming a single log of any bytes under a size or an age
// limit taken from the first bytes of the input.  What remains is always a
// tail of the log, byte for byte, that starts where a line or a piece of a
// long line starts; under a size limit it is exactly the tail that cutting
// whole lines (or pieces) from the top leaves once the rest fits.
#include "fuzz/fuzzcheck.h"
#include "log/logtrim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <limits>
#include <memory>

namespace {

// The longest piece of a line that the trim counts as a line of its own.
constexpr qsizetype pieceSize = 65536;

// The starts of the log's lines and pieces, and its end.
QList<qsizetype> pieceStarts(const QByteArray &log)
{
    QList<qsizetype> starts{0};
    for (qsizetype at = 0; at < log.size();) {
        const qsizetype room = qMin(pieceSize, log.size() - at);
        const void *feed = std::memchr(log.constData() + at, '\n', size_t(room));
        at += feed ? static_cast<const char *>(feed) - (log.constData() + at) + 1 : room;
        starts << at;
    }
    return starts;
}

// Whole lines (pieces) from the top, at least one, until the rest fits.
qsizetype sizeCut(const QList<qsizetype> &starts, qsizetype size, qint64 limit)
{
    if (size <= limit)
        return 0;
    for (qsizetype start : starts)
        if (start > 0 && size - start <= limit)
            return start;
    return size;
}

// Input: three bytes of limit, then the log.  First byte with its high bit
// set: an age limit of (low bits + 1) days, or one far beyond the calendar;
// else a size limit of the low two bits and the next two bytes.
qint64 limitOf(const uint8_t *data, size_t size)
{
    const uint8_t head = size > 0 ? data[0] : 0;
    if (head & 0x80) {
        const int days = head & 0x7f;
        if (days == 0x7f)
            return std::numeric_limits<qint64>::min();
        if (days == 0x7e)
            return -1000000;
        return -(days + 1);
    }
    const uint8_t middle = size > 1 ? data[1] : 0;
    const uint8_t low = size > 2 ? data[2] : 0;
    return qint64(head & 3) << 16 | qint64(middle) << 8 | low;
}

std::unique_ptr<QTemporaryDir> directory;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    directory = std::make_unique<QTemporaryDir>(base + QStringLiteral("/halvex-fuzz-XXXXXX"));
    if (!directory->isValid())
        fuzzFailure("the fuzz target has a directory to work in", base);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const qint64 limit = limitOf(data, size);
    const QByteArray log = size > 3 ? fuzzBytes(data + 3, size - 3) : QByteArray();
    const QString path = directory->filePath(QStringLiteral("halvex.log"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(log) != log.size())
            fuzzFailure("the input is written as a log", path);
    }

    // The age limits count back from the run start, local time.
    trimLog(path, LogPolicy{QDateTime(QDate(2026, 12, 19), QTime(10, 0)), limit, QString(), QString()});

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzzFailure("the log is still there", path);
    const QByteArray kept = file.readAll();
    file.close();
    QFile::remove(path);

    const qsizetype cut = log.size() - kept.size();
    const QString shown =
        QStringLiteral("limit %1, log of %2 bytes kept %3").arg(limit).arg(log.size()).arg(kept.size());
    fuzzCheck(cut >= 0 && log.endsWith(kept), "what remains is a tail of the log", shown);
    const QList<qsizetype> starts = pieceStarts(log);
    fuzzCheck(starts.contains(cut), "what remains starts at a line or a piece of one",
              shown + QStringLiteral(", cut at %1").arg(cut));
    if (limit >= 0) {
        const qsizetype wanted = sizeCut(starts, log.size(), limit);
        fuzzCheck(cut == wanted, "a size limit cuts whole lines from the top until the rest fits",
                  shown + QStringLiteral(", cut at %1, not %2").arg(cut).arg(wanted));
    }
    return 0;
}
