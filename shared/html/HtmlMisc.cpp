#include "shared/html/HtmlMisc.h"

#include <cstring>
#include <vector>

namespace {

inline bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

void SplitTagText(const char *TagText, qsizetype Length, QByteArrayList &Attributes,
                  const std::function<void(QByteArrayView)> &OnName)
{
    bool named = false;
    const char *s = TagText;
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
        if (!named) {
            named = true;
            OnName(QByteArrayView(word, wordLen));
        } else {
            Attributes.append(QByteArray(word, wordLen));
        }
        wordLen = 0;
    };

    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        if (inDouble || inSingle) {
            if ((c == '"' && !inSingle) || (c == '\'' && !inDouble)) {
                (c == '"' ? inDouble : inSingle) = false;
                take(i);
                start = i + 1;
            }
            continue;
        }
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

void SplitTagText(const char *TagText, qsizetype Length, QByteArrayList &Attributes, QByteArray &Name)
{
    Name.clear();
    SplitTagText(TagText, Length, Attributes, [&Name](QByteArrayView Word) { Name = Word.toByteArray(); });
}

void SplitTagText(const QByteArray &TagText, QByteArrayList &Attributes, QByteArray &Name)
{
    SplitTagText(TagText.constData(), TagText.size(), Attributes, Name);
}

QByteArray ComposeTagText(const QByteArray &Name, const QByteArrayList &Attributes)
{
    QByteArray out;
    qsizetype size = Name.size() + 2;
    for (const QByteArray &line : Attributes)
        size += line.size() + 3;
    out.reserve(size);
    out += '<';
    out += Name;
    for (const QByteArray &line : Attributes) {
        out += ' ';
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            out += line;
            continue;
        }
        const char quote = line.indexOf('"', eq + 1) >= 0 ? '\'' : '"';
        out.append(line.constData(), eq + 1);
        out += quote;
        out.append(line.constData() + eq + 1, line.size() - eq - 1);
        out += quote;
    }
    out += '>';
    return out;
}
