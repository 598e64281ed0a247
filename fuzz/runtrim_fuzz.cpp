// Fuzz target: trimming a single log of any bytes by size while the closing
// run's start line and result lines must stay (RunLines).  The lines are
// pieces of the log itself, picked by the first bytes of the input, and may
// be given one byte off, as after another process's trim.  What remains is
// checked against a plain search over every tail: the first tail, from a
// line or a piece of one, that fits beside what must go ahead of it.
#include "fuzz/fuzzcheck.h"
#include "log/logtrim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

// The longest piece of a line that the trim counts as a line of its own.
constexpr qsizetype pieceSize = 65536;
constexpr qsizetype headerSize = 8;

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

bool holds(const QByteArray &log, const WrittenLine &line)
{
    return !line.bytes.isEmpty() && line.offset >= 0 && log.mid(line.offset, line.bytes.size()) == line.bytes;
}

// What must go ahead of the tail from t, read from the promise: the start
// line, every result line before t, a gap line for each run of bytes left
// out.
QByteArray headFor(const QList<WrittenLine> &kept, const QByteArray &gap, qsizetype t)
{
    QByteArray head;
    qsizetype after = kept.first().offset;
    for (const WrittenLine &line : kept) {
        if (line.offset >= t)
            break;
        head += (line.offset > after ? gap : QByteArray()) + line.bytes;
        after = line.offset + line.bytes.size();
    }
    return head + (t > after ? gap : QByteArray());
}

QByteArray expectedKept(const QByteArray &log, const QList<qsizetype> &starts, qint64 limit, const RunLines &run)
{
    const qsizetype size = log.size();
    if (size <= limit)
        return log;
    qsizetype plain = size;
    for (qsizetype start : starts)
        if (start > 0 && size - start <= limit) {
            plain = start;
            break;
        }
    if (!run.start || plain <= run.start->offset || !holds(log, *run.start))
        return log.mid(plain);
    QList<WrittenLine> kept{*run.start};
    for (const WrittenLine &line : run.results)
        if (line.offset >= kept.last().offset + kept.last().bytes.size() && holds(log, line))
            kept << line;
    for (qsizetype t : starts) {
        if (t < plain)
            continue;
        const QByteArray head = headFor(kept, run.gapLine, t);
        if (head.size() >= limit)
            return log.mid(plain);
        if (head.size() + size - t <= limit)
            return head + log.mid(t);
    }
    return log.mid(plain);
}

std::unique_ptr<QTemporaryDir> directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    directory = std::make_unique<QTemporaryDir>(base + QStringLiteral("/halvex-fuzz-XXXXXX"));
    if (!directory->isValid())
        fuzzFailure("the fuzz target has a directory to work in", base);
    return 0;
}

// Input: two bytes of size limit (plus one), the start line's index, flags
// (1: a gap line, 2: the start line one byte off, 4: the first result line
// one byte off), the number of result lines (up to 3) and the steps to each
// from the line before, then the log.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < size_t(headerSize))
        return 0;
    const qint64 limit = (qint64(data[0]) << 8 | data[1]) + 1;
    const QByteArray log = fuzzBytes(data + headerSize, size - size_t(headerSize));
    const QList<qsizetype> starts = pieceStarts(log);
    const qsizetype lines = starts.size() - 1;
    RunLines run;
    if (data[3] & 1)
        run.gapLine = "00:00:00 19.12.2026 #[HALVEX] gap#\n";
    const auto lineAt = [&](qsizetype index, bool off) {
        return WrittenLine{starts[index] + (off ? 1 : 0), log.mid(starts[index], starts[index + 1] - starts[index])};
    };
    if (lines > 0) {
        qsizetype index = data[2] % lines;
        run.start = lineAt(index, data[3] & 2);
        for (int i = 0; i < (data[4] & 3) && i < 3; ++i) {
            index += 1 + data[5 + i] % 4;
            if (index >= lines)
                break;
            run.results << lineAt(index, i == 0 && (data[3] & 4));
        }
    }

    const QString path = directory->filePath(QStringLiteral("halvex.log"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(log) != log.size())
            fuzzFailure("the input is written as a log", path);
    }
    trimLog(path, LogPolicy{QDateTime(), limit, QString(), QString()}, run);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzzFailure("the log is still there", path);
    const QByteArray kept = file.readAll();
    file.close();
    QFile::remove(path);

    const QByteArray expected = expectedKept(log, starts, limit, run);
    fuzzCheck(kept == expected, "the run's lines go ahead of the longest tail that fits beside them",
              QStringLiteral("limit %1, log of %2 bytes kept %3, expected %4")
                  .arg(limit)
                  .arg(log.size())
                  .arg(kept.size())
                  .arg(expected.size()));
    fuzzCheck(log.size() <= limit || kept.size() <= limit, "what remains fits the limit");
    return 0;
}
