#include "logtrim.h"

#include "log/loglock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtNumeric>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The longest line piece the cut counts as one line, and the block in which
// the kept tail is moved.
constexpr qint64 pieceSize = 65536;
constexpr qint64 smallestSizeLimit = 16384;
constexpr qint64 unreadableDaysLimit = -7;
constexpr int stampLength = 19;  // "HH:mm:ss dd.MM.yyyy"

// A run of count ASCII digits as a number; -1 when any character is not a
// digit.  Used on log bytes and on file names alike.
template <typename Char>
int digitsValue(const Char *text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + int(text[i] - '0');
    }
    return value;
}

// The local time a line starts with, in the shape of a log stamp; invalid
// when the line does not start with one.
QDateTime lineStamp(const char *line, int length)
{
    static const char shape[] = "00:00:00 00.00.0000";
    if (length < stampLength)
        return QDateTime();
    for (int i = 0; i < stampLength; ++i) {
        const bool digitWanted = shape[i] == '0';
        const bool isDigit = line[i] >= '0' && line[i] <= '9';
        if (digitWanted != isDigit || (!digitWanted && line[i] != shape[i]))
            return QDateTime();
    }
    const QTime time(digitsValue(line, 2), digitsValue(line + 3, 2), digitsValue(line + 6, 2));
    const QDate date(digitsValue(line + 15, 4), digitsValue(line + 12, 2), digitsValue(line + 9, 2));
    if (!time.isValid() || !date.isValid())
        return QDateTime();
    // Invalid for a wall-clock time the local zone skips: no stamp is ever
    // written there.
    return QDateTime(date, time);
}

// Reads exactly count bytes at position; false on a read error or a file
// that is shorter than expected.
bool readAt(QFile &file, qint64 position, char *data, qint64 count)
{
    return file.seek(position) && file.read(data, count) == count;
}

// The first piece end at or after target (0 < target <= size): the end of
// the line that holds byte target - 1, or the split of that line that comes
// first at or after target when it is longer than a piece.  Splits count
// from the line's own start, so that start is sought backwards first.
bool findSizeCut(QFile &file, qint64 size, qint64 target, qint64 *cut)
{
    QByteArray block(pieceSize, Qt::Uninitialized);
    qint64 lineStart = 0;
    for (qint64 blockEnd = target - 1; blockEnd > 0;) {
        const qint64 blockBegin = qMax<qint64>(0, blockEnd - pieceSize);
        const qint64 count = blockEnd - blockBegin;
        if (!readAt(file, blockBegin, block.data(), count))
            return false;
        const char *feed = static_cast<const char *>(memrchr(block.constData(), '\n', size_t(count)));
        if (feed) {
            lineStart = blockBegin + (feed - block.constData()) + 1;
            break;
        }
        blockEnd = blockBegin;
    }

    const qint64 split = lineStart + (target - lineStart + pieceSize - 1) / pieceSize * pieceSize;
    const qint64 scanBegin = target - 1;
    const qint64 scanCount = qMin(split, size) - scanBegin;  // at most one piece
    if (!readAt(file, scanBegin, block.data(), scanCount))
        return false;
    const char *feed = static_cast<const char *>(std::memchr(block.constData(), '\n', size_t(scanCount)));
    *cut = feed ? scanBegin + (feed - block.constData()) + 1 : scanBegin + scanCount;
    return true;
}

// The start of the first line piece, read from the top, whose stamp is at or
// after ageLimit (an invalid ageLimit lies before every stamp); the end of
// the file when there is none.  Unstamped pieces count as older.
bool findAgeCut(QFile &file, const QDateTime &ageLimit, qint64 *cut)
{
    QByteArray block(pieceSize, Qt::Uninitialized);
    char head[stampLength];
    int headLength = 0;
    qint64 pieceStart = 0;
    qint64 pieceLength = 0;
    auto pieceIsNewEnough = [&] {
        const QDateTime stamp = lineStamp(head, headLength);
        return stamp.isValid() && (!ageLimit.isValid() || stamp >= ageLimit);
    };
    if (!file.seek(0))
        return false;
    for (;;) {
        const qint64 count = file.read(block.data(), pieceSize);
        if (count < 0)
            return false;
        if (count == 0)
            break;
        const char *data = block.constData();
        for (qint64 at = 0; at < count;) {
            const qint64 room = qMin(pieceSize - pieceLength, count - at);
            const char *feed = static_cast<const char *>(std::memchr(data + at, '\n', size_t(room)));
            const qint64 taken = feed ? feed - (data + at) + 1 : room;
            const int headPart = int(qMin<qint64>(stampLength - headLength, taken));
            std::memcpy(head + headLength, data + at, size_t(headPart));
            headLength += headPart;
            pieceLength += taken;
            at += taken;
            if (feed || pieceLength == pieceSize) {
                if (pieceIsNewEnough()) {
                    *cut = pieceStart;
                    return true;
                }
                pieceStart += pieceLength;
                pieceLength = 0;
                headLength = 0;
            }
        }
    }
    // A last line without a line feed.
    if (pieceLength > 0 && pieceIsNewEnough()) {
        *cut = pieceStart;
        return true;
    }
    *cut = pieceStart + pieceLength;
    return true;
}

