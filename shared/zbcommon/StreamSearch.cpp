#include "shared/zbcommon/StreamSearch.h"

#include <QtCore/QIODevice>

void TStreamSearch::setText(const QByteArray &Text)
{
    if (Text == FText && FPrefix.size() == size_t(Text.size()))
        return;
    FText = Text;
    FPrefix.assign(size_t(Text.size()), 0);
    int k = 0;
    for (qsizetype i = 1; i < Text.size(); ++i) {
        while (k > 0 && Text[i] != Text[k])
            k = FPrefix[size_t(k - 1)];
        if (Text[i] == Text[k])
            ++k;
        FPrefix[size_t(i)] = k;
    }
}

bool TStreamSearch::FindText(const QByteArray &Text)
{
    setText(Text);
    FFoundPosition = -1;
    if (!FStream || FText.isEmpty() || !FStream->seek(0))
        return false;
    QByteArray block(int(WindowSize), Qt::Uninitialized);
    const int m = int(FText.size());
    int matched = 0;
    qint64 offset = 0;
    for (;;) {
        const qint64 got = FStream->read(block.data(), WindowSize);
        if (got <= 0)
            return false;
        for (qint64 i = 0; i < got; ++i) {
            const char c = block[i];
            while (matched > 0 && c != FText[matched])
                matched = FPrefix[size_t(matched - 1)];
            if (c == FText[matched])
                ++matched;
            if (matched == m) {
                FFoundPosition = offset + i - m + 1;
                return true;
            }
        }
        offset += got;
    }
}
