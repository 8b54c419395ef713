#pragma once
// A set of pointers in one open table: linear probing in a table at most
// half full, without tombstones (LinearProbing.h). A page that every page
// links to keeps its referring pages in one, and each link to it asks and
// adds its page with a single probe (one cache miss where a node-based set
// takes several). Not locked: the owner guards it.

#include "tools/audit/engine/LinearProbing.h"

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
        if (removeFromRun(
                m_slots.get(), m_capacity - 1, home(Item), [](const T *s) { return s != nullptr; },
                [Item](const T *s) { return s == Item; }, [this](const T *s) { return home(s); }))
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
