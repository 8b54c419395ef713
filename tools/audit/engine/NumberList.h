#pragma once
// A growable list of 32-bit numbers (a page's links) in 8 bytes of its
// owner. Numbers that follow one another (n, n + 1, ...) are kept there as a
// run, with no block at all: a page's links are numbered in the order the
// page gives them. The first number that breaks the run moves the list into
// one block of the model's heap (ModelHeap.h) that holds its size, capacity
// and form before its words. A block first keeps runs, two words each (the
// first number and the count): the workers of a scan add a page's links a
// slice at a time, so a page of thousands of links is a few runs. Once the
// runs would take more words than the numbers themselves, the block keeps
// the numbers, one word each, for good. A block grows from 8 words,
// doubling while short and by half from 64 on, so that a list is
// reallocated a few times and a long one holds a third spare on average; a
// block takes all its size class holds. Not locked: the owner guards it.

#include "tools/audit/engine/ModelHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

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
        std::uint32_t operator*() const
        {
            if (m_runs)
                return m_runs[0] + m_offset;
            return m_items ? m_items[m_index] : m_first + m_index;
        }
        const_iterator &operator++()
        {
            ++m_index;
            if (m_runs && ++m_offset == m_runs[1]) {
                m_runs += 2;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        // Iterators of one list compare by their place.
        bool operator==(const const_iterator &Other) const { return m_index == Other.m_index; }

    private:
        friend class NumberList;
        const_iterator(const std::uint32_t *Items, const std::uint32_t *Runs, std::uint32_t First, std::uint32_t Index)
            : m_items(Items), m_runs(Runs), m_first(First), m_index(Index)
        {
        }
        const std::uint32_t *m_items = nullptr;  // a block of numbers
        const std::uint32_t *m_runs = nullptr;   // the current run of a block of runs
        std::uint32_t m_first = 0;
        std::uint32_t m_index = 0;
        std::uint32_t m_offset = 0;  // in the current run
    };

    std::uint32_t size() const
    {
        if (const Block *block = this->block())
            return block->size;
        return isRun() ? runCount() : 0;
    }
    bool empty() const { return size() == 0; }
    const_iterator begin() const
    {
        const Block *block = this->block();
        if (block && block->runs != kNumbers)
            return const_iterator(nullptr, block->runs ? block->words : nullptr, 0, 0);
        return const_iterator(items(), nullptr, runFirst(), 0);
    }
    const_iterator end() const { return const_iterator(nullptr, nullptr, 0, size()); }
    std::uint32_t at(std::uint32_t Index) const
    {
        if (const Block *block = this->block()) {
            if (block->runs == kNumbers)
                return block->words[Index];
            for (const std::uint32_t *run = block->words;; run += 2) {
                if (Index < run[1])
                    return run[0] + Index;
                Index -= run[1];
            }
        }
        return runFirst() + Index;
    }

    void append(std::uint32_t Number)
    {
        if (m_word == 0) {
            setRun(Number, 1);
            return;
        }
        if (isRun()) {
            const std::uint32_t first = runFirst(), count = runCount();
            if (std::uint64_t(first) + count == Number && count < kMaxRun) {
                setRun(first, count + 1);
                return;
            }
            auto *block = allocate(8);
            block->size = count;
            block->runs = 1;
            block->words[0] = first;
            block->words[1] = count;
            m_word = reinterpret_cast<std::uintptr_t>(block);
        }
        Block *block = this->block();
        if (block->runs != kNumbers) {
            std::uint32_t *last = block->words + 2 * (block->runs - 1);
            if (std::uint64_t(last[0]) + last[1] == Number && last[1] < UINT32_MAX) {
                ++last[1];
                ++block->size;
                return;
            }
            // A new run: unless the runs would take more words than the
            // numbers, which are then kept one a word.
            if (2 * (std::uint64_t(block->runs) + 1) <= std::uint64_t(block->size) + 1) {
                if (2 * block->runs + 2 > block->capacity)
                    block = regrow(grownCapacity(2 * block->runs));
                block->words[2 * block->runs] = Number;
                block->words[2 * block->runs + 1] = 1;
                ++block->runs;
                ++block->size;
                return;
            }
            block = regrow(grownCapacity(block->size), true);
        }
        const std::uint32_t n = block->size;
        if (n == block->capacity)
            block = regrow(grownCapacity(n));
        block->words[n] = Number;
        block->size = n + 1;
    }

    // Room for More numbers past the size at once, in a list that keeps its
    // numbers one a word. Runs keep their room: the numbers to come may well
    // continue them.
    void reserve(std::uint32_t More)
    {
        const Block *block = this->block();
        if (block && block->runs == kNumbers && More && size() + More > block->capacity)
            regrow(size() + More);
    }

    bool contains(std::uint32_t Number) const
    {
        if (isRun())
            return Number >= runFirst() && Number - runFirst() < runCount();
        if (const Block *block = this->block(); block && block->runs != kNumbers) {
            for (std::uint32_t r = 0; r < block->runs; ++r) {
                const std::uint32_t *run = block->words + 2 * r;
                if (Number >= run[0] && Number - run[0] < run[1])
                    return true;
            }
            return false;
        }
        for (std::uint32_t n : *this) {
            if (n == Number)
                return true;
        }
        return false;
    }

    // Removes every occurrence, keeping the order of the rest; how many went.
    std::uint32_t removeAll(std::uint32_t Number)
    {
        if (m_word == 0 || !contains(Number))
            return 0;
        if (isRun()) {
            // Either end leaves a run; the middle splits it in two.
            const std::uint32_t first = runFirst(), count = runCount();
            if (count == 1)
                m_word = 0;
            else if (Number == first)
                setRun(first + 1, count - 1);
            else if (Number == first + count - 1)
                setRun(first, count - 1);
            else
                rebuildWithout(Number);
            return 1;
        }
        Block *block = this->block();
        if (block->runs != kNumbers)
            return rebuildWithout(Number);
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < block->size; ++i) {
            if (block->words[i] != Number)
                block->words[kept++] = block->words[i];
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

    // The bytes of its block in the model's heap (0 for none).
    size_t blockBytes() const
    {
        const Block *block = this->block();
        return block ? ModelHeap::roundedSize(bytesFor(block->capacity)) : 0;
    }

private:
    struct Block
    {
        std::uint32_t size;      // numbers
        std::uint32_t capacity;  // words
        std::uint32_t runs;      // runs of two words each, or kNumbers
        std::uint32_t words[];
    };
    static constexpr std::uint32_t kNumbers = 0xFFFFFFFFu;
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
        return block && block->runs == kNumbers ? block->words : nullptr;
    }

    static std::uint32_t grownCapacity(std::uint32_t Size) { return Size < 8 ? 8 : Size < 64 ? Size * 2 : Size + Size / 2; }
    static size_t bytesFor(std::uint32_t Capacity) { return sizeof(Block) + sizeof(std::uint32_t) * size_t(Capacity); }

    // A block of at least Capacity words, with all its class holds.
    static Block *allocate(std::uint32_t Capacity)
    {
        const size_t bytes = ModelHeap::roundedSize(bytesFor(Capacity));
        const size_t room = (bytes - sizeof(Block)) / sizeof(std::uint32_t);
        if (room > UINT32_MAX - 1)
            throw std::bad_alloc();
        auto *block = static_cast<Block *>(ModelHeap::allocate(bytes));
        block->capacity = std::uint32_t(room);
        return block;
    }

    // The block again with room for at least Capacity words: its runs as
    // they are, or (Spell, or a block of numbers) one number a word.
    Block *regrow(std::uint32_t Capacity, bool Spell = false)
    {
        const Block *old = block();
        Block *grown = allocate(Capacity);
        grown->size = old->size;
        if (old->runs == kNumbers || !Spell) {
            grown->runs = old->runs;
            const std::uint32_t words = old->runs == kNumbers ? old->size : 2 * old->runs;
            std::memcpy(grown->words, old->words, sizeof(std::uint32_t) * words);
        } else {
            grown->runs = kNumbers;
            std::uint32_t i = 0;
            for (std::uint32_t n : *this)
                grown->words[i++] = n;
        }
        release();
        m_word = reinterpret_cast<std::uintptr_t>(grown);
        return grown;
    }

    // The list made again of its numbers but Number; how many went.
    std::uint32_t rebuildWithout(std::uint32_t Number)
    {
        NumberList kept;
        std::uint32_t removed = 0;
        for (std::uint32_t n : *this) {
            if (n == Number)
                ++removed;
            else
                kept.append(n);
        }
        std::swap(m_word, kept.m_word);
        return removed;
    }

    void release()
    {
        if (Block *old = block())
            ModelHeap::release(old, bytesFor(old->capacity));
    }

    std::uint64_t m_word = 0;
};

} // namespace zb::audit
