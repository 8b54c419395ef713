/*
 * Appends text to a UTF-8 buffer and compares and trims strings by fixed rules. Both appendUtf8
 * forms copy ASCII directly and encode the remainder, adding to what Out already holds. Each
 * comparison answers -1, 0 or 1, and the two equality tests are built on the matching comparison.
 * The functions keep no state.
 */
#include "platform/text/TextUtils.h"

#include <cstdint>
#include <cstring>

namespace zb::platform {

void appendUtf8(std::string &Out, QLatin1StringView Text)
{
    // ASCII goes in runs, found eight bytes a step (a save's texts are
    // ASCII nearly always, and a byte at a time was most of their cost).
    const char *at = Text.data();
    const char *const end = at + Text.size();
    while (at != end) {
        const char *const run = at;
        for (std::uint64_t word; end - at >= 8; at += 8) {
            std::memcpy(&word, at, sizeof word);
            // A set top bit in one of the eight bytes means a character past ASCII; the byte loop
            // below then takes the ASCII bytes left in front of it.
            if (word & 0x8080808080808080u)
                break;
        }
        while (at != end && static_cast<unsigned char>(*at) < 0x80)
            ++at;
        Out.append(run, size_t(at - run));
        if (at == end)
            break;
        const auto c = static_cast<unsigned char>(*at++);
        // Latin-1 values equal their code points, so two bytes are enough: 0xE9 gives 0xC0 | 3 =
        // 0xC3 and 0x80 | 0x29 = 0xA9.
        const char pair[2] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        Out.append(pair, 2);
    }
}

void appendUtf8(std::string &Out, QStringView Text)
{
    const char16_t *const units = Text.utf16();
    qsizetype ascii = 0;
    while (ascii < Text.size() && units[ascii] < 0x80)
        ++ascii;
    const size_t at = Out.size();
    Out.resize(at + size_t(ascii));
    char *to = Out.data() + at;
    for (qsizetype i = 0; i < ascii; ++i)
        to[i] = char(units[i]);
    // From the first unit past ASCII on, the whole rest is encoded in one go; surrogates are above
    // 0x80, so the cut cannot split a pair.
    if (ascii < Text.size()) {
        const QByteArray rest = Text.sliced(ascii).toUtf8();
        Out.append(rest.constData(), size_t(rest.size()));
    }
}

namespace {

char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

int sign(qsizetype v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

int compareText(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Folding to upper case also sets the order: "a" counts as 65 and sorts before "_" (95),
        // which folding to lower case would turn round.
        const char16_t x = asciiUpper(a[i].unicode()), y = asciiUpper(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter text comes first: "ab" against "abc" gives -1.
    return sign(a.size() - b.size());
}

bool sameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && compareText(a, b) == 0;
}

int ansiCompareText(const QString &a, const QString &b)
{
    return sign(QString::compare(a, b, Qt::CaseInsensitive));
}

bool ansiSameText(const QString &a, const QString &b)
{
    return ansiCompareText(a, b) == 0;
}

int ansiCompareStr(const QString &a, const QString &b)
{
    return sign(QString::compare(a, b, Qt::CaseSensitive));
}

QString trim(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    // The e > b bound stops a text made of blanks alone from being trimmed past its start; it ends
    // as an empty string.
    while (e > b && isBlank(s[e - 1]))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString trimLeft(const QString &s)
{
    qsizetype b = 0;
    while (b < s.size() && isBlank(s[b]))
        ++b;
    return b == 0 ? s : s.mid(b);
}

QString trimRight(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && isBlank(s[e - 1]))
        --e;
    return e == s.size() ? s : s.left(e);
}

} // namespace zb::platform
