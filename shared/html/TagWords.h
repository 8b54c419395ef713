#pragma once
// The words of a start tag's text, as SplitTagText and the parser read them:
// split at blanks, TABs, CRs and LFs outside quotes, quotes removed (a quoted
// part may hold blanks), blanks after an "=" skipped. A leading "<" and a
// trailing ">" are not part of the text.

#include <QtCore/QByteArrayView>

#include <cstring>
#include <vector>

namespace zb::html {

// Calls OnWord(QByteArrayView) for each word in order; the view lives only
// for the call. Reads nothing outside Text[0, Length).
template <class OnWordFn>
void SplitTagWords(const char *Text, qsizetype Length, OnWordFn &&OnWord)
{
    const auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char *s = Text;
    qsizetype n = Length > 0 ? Length : 0;
    if (n > 1 && s[0] == '<') {
        ++s;
        --n;
    }
    if (n > 1 && s[n - 1] == '>')
        --n;

    // The pending word never outgrows the text, so one buffer of the text's
    // size holds it; short tags stay on the stack.
    char local[256];
    std::vector<char> heap;
    char *word = local;
    if (n > qsizetype(sizeof local)) {
        heap.resize(static_cast<size_t>(n));
        word = heap.data();
    }
    qsizetype wordLen = 0;
    qsizetype start = 0;
    bool inDouble = false;
    bool inSingle = false;

    const auto take = [&](qsizetype end) {
        if (end > start) {
            std::memcpy(word + wordLen, s + start, static_cast<size_t>(end - start));
            wordLen += end - start;
        }
    };
    const auto endWord = [&] {
        if (wordLen == 0)
            return;
        OnWord(QByteArrayView(word, wordLen));
        wordLen = 0;
    };

    for (qsizetype i = 0; i < n; ++i) {
        if (inDouble || inSingle) {
            // a quoted part runs to its own quote, or to the end of the text
            const void *close = std::memchr(s + i, inDouble ? '"' : '\'', static_cast<size_t>(n - i));
            if (!close)
                break;
            i = static_cast<const char *>(close) - s;
            inDouble = inSingle = false;
            take(i);
            start = i + 1;
            continue;
        }
        const char c = s[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (u > '=' || (u > ' ' && c != '"' && c != '\'' && c != '='))
            continue;
        if (isSeparator(c)) {
            take(i);
            start = i + 1;
            endWord();
        } else if (c == '"' || c == '\'') {
            (c == '"' ? inDouble : inSingle) = true;
            take(i);
            start = i + 1;
        } else if (c == '=') {
            take(i + 1);
            qsizetype next = i + 1;
            while (next < n && isSeparator(s[next]))
                ++next;
            start = next;
            i = next - 1;
        }
    }
    take(n);
    endWord();
}

} // namespace zb::html
