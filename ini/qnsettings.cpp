#include "ini/qnsettings.h"

#include "files/blockingopen.h"
#include "files/durablewrite.h"
#include "ini/encodable.h"
#include "ini/marktext.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QTextCodec *windows1251()
{
    return QTextCodec::codecForName("windows-1251");
}

// Both directions keep a leading U+FEFF as a character, so the byte-order
// mark is handled in one place (load and render) and never added or
// dropped behind our back.
QString decode(QTextCodec *codec, const QByteArray &bytes)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(bytes.constData(), int(bytes.size()), &state);
}

QByteArray encode(QTextCodec *codec, const QString &text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->fromUnicode(text.constData(), int(text.size()), &state);
}

bool isQuoted(const QString &value)
{
    return value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
}

QString unquoteValue(const QString &value)
{
    if (!isQuoted(value))
        return value;
    QString inner = value.mid(1, value.size() - 2);
    return inner.replace(QLatin1String("\"\""), QLatin1String("\""));
}

// Values are written as stored, except one that loading would unquote: it
// gets its quotes back, so a save never changes what the next load reads.
void appendValue(QString *out, const QString &value)
{
    if (!isQuoted(value)) {
        *out += value;
        return;
    }
    QString doubled = value;
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    *out += QLatin1Char('"');
    *out += doubled;
    *out += QLatin1Char('"');
}

// A save's temporary is the target's name, this, and six letters or digits.
const char *const temporaryInfix = ".saving-";
const int temporaryRandomLength = 6;