// The age limit of a one-file log: the run start moved back by days (a
// negative count), same local time of day.  Before the first year a stamp
// can carry it is invalid, which ranks it before every stamp.
QDateTime singleLogAgeLimit(const QDateTime &start, qint64 daysBack)
{
    if (daysBack < start.date().daysTo(QDate(1, 1, 1)))
        return QDateTime();
    return start.addDays(daysBack);
}

// A file-size limit of the process (ulimit -f) below what is kept would fail
// the move half way, when the head is already overwritten by the start of
// the tail: such a log is left as it is.
bool fitsFileSizeLimit(qint64 kept)
{
    struct rlimit fileSize;
    return ::getrlimit(RLIMIT_FSIZE, &fileSize) != 0 || fileSize.rlim_cur == RLIM_INFINITY
           || rlim_t(kept) <= fileSize.rlim_cur;
}

// Writes head at the start of the file, moves the bytes from cut to the end
// of the file after it, block by block, and cuts the file after them: the
// end as it is found, since every byte up to it must stay.  head is never
// longer than cut, so no write overtakes the reading.  If a block cannot be
// moved the file is left uncut: it then still holds every kept byte.
void keepHeadAndTail(QFile &file, const QByteArray &head, qint64 cut)
{
    if (!head.isEmpty() && (!file.seek(0) || file.write(head) != head.size()))
        return;
    QByteArray block(pieceSize, Qt::Uninitialized);
    qint64 readPosition = cut;
    qint64 written = head.size();
    for (;;) {
        if (!file.seek(readPosition))
            return;
        const qint64 count = file.read(block.data(), pieceSize);
        if (count < 0)
            return;
        if (count == 0)
            break;
        if (!file.seek(written) || file.write(block.constData(), count) != count)
            return;
        readPosition += count;
        written += count;
    }
    file.resize(written);
}

// Whether the file still holds line where it was written.
bool lineStillThere(QFile &file, qint64 size, const WrittenLine &line)
{
    if (line.offset < 0 || line.bytes.isEmpty() || line.offset + line.bytes.size() > size)
        return false;
    QByteArray found(line.bytes.size(), Qt::Uninitialized);
    return readAt(file, line.offset, found.data(), found.size()) && found == line.bytes;
}

// What goes ahead of a tail that starts at tailCut: the run's start line,
// its result lines that lie before the tail, and a gap line for each run of
// bytes left out between them and the tail.  kept opens with the start line.
QByteArray runHead(const QList<WrittenLine> &kept, const QByteArray &gapLine, qint64 tailCut)
{
    QByteArray head;
    qint64 after = kept.first().offset;
    for (const WrittenLine &line : kept) {
        if (line.offset >= tailCut)
            break;
        if (line.offset > after)
            head += gapLine;
        head += line.bytes;
        after = line.offset + line.bytes.size();
    }
    if (tailCut > after)
        head += gapLine;
    return head;
}

// The trim by size when the plain tail (from cut) would lose the run's start
// line: *head and the shorter tail from *tailCut, within the limit.  False
// when the start line is not where it was written, or the run's lines leave
// no room for a tail: the plain tail is kept then.
bool planRunHead(QFile &file, qint64 size, qint64 limit, qint64 cut, const RunLines &run, QByteArray *head,
                 qint64 *tailCut)
{
    if (!run.start || cut <= run.start->offset || !lineStillThere(file, size, *run.start))
        return false;
    QList<WrittenLine> kept{*run.start};
    for (const WrittenLine &line : run.results)
        if (line.offset >= kept.last().offset + kept.last().bytes.size() && lineStillThere(file, size, line))
            kept << line;
    // A shorter tail may leave one more result line, or a gap line, to the
    // head, which then takes at most two forms per line kept; once the head
    // stays as it is, the tail fits beside it.
    *tailCut = cut;
    for (qsizetype round = 0; round <= 2 * kept.size(); ++round) {
        *head = runHead(kept, run.gapLine, *tailCut);
        if (head->size() >= limit)
            return false;
        if (*tailCut >= size - (limit - head->size()))
            return true;
        if (!findSizeCut(file, size, size - (limit - head->size()), tailCut))
            return false;
    }
    return false;
}

// The log is shared: other runs and programs append to it and trim it.  The
// whole trim runs under the log lock, which Halvex's own writes take too, and
// the size that decides it is read again once the lock is held.
void trimSingleLog(const QString &path, const LogPolicy &policy, const RunLines &run)
{
    const QFileInfo info(path);
    // Only a regular file: opening a pipe or a device could block the run.
    if (!info.isFile())
        return;
    const qint64 limit = policy.limit;
    if (limit >= 0 && info.size() <= limit)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)
        || !lockLogFile(file.handle()))
        return;
    struct stat status;
    if (::fstat(file.handle(), &status) != 0)
        return;
    const qint64 size = status.st_size;
    if (limit >= 0 && size <= limit)
        return;
    qint64 cut = 0;
    const bool found = limit >= 0 ? findSizeCut(file, size, size - limit, &cut)
                                  : findAgeCut(file, singleLogAgeLimit(policy.runStart, limit), &cut);
    if (!found || cut <= 0)
        return;
    QByteArray head;
    qint64 tailCut = cut;
    if (limit >= 0 && !planRunHead(file, size, limit, cut, run, &head, &tailCut)) {
        head.clear();
        tailCut = cut;
    }
    if (fitsFileSizeLimit(head.size() + size - tailCut))
        keepHeadAndTail(file, head, tailCut);
}

