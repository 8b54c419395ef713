#pragma once
// Items numbered from 1 in the order they are added, kept in chunks of
// 2^Bits that never move, so that a link may name an item by a 32-bit number
// instead of a pointer. Readers find an item by its number without a lock
// while one writer at a time (the owner serialises additions) appends: the
// directory of chunks is replaced as it grows, and the directories it
// replaced are kept until clear(), since a reader may still hold one.
// clear() and destruction need every reader gone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zb::audit {

template<typename T, unsigned Bits = 10> class ChunkedStore
{
public:
    static constexpr size_t kChunk = size_t(1) << Bits;

    ChunkedStore() = default;
    ChunkedStore(const ChunkedStore &) = delete;
    ChunkedStore &operator=(const ChunkedStore &) = delete;

    // The item's number; 0 once 2^32 - 1 items are held (the item is not
    // kept then).
    std::uint32_t add(T Item)
    {
        const auto [number, item] = append();
        if (item)
            *item = std::move(Item);
        return number;
    }

    // The next item as its chunk made it (value-initialised) and its number;
    // {0, nullptr} when the numbers are spent.
    std::pair<std::uint32_t, T *> append()
    {
        if (m_count == UINT32_MAX)
            return {0, nullptr};
        const size_t chunk = m_count >> Bits;
        if (chunk == m_chunks.size()) {
            m_chunks.push_back(std::make_unique<T[]>(kChunk));
            publish(chunk, m_chunks.back().get());
        }
        T *item = &m_chunks[chunk][m_count & (kChunk - 1)];
        return {std::uint32_t(++m_count), item};
    }

    // Number: one add() answered (not 0).
    T &at(std::uint32_t Number) const
    {
        const size_t i = size_t(Number) - 1;
        return m_directory.load(std::memory_order_acquire)[i >> Bits][i & (kChunk - 1)];
    }

    size_t size() const { return m_count; }

    void clear()
    {
        m_directory.store(nullptr, std::memory_order_release);
        m_directories.clear();
        m_chunks.clear();
        m_capacity = 0;
        m_count = 0;
    }

private:
    void publish(size_t Chunk, T *Items)
    {
        if (Chunk == m_capacity) {
            const size_t capacity = m_capacity ? m_capacity * 2 : 4;
            auto directory = std::make_unique<T *[]>(capacity);
            for (size_t k = 0; k < Chunk; ++k)
                directory[k] = m_chunks[k].get();
            m_directories.push_back(std::move(directory));
            m_capacity = capacity;
        }
        T **directory = m_directories.back().get();
        directory[Chunk] = Items;
        m_directory.store(directory, std::memory_order_release);
    }

    std::vector<std::unique_ptr<T[]>> m_chunks;
    std::vector<std::unique_ptr<T *[]>> m_directories;
    std::atomic<T **> m_directory{nullptr};
    size_t m_capacity = 0;
    size_t m_count = 0;
};

} // namespace zb::audit
