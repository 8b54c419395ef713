#pragma once
// An open hash table of items found by a text they carry (a URL record by
// its address, a stored text by itself). At audit scale every lookup is a
// cache miss, so a slot (16 bytes) holds what a probe needs: 32 bits of the
// text's hash, its size and the item. A probe reads the item and its text
// only when hash and size agree.
//
// Linear probing in a table at most half full, without tombstones
// (LinearProbing.h). Not locked: the owner guards it, and an item's text
// must not change while it is filed.

#include "tools/audit/engine/LinearProbing.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QStringView>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zb::audit {

// A seeded hash of a text's UTF-16 units, 16 bytes a step, each step one
// 64x64-to-128-bit multiplication folded to 64 bits. Inline: the model hashes
// two texts for every link it adds.
inline std::uint64_t foldMultiply(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t hashText(QStringView Text, std::uint64_t Seed)
{
    const auto *p = reinterpret_cast<const unsigned char *>(Text.utf16());
    size_t n = size_t(Text.size()) * 2;
    const auto load64 = [](const unsigned char *at) {
        std::uint64_t v;
        std::memcpy(&v, at, 8);
        return v;
    };
    const auto load32 = [](const unsigned char *at) {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return std::uint64_t(v);
    };
    std::uint64_t h = Seed ^ foldMultiply(n ^ 0x2d358dccaa6c78a5ULL, 0x8bb84b93962eacc9ULL);
    while (n > 16) {
        h = foldMultiply(load64(p) ^ 0xa0761d6478bd642fULL, load64(p + 8) ^ h);
        p += 16;
        n -= 16;
    }
    // The last 2 to 16 bytes (the text is whole units), read from both ends.
    std::uint64_t a = 0, b = 0;
    if (n > 8) {
        a = load64(p);
        b = load64(p + n - 8);
    } else if (n >= 4) {
        a = load32(p);
        b = load32(p + n - 4);
    } else if (n) {
        a = std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8;
    }
    h = foldMultiply(a ^ 0xe7037ed1a0b428dbULL, b ^ h);
    return foldMultiply(h, 0x589965cc75374cc3ULL ^ Seed);
}

// Two runs of Count units are equal (compared 8 bytes a step, inline).
inline bool sameUnits(const char16_t *A, const char16_t *B, qsizetype Count)
{
    size_t n = size_t(Count) * 2;
    const auto *a = reinterpret_cast<const unsigned char *>(A);
    const auto *b = reinterpret_cast<const unsigned char *>(B);
    for (; n >= 8; n -= 8, a += 8, b += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
    }
    // 0, 2, 4 or 6 bytes are left.
    if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        if (x != y)
            return false;
        n -= 4, a += 4, b += 4;
    }
    return n == 0 || (a[0] == b[0] && a[1] == b[1]);
}

