#pragma once
// Working memory of the statistics reports (StatisticsDays.cpp): areas
// mapped for one request and sets of visitor and visit numbers as bits.

#include <QtCore/QtGlobal>

#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

namespace zb::testing {

// Memory of its own, given back whole when freed: the lists of a large
// period are tens of megabytes that a worker thread's heap would keep. An
// area of a megabyte or more is made of 2 MiB pages where the system offers
// them: a report touches every byte of its areas once, and a first touch
// costs a page fault a page (on the virtual machine this was measured on,
// 16 MB took 0.2 s in 4 KiB pages and 2 ms in 2 MiB pages; a month of a
// busy site's visitor lists is about that size).
class MappedBytes
{
public:
    static constexpr size_t kHugePage = size_t(2) << 20;

    explicit MappedBytes(size_t size)
    {
        if (size == 0)
            return;
        const bool huge = size >= kHugePage / 2;
        if (huge)
            size = (size + kHugePage - 1) & ~(kHugePage - 1);
        // A huge area is placed on a 2 MiB boundary: mapped with a page's
        // worth more, the edges given back.
        const size_t mapped = huge ? size + kHugePage : size;
        void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        auto *at = static_cast<uchar *>(p);
        if (huge) {
            auto *aligned = reinterpret_cast<uchar *>((reinterpret_cast<uintptr_t>(at) + kHugePage - 1)
                                                      & ~uintptr_t(kHugePage - 1));
            if (aligned > at)
                munmap(at, size_t(aligned - at));
            const size_t after = mapped - size_t(aligned - at) - size;
            if (after > 0)
                munmap(aligned + size, after);
            at = aligned;
            madvise(at, size, MADV_HUGEPAGE); // advice only: 4 KiB pages when refused
        }
        m_data = at;
        m_size = size;
    }
    ~MappedBytes()
    {
        if (m_data)
            munmap(m_data, m_size);
    }
    MappedBytes(const MappedBytes &) = delete;
    MappedBytes &operator=(const MappedBytes &) = delete;
    uchar *data() { return m_data; }
    size_t size() const { return m_size; }

private:
    uchar *m_data = nullptr;
    size_t m_size = 0;
};

// A set of numbers as bits in chunks of 65,536, made as they are first
// used: visitor and visit numbers of one site lie in a few ranges. A chunk
// is found by its number in a table (numbers rise with the site's requests,
// so the table is as long as the highest number over 65,536; numbers of 2^36
// and over are looked up in a hash map); chunks are cut from 2 MiB areas
// (MappedBytes).

class SparseBits
{
public:
    bool insert(quint64 v)
    {
        quint64 *chunk = words(v >> 16, true);
        const size_t word = (v >> 6) & 1023;
        quint64 &w = chunk[kData + word];
        const quint64 bit = quint64(1) << (v & 63);
        if (w & bit)
            return false;
        if (!w) {
            // The chunk's first word in use since the last clear lists the
            // chunk; its summary tells clear() the words to empty.
            if (!chunk[kListed]) {
                chunk[kListed] = 1;
                m_touched.push_back(chunk);
            }
            chunk[kSummary + (word >> 6)] |= quint64(1) << (word & 63);
        }
        w |= bit;
        ++m_count;
        return true;
    }
    bool contains(quint64 v) const
    {
        const quint64 *chunk = const_cast<SparseBits *>(this)->words(v >> 16, false);
        return chunk && (chunk[kData + ((v >> 6) & 1023)] & (quint64(1) << (v & 63)));
    }
    qint64 size() const { return m_count; }
    void clear()
    {
        for (quint64 *chunk : m_touched) {
            for (size_t s = 0; s < kSummaryWords; ++s) {
                for (quint64 bits = chunk[kSummary + s]; bits; bits &= bits - 1)
                    chunk[kData + s * 64 + size_t(__builtin_ctzll(bits))] = 0;
                chunk[kSummary + s] = 0;
            }
            chunk[kListed] = 0;
        }
        m_touched.clear();
        m_count = 0;
    }

private:
    // A chunk: whether it is listed in m_touched, a summary bit for each of
    // its words in use, then the 1,024 words of its 65,536 numbers.
    static constexpr size_t kListed = 0;
    static constexpr size_t kSummary = 1;
    static constexpr size_t kSummaryWords = 16;
    static constexpr size_t kData = kSummary + kSummaryWords;
    static constexpr size_t kChunkWords = kData + 1024;
    static constexpr size_t kChunksPerArea = MappedBytes::kHugePage / (kChunkWords * sizeof(quint64));
    // Chunks numbered this high or higher are looked up in m_far (a table
    // would take 8 bytes for every chunk number below).
    static constexpr quint64 kTableChunks = quint64(1) << 20;
    quint64 *words(quint64 chunk, bool make)
    {
        if (chunk < m_chunks.size() && m_chunks[chunk])
            return m_chunks[chunk];
        return farOrNew(chunk, make);
    }
    // Out of the inserts' way: a chunk of the hash map, or one made now.
    [[gnu::noinline]] quint64 *farOrNew(quint64 chunk, bool make)
    {
        if (chunk >= kTableChunks) {
            if (const auto it = m_far.find(chunk); it != m_far.end())
                return it->second;
        }
        if (!make)
            return nullptr;
        if (m_areas.empty() || m_used == kChunksPerArea) {
            m_areas.push_back(std::make_unique<MappedBytes>(kChunksPerArea * kChunkWords * sizeof(quint64)));
            m_used = 0;
        }
        quint64 *made = reinterpret_cast<quint64 *>(m_areas.back()->data()) + m_used++ * kChunkWords;
        if (chunk >= kTableChunks) {
            m_far.emplace(chunk, made);
        } else {
            if (chunk >= m_chunks.size())
                m_chunks.resize(size_t(chunk) + 1, nullptr);
            m_chunks[chunk] = made;
        }
        return made;
    }
    std::vector<quint64 *> m_chunks; // by chunk number; null: none yet
    std::unordered_map<quint64, quint64 *> m_far;
    std::vector<std::unique_ptr<MappedBytes>> m_areas;
    size_t m_used = 0;                 // chunks taken of the last area
    std::vector<quint64 *> m_touched; // chunks with words in use
    qint64 m_count = 0;
};

} // namespace zb::testing
