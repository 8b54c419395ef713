/*
 * Scans, compares and rewrites raw byte text, folding letter case for ASCII only. Lower-casing and
 * byte counting take sixteen bytes at a time where SSE2 is there and finish byte by byte, with the
 * same result either way. LowerAsciiInPlace and ReplaceNbsp write into the caller's buffer, while
 * the other functions leave their input as it is and return a value. No state is kept between
 * calls.
 */
#include "tools/analysis/engine/TextUtil.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zb::analysis {

void LowerAsciiInPlace(char *Text, qsizetype Size)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // "A".."Z" moved to the bottom of the signed range, the rest above it:
    // one compare marks them; bytes of 0x80 and above are never marked.
    const __m128i shift = _mm_set1_epi8(char(128 - 'A')), bound = _mm_set1_epi8(char(-128 + 26));
    const __m128i bit = _mm_set1_epi8(0x20);
    for (; i + 16 <= Size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Text + i));
        // "A" (65) plus 63 wraps to -128 and "Z" to -103, both below the bound of -102, while "["
        // lands on -102 and is left alone. The compare gives 0xFF or 0 for a byte, so the AND
        // below leaves 0x20 just where a capital stood.
        const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(v, shift), bound);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Text + i), _mm_or_si128(v, _mm_and_si128(upper, bit)));
    }
#endif
    // Takes the last 0 to 15 bytes, or the whole text without SSE2.
    for (; i < Size; ++i)
        Text[i] = LowerAsciiChar(Text[i]);
}

qsizetype CountByte(QByteArrayView Text, char Byte)
{
    const char *s = Text.data();
    const qsizetype n = Text.size();
    qsizetype count = 0, i = 0;
#if defined(__SSE2__)
    const __m128i byte16 = _mm_set1_epi8(Byte);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        // An equal byte sets one bit of the 16-bit mask, so the set bits are the hits of this
        // block.
        count += __builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, byte16))));
    }
#endif
    for (; i < n; ++i)
        count += s[i] == Byte;
    return count;
}

QByteArray LowerAscii(const QByteArray &Text)
{
    // The copy shares its bytes with Text until out.data() detaches it, so the caller's text keeps
    // its case.
    QByteArray out = Text;
    LowerAsciiInPlace(out.data(), out.size());
    return out;
}

bool EqualsNoCase(QByteArrayView A, QByteArrayView B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (LowerAsciiChar(A[i]) != LowerAsciiChar(B[i]))
            return false;
    return true;
}

qsizetype IndexOfNoCase(QByteArrayView Text, QByteArrayView LowerNeedle, qsizetype From)
{
    const qsizetype n = Text.size(), m = LowerNeedle.size();
    if (From < 0)
        From = 0;
    // An empty needle is found at From itself, the end of the text included. The code below reads
    // needle[0] and needs at least one byte.
    if (m == 0)
        return From <= n ? From : -1;
    // Also catches a needle longer than the text: n - m is then negative and From is at least 0.
    if (From > n - m)
        return -1;
    const char *s = Text.data();
    const char *needle = LowerNeedle.data();
    const qsizetype lastStart = n - m; // the last place a match can begin
    // The next place from At on where the first byte stands as C, or past lastStart.
    auto next = [&](char C, qsizetype At) -> qsizetype {
        if (At > lastStart)
            return lastStart + 1;
        const void *hit = std::memchr(s + At, C, size_t(lastStart + 1 - At));
        return hit ? static_cast<const char *>(hit) - s : lastStart + 1;
    };
    // Begins at the second byte, because it is called only for places whose first byte already
    // matches.
    auto matchesAt = [&](qsizetype At) {
        for (qsizetype k = 1; k < m; ++k)
            if (LowerAsciiChar(s[At + k]) != needle[k])
                return false;
        return true;
    };
    const char first = needle[0];
    // Longer needles: the places whose first two bytes are the needle's,
    // sixteen at a time, then compared one by one (markup's many "<" and "-"
    // are no candidates of "<!--" or "<script").
    if (m >= 2)
        return ForEachCandidate<false>(Text, From, QByteArray::fromRawData(needle, m), true, matchesAt);
    // A first byte that is a letter is looked for in both cases, each by memchr.
    const bool letter = first >= 'a' && first <= 'z';
    // Only a needle of one byte comes this far, so the smaller of the two places is the answer:
    // for "a" in "xAa", lower is 2, upper is 1 and 1 is returned. The value lastStart + 1 means
    // that no place is left.
    qsizetype lower = next(first, From);
    qsizetype upper = letter ? next(char(first - 32), From) : lastStart + 1;
    for (;;) {
        const qsizetype at = std::min(lower, upper);
        if (at > lastStart)
            return -1;
        if (matchesAt(at))
            return at;
        if (at == lower)
            lower = next(first, at + 1);
        else
            upper = next(char(first - 32), at + 1);
    }
}

