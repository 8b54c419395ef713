#pragma once
// The words of a start tag's text, as SplitTagText and the parser read them:
// split at blanks, TABs, CRs and LFs outside quotes, quotes removed (a quoted
// part may hold blanks), blanks after an "=" skipped. A leading "<" and a
// trailing ">" are not part of the text.

#include <QtCore/QByteArrayView>

#include <cstring>
#include <vector>

namespace zb::html {

namespace tagwords {

inline bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes outside quotes that end or split a word: separators, quotes and "=".
struct SpecialBytes
{
    bool is[256] = {};
    constexpr SpecialBytes()
    {
        for (const char c : {' ', '\t', '\r', '\n', '"', '\'', '='})
            is[static_cast<unsigned char>(c)] = true;
    }
};
inline constexpr SpecialBytes kSpecial;

// The first special byte in s[i, n); n when there is none.
inline qsizetype nextSpecial(const char *s, qsizetype i, qsizetype n)
{
    while (i < n && !kSpecial.is[static_cast<unsigned char>(s[i])])
        ++i;
    return i;
}

// The first Quote in s[i, n); n when there is none.
inline qsizetype nextQuote(const char *s, qsizetype i, qsizetype n, char Quote)
{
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