struct DayFile
{
    QString name;
    QString path;
    QDate date;
    qint64 size;
};

// The day files of the directory in the order of their dates, and of their
// names (case ignored) within one date.
QList<DayFile> listDayFiles(const QString &directory)
{
    QList<DayFile> dayFiles;
    const QFileInfoList entries = QDir(directory).entryInfoList(
        {QStringLiteral("*.log")}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QDate date = dayFileDate(entry.fileName());
        if (date.isValid())
            dayFiles.append({entry.fileName(), entry.filePath(), date, entry.size()});
    }
    std::sort(dayFiles.begin(), dayFiles.end(), [](const DayFile &a, const DayFile &b) {
        if (a.date != b.date)
            return a.date < b.date;
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return dayFiles;
}

// A file that cannot be deleted stays; the others are still dealt with.
// The run's own day file (ownPath) is never deleted: other files of its day
// may come after it in name order.
void trimDayFiles(const QString &ownPath, const LogPolicy &policy)
{
    const QString directory = normalizedLogDirectory(policy.directory);
    const qint64 limit = policy.limit;
    const QDate runDay = policy.runStart.date();
    const QString own = QFileInfo(ownPath).absoluteFilePath();
    const QList<DayFile> dayFiles = listDayFiles(directory);
    auto remove = [&own](const DayFile &dayFile) {
        if (QFileInfo(dayFile.path).absoluteFilePath() != own)
            QFile::remove(dayFile.path);
    };
    if (limit < 0) {
        const QDate lastDeleted = runDay.addDays(limit);
        if (!lastDeleted.isValid())
            return;
        for (const DayFile &dayFile : dayFiles)
            if (dayFile.date <= lastDeleted)
                remove(dayFile);
        return;
    }
    if (limit == 0)
        return;
    // Newest first; files dated after the run's day are neither counted nor deleted.
    qint64 total = 0;
    for (auto it = dayFiles.crbegin(); it != dayFiles.crend(); ++it) {
        if (it->date > runDay)
            continue;
        if (total > limit) {
            remove(*it);
            continue;
        }
        total += it->size;
    }
}

}  // namespace

QString dayStamp(const QDateTime &runStart)
{
    const QDate day = runStart.date();
    return QStringLiteral("%1_%2_%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString dayFilePath(const LogPolicy &policy)
{
    return normalizedLogDirectory(policy.directory) + dayStamp(policy.runStart) + QLatin1String(".log");
}

QDate dayFileDate(const QString &fileName)
{
    if (fileName.size() < 10 || !fileName.endsWith(QLatin1String(".log")) || fileName.at(4) != QLatin1Char('_')
        || fileName.at(7) != QLatin1Char('_'))
        return QDate();
    const ushort *name = fileName.utf16();
    const int year = digitsValue(name, 4);
    const int month = digitsValue(name + 5, 2);
    const int day = digitsValue(name + 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return QDate();
    return QDate(year, month, day);
}

qint64 parseLogLimit(const QString &text)
{
    if (text.isEmpty())
        return defaultLogLimit;
    qint64 factor = 1;
    bool days = false;
    // Only the ASCII letters: QChar::toLower() would also take the Kelvin sign for k.
    const char16_t unit = text.back().unicode();
    if (unit == u'k' || unit == u'K')
        factor = 1024;
    else if (unit == u'm' || unit == u'M')
        factor = 1048576;
    else if (unit == u'd' || unit == u'D')
        days = true;
    const QString number = (days || factor > 1) ? text.chopped(1) : text;
    bool ok = false;
    const qint64 n = number.toLongLong(&ok, 10);
    if (days) {
        if (!ok)
            return unreadableDaysLimit;
        return n >= 1 ? -n : -1;
    }
    if (!ok)
        return defaultLogLimit;
    qint64 bytes = 0;
    if (qMulOverflow(n, factor, &bytes))
        bytes = n > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return bytes < smallestSizeLimit ? smallestSizeLimit : bytes;
}

QString normalizedLogDirectory(const QString &directory)
{
    if (directory.isEmpty())
        return directory;
    // A directory written as on Windows ends in "\"; on this platform that
    // character would become part of the day file's name.
    if (directory.endsWith(QLatin1Char('\\')))
        return directory.chopped(1) + QLatin1Char('/');
    return directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
}

void trimLog(const QString &logPath, const LogPolicy &policy, const RunLines &run)
{
    if (policy.directory.isEmpty())
        trimSingleLog(logPath, policy, run);
    else
        trimDayFiles(logPath, policy);
}
