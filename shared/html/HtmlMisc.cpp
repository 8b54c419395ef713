/*
 * Converts between a start tag's text and its name and attribute lines. The splitting overloads
 * funnel into the callback form, which takes its words from SplitTagWords; composing puts back the
 * quotes that splitting removed.
 */
#include "shared/html/HtmlMisc.h"

#include "shared/html/TagWords.h"

void SplitTagText(const char *TagText, qsizetype Length, QByteArrayList &Attributes,
                  const std::function<void(QByteArrayView)> &OnName)
{
    bool named = false;
    zb::html::SplitTagWords(TagText, Length, [&](QByteArrayView Word) {
        if (named) {
            Attributes.append(Word.toByteArray());
        } else {
            named = true;
            OnName(Word);
        }
    });
}

void SplitTagText(const char *TagText, qsizetype Length, QByteArrayList &Attributes, QByteArray &Name)
{
    // OnName is not called for a text without words, so a name left from an earlier call must go
    // first.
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
    // Two bytes for the angle brackets; each line adds at most three, a blank and two quotes.
    qsizetype size = Name.size() + 2;
    for (const QByteArray &line : Attributes)
        size += line.size() + 3;
    out.reserve(size);
    out += '<';
    out += Name;
    for (const QByteArray &line : Attributes) {
        out += ' ';
        // The first "=" ends the name, so a=b=c becomes a="b=c".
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
