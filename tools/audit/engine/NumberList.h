#pragma once
// A growable list of 32-bit numbers (of links or URL records) in one block
// of the model's heap (ModelHeap.h) that holds its size and capacity before
// the numbers: 8 bytes in its owner while empty, 4 bytes a number after. It
// grows from 8, doubling while short and by half from 64 on, so that
// building a site reallocates a list a few times and a long list (the
// referrers of a page that every page links to) holds a third spare on
// average; a block takes all its size class holds. Not locked: the owner
// guards it.

#include "tools/audit/engine/ModelHeap.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace zb::audit {

class NumberList
{
public:
    NumberList() = default;
    ~NumberList() { release(); }
    NumberList(const NumberList &) = delete;
    NumberList &operator=(const NumberList &) = delete;

    std::uint32_t size() const { return m_block ? m_block->size : 0; }
    bool empty() const { return size() == 0; }
    const std::uint32_t *begin() const { return m_block ? m_block->items : nullptr; }
    const std::uint32_t *end() const { return m_block ? m_block->items + m_block->size : nullptr; }
    std::uint32_t at(std::uint32_t Index) const { return m_block->items[Index]; }

    void append(std::uint32_t Number)
    {
        const std::uint32_t n = size();
        if (!m_block || n == m_block->capacity) {
            const std::uint32_t capacity = n < 8 ? 8 : n < 64 ? n * 2 : n + n / 2;
            resize(capacity);
        }
        m_block->items[n] = Number;
        m_block->size = n + 1;
    }

    // Room for More numbers past the size at once.
    void reserve(std::uint32_t More)
    {
        const std::uint32_t wanted = size() + More;
        if (More && (!m_block || wanted > m_block->capacity))
            resize(wanted);
    }

    bool contains(std::uint32_t Number) const
    {
        for (std::uint32_t n : *this) {
            if (n == Number)
                return true;
        }
        return false;
    }

    // Removes every occurrence, keeping the order of the rest; how many went.
    std::uint32_t removeAll(std::uint32_t Number)
    {
        if (!m_block)
            return 0;
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < m_block->size; ++i) {
            if (m_block->items[i] != Number)
                m_block->items[kept++] = m_block->items[i];
        }
        const std::uint32_t removed = m_block->size - kept;
        m_block->size = kept;
        return removed;
    }

    void clear()
    {
        release();
        m_block = nullptr;
    }

private:
    struct Block
    {
        std::uint32_t size;
        std::uint32_t capacity;
        std::uint32_t items[];
    };

    static size_t bytesFor(std::uint32_t Capacity) { return sizeof(Block) + sizeof(std::uint32_t) * size_t(Capacity); }

    void resize(std::uint32_t Capacity)
    {
        const size_t bytes = ModelHeap::roundedSize(bytesFor(Capacity));
        const size_t room = (bytes - sizeof(Block)) / sizeof(std::uint32_t);
        if (room > UINT32_MAX)
            throw std::bad_alloc();
        auto *grown = static_cast<Block *>(ModelHeap::allocate(bytes));
        grown->size = m_block ? m_block->size : 0;
        grown->capacity = std::uint32_t(room);
        if (m_block)
            std::memcpy(grown->items, m_block->items, sizeof(std::uint32_t) * m_block->size);
        release();
        m_block = grown;
    }

    void release()
    {
        if (m_block)
            ModelHeap::release(m_block, bytesFor(m_block->capacity));
    }

    Block *m_block = nullptr;
};

} // namespace zb::audit
