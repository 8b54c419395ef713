#pragma once
// A growable list of 32-bit numbers (a page's links) in 8 bytes of its
// owner. Numbers that follow one another (n, n + 1, ...) are kept there as a
// run, with no block at all: a page's links are numbered in the order the
// page gives them. The first number that breaks the run moves the list into
// one block of the model's heap (ModelHeap.h) that holds its size and
// capacity before the numbers, 4 bytes a number. A block grows from 8,
// doubling while short and by half from 64 on, so that a list is
// reallocated a few times and a long one holds a third spare on average; a
// block takes all its size class holds. Not locked: the owner guards it.

#include "tools/audit/engine/ModelHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

namespace zb::audit {

class NumberList
{
public:
    NumberList() = default;
    ~NumberList() { release(); }
    NumberList(const NumberList &) = delete;
    NumberList &operator=(const NumberList &) = delete;

    // Reads the numbers by value: a run has no array to point into.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::uint32_t;

        const_iterator() = default;
        std::uint32_t operator*() const { return m_items ? m_items[m_index] : m_first + m_index; }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator &Other) const { return m_index == Other.m_index; }

    private:
        friend class NumberList;
        const_iterator(const std::uint32_t *Items, std::uint32_t First, std::uint32_t Index)
            : m_items(Items), m_first(First), m_index(Index)
        {
        }
        const std::uint32_t *m_items = nullptr;
        std::uint32_t m_first = 0;
        std::uint32_t m_index = 0;
    };

    std::uint32_t size() const
    {
        if (const Block *block = this->block())
            return block->size;
        return isRun() ? runCount() : 0;
    }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return const_iterator(items(), runFirst(), 0); }
    const_iterator end() const { return const_iterator(items(), runFirst(), size()); }
    std::uint32_t at(std::uint32_t Index) const
    {
        if (const Block *block = this->block())
            return block->items[Index];
        return runFirst() + Index;
    }

    void append(std::uint32_t Number)
    {
        if (m_word == 0) {
            setRun(Number, 1);
            return;
        }
        if (isRun()) {
            const std::uint32_t count = runCount();
            if (std::uint64_t(runFirst()) + count == Number && count < kMaxRun) {
                setRun(runFirst(), count + 1);
                return;
            }
            resize(grownCapacity(count));
        }
        Block *block = this->block();
        const std::uint32_t n = block->size;
        if (n == block->capacity) {
            resize(grownCapacity(n));
            block = this->block();
        }
        block->items[n] = Number;
        block->size = n + 1;
    }

    // Room for More numbers past the size at once. A run keeps its 8 bytes:
    // the numbers to come may well continue it.
    void reserve(std::uint32_t More)
    {
        const Block *block = this->block();
        if (block && More && size() + More > block->capacity)
            resize(size() + More);
    }

    bool contains(std::uint32_t Number) const
    {
        if (isRun())
            return Number >= runFirst() && Number - runFirst() < runCount();
        for (std::uint32_t n : *this) {
            if (n == Number)
                return true;
        }
        return false;
    }

    // Removes every occurrence, keeping the order of the rest; how many went.
    std::uint32_t removeAll(std::uint32_t Number)
    {
        if (m_word == 0)
            return 0;
        if (isRun()) {
            if (!contains(Number))
                return 0;
            // Either end leaves a run; the middle splits it into a block.
            const std::uint32_t first = runFirst(), count = runCount();
            if (count == 1)
                m_word = 0;
            else if (Number == first)
                setRun(first + 1, count - 1);
            else if (Number == first + count - 1)
                setRun(first, count - 1);
            else
                resize(count);
            if (isRun() || m_word == 0)
                return 1;
        }
        Block *block = this->block();
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < block->size; ++i) {
            if (block->items[i] != Number)
                block->items[kept++] = block->items[i];
        }
        const std::uint32_t removed = block->size - kept;
        block->size = kept;
        if (kept == 0)
            clear();
        return removed;
    }

    void clear()
    {
        release();
        m_word = 0;
    }

private:
    struct Block
    {
        std::uint32_t size;
        std::uint32_t capacity;
        std::uint32_t items[];
    };
    // m_word: 0 for an empty list; a run with bit 0 set, its count in bits
    // 1..31 and its first number in bits 32..63; else the block's address
    // (the model's heap gives 16-byte aligned blocks).
    static constexpr std::uint32_t kMaxRun = 0x7FFFFFFF;

    bool isRun() const { return m_word & 1; }
    std::uint32_t runCount() const { return std::uint32_t(m_word >> 1) & kMaxRun; }
    std::uint32_t runFirst() const { return isRun() ? std::uint32_t(m_word >> 32) : 0; }
    void setRun(std::uint32_t First, std::uint32_t Count) { m_word = (std::uint64_t(First) << 32) | (std::uint64_t(Count) << 1) | 1; }
    Block *block() const { return m_word && !isRun() ? reinterpret_cast<Block *>(m_word) : nullptr; }
    const std::uint32_t *items() const
    {
        const Block *block = this->block();
        return block ? block->items : nullptr;
    }

    static std::uint32_t grownCapacity(std::uint32_t Size) { return Size < 8 ? 8 : Size < 64 ? Size * 2 : Size + Size / 2; }
    static size_t bytesFor(std::uint32_t Capacity) { return sizeof(Block) + sizeof(std::uint32_t) * size_t(Capacity); }

    // A block of at least Capacity numbers holding the list's numbers (a
    // run's spelled out).
    void resize(std::uint32_t Capacity)
    {
        const size_t bytes = ModelHeap::roundedSize(bytesFor(Capacity));
        const size_t room = (bytes - sizeof(Block)) / sizeof(std::uint32_t);
        if (room > UINT32_MAX)
            throw std::bad_alloc();
        auto *grown = static_cast<Block *>(ModelHeap::allocate(bytes));
        grown->size = size();
        grown->capacity = std::uint32_t(room);
        if (const Block *old = block())
            std::memcpy(grown->items, old->items, sizeof(std::uint32_t) * old->size);
        else
            for (std::uint32_t i = 0; i < grown->size; ++i)
                grown->items[i] = runFirst() + i;
        release();
        m_word = reinterpret_cast<std::uintptr_t>(grown);
    }

    void release()
    {
        if (Block *old = block())
            ModelHeap::release(old, bytesFor(old->capacity));
    }

    std::uint64_t m_word = 0;
};

} // namespace zb::audit
