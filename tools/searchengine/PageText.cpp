#include "tools/searchengine/PageText.h"

QByteArray PageTextShown(QByteArrayView Text)
{
    // Plain text without references or markup is only trimmed and joined.
    QByteArray bare;
    bare.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c != '<') {
            bare += c;
            continue;
        }
        if (Text.sliced(i).startsWith("<!--")) {
            const qsizetype end = QByteArrayView(Text).indexOf("-->", i + 4);
            i = end < 0 ? Text.size() : end + 2;
            continue;
        }
        // A tag is "<" and a letter, "/" or "!" up to its ">"; any other "<" is text.
        const char next = i + 1 < Text.size() ? Text[i + 1] : '\0';
        const bool tag = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' || next == '!';
        const qsizetype end = tag ? QByteArrayView(Text).indexOf('>', i + 1) : -1;
        if (end < 0) {
            bare += c;
            continue;
        }
        i = end;
    }
    return ShownText(bare).toUtf8();
}
