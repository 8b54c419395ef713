#pragma once
// A set of pointers in one open table: linear probing in a table at most
// half full, removal by shifting the slots that follow back into place. A
// page that every page links to keeps its referring pages in one, and each
// link to it asks and adds its page with a single probe (one cache miss
// where a node-based set takes several). Not locked: the owner guards it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zb::audit {

template<typename T> class PointerSet
{
public:
    PointerSet() = default;
    PointerSet(const PointerSet &) = delete;
    PointerSet &operator=(const PointerSet &) = delete;

    // Adds the pointer; false when it was there already.
    bool insert(const T *Item)
    {
        if ((m_count + 1) * 2 > m_capacity)
            grow();
        size_t i = home(Item);
        for (; m_slots[i]; i = (i + 1) & (m_capacity - 1)) {
            if (m_slots[i] == Item)
                return false;
        }
        m_slots[i] = Item;
        ++m_count;
        return true;
    }

    bool contains(const T *Item) const
    {
        if (!m_capacity)
            return false;
        for (size_t i = home(Item); m_slots[i]; i = (i + 1) & (m_capacity - 1)) {
            if (m_slots[i] == Item)
                return true;
        }
        return false;
    }

    void remove(const T *Item)
    {
        if (!m_capacity)
            return;
        const size_t mask = m_capacity - 1;
        size_t i = home(Item);
        while (m_slots[i] != Item) {
            if (!m_slots[i])
                return;
            i = (i + 1) & mask;
        }
        // Each following slot of the run moves into the gap unless its home
        // lies cyclically after the gap, up to the slot itself.
        for (size_t j = (i + 1) & mask; m_slots[j]; j = (j + 1) & mask) {
            if (((j - home(m_slots[j])) & mask) >= ((j - i) & mask)) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = nullptr;
        --m_count;
    }

    size_t size() const { return m_count; }

private:
    // Fibonacci hashing: the top bits of the pointer times the golden ratio,
    // so that aligned pointers (low bits zero) spread over the table.
    size_t home(const T *Item) const
    {
        return size_t((reinterpret_cast<std::uintptr_t>(Item) * 0x9e3779b97f4a7c15ULL) >> m_shift);
    }

    void grow()
    {
        const size_t capacity = m_capacity ? m_capacity * 2 : 64;
        std::unique_ptr<const T *[]> old = std::move(m_slots);
        const size_t oldCapacity = m_capacity;
        m_slots = std::make_unique<const T *[]>(capacity);
        m_capacity = capacity;
        m_shift = 64 - std::countr_zero(capacity);
        for (size_t k = 0; k < oldCapacity; ++k) {
            if (!old[k])
                continue;
            size_t i = home(old[k]);
            while (m_slots[i])
                i = (i + 1) & (capacity - 1);
            m_slots[i] = old[k];
        }
    }

    std::unique_ptr<const T *[]> m_slots;
    size_t m_capacity = 0;
    size_t m_count = 0;
    int m_shift = 64;
};

} // namespace zb::audit
