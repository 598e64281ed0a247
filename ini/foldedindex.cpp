#include "ini/foldedindex.h"

#include <QHashFunctions>

namespace {

bool isSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

}  // namespace

// A code unit outside the surrogates folds on its own, to one unit, as
// toCaseFolded folds it in any string; a surrogate's fold depends on its
// neighbours, so a name holding one is folded whole.
FoldedName foldedName(QStringView name)
{
    FoldedName folded;
    folded.resize(name.size());
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        if (isSurrogate(unit)) {
            const QString whole = name.toString().toCaseFolded();
            folded.resize(whole.size());
            std::copy(whole.utf16(), whole.utf16() + whole.size(), folded.begin());
            return folded;
        }
        folded[at] = unit < 0x80 ? (unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit)
                                 : char16_t(QChar::toCaseFolded(unit));
    }
    return folded;
}

bool foldsTo(QStringView name, const FoldedName &folded)
{
    if (name.size() != folded.size())
        return false;
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        if (isSurrogate(unit))
            return foldedName(name) == folded;
        const char16_t foldedUnit = unit < 0x80 ? (unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit)
                                                : char16_t(QChar::toCaseFolded(unit));
        if (foldedUnit != folded[at])
            return false;
    }
    return true;
}

uint32_t foldedHash(const FoldedName &folded)
{
    const size_t hash = qHash(QStringView(folded.constData(), folded.size()), 0);
    return uint32_t(hash ^ (uint64_t(hash) >> 32));
}

size_t FoldedIndex::slotOf(uint32_t hash, int position) const
{
    size_t at = hash & mask();
    while (slots_[at].position != position)
        at = (at + 1) & mask();
    return at;
}

void FoldedIndex::insert(uint32_t hash, int position)
{
    // At most three quarters of the slots are taken, so a search that
    // finds nothing soon meets a free one.
    if ((size_ + 1) * 4 > slots_.size() * 3)
        grow();
    size_t at = hash & mask();
    while (slots_[at].position >= 0)
        at = (at + 1) & mask();
    slots_[at] = Slot{hash, position};
    ++size_;
}

void FoldedIndex::move(uint32_t hash, int position, int moved)
{
    slots_[slotOf(hash, position)].position = moved;
}

void FoldedIndex::erase(uint32_t hash, int position)
{
    // The slots after the freed one that a search would no longer reach
    // move back into it, so that no search stops short of them.
    size_t hole = slotOf(hash, position);
    slots_[hole].position = -1;
    --size_;
    for (size_t at = (hole + 1) & mask(); slots_[at].position >= 0; at = (at + 1) & mask()) {
        const size_t home = slots_[at].hash & mask();
        // Whether home lies cyclically in (hole, at]: then the slot stays.
        const bool reachable = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (reachable)
            continue;
        slots_[hole] = slots_[at];
        slots_[at].position = -1;
        hole = at;
    }
}

void FoldedIndex::clear()
{
    slots_.clear();
    size_ = 0;
}

void FoldedIndex::grow()
{
    std::vector<Slot> old(slots_.empty() ? 8 : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot &slot : old) {
        if (slot.position < 0)
            continue;
        size_t at = slot.hash & mask();
        while (slots_[at].position >= 0)
            at = (at + 1) & mask();
        slots_[at] = slot;
    }
}
