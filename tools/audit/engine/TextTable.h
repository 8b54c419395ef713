#pragma once
// An open hash table of items found by a text they carry (a URL record by
// its address, a stored text by itself). At audit scale every lookup is a
// cache miss, so a slot holds what a probe needs: 32 bits of the text's hash
// and the item (its number: 8 bytes a slot). A probe reads the item and its
// text only when those bits agree.
//
// Linear probing without tombstones (HashedHandles, LinearProbing.h). Not
// locked: the owner guards it, and an item's text must not change while it
// is filed.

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

// How a table names its items: by pointer (16-byte slots), or by a 32-bit
// number that a policy like this one turns into the item (8-byte slots):
//   struct ByNumber { using Handle = std::uint32_t;
//                     Handle handleOf(const T *) const; T *itemOf(Handle) const; };
template<typename T> struct ItemsByPointer
{
    using Handle = T *;
    static Handle handleOf(T *Item) { return Item; }
    static T *itemOf(Handle Item) { return Item; }
};

// KeyOf(const T *) gives the item's text as a QStringView (or a view of its
// own with size(), for a table read through find(Hash, Size, Matches) alone;
// Matches then takes that view); ItemBytes is how
// much of an item prefetchCandidates loads.
template<typename T, auto KeyOf, size_t ItemBytes = 64, typename Items = ItemsByPointer<T>,
         unsigned MaxLoadPercent = 75>
class TextTable
{
public:
    explicit TextTable(Items ItemsOf = Items()) : m_items(ItemsOf) {}
    TextTable(const TextTable &) = delete;
    TextTable &operator=(const TextTable &) = delete;

    // The hash the table files a text under.
    size_t hashOf(QStringView Text) const { return hashText(Text, m_seed); }

    // Starts loading the slot a lookup of this hash reads first. A hint only:
    // it may run without the owner's lock, while the table grows.
    void prefetch(size_t Hash) const { m_slots.prefetch(Hash); }

    // Under the owner's lock: starts loading the item of every slot filed
    // under this hash, so that a lookup of another table can run meanwhile.
    void prefetchCandidates(size_t Hash) const
    {
        m_slots.findIf(Hash, [this](Handle Item) {
            const char *item = reinterpret_cast<const char *>(m_items.itemOf(Item));
            for (size_t at = 0; at < ItemBytes; at += 64)
                __builtin_prefetch(item + at);
            return false;
        });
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
        const Handle found = m_slots.findIf(Hash, [&](Handle Item) {
            const auto filed = KeyOf(m_items.itemOf(Item));
            return filed.size() == Size && Matches(filed);
        });
        return found == Handle() ? nullptr : m_items.itemOf(found);
    }

    // Files an item whose text is not filed yet.
    void insert(T *Item, size_t Hash) { m_slots.insert(m_items.handleOf(Item), Hash); }

    // Takes this very item out; nothing when it is not filed.
    void remove(T *Item, size_t Hash) { m_slots.remove(m_items.handleOf(Item), Hash); }

    void clear() { m_slots.clear(); }

    size_t size() const { return m_slots.size(); }
    // The bytes of its slots.
    size_t bytes() const { return m_slots.bytes(); }

private:
    using Handle = typename Items::Handle;
    HashedHandles<Handle, MaxLoadPercent> m_slots;
    Items m_items;
    const std::uint64_t m_seed = qGlobalQHashSeed() ^ 0x9e3779b97f4a7c15ULL;
};

} // namespace zb::audit