// The file that a save replaces: the ini file itself, or the file that its
// link, or chain of links, names, so that the link stays and the file it
// points to gets the content.  False, with errno set, when a link cannot
// be read or the links loop.
bool linkTarget(const QByteArray &path, QByteArray *target)
{
    QByteArray at = path;
    for (int hop = 0; hop < 40; ++hop) { // the kernel's own limit
        struct stat st;
        if (::lstat(at.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        char text[PATH_MAX];
        const ssize_t length = ::readlink(at.constData(), text, sizeof text);
        if (length < 0)
            return false;
        if (size_t(length) == sizeof text) {
            errno = ENAMETOOLONG;
            return false;
        }
        QByteArray next(text, length);
        // A relative link is relative to the directory that holds it.
        const qsizetype slash = at.lastIndexOf('/');
        if (!next.startsWith('/') && slash >= 0)
            next.prepend(at.left(slash + 1));
        at = next;
    }
    errno = ELOOP;
    return false;
}

// The bits of a newly created file: 0666 less the umask.  The umask can
// only be read by setting it; saves run on the main thread at a time when
// no other thread creates files.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

QNSettings::QNSettings(const QString &fileName, Access access, QObject *parent)
    : QObject(parent), fileName_(fileName), codec_(windows1251()), readOnly_(access == ReadOnly)
{
    load();
}

QNSettings::~QNSettings()
{
    save();
}

bool QNSettings::isOk() const
{
    return ok_;
}

QString QNSettings::fileName() const
{
    return fileName_;
}

QString QNSettings::lastErrorText() const
{
    if (errorCode_ == 0)
        return QString();
    static const char *const names[] = {
        "QFile::NoError",        "QFile::ReadError",     "QFile::WriteError",  "QFile::FatalError",
        "QFile::ResourceError",  "QFile::OpenError",     "QFile::AbortError",  "QFile::TimeOutError",
        "QFile::UnspecifiedError", "QFile::RemoveError", "QFile::RenameError", "QFile::PositionError",
        "QFile::ResizeError",    "QFile::PermissionsError", "QFile::CopyError",
    };
    const int count = int(sizeof names / sizeof names[0]);
    QString text = QLatin1String(errorCode_ >= 0 && errorCode_ < count ? names[errorCode_]
                                                                        : "??? (unknown QFile error code)");
    if (!errorText_.isEmpty())
        text += QLatin1String(": ") + errorText_;
    return text;
}

void QNSettings::setGroup(const QString &name)
{
    group_ = name.trimmed();
}

void QNSettings::clearGroup()
{
    group_.clear();
}

void QNSettings::splitPath(const QString &path, QStringView *section, QStringView *key) const
{
    const QStringView all(path);
    const qsizetype slash = all.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        trimNames(all.left(slash), all.mid(slash + 1), section, key);
    else
        trimNames(group_, all, section, key);
}

namespace {

// A section of at most this many lines is searched line by line: that is
// about as quick as a lookup in an index, which would cost more memory than
// the lines themselves.
constexpr size_t scannedSectionLines = 16;

} // namespace

int QNSettings::findSection(QStringView name) const
{
    const FoldedName folded = foldedName(name);
    return sectionIndex_.find(foldedHash(folded),
                              [&](int at) { return foldsTo(sections_[size_t(at)].name, folded); });
}

int QNSettings::addSection(QStringView name)
{
    const int found = findSection(name);
    if (found >= 0)
        return found;
    // Appending keeps the part before the first header in front: load
    // creates it before anything else, and no path names it (see splitPath).
    Section section;
    section.name = name.toString();
    sections_.push_back(std::move(section));
    const int at = int(sections_.size()) - 1;
    sectionIndex_.insert(foldedHash(foldedName(name)), at);
    return at;
}

int QNSettings::findKey(const Section &section, QStringView key)
{
    if (key.isEmpty())
        return -1;
    return findKey(section, foldedName(key));
}

int QNSettings::findKey(const Section &section, const FoldedName &key)
{
    const auto matches = [&](int at) {
        const Entry &entry = section.entries[size_t(at)];
        return !entry.removed && !entry.key.isEmpty() && foldsTo(entry.key, key);
    };
    if (section.indexed)
        return section.keyIndex.find(foldedHash(key), matches);
    for (int at = int(section.entries.size()) - 1; at >= 0; --at)
        if (matches(at))
            return at;
    return -1;
}

void QNSettings::appendEntry(Section &section, const QString &key, const QString &value)
{
    const int at = int(section.entries.size());
    if (key.isEmpty()) {
        section.entries.push_back(Entry{key, value});
    } else {
        const FoldedName folded = foldedName(key);
        const int earlier = findKey(section, folded);
        section.entries.push_back(Entry{key, value, earlier >= 0 ? section.entries[size_t(earlier)].lines + 1 : 1});
        if (section.indexed) {
            if (earlier >= 0)
                section.keyIndex.move(foldedHash(folded), earlier, at);
            else
                section.keyIndex.insert(foldedHash(folded), at);
        }
    }
    if (!section.indexed && section.entries.size() > scannedSectionLines)
        buildKeyIndex(section);
}

void QNSettings::buildKeyIndex(Section &section)
{
    section.keyIndex.clear();
    section.indexed = true;
    for (int at = 0; at < int(section.entries.size()); ++at) {
        const Entry &entry = section.entries[size_t(at)];
        if (entry.removed || entry.key.isEmpty())
            continue;
        const FoldedName folded = foldedName(entry.key);
        const uint32_t hash = foldedHash(folded);
        const int earlier = section.keyIndex.find(
            hash, [&](int line) { return foldsTo(section.entries[size_t(line)].key, folded); });
        if (earlier >= 0)
            section.keyIndex.move(hash, earlier, at);
        else
            section.keyIndex.insert(hash, at);
    }
}

void QNSettings::trimNames(QStringView section, QStringView key, QStringView *sectionName, QStringView *keyName)
{
    *sectionName = section.trimmed();
    *keyName = key.trimmed();
    if (sectionName->isEmpty())
        *sectionName = u"global";
}

QStringList QNSettings::sectionNames() const
{
    QStringList names;
    for (size_t at = 1; at < sections_.size(); ++at)
        names << sections_[at].name;
    return names;
}

bool QNSettings::hasSection(const QString &section) const
{
    QStringView sectionName, keyName;
    trimNames(section, QString(), &sectionName, &keyName);
    return findSection(sectionName) >= 0;
}

QString QNSettings::nameKey(QStringView name)
{
    const FoldedName folded = foldedName(name.trimmed());
    return QString(reinterpret_cast<const QChar *>(folded.constData()), folded.size());
}

bool QNSettings::contains(const QString &path) const
{
    QStringView section, key;
    splitPath(path, &section, &key);
    return entryAt(section, key) != nullptr;
}

std::optional<QString> QNSettings::text(const QString &section, const QString &key) const
{
    QStringView sectionName, keyName;
    trimNames(section, key, &sectionName, &keyName);
    const Entry *entry = entryAt(sectionName, keyName);
    if (!entry)
        return std::nullopt;
    return entry->value;
}

QStringList QNSettings::keys(const QString &section) const
{
    QStringList names;
    QStringView sectionName, keyName;
    trimNames(section, QString(), &sectionName, &keyName);
    const int at = findSection(sectionName);
    if (at < 0)
        return names;
    const Section &found = sections_[size_t(at)];
    for (size_t entry = 0; entry < found.entries.size(); ++entry) {
        const Entry &line = found.entries[entry];
        if (!line.removed && findKey(found, line.key) == int(entry))
            names << line.key;
    }
    return names;
}

const QNSettings::Entry *QNSettings::entryAt(QStringView section, QStringView key) const
{
    const int at = findSection(section);
    if (at < 0)
        return nullptr;
    const Section &found = sections_[size_t(at)];
    const int entry = findKey(found, key);
    return entry >= 0 ? &found.entries[size_t(entry)] : nullptr;
}

QVariant QNSettings::value(const QString &path, const QVariant &defaultValue)
{
    QStringView section, key;
    splitPath(path, &section, &key);
    return valueAt(section, key, defaultValue);
}

QVariant QNSettings::valueAt(QStringView section, QStringView key, const QVariant &defaultValue)
{
    // Creating the section is no change: an empty section is never written.
    const Section &found = sections_[size_t(addSection(section))];
    const int at = findKey(found, key);
    return at >= 0 ? QVariant(found.entries[size_t(at)].value) : defaultValue;
}

void QNSettings::setValue(const QString &path, const QVariant &value)
{
    QStringView section, key;
    splitPath(path, &section, &key);
    setValueAt(section, key, value);
}

void QNSettings::setValue(const QString &section, const QString &key, const QVariant &value)
{
    QStringView sectionName, keyName;
    trimNames(section, key, &sectionName, &keyName);
    setValueAt(sectionName, keyName, value);
}

void QNSettings::setValueAt(QStringView section, QStringView key, const QVariant &value)
{
    // A line with an empty key would read back as a plain line.
    if (key.isEmpty())
        return;
    // Qt's own text of a double may have an exponent or 17 digits; the time
    // marks are doubles and must stay plain decimals.
    const QString text = value.typeId() == QMetaType::Double ? markText(value.toDouble()) : value.toString();
    Section &target = sections_[size_t(addSection(section))];
    const int at = findKey(target, key);
    if (at < 0) {
        appendEntry(target, key.toString(), text);
        modified_ = true;
    } else if (target.entries[size_t(at)].value != text) {
        target.entries[size_t(at)].value = text;
        modified_ = true;
    }
}

bool QNSettings::canHoldName(const QString &name) const
{
    if (name.isEmpty() || name.front().isSpace() || name.back().isSpace())
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return canEncode(codec_, name);
}

bool QNSettings::canHold(const QString &section, const QString &key) const
{
    return canHoldName(section) && !section.contains(QLatin1Char(']')) && canHoldName(key)
           && !key.contains(QLatin1Char('=')) && !key.contains(QLatin1Char('/'));
}

void QNSettings::setError(int code, const QString &text)
{
    errorCode_ = code;
    errorText_ = text;
}

bool QNSettings::load()
{
    ok_ = readFile();
    return ok_;
}

bool QNSettings::readFile()
{
    sections_.clear();
    sectionIndex_.clear();
    codec_ = windows1251();
    byteOrderMark_ = false;
    modified_ = false;
    setError(QFileDevice::NoError, QString());

    // Only the open says whether there is a file: a look before it
    // (QFile::exists) can find none while another run renames its save over
    // the file, and the empty store would then be saved over every mark and
    // setting of the ini.  A pipe, a terminal or a device at the ini's name
    // would hold the run or never end: no ini file.  /dev/null reads as an
    // empty one.
    const int fd = openForReading(fileName_);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            addSection(QString());
            return true;
        }
        setError(QFileDevice::OpenError, qt_error_string(errno));
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(file.error(), file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(file.error(), file.errorString());
        return false;
    }
    file.close();

    // Every byte decodes losslessly in Windows-1251; a Unicode file whose
    // bytes do not survive decoding would lose them on the next save, so it
    // is refused instead.
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, windows1251());
    QString text = decode(codec, bytes);
    if (encode(codec, text) != bytes) {
        setError(QFileDevice::ReadError, qt_error_string(EILSEQ));
        return false;
    }
    codec_ = codec;
    byteOrderMark_ = codec != windows1251();
    if (byteOrderMark_)
        text.remove(0, 1);
    parse(text);
    return true;
}

