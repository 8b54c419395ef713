/*
 * Finds a fixed byte string by scanning for its two rarest bytes at their distance and comparing
 * the whole string only where both match. The constructor picks the two places from a rank table,
 * and both searches pass them to ScanBytePairs. Needles of one byte go to memchr instead, as they
 * have no pair.
 */
#include "tools/searchengine/LiteralSearch.h"

#include "tools/searchengine/BytePairScan.h"

#include <cstring>

namespace {

// How common a byte is in result pages (markup and text in Latin script):
// larger is more common. Bytes not listed (capitals, most signs, bytes of
// other scripts) count as rare.
struct ByteRanks
{
    unsigned char rank[256] = {};
    constexpr ByteRanks()
    {
        constexpr char common[] = "'\tzqj\n9876543210#x&_;:k-,.vbywgfpm=\"/><ucdlhrsnioate ";
        for (int i = 0; common[i]; ++i)
            rank[static_cast<unsigned char>(common[i])] = static_cast<unsigned char>(i + 1);
    }
};
constexpr ByteRanks byteRanks;

} // namespace

LiteralSearch::LiteralSearch(QByteArrayView Needle) : m_needle(Needle.toByteArray())
{
    const qsizetype n = m_needle.size();
    if (n < 2)
        return;
    const auto rank = [&](qsizetype i) { return byteRanks.rank[static_cast<unsigned char>(m_needle[i])]; };
    // For <li class="g"> the g at 11 ranks 31 and the = at 9 ranks 35, the two lowest, so m_first
    // is 9 and m_second 11.
    qsizetype a = 0;
    for (qsizetype i = 1; i < n; ++i) {
        if (rank(i) < rank(a))
            a = i;
    }
    // Starts at a place other than a, so the two always differ and m_second is at least 1;
    // BytePair takes 0 to mean no second byte.
    qsizetype b = a == 0 ? 1 : 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i != a && rank(i) < rank(b))
            b = i;
    }
    m_first = std::min(a, b);
    m_second = std::max(a, b);
}

BytePair LiteralSearch::pair() const
{
    BytePair pair;
    pair.first = m_first;
    pair.a = m_needle[m_first];
    pair.second = m_second;
    pair.b = m_needle[m_second];
    return pair;
}

qsizetype LiteralSearch::find(QByteArrayView Text, qsizetype From) const
{
    const qsizetype size = Text.size();
    const qsizetype n = m_needle.size();
    if (From < 0 || From > size)
        return -1;
    if (n == 0)
        return From;
    if (n > size - From)
        return -1;
    const char *const p = Text.data();
    if (n == 1) {
        const void *hit = std::memchr(p + From, m_needle[0], size_t(size - From));
        return hit ? static_cast<const char *>(hit) - p : -1;
    }
    qsizetype found = -1;
    ScanBytePairs(Text, From, pair(), [&](qsizetype at) {
        // The pair can match where the rest of the needle would run past the end, so the length is
        // tested before memcmp reads.
        if (at + n > size || std::memcmp(p + at, m_needle.constData(), size_t(n)) != 0)
            return true;
        found = at;
        return false;
    });
    return found;
}

void LiteralSearch::findAll(QByteArrayView Text, qsizetype From, std::vector<qsizetype> &Starts) const
{
    const qsizetype size = Text.size();
    const qsizetype n = m_needle.size();
    // A From past the end makes size - From negative, so the length test refuses it too.
    if (n == 0 || From < 0 || n > size - From)
        return;
    const char *const p = Text.data();
    if (n == 1) {
        // The search resumes one byte after each hit; at the end of the text memchr gets length 0
        // and returns null.
        for (const char *hit = p + From; (hit = static_cast<const char *>(std::memchr(hit, m_needle[0], size_t(p + size - hit))));)
            Starts.push_back(hit++ - p);
        return;
    }
    qsizetype next = From;  // no place before the end of the last one found
    ScanBytePairs(Text, From, pair(), [&](qsizetype at) {
        // For aa in aaaa the scan offers 0, 1 and 2; next becomes 2 after the first, so only 0 and
        // 2 are kept.
        if (at >= next && at + n <= size && std::memcmp(p + at, m_needle.constData(), size_t(n)) == 0) {
            Starts.push_back(at);
            next = at + n;
        }
        return true;
    });
}
