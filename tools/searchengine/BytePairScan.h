#pragma once
// The vector scan that the reader's searches share: the places of a page
// where one byte stands, and another a fixed distance after it, each
// compared in either letter case when asked; a block of places at a time
// (AVX-512 or AVX2 where the processor has them, else SSE2), then place by
// place near the end. The searches then compare each place found in full.

#include <QtCore/QByteArrayView>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A place i is found when (P[i + First] | AFold) == A and, unless Second is
// 0, P[i + Second] | BFold is B, or (with Markup) P[i + Second] is "<", "&"
// or a byte of a character beyond ASCII. A fold of 0x20 with a lower-case A
// takes the letter in either case. A place whose Second byte lies past the
// end is not found.
struct BytePair
{
    qsizetype first = 0;
    char a = 0, aFold = 0;
    qsizetype second = 0;  // 0: only the first byte is compared
    char b = 0, bFold = 0;
    bool markup = false;

    bool at(const char *P, qsizetype I) const
    {
        if (char(P[I + first] | aFold) != a)
            return false;
        if (second == 0)
            return true;
        const char c = P[I + second];
        return char(c | bFold) == b || (markup && (c == '<' || c == '&' || uchar(c) >= 0x80));
    }
};

namespace zb_bytepairs {

// Calls Found(At + k) for every bit k set in Bits, lowest first, until it
// answers false (then false).
template<typename Visit>
inline bool visitSetBits(quint64 Bits, qsizetype At, Visit &Found)
{
    for (; Bits; Bits &= Bits - 1) {
        if (!Found(At + __builtin_ctzll(Bits)))
            return false;
    }
    return true;
}

// Found(place) for the places from I on, Width at a time while the bytes
// read lie inside the text, until it answers false (then false); I ends at
// the first place not looked at.
#if defined(__x86_64__) || defined(__i386__)
#define ZB_SCAN_BYTE_PAIRS(Width, Type, Prefix, Suffix, Target)                                                       \
    template<bool Second, bool Markup, typename Visit>                                                                \
    Target bool scan##Width(const char *P, qsizetype Size, qsizetype &I, const BytePair &Pair, Visit &Found)           \
    {                                                                                                                 \
        const Type a = Prefix##_set1_epi8(Pair.a), aFold = Prefix##_set1_epi8(Pair.aFold);                            \
        const Type b = Prefix##_set1_epi8(Pair.b), bFold = Prefix##_set1_epi8(Pair.bFold);                            \
        const Type lt = Prefix##_set1_epi8('<'), amp = Prefix##_set1_epi8('&');                                       \
        const qsizetype reach = std::max(Pair.first, Pair.second);                                                    \
        qsizetype i = I;                                                                                              \
        for (; i + Width + reach <= Size; i += Width) {                                                               \
            const Type x = Prefix##_loadu_##Suffix(reinterpret_cast<const Type *>(P + i + Pair.first));               \
            Type hits = Prefix##_cmpeq_epi8(Prefix##_or_##Suffix(x, aFold), a);                                       \
            if constexpr (Second) {                                                                                   \
                const Type y = Prefix##_loadu_##Suffix(reinterpret_cast<const Type *>(P + i + Pair.second));          \
                Type next = Prefix##_cmpeq_epi8(Prefix##_or_##Suffix(y, bFold), b);                                   \
                if constexpr (Markup) {                                                                               \
                    const Type markup = Prefix##_or_##Suffix(Prefix##_cmpeq_epi8(y, lt), Prefix##_cmpeq_epi8(y, amp)); \
                    const Type wide = Prefix##_cmpgt_epi8(Prefix##_setzero_##Suffix(), y);                            \
                    next = Prefix##_or_##Suffix(next, Prefix##_or_##Suffix(markup, wide));                           \
                }                                                                                                     \
                hits = Prefix##_and_##Suffix(hits, next);                                                             \
            }                                                                                                         \
            if (!visitSetBits(quint32(Prefix##_movemask_epi8(hits)), i, Found)) {                                     \
                I = i;                                                                                                \
                return false;                                                                                         \
            }                                                                                                         \
        }                                                                                                             \
        I = i;                                                                                                        \
        return true;                                                                                                  \
    }
ZB_SCAN_BYTE_PAIRS(16, __m128i, _mm, si128, )
ZB_SCAN_BYTE_PAIRS(32, __m256i, _mm256, si256, __attribute__((target("avx2"))))
#undef ZB_SCAN_BYTE_PAIRS

// The same, 64 places at a time, with AVX-512's compare masks.
template<bool Second, bool Markup, typename Visit>
__attribute__((target("avx512f,avx512bw"))) bool scan64(const char *P, qsizetype Size, qsizetype &I,
                                                       const BytePair &Pair, Visit &Found)
{
    const __m512i a = _mm512_set1_epi8(Pair.a), aFold = _mm512_set1_epi8(Pair.aFold);
    const __m512i b = _mm512_set1_epi8(Pair.b), bFold = _mm512_set1_epi8(Pair.bFold);
    const __m512i lt = _mm512_set1_epi8('<'), amp = _mm512_set1_epi8('&');
    const qsizetype reach = std::max(Pair.first, Pair.second);
    qsizetype i = I;
    for (; i + 64 + reach <= Size; i += 64) {
        const __m512i x = _mm512_loadu_si512(P + i + Pair.first);
        __mmask64 hits = _mm512_cmpeq_epi8_mask(_mm512_or_si512(x, aFold), a);
        if constexpr (Second) {
            const __m512i y = _mm512_loadu_si512(P + i + Pair.second);
            __mmask64 next = _mm512_cmpeq_epi8_mask(_mm512_or_si512(y, bFold), b);
            if constexpr (Markup)
                next |= _mm512_cmpeq_epi8_mask(y, lt) | _mm512_cmpeq_epi8_mask(y, amp) | _mm512_movepi8_mask(y);
            hits &= next;
        }
        if (!visitSetBits(hits, i, Found)) {
            I = i;
            return false;
        }
    }
    I = i;
    return true;
}

inline const bool haveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
inline const bool haveAvx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));

template<bool Second, bool Markup, typename Visit>
bool scanBlocks(const char *P, qsizetype Size, qsizetype &I, const BytePair &Pair, Visit &Found)
{
    return (!haveAvx512 || scan64<Second, Markup>(P, Size, I, Pair, Found))
        && (!haveAvx2 || scan32<Second, Markup>(P, Size, I, Pair, Found)) && scan16<Second, Markup>(P, Size, I, Pair, Found);
}
#endif

} // namespace zb_bytepairs

// Calls Found(place) for every place of Text from From on that Pair finds,
// in order, until it answers false.
template<typename Visit>
void ScanBytePairs(QByteArrayView Text, qsizetype From, const BytePair &Pair, Visit &&Found)
{
    const char *const p = Text.data();
    const qsizetype size = Text.size();
    qsizetype i = From;
#if defined(__x86_64__) || defined(__i386__)
    using namespace zb_bytepairs;
    const bool more = Pair.second == 0 ? scanBlocks<false, false>(p, size, i, Pair, Found)
                    : Pair.markup      ? scanBlocks<true, true>(p, size, i, Pair, Found)
                                       : scanBlocks<true, false>(p, size, i, Pair, Found);
    if (!more)
        return;
#endif
    const qsizetype reach = std::max(Pair.first, Pair.second);
    for (; i + reach < size; ++i) {
        if (Pair.at(p, i) && !Found(i))
            return;
    }
}