void QNSettings::parse(const QString &text)
{
    int current = addSection(QString());
    const QStringView all(text);
    const qsizetype size = all.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && all[end] != QLatin1Char('\n') && all[end] != QLatin1Char('\r'))
            ++end;
        const QStringView line = all.mid(start, end - start);
        if (end + 1 < size && all[end] == QLatin1Char('\r') && all[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;

        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'), 1);
            if (close >= 0) {
                current = addSection(line.mid(1, close - 1).trimmed());
                continue;
            }
        } else if (!line.startsWith(QLatin1Char(';'))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            const QStringView key = equals >= 0 ? line.left(equals).trimmed() : QStringView();
            // "=value" has no key to find it by; it stays a plain line, whole.
            if (!key.isEmpty()) {
                appendEntry(sections_[size_t(current)], key.toString(),
                            unquoteValue(line.mid(equals + 1).toString()));
                continue;
            }
        }
        // Blank lines are kept only in the part before the first header.
        if (line.isEmpty() && current != 0)
            continue;
        appendEntry(sections_[size_t(current)], QString(), line.toString());
    }
    // The lines of a section come in one by one; what their growth left
    // unused would cost a third of the store.
    for (Section &section : sections_)
        section.entries.shrink_to_fit();
}

QString QNSettings::render() const
{
    QString out;
    if (byteOrderMark_)
        out += QChar(QChar::ByteOrderMark);
    // Sections without entries (read but never set) are not written at all;
    // a named section is followed by one empty line unless it ends the list,
    // even when only such unwritten sections come after it.
    for (size_t at = 0; at < sections_.size(); ++at) {
        const Section &section = sections_[at];
        if (section.entries.size() == size_t(section.removedEntries))
            continue;
        const bool named = !section.name.isEmpty();
        if (named) {
            out += QLatin1Char('[');
            out += section.name;
            out += QLatin1String("]\n");
        }
        for (const Entry &entry : section.entries) {
            if (entry.removed)
                continue;
            if (entry.key.isEmpty()) {
                out += entry.value;
            } else {
                // Loading trims the key; a key that would then open the line
                // with "[" or ";" gets a blank in front, or it would read
                // back as a header or a comment.
                if (entry.key.startsWith(QLatin1Char('[')) || entry.key.startsWith(QLatin1Char(';')))
                    out += QLatin1Char(' ');
                out += entry.key;
                out += QLatin1Char('=');
                appendValue(&out, entry.value);
            }
            out += QLatin1Char('\n');
        }
        if (named && at + 1 < sections_.size())
            out += QLatin1Char('\n');
    }
    return out;
}