QByteArray DelphiTrim(const QByteArray &Text)
{
    qsizetype b = 0, e = Text.size();
    while (b < e && static_cast<unsigned char>(Text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(Text[e - 1]) <= ' ')
        --e;
    // With nothing to trim, Text itself is returned and shares its data instead of being copied.
    return (b == 0 && e == Text.size()) ? Text : Text.mid(b, e - b);
}

QByteArray BlankPadded(QByteArrayView Text)
{
    // The buffer starts uninitialised, so both blanks and the copy must be written. An empty Text
    // gives two blanks.
    QByteArray out(Text.size() + 2, Qt::Uninitialized);
    char *w = out.data();
    w[0] = ' ';
    if (!Text.isEmpty())
        std::memcpy(w + 1, Text.data(), size_t(Text.size()));
    w[Text.size() + 1] = ' ';
    return out;
}

void ReplaceNbsp(QByteArray &Text)
{
    static constexpr char kNbsp[] = "&nbsp;";
    constexpr qsizetype kLength = sizeof kNbsp - 1;
    const char *s = Text.constData();
    const qsizetype n = Text.size();
    // The first one, found by its "&"s: most texts hold none and stay shared.
    qsizetype at = -1;
    for (qsizetype i = 0; i + kLength <= n;) {
        // Only places where all six bytes still fit are looked at, so the memcmp below cannot read
        // past the end.
        const void *amp = std::memchr(s + i, '&', size_t(n - kLength + 1 - i));
        if (!amp)
            break;
        i = static_cast<const char *>(amp) - s;
        if (std::memcmp(s + i, kNbsp, kLength) == 0) {
            at = i;
            break;
        }
        ++i;
    }
    if (at < 0)
        return;
    // data() detaches a shared text and must come before the constData() calls, so that all three
    // pointers lie in one buffer. Writing never overtakes reading, as six bytes become one: for
    // "a&nbsp;b" both start at 1, then w is 2 and r is 7, and the text is cut to the 3 bytes of "a
    // b".
    char *w = Text.data() + at;
    const char *r = Text.constData() + at;
    const char *const end = Text.constData() + n;
    while (r < end) {
        if (*r == '&' && end - r >= kLength && std::memcmp(r, kNbsp, kLength) == 0) {
            *w++ = ' ';
            r += kLength;
        } else {
            *w++ = *r++;
        }
    }
    Text.truncate(w - Text.constData());
}

QByteArray DelphiTrimRight(const QByteArray &Text)
{
    qsizetype e = Text.size();
    while (e > 0 && static_cast<unsigned char>(Text[e - 1]) <= ' ')
        --e;
    return Text.left(e);
}

qint32 ParseDelphiInt(const QByteArray &Text, bool *Ok)
{
    *Ok = false;
    qsizetype i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-'))
        negative = Text[i++] == '-';
    int base = 10;
    if (i < Text.size() && Text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // An empty text, or a sign or prefix with no digit after it, is not a number.
    if (i >= Text.size())
        return 0;
    qint64 v = 0;
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        // The limit is tested after every digit, so v stays far below the 64-bit range however
        // long the text is.
        v = v * base + d;
        // Hexadecimal may fill all 32 bits (a colour such as $FFFFFFFF).
        if (v > (base == 16 ? qint64(0xFFFFFFFF) : qint64(0x80000000)))
            return 0;
    }
    // Decimal 2147483648 passes the limit in the loop, but without a minus sign the largest value
    // is 2147483647.
    if (base == 10 && !negative && v > 0x7FFFFFFF)
        return 0;
    *Ok = true;
    // Going through 32 unsigned bits lets large hexadecimal values wrap: "$FFFFFFFF" gives -1.
    const auto r = static_cast<qint32>(static_cast<quint32>(v));
    return negative ? -r : r;
}

} // namespace zb::analysis