// KeyOf(const T *) gives the item's text as a QStringView; ItemBytes is how
// much of an item prefetchCandidates loads.
template<typename T, auto KeyOf, size_t ItemBytes = 64> class TextTable
{
public:
    TextTable() = default;
    ~TextTable() { delete[] m_slots; }
    TextTable(const TextTable &) = delete;
    TextTable &operator=(const TextTable &) = delete;

    // The hash the table files a text under.
    size_t hashOf(QStringView Text) const { return hashText(Text, m_seed); }

    // Starts loading the slot a lookup of this hash reads first. A hint only:
    // it may run without the owner's lock, while the table grows.
    void prefetch(size_t Hash) const
    {
        const Slot *table = m_hint.load(std::memory_order_relaxed);
        if (table)
            __builtin_prefetch(table + (Hash & m_hintMask.load(std::memory_order_relaxed)));
    }

    // Under the owner's lock: starts loading the item of every slot filed
    // under this hash, so that a lookup of another table can run meanwhile.
    void prefetchCandidates(size_t Hash) const
    {
        if (!m_capacity)
            return;
        const size_t mask = m_capacity - 1;
        for (size_t i = Hash & mask; m_slots[i].item; i = (i + 1) & mask) {
            if (m_slots[i].hash == std::uint32_t(Hash)) {
                const char *item = reinterpret_cast<const char *>(m_slots[i].item);
                for (size_t at = 0; at < ItemBytes; at += 64)
                    __builtin_prefetch(item + at);
            }
        }
    }

    // The item filed under this text and hash; nullptr when none.
    T *find(QStringView Text, size_t Hash) const
    {
        return find(Hash, Text.size(),
                    [Text](QStringView Filed) { return sameUnits(Filed.utf16(), Text.utf16(), Text.size()); });
    }

    // The first item filed under this hash whose text has this size and
    // satisfies Matches(text) (for a table that files texts under the hash
    // of another form of them).
    template<typename Match> T *find(size_t Hash, qsizetype Size, const Match &Matches) const
    {
        if (!m_capacity || size_t(Size) > UINT32_MAX)
            return nullptr;
        const size_t mask = m_capacity - 1;
        for (size_t i = Hash & mask; m_slots[i].item; i = (i + 1) & mask) {
            const Slot &s = m_slots[i];
            if (s.hash != std::uint32_t(Hash) || s.size != std::uint32_t(Size))
                continue;
            if (Matches(KeyOf(s.item)))
                return s.item;
        }
        return nullptr;
    }

    // Files an item whose text is not filed yet.
    void insert(T *Item, size_t Hash)
    {
        const QStringView text = KeyOf(Item);
        if (size_t(text.size()) > UINT32_MAX)
            return;
        if ((m_count + 1) * 2 > m_capacity)
            grow();
        place(m_slots, m_capacity - 1, {std::uint32_t(Hash), std::uint32_t(text.size()), Item});
        ++m_count;
    }

    // Takes this very item out; nothing when it is not filed.
    void remove(const T *Item, size_t Hash)
    {
        if (!m_capacity)
            return;
        const size_t mask = m_capacity - 1;
        if (removeFromRun(
                m_slots, mask, Hash & mask, [](const Slot &s) { return s.item != nullptr; },
                [Item](const Slot &s) { return s.item == Item; }, [mask](const Slot &s) { return s.hash & mask; }))
            --m_count;
    }

    void clear()
    {
        m_hint.store(nullptr, std::memory_order_relaxed);
        delete[] m_slots;
        m_slots = nullptr;
        m_capacity = 0;
        m_count = 0;
    }

    size_t size() const { return m_count; }

private:
    // The hash's low 32 bits: a table has fewer slots than 2^32, so they
    // give every slot's home. Texts of 2^32 units or more are not filed.
    struct Slot
    {
        std::uint32_t hash = 0;
        std::uint32_t size = 0;
        T *item = nullptr;
    };
    static_assert(sizeof(Slot) == 16);

    static void place(Slot *Slots, size_t Mask, const Slot &New)
    {
        size_t i = New.hash & Mask;
        while (Slots[i].item)
            i = (i + 1) & Mask;
        Slots[i] = New;
    }

    void grow()
    {
        const size_t capacity = std::max<size_t>(1024, m_capacity * 2);
        Slot *grown = new Slot[capacity];
        for (size_t i = 0; i < m_capacity; ++i) {
            if (m_slots[i].item)
                place(grown, capacity - 1, m_slots[i]);
        }
        // A hint read meanwhile may point into the old array: a prefetch of
        // freed memory is harmless.
        m_hint.store(grown, std::memory_order_relaxed);
        m_hintMask.store(capacity - 1, std::memory_order_relaxed);
        delete[] m_slots;
        m_slots = grown;
        m_capacity = capacity;
    }

    Slot *m_slots = nullptr;
    size_t m_capacity = 0;
    size_t m_count = 0;
    std::atomic<const Slot *> m_hint{nullptr};
    std::atomic<size_t> m_hintMask{0};
    const std::uint64_t m_seed = qGlobalQHashSeed() ^ 0x9e3779b97f4a7c15ULL;
};

} // namespace zb::audit
