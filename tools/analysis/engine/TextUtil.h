#pragma once
// Byte-text helpers of the page analysis tool. Letter case is ASCII only:
// bytes of 0x80 and above are compared as they are.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zb::analysis {

inline char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
QByteArray LowerAscii(const QByteArray &Text);
void LowerAsciiInPlace(char *Text, qsizetype Size);
// How many bytes of Text are Byte.
qsizetype CountByte(QByteArrayView Text, char Byte);
bool EqualsNoCase(QByteArrayView A, QByteArrayView B);
// Position of Needle (already lower case) in Lower (a lower-cased text), or -1.
inline qsizetype FindLower(const QByteArray &Lower, const QByteArray &Needle, qsizetype From = 0)
{
    return Lower.indexOf(Needle, From);
}
// Position of Needle (lower case) in Text compared without regard to ASCII
// case, from byte From on, or -1; no lower-cased copy of Text is made.
qsizetype IndexOfNoCase(QByteArrayView Text, QByteArrayView LowerNeedle, qsizetype From = 0);
// Removes leading and trailing bytes up to and including the blank (control
// characters too), as the class library's Trim does.
QByteArray DelphiTrim(const QByteArray &Text);
// Blank + Text + blank, made with one allocation and one copy: the library's
// "+" on byte arrays copies byte by byte, which for a page is a cost of its
// own.
QByteArray BlankPadded(QByteArrayView Text);
// Every "&nbsp;" of Text as one blank, in place; Text is not touched (nor
// detached) when it holds none.
void ReplaceNbsp(QByteArray &Text);
QByteArray DelphiTrimRight(const QByteArray &Text);
// A 32-bit integer in "$" hexadecimal, "0x" hexadecimal or decimal notation,
// with an optional sign; *Ok false (and 0) when the text is none of these or
// does not fit.
qint32 ParseDelphiInt(const QByteArray &Text, bool *Ok);

// Calls Visit(p) for the places p from From on where the literal L can
// begin, in order, until it answers true: every place whose first and
// second bytes (and last bytes, ByLast) are L's (ASCII letters in either
// case when Caseless, L then in lower case), and some others. Returns the
// place Visit took, or -1. The last byte pays where the first two are
// common (words of a text), not where they are rare ("<!--" in markup).
template <bool ByLast, typename TVisit>
inline qsizetype ForEachCandidate(QByteArrayView S, qsizetype From, const QByteArray &L, bool Caseless, TVisit &&Visit)
{
    const qsizetype n = S.size(), m = L.size();
    const char *s = S.data();
    const qsizetype last = n - m; // the last place L can begin
    // A letter's byte with 0x20 set is its lower case.
    const auto fold = [Caseless](char c) { return char(Caseless && c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const char first = L[0];
    qsizetype p = std::max<qsizetype>(From, 0);
#if defined(__SSE2__)
    // Sixteen places at a time; the loads end within the subject.
    const char second = m > 1 ? L[1] : first, final = L[m - 1];
    const __m128i first16 = _mm_set1_epi8(first), second16 = _mm_set1_epi8(second), final16 = _mm_set1_epi8(final);
    const __m128i firstFold = _mm_set1_epi8(fold(first)), secondFold = _mm_set1_epi8(fold(second)),
                  finalFold = _mm_set1_epi8(fold(final));
    const qsizetype secondAt = m > 1 ? 1 : 0;
    for (; p + 15 <= last && p + 16 < n; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p + secondAt));
        __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstFold), first16),
                                    _mm_cmpeq_epi8(_mm_or_si128(b, secondFold), second16));
        if constexpr (ByLast) {
            const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p + m - 1));
            hit = _mm_and_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(z, finalFold), final16));
        }
        for (auto mask = unsigned(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1)
            if (Visit(p + __builtin_ctz(mask)))
                return p + __builtin_ctz(mask);
    }
#endif
    const char firstFoldByte = fold(first);
    for (; p <= last; ++p)
        if (char(s[p] | firstFoldByte) == first && Visit(p))
            return p;
    return -1;
}

} // namespace zb::analysis
