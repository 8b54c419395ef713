#pragma once
// A growable list of 32-bit numbers (of links or URL records) in one heap
// block that holds its size and capacity before the numbers: 8 bytes in its
// owner while empty, 4 bytes a number after. It grows from 8, doubling while
// short and by half from 64 on, so that building a site reallocates a list a
// few times and a long list (the referrers of a page that every page links
// to) holds a third spare on average. Not locked: the owner guards it.

#include <cstdint>
#include <cstdlib>
#include <new>

namespace zb::audit {

class NumberList
{
public:
    NumberList() = default;
    ~NumberList() { std::free(m_block); }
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
        std::free(m_block);
        m_block = nullptr;
    }

private:
    struct Block
    {
        std::uint32_t size;
        std::uint32_t capacity;
        std::uint32_t items[];
    };

    void resize(std::uint32_t Capacity)
    {
        const bool fresh = !m_block;
        auto *grown = static_cast<Block *>(std::realloc(m_block, sizeof(Block) + sizeof(std::uint32_t) * Capacity));
        if (!grown)
            throw std::bad_alloc();
        if (fresh)
            grown->size = 0;
        grown->capacity = Capacity;
        m_block = grown;
    }

    Block *m_block = nullptr;
};

} // namespace zb::audit
