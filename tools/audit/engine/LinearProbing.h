#pragma once
// Open tables with linear probing (their size a power of two, Mask one
// less), kept without tombstones: removal empties the slot holding the item
// and each following slot of its run moves into the gap unless its home lies
// cyclically after the gap, so that lookups never meet a tombstone.

#include "tools/audit/engine/ModelHeap.h"

#include "platform/core/Prefault.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace zb::audit {

// Used, Holds and Home tell whether a slot is taken, whether it holds the
// item and where its entry's probe starts. False when the run from Start has
// no such slot.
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

// Handles (a pointer, or a 32-bit number that names an item, never null or
// 0) each filed under a hash, several under one hash if need be. A slot keeps
// the low 32 bits of the hash beside the handle: they give the slot's home
// (a table has fewer than 2^32 slots) and sort out most other handles of a
// run without reading their items. With 32-bit numbers a slot takes 8 bytes.
//
// The array comes from the model's heap, which maps a large one alone and
// gives it back whole when released (as the old array is, right after a
// growth), rather than leaving it in an allocator's arena.
//
// At most three quarters full (bench_model's table_load lines, each table
// filled to its limit in 2^18 slots): a hit costs about 24 ns against 16 at
// half full, a miss 28 against 18, some 40 ms over the 4,000,000 lookups of a
// 100,000-page scan, for half the slots.
//
// Not locked: the owner guards it. prefetch alone may run without the
// owner's lock.
template<typename Handle, unsigned MaxLoadPercent = 75> class HashedHandles
{
    static_assert(MaxLoadPercent > 0 && MaxLoadPercent < 100);

public:
    HashedHandles() = default;
    ~HashedHandles() { release(m_slots, m_capacity); }
    HashedHandles(const HashedHandles &) = delete;
    HashedHandles &operator=(const HashedHandles &) = delete;

    // Starts loading the slot a probe of this hash reads first. A hint only:
    // a hint read while the table grows may point into the array just given
    // back, and a prefetch of unmapped memory is harmless.
    void prefetch(size_t Hash) const
    {
        const Slot *table = m_hint.load(std::memory_order_relaxed);
        if (table)
            __builtin_prefetch(table + (Hash & m_hintMask.load(std::memory_order_relaxed)));
    }

    // The first handle in probe order filed under this hash (its low 32
    // bits) for which Visit(handle) is true; Handle() when none is.
    template<typename Visit> Handle findIf(size_t Hash, const Visit &visit) const
    {
        if (!m_capacity)
            return Handle();
        const size_t mask = m_capacity - 1;
        const auto tag = std::uint32_t(Hash);
        for (size_t i = Hash & mask; m_slots[i].item; i = (i + 1) & mask) {
            if (m_slots[i].hash == tag && visit(m_slots[i].item))
                return m_slots[i].item;
        }
        return Handle();
    }

    // Files the handle (not null) under the hash, beside any other.
    void insert(Handle Item, size_t Hash)
    {
        if ((m_count + 1) * 100 > m_capacity * MaxLoadPercent)
            grow();
        place(m_slots, m_capacity - 1, Slot{std::uint32_t(Hash), Item});
        ++m_count;
    }

    // Takes this handle out of the hash's run; false when it is not there.
    bool remove(Handle Item, size_t Hash)
    {
        if (!m_capacity)
            return false;
        const size_t mask = m_capacity - 1;
        const bool removed = removeFromRun(
            m_slots, mask, Hash & mask, [](const Slot &s) { return s.item != Handle(); },
            [Item](const Slot &s) { return s.item == Item; }, [mask](const Slot &s) { return s.hash & mask; });
        if (removed)
            --m_count;
        return removed;
    }

    void clear()
    {
        m_hint.store(nullptr, std::memory_order_relaxed);
        release(m_slots, m_capacity);
        m_slots = nullptr;
        m_capacity = 0;
        m_count = 0;
    }

    size_t size() const { return m_count; }
    // The bytes of its array.
    size_t bytes() const { return m_capacity * sizeof(Slot); }

private:
    struct Slot
    {
        std::uint32_t hash = 0;
        Handle item = Handle();
    };
    static constexpr size_t kFirstCapacity = 1024;

    // From 16 KiB on, slots are a block mapped alone, fresh zeros that go
    // back to the system when the table grows: from the heap's classes
    // each size a table passed through would stay behind as a spare.
    // Its pages are mapped for writing at once: a probe reads a slot before
    // it writes one, and a fresh page read first is the system's shared
    // page of zeros, which the write then replaces, interrupting every
    // processor that runs the process to drop the old translation. A
    // growth under the model's lock took one such interruption a page.
    static constexpr size_t kMappedFrom = size_t(16) << 10;
    static Slot *allocate(size_t Capacity)
    {
        const size_t bytes = Capacity * sizeof(Slot);
        if (bytes >= kMappedFrom) {
            void *block = ModelHeap::allocateAlone(bytes);
            zb::platform::populate(block, bytes);
            return static_cast<Slot *>(block);
        }
        void *block = ModelHeap::allocate(bytes);
        std::memset(block, 0, bytes);
        return static_cast<Slot *>(block);
    }
    static void release(Slot *Slots, size_t Capacity)
    {
        const size_t bytes = Capacity * sizeof(Slot);
        if (bytes >= kMappedFrom)
            ModelHeap::releaseAlone(Slots, bytes);
        else
            ModelHeap::release(Slots, bytes);
    }

    static void place(Slot *Slots, size_t Mask, const Slot &New)
    {
        size_t i = New.hash & Mask;
        while (Slots[i].item)
            i = (i + 1) & Mask;
        Slots[i] = New;
    }

    void grow()
    {
        const size_t capacity = m_capacity ? m_capacity * 2 : kFirstCapacity;
        // The slots keep 32 bits of each hash: enough for the home of 2^32.
        if (capacity > (size_t(1) << 32))
            throw std::bad_alloc();
        Slot *grown = allocate(capacity);
        for (size_t i = 0; i < m_capacity; ++i) {
            if (m_slots[i].item)
                place(grown, capacity - 1, m_slots[i]);
        }
        m_hint.store(grown, std::memory_order_relaxed);
        m_hintMask.store(capacity - 1, std::memory_order_relaxed);
        release(m_slots, m_capacity);
        m_slots = grown;
        m_capacity = capacity;
    }

    Slot *m_slots = nullptr;
    size_t m_capacity = 0;
    size_t m_count = 0;
    std::atomic<const Slot *> m_hint{nullptr};
    std::atomic<size_t> m_hintMask{0};
};

} // namespace zb::audit
