// FoldedIndex: positions found by a name in any letter case, for the ini
// store's sections and the keys of its large sections.  It holds no names,
// only each name's hash and position (8 bytes a slot, at most four slots
// for three names), and asks its caller whether the name at a position is
// the one sought; names match as their case-folded forms
// (QString::toCaseFolded) do, without building those forms.
#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <cstdint>
#include <vector>

// A name's case-folded form, held without an allocation for most names.
using FoldedName = QVarLengthArray<char16_t, 64>;

// The code units of name.toCaseFolded().
FoldedName foldedName(QStringView name);

// Whether name folds to folded (a foldedName).
bool foldsTo(QStringView name, const FoldedName &folded);

// The index's hash of a folded name.
uint32_t foldedHash(const FoldedName &folded);

class FoldedIndex
{
public:
    // The position whose name matches, or -1; matches(position) says
    // whether the name at a position of the same hash is the one sought.
    template <class Matches>
    int find(uint32_t hash, Matches matches) const
    {
        if (slots_.empty())
            return -1;
        for (size_t at = hash & mask(); slots_[at].position >= 0; at = (at + 1) & mask())
            if (slots_[at].hash == hash && matches(slots_[at].position))
                return slots_[at].position;
        return -1;
    }
    // Adds a name that is not there yet.
    void insert(uint32_t hash, int position);
    // The name of the given hash at position from now on is at moved.
    void move(uint32_t hash, int position, int moved);
    // Drops the name of the given hash at position.
    void erase(uint32_t hash, int position);
    // Every position through moved(position), which never gives -1.
    template <class Moved>
    void remap(Moved moved)
    {
        for (Slot &slot : slots_)
            if (slot.position >= 0)
                slot.position = moved(slot.position);
    }
    void clear();
    bool empty() const { return size_ == 0; }

private:
    struct Slot
    {
        uint32_t hash = 0;
        int position = -1;  // -1: a free slot
    };
    size_t mask() const { return slots_.size() - 1; }
    size_t slotOf(uint32_t hash, int position) const;
    void grow();

    std::vector<Slot> slots_;  // empty, or a power of two of them
    size_t size_ = 0;
};