bool QNSettings::save()
{
    if (readOnly_ || !modified_)
        return true;
    // After a failed load the store holds only part of the file, if any;
    // writing it would destroy the rest.
    if (!ok_)
        return false;
    if (!replaceFile(fileName_, fileBytes(), Readers::AsBefore))
        return false;
    modified_ = false;
    setError(QFileDevice::NoError, QString());
    return true;
}

bool QNSettings::writeTo(const QString &fileName, Readers readers)
{
    if (!ok_)
        return false;
    if (!replaceFile(fileName, fileBytes(), readers))
        return false;
    setError(QFileDevice::NoError, QString());
    return true;
}

QByteArray QNSettings::fileBytes() const
{
    QByteArray bytes = encode(codec_, render());
    // Windows-1251 text that begins like a Unicode byte-order mark ("яю",
    // "п»ї") would be read as UTF-16 or UTF-8 by the next load; a leading
    // empty line, which the part before the first header keeps, keeps the
    // file what it is.
    if (!byteOrderMark_
        && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF")))
        bytes.prepend('\n');
    return bytes;
}

namespace {

// The access lists and other extended attributes of the old file go to the
// temporary, so that a save never widens who may read the password.  A file
// system without them has nothing to copy.  Returns 0 or an errno value.
int copyExtendedAttributes(const QByteArray &from, int to)
{
    const ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return size < 0 && errno != ENOTSUP ? errno : 0;
    QByteArray names(size, '\0');
    const ssize_t listed = ::listxattr(from.constData(), names.data(), size_t(names.size()));
    if (listed < 0)
        return errno;
    for (const QByteArray &name : names.left(listed).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t length = ::getxattr(from.constData(), name.constData(), nullptr, 0);
        if (length < 0)
            return errno;
        QByteArray value(length, '\0');
        const ssize_t read = ::getxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
        if (read < 0)
            return errno;
        // Attributes that only the system may set are kept where the process
        // may; an access list that cannot be kept fails the save.
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(read), 0) != 0
            && name.startsWith("system.posix_acl"))
            return errno;
    }
    return 0;
}

}  // namespace

