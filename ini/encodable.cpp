#include "ini/encodable.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <bitset>

namespace {

// Which ASCII characters a codec carries, asked of the codec once each; the
// codecs live as long as the process.
std::bitset<128> asciiCarried(QTextCodec *codec)
{
    static QMutex lock;
    static QHash<QTextCodec *, std::bitset<128>> known;
    QMutexLocker locker(&lock);
    const auto found = known.constFind(codec);
    if (found != known.constEnd())
        return *found;
    std::bitset<128> carried;
    for (char16_t c = 0; c < 128; ++c)
        carried[c] = codec->canEncode(QChar(c));
    known.insert(codec, carried);
    return carried;
}

}  // namespace

bool canEncode(QTextCodec *codec, const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 128)
            return codec->canEncode(text);
    const std::bitset<128> carried = asciiCarried(codec);
    for (const QChar c : text)
        if (!carried[c.unicode()])
            return false;
    return true;
}
