#pragma once
// The words of a start tag's text, as SplitTagText and the parser read them:
// split at blanks, TABs, CRs and LFs outside quotes, quotes removed (a quoted
// part may hold blanks), blanks after an "=" skipped. A leading "<" and a
// trailing ">" are not part of the text.

#include <QtCore/QByteArrayView>

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zb::html {

namespace tagwords {

inline bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A byte outside quotes that ends or splits a word: a separator, a quote or "=".
inline bool isSpecial(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u <= '=' && (isSeparator(c) || c == '"' || c == '\'' || c == '=');
}

// The first special byte in s[i, n); n when there is none. Sixteen bytes a
// step where the compiler targets SSE2, never reading at or past n.
inline qsizetype nextSpecial(const char *s, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i dquote = _mm_set1_epi8('"');
    const __m128i squote = _mm_set1_epi8('\'');
    const __m128i equals = _mm_set1_epi8('=');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dquote), _mm_cmpeq_epi8(v, squote)),
                         _mm_cmpeq_epi8(v, equals)));
        if (const int bits = _mm_movemask_epi8(hit))
            return i + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    while (i < n && !isSpecial(s[i]))
        ++i;
    return i;
}

// The first Quote in s[i, n); n when there is none.
inline qsizetype nextQuote(const char *s, qsizetype i, qsizetype n, char Quote)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8(Quote);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        if (const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))
            return i + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    while (i < n && s[i] != Quote)
        ++i;
    return i;
}

} // namespace tagwords

// Calls OnWord(QByteArrayView) for each word in order; the view lives only
// for the call. Reads nothing outside Text[0, Length).
template <class OnWordFn>
void SplitTagWords(const char *Text, qsizetype Length, OnWordFn &&OnWord)
{
    using tagwords::isSeparator;
    const char *s = Text;
    qsizetype n = Length > 0 ? Length : 0;
    if (n > 1 && s[0] == '<') {
        ++s;
        --n;
    }
    if (n > 1 && s[n - 1] == '>')
        --n;

    // A word of one piece of the text (a name, an unquoted value) is handed
    // out where it stands; one of several pieces (quotes removed, blanks
    // after "=" skipped) is joined in a buffer. The pending word never
    // outgrows the text, so one buffer of the text's size holds it; short
    // tags stay on the stack.
    char local[256];
    std::vector<char> heap;
    char *word = local;
    if (n > qsizetype(sizeof local)) {
        heap.resize(static_cast<size_t>(n));
        word = heap.data();
    }
    const char *first = nullptr;  // the word's only piece so far, in place
    qsizetype wordLen = 0;
    qsizetype start = 0;

    const auto take = [&](qsizetype end) {
        if (end <= start)
            return;
        if (wordLen == 0) {
            first = s + start;
        } else {
            if (first) {
                std::memcpy(word, first, static_cast<size_t>(wordLen));
                first = nullptr;
            }
            std::memcpy(word + wordLen, s + start, static_cast<size_t>(end - start));
        }
        wordLen += end - start;
    };
    const auto endWord = [&] {
        if (wordLen == 0)
            return;
        OnWord(QByteArrayView(first ? first : word, wordLen));
        first = nullptr;
        wordLen = 0;
    };

    qsizetype i = 0;
    while (i < n) {
        i = tagwords::nextSpecial(s, i, n);
        if (i >= n)
            break;
        const char c = s[i];
        if (isSeparator(c)) {
            take(i);
            start = i + 1;
            endWord();
            ++i;
        } else if (c == '"' || c == '\'') {
            // a quoted part runs to its own quote, or to the end of the text
            take(i);
            start = i + 1;
            const qsizetype close = tagwords::nextQuote(s, i + 1, n, c);
            if (close >= n)
                break;
            take(close);
            start = close + 1;
            i = close + 1;
        } else {
            // "=": blanks after it are skipped
            take(i + 1);
            qsizetype next = i + 1;
            while (next < n && isSeparator(s[next]))
                ++next;
            start = next;
            i = next;
        }
    }
    take(n);
    endWord();
}

} // namespace zb::html