// Every save, of a new file too, writes a temporary of its own beside the
// file and renames it over the file only once it is whole and on disk:
// rename() swaps the directory entry in one step, so at every instant the
// ini file is the whole old one (or none) or the whole new one, whatever
// another run saving at the same time does.
bool QNSettings::replaceFile(const QString &fileName, const QByteArray &data, Readers readers)
{
    QByteArray target;
    if (!linkTarget(QFile::encodeName(fileName), &target)) {
        setError(QFileDevice::OpenError, qt_error_string(errno));
        return false;
    }
    struct stat old;
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT) {
        setError(QFileDevice::OpenError, qt_error_string(errno));
        return false;
    }
    const bool regular = exists && S_ISREG(old.st_mode);
    // Only a regular file is replaced: rename() would put the ini in place
    // of a device (say a link to /dev/null) or a pipe.  A directory it
    // refuses itself.
    if (exists && !regular && !S_ISDIR(old.st_mode)) {
        setError(QFileDevice::RenameError, qt_error_string(EEXIST));
        return false;
    }

    // The ini file holds the database password: the temporary is created
    // private (0600) and exclusively, and gets the final owner and bits only
    // when its data is in.
    QByteArray temporary = target + temporaryInfix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(QFileDevice::OpenError, qt_error_string(errno));
        return false;
    }
    int code = QFileDevice::WriteError;
    int error = writeAll(fd, data) ? 0 : errno;
    if (!error && regular) {
        // Root hands the file back to its owner; anyone else keeps at least
        // a group that they are a member of.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), old.st_gid);
    }
    if (!error && regular)
        error = copyExtendedAttributes(target, fd);
    const mode_t withheld = readers == Readers::OwnerAndGroup ? S_IWGRP | S_IRWXO : 0;
    if (!error && (regular || !exists)
        && ::fchmod(fd, (regular ? old.st_mode & 07777 : newFileMode()) & ~withheld) != 0) {
        error = errno;
        code = QFileDevice::PermissionsError;
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error) {
        // A cut temporary is of no use to anyone.
        ::unlink(temporary.constData());
        setError(code, qt_error_string(error));
        return false;
    }

    // A temporary left behind would hold a copy of the password on every
    // scheduled run that cannot rename.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        setError(QFileDevice::RenameError, qt_error_string(errno));
        ::unlink(temporary.constData());
        return false;
    }
    if (const int failed = syncDirectory(QFile::decodeName(target))) {
        setError(QFileDevice::WriteError, qt_error_string(failed));
        return false;
    }
    return true;
}

