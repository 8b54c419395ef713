#include "tools/searchengine/SiteScan.h"

#include "tools/searchengine/BytePairScan.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <algorithm>
#include <tuple>

namespace {

// The code point of the valid UTF-8 sequence at p; Length gets its bytes.
inline char32_t decodeAt(const uchar *p, int &Length)
{
    if (p[0] < 0xE0) {
        Length = 2;
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    }
    if (p[0] < 0xF0) {
        Length = 3;
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    }
    Length = 4;
    return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
}

// Case folding of one UTF-16 unit with the ASCII letters done inline: result
// pages are mostly ASCII, and this runs over the candidates of a whole page.
inline char16_t fold(char16_t c)
{
    if (c < 128)
        return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

// Compares the text at At with Units (folded UTF-16), letter case ignored as
// QString compares it: the bytes taken, else -1.
qsizetype foldedAt(QByteArrayView Text, qsizetype At, std::u16string_view Units)
{
    const auto *p = reinterpret_cast<const uchar *>(Text.data());
    qsizetype i = At;
    for (size_t j = 0; j < Units.size(); ++j) {
        if (i >= Text.size())
            return -1;
        if (p[i] < 0x80) {
            if (fold(p[i]) != Units[j])
                return -1;
            ++i;
            continue;
        }
        int length = 0;
        const char32_t c = decodeAt(p + i, length);
        if (c > 0xFFFF || fold(char16_t(c)) != Units[j])
            return -1;
        i += length;
    }
    return i - At;
}

// Where markup that the entry address drops ("<b>", "</b>", "&nbsp;", any
// case) starts at At: its length in bytes, else 0.
qsizetype markupAt(QByteArrayView Text, qsizetype At)
{
    for (const std::u16string_view markup : {u"<b>", u"</b>", u"&nbsp;"}) {
        const qsizetype length = foldedAt(Text, At, markup);
        if (length > 0)
            return length;
    }
    return 0;
}

// Where Site (folded UTF-16 units) starts at Start in Text, letters compared
// without case and the markup above skipped inside it: the end of the
// occurrence, else -1. Joined tells whether markup was skipped.
qsizetype siteEndAt(QByteArrayView Text, qsizetype Start, std::u16string_view Site, bool &Joined)
{
    const auto *p = reinterpret_cast<const uchar *>(Text.data());
    const qsizetype size = Text.size();
    qsizetype i = Start;
    Joined = false;
    for (size_t j = 0; j < Site.size();) {
        while (j > 0 && i < size && (p[i] == '<' || p[i] == '&')) {
            const qsizetype skip = markupAt(Text, i);
            if (!skip)
                break;
            i += skip;
            Joined = true;
        }
        if (i >= size)
            return -1;
        if (p[i] < 0x80) {
            if (fold(p[i]) != Site[j])
                return -1;
            ++i;
            ++j;
            continue;
        }
        int length = 0;
        const char32_t c = decodeAt(p + i, length);
        if (c <= 0xFFFF) {
            if (fold(char16_t(c)) != Site[j])
                return -1;
            ++j;
        } else {
            // Surrogates fold to themselves.
            if (j + 1 >= Site.size() || QChar::highSurrogate(c) != Site[j] || QChar::lowSurrogate(c) != Site[j + 1])
                return -1;
            j += 2;
        }
        i += length;
    }
    return i;
}

// The BytePair test (byte and fold) for a byte C in either case.
std::pair<char, char> eitherCase(char16_t C)
{
    const char16_t upper = QChar(C).toUpper().unicode();
    if (upper != C && (upper ^ C) == 0x20)
        return {char(C | 0x20), char(0x20)};
    return {char(C), char(0)};
}

} // namespace

std::u16string FoldedSite(QStringView Site)
{
    std::u16string folded;
    folded.reserve(size_t(Site.size()));
    for (const QChar c : Site)
        folded += fold(c.unicode());
    return folded;
}

void FindSiteOccurrences(QByteArrayView Text, std::u16string_view Site, std::vector<SiteOccurrence> &Found)
{
    Found.clear();
    if (Site.empty())
        return;
    // The site starts where its first character stands in lower or upper
    // case (a character folded to it does not start it).
    const char16_t lower = Site.front();
    const char16_t upper = QChar(lower).toUpper().unicode();
    QByteArray lowerStart, upperStart;
    if (QChar::isHighSurrogate(lower)) {
        if (Site.size() < 2 || !QChar::isLowSurrogate(Site[1]))
            return;  // no valid text holds a lone surrogate
        lowerStart = upperStart = QString(reinterpret_cast<const QChar *>(Site.data()), 2).toUtf8();
    } else if (QChar::isSurrogate(lower)) {
        return;
    } else {
        lowerStart = QString(QChar(lower)).toUtf8();
        upperStart = QString(QChar(upper)).toUtf8();
    }
    const auto visit = [&](qsizetype start) {
        const QByteArrayView at = Text.sliced(start);
        if (!at.startsWith(lowerStart) && !at.startsWith(upperStart))
            return true;
        bool joined = false;
        const qsizetype end = siteEndAt(Text, start, Site, joined);
        if (end >= 0)
            Found.push_back({start, end, joined});
        return true;
    };
    // An ASCII first character is looked for in either case at once, and the
    // second character, when ASCII, filters: the byte after the first is
    // that character in either case, markup ("<", "&") or a byte of a
    // character beyond ASCII (one that folds to an ASCII letter). Otherwise
    // the candidates are the first bytes of the two forms, one scan each
    // when they differ.
    BytePair bytes;
    bytes.a = lowerStart[0];
    const bool ascii = lowerStart.size() == 1 && upperStart.size() == 1;
    if (ascii) {
        std::tie(bytes.a, bytes.aFold) = eitherCase(lower);
        if (Site.size() > 1 && Site[1] < 128) {
            bytes.second = 1;
            bytes.markup = true;
            std::tie(bytes.b, bytes.bFold) = eitherCase(Site[1]);
        }
    }
    ScanBytePairs(Text, 0, bytes, visit);
    if (!ascii && upperStart[0] != lowerStart[0]) {
        const auto middle = Found.size();
        bytes.a = upperStart[0];
        ScanBytePairs(Text, 0, bytes, visit);
        std::inplace_merge(Found.begin(), Found.begin() + qsizetype(middle), Found.end(),
                           [](const SiteOccurrence &x, const SiteOccurrence &y) { return x.start < y.start; });
    }
}

