/*
 * Searches a stream forward for a byte string, never comparing a byte of an earlier window again.
 * SetSearchText prepares the fallback table that Find relies on. Find leaves the stream behind the
 * match, so repeated FindNext calls step through matches that do not overlap.
 */
#include "shared/zbcommon/StreamSearch.h"

#include <QtCore/QIODevice>

void TStreamSearch::SetSearchText(const QByteArray &Text)
{
    if (Text == FText && FPrefix.size() == size_t(Text.size()))
        return;
    FText = Text;
    FPrefix.assign(size_t(Text.size()), 0);
    int k = 0;
    for (qsizetype i = 1; i < Text.size(); ++i) {
        // Falls back to the next shorter prefix that is also a suffix; "abab" gives 0, 0, 1, 2.
        while (k > 0 && Text[i] != Text[k])
            k = FPrefix[size_t(k - 1)];
        if (Text[i] == Text[k])
            ++k;
        FPrefix[size_t(i)] = k;
    }
}

bool TStreamSearch::Find()
{
    FFoundPos = -1;
    if (!FStream || FText.isEmpty())
        return false;
    QByteArray window(int(WindowSize), Qt::Uninitialized);
    const int m = int(FText.size());
    int matched = 0;
    qint64 offset = FStream->pos(); // of the window's first byte
    for (;;) {
        const qint64 got = FStream->read(window.data(), WindowSize);
        if (got <= 0)
            return false;
        for (qint64 i = 0; i < got; ++i) {
            const char c = window[i];
            // For "aab" in "aaab", the third 'a' drops matched from 2 to 1, then raises it to 2
            // again.
            while (matched > 0 && c != FText[matched])
                matched = FPrefix[size_t(matched - 1)];
            if (c == FText[matched])
                ++matched;
            if (matched == m) {
                // May lie in an earlier window: offset 16384, i 1 and m 4 give 16382.
                FFoundPos = offset + i + 1 - m;
                // The window was read beyond the match: the next search
                // starts right after it.
                FStream->seek(FFoundPos + m);
                return true;
            }
        }
        offset += got;
    }
}

bool TStreamSearch::FindNext(const QByteArray &Text)
{
    SetSearchText(Text);
    return Find();
}

bool TStreamSearch::FindText(const QByteArray &Text)
{
    SetSearchText(Text);
    FFoundPos = -1;
    if (!FStream || !FStream->seek(0))
        return false;
    return Find();
}