void QNSettings::remove(const QString &path)
{
    QStringView section, key;
    splitPath(path, &section, &key);
    removeAt(section, key);
}

void QNSettings::remove(const QString &section, const QString &key)
{
    QStringView sectionName, keyName;
    trimNames(section, key, &sectionName, &keyName);
    removeAt(sectionName, keyName);
}

void QNSettings::removeAt(QStringView section, QStringView key)
{
    const int at = findSection(section);
    if (at < 0 || key.isEmpty())
        return;
    Section &target = sections_[size_t(at)];
    const FoldedName folded = foldedName(key);
    const int last = findKey(target, folded);
    if (last < 0)
        return;
    const int lines = target.entries[size_t(last)].lines;
    if (target.indexed)
        target.keyIndex.erase(foldedHash(folded), last);
    // The last line is the one found; the earlier ones of a key written
    // more than once lie before it.
    int left = lines;
    for (int entry = last; left > 0; --entry) {
        Entry &line = target.entries[size_t(entry)];
        if (line.removed || line.key.isEmpty() || (entry != last && !foldsTo(line.key, folded)))
            continue;
        line.removed = true;
        --left;
    }
    target.removedEntries += lines;
    modified_ = true;
    // Once most lines of the section are removed ones, they go: each
    // compaction is paid for by the removals before it.
    if (size_t(target.removedEntries) * 2 > target.entries.size())
        compact(target);
}

void QNSettings::compact(Section &section)
{
    // Where each kept line lands, for the index.
    std::vector<int> moved(section.entries.size(), -1);
    std::vector<Entry> kept;
    kept.reserve(section.entries.size() - size_t(section.removedEntries));
    for (size_t entry = 0; entry < section.entries.size(); ++entry) {
        if (section.entries[entry].removed)
            continue;
        moved[entry] = int(kept.size());
        kept.push_back(std::move(section.entries[entry]));
    }
    section.entries = std::move(kept);
    section.removedEntries = 0;
    section.keyIndex.remap([&](int line) { return moved[size_t(line)]; });
}

void removeLeftSaveTemporaries(const QString &fileName)
{
    QByteArray target;
    if (!linkTarget(QFile::encodeName(fileName), &target))
        return;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray directory = slash < 0 ? QByteArray(".") : target.left(slash + 1);
    const QByteArray prefix = target.mid(slash + 1) + temporaryInfix;
    DIR *entries = ::opendir(directory.constData());
    if (!entries)
        return;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name.size() != prefix.size() + temporaryRandomLength || !name.startsWith(prefix))
            continue;
        const QByteArray random = name.mid(prefix.size());
        // ASCII letters and digits, as mkostemp makes them: not the
        // locale's letters, which in a single-byte locale take in Cyrillic.
        const auto madeByMkostemp = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        };
        if (std::all_of(random.cbegin(), random.cend(), madeByMkostemp))
            ::unlinkat(::dirfd(entries), name.constData(), 0);
    }
    ::closedir(entries);
}
