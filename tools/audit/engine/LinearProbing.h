#pragma once
// Removal from an open table with linear probing (its size a power of two,
// Mask one less): the slot holding the item is emptied and each following
// slot of its run moves into the gap unless its home lies cyclically after
// the gap, so that lookups never meet a tombstone. Used, Holds and Home tell
// whether a slot is taken, whether it holds the item and where its entry's
// probe starts. False when the run from Start has no such slot.

#include <cstddef>

namespace zb::audit {

template<typename Slot, typename Used, typename Holds, typename Home>
bool removeFromRun(Slot *Slots, size_t Mask, size_t Start, const Used &used, const Holds &holds, const Home &home)
{
    size_t i = Start;
    while (!holds(Slots[i])) {
        if (!used(Slots[i]))
            return false;
        i = (i + 1) & Mask;
    }
    for (size_t j = (i + 1) & Mask; used(Slots[j]); j = (j + 1) & Mask) {
        if (((j - home(Slots[j])) & Mask) >= ((j - i) & Mask)) {
            Slots[i] = Slots[j];
            i = j;
        }
    }
    Slots[i] = Slot();
    return true;
}

} // namespace zb::audit
