#include "tools/analysis/engine/Pattern.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zb::analysis {

TPattern::TPattern(const QByteArray &Pattern) : m_source(Pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.constData()), Pattern.size(), 0, &error, &offset,
                           nullptr);
    if (!m_code) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(error, text, sizeof text);
        throw EPatternError(QStringLiteral("pattern %1 does not compile at %2: %3")
                                .arg(QString::fromLatin1(Pattern))
                                .arg(offset)
                                .arg(QString::fromLatin1(reinterpret_cast<const char *>(text)))
                                .toStdString());
    }
    // JIT is an optimisation only: without it the interpreter answers alike.
    pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
    m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
}

TPattern::~TPattern()
{
    if (m_data)
        pcre2_match_data_free(m_data);
    if (m_code)
        pcre2_code_free(m_code);
}

TPattern::TPattern(TPattern &&Other) noexcept
    : m_source(std::move(Other.m_source)), m_code(Other.m_code), m_data(Other.m_data)
{
    Other.m_code = nullptr;
    Other.m_data = nullptr;
}

TPattern &TPattern::operator=(TPattern &&Other) noexcept
{
    if (this != &Other) {
        this->~TPattern();
        new (this) TPattern(std::move(Other));
    }
    return *this;
}

bool TPattern::Find(const QByteArray &Subject, qsizetype From, qsizetype *Start, qsizetype *End, int Group,
                    qsizetype *GroupStart, qsizetype *GroupEnd) const
{
    if (!m_code || From > Subject.size())
        return false;
    const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(Subject.constData()), Subject.size(), From, 0,
                               m_data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc < 0) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(rc, text, sizeof text);
        throw EPatternError(QStringLiteral("search for %1 failed: %2")
                                .arg(QString::fromLatin1(m_source))
                                .arg(QString::fromLatin1(reinterpret_cast<const char *>(text)))
                                .toStdString());
    }
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(m_data);
    if (Start)
        *Start = qsizetype(ov[0]);
    if (End)
        *End = qsizetype(ov[1]);
    if (Group > 0 && GroupStart && GroupEnd) {
        if (Group < rc && ov[2 * Group] != PCRE2_UNSET) {
            *GroupStart = qsizetype(ov[2 * Group]);
            *GroupEnd = qsizetype(ov[2 * Group + 1]);
        } else {
            *GroupStart = *GroupEnd = -1;
        }
    }
    return true;
}

int TPattern::Count(const QByteArray &Subject) const
{
    int n = 0;
    qsizetype from = 0, s = 0, e = 0;
    while (from <= Subject.size() && Find(Subject, from, &s, &e)) {
        ++n;
        from = e > s ? e : e + 1;
    }
    return n;
}

bool TPattern::Matches(const QByteArray &Subject) const
{
    return Find(Subject, 0, nullptr, nullptr);
}

namespace {
// kNonWord as a test of one byte.
inline bool nonWord(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return !(u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_');
}
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Calls Visit(p) for the places p from From on where the literal L can
// begin, in order, until it answers true: every place whose first, second
// and last bytes are L's (ASCII letters in either case when Caseless, L then
// in lower case), and some others. Returns the place Visit took, or -1.
template <typename TVisit>
qsizetype candidates(QByteArrayView S, qsizetype From, const QByteArray &L, bool Caseless, TVisit &&Visit)
{
    const qsizetype n = S.size(), m = L.size();
    const char *s = S.data();
    const qsizetype last = n - m; // the last place L can begin
    // A letter's byte with 0x20 set is its lower case.
    const auto fold = [Caseless](char c) { return char(Caseless && c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const char first = L[0];
    qsizetype p = std::max<qsizetype>(From, 0);
#if defined(__SSE2__)
    // Sixteen places at a time; the loads end within the subject.
    const char second = m > 1 ? L[1] : first, final = L[m - 1];
    const __m128i first16 = _mm_set1_epi8(first), second16 = _mm_set1_epi8(second), final16 = _mm_set1_epi8(final);
    const __m128i firstFold = _mm_set1_epi8(fold(first)), secondFold = _mm_set1_epi8(fold(second)),
                  finalFold = _mm_set1_epi8(fold(final));
    const qsizetype secondAt = m > 1 ? 1 : 0;
    for (; p + 15 <= last && p + 16 < n; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p + secondAt));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + p + m - 1));
        const __m128i hit = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstFold), first16),
                          _mm_cmpeq_epi8(_mm_or_si128(b, secondFold), second16)),
            _mm_cmpeq_epi8(_mm_or_si128(z, finalFold), final16));
        for (auto mask = unsigned(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1)
            if (Visit(p + __builtin_ctz(mask)))
                return p + __builtin_ctz(mask);
    }
#endif
    const char firstFoldByte = fold(first);
    for (; p <= last; ++p)
        if (char(s[p] | firstFoldByte) == first && Visit(p))
            return p;
    return -1;
}

// L (lower case) at Pos of S, ASCII letters in either case.
inline bool atNoCase(const char *S, qsizetype Pos, const QByteArray &L)
{
    const char *l = L.constData();
    for (qsizetype k = 0; k < L.size(); ++k)
        if (lowerAscii(S[Pos + k]) != l[k])
            return false;
    return true;
}
} // namespace

TLiteralSearch::TLiteralSearch(const QByteArray &Literal, bool Caseless, bool Bounded, bool Repeated)
    : m_literal(Literal), m_lower(Literal), m_caseless(Caseless), m_bounded(Bounded), m_repeated(Repeated)
{
    for (char &c : m_lower)
        c = lowerAscii(c);
}

bool TLiteralSearch::Repeatable(const QByteArray &Literal) { return !Literal.isEmpty() && !nonWord(Literal[0]); }

bool TLiteralSearch::At(QByteArrayView Subject, qsizetype Pos) const
{
    const qsizetype m = m_literal.size();
    if (Pos + m > Subject.size())
        return false;
    return m_caseless ? atNoCase(Subject.data(), Pos, m_lower)
                      : std::memcmp(Subject.data() + Pos, m_literal.constData(), size_t(m)) == 0;
}

qsizetype TLiteralSearch::EndAt(QByteArrayView Subject, qsizetype Pos) const
{
    const qsizetype n = Subject.size(), m = m_literal.size();
    const char *s = Subject.data();
    if (!At(Subject, Pos) || (m_bounded && !nonWord(s[Pos - 1])))
        return -1;
    qsizetype e = Pos + m;
    if (m_repeated) {
        // The run of non-word bytes, then the literal again (in any case
        // when caseless, as a back reference compares).
        const qsizetype limit = std::min(n, e + 10001);
        while (e < limit && nonWord(s[e]))
            ++e;
        if (e - (Pos + m) > 10000 || !At(Subject, e))
            return -1;
        e += m;
    }
    if (m_bounded) {
        if (e >= n || !nonWord(s[e]))
            return -1;
        ++e;
    }
    return e;
}

qsizetype TLiteralSearch::NextEnd(QByteArrayView Subject, qsizetype From) const
{
    // A bounded match begins with the non-word byte before the literal.
    qsizetype end = -1;
    candidates(Subject, From + (m_bounded ? 1 : 0), m_caseless ? m_lower : m_literal, m_caseless,
               [&](qsizetype p) { return (end = EndAt(Subject, p)) >= 0; });
    return end;
}

int TLiteralSearch::Count(const QByteArray &Subject) const
{
    int n = 0;
    for (qsizetype from = 0; (from = NextEnd(Subject, from)) >= 0;)
        ++n;
    return n;
}

bool TLiteralSearch::Matches(const QByteArray &Subject) const { return NextEnd(Subject, 0) >= 0; }

void TLiteralSearch::Places(QByteArrayView Subject, const QByteArray &Lower, std::vector<qsizetype> &Out)
{
    Out.clear();
    if (Lower.isEmpty())
        return;
    const char *s = Subject.data();
    candidates(Subject, 0, Lower, true, [&](qsizetype p) {
        if (atNoCase(s, p, Lower))
            Out.push_back(p);
        return false;
    });
}

int TLiteralSearch::CountAt(QByteArrayView Subject, const std::vector<qsizetype> &Places) const
{
    // The matches NextEnd finds one after another, read from the places
    // (Places holds every place a repeated search could begin).
    int count = 0;
    qsizetype from = 0;
    for (const qsizetype p : Places) {
        if (p < from + (m_bounded ? 1 : 0))
            continue;
        if (const qsizetype e = EndAt(Subject, p); e >= 0) {
            ++count;
            from = e;
        }
    }
    return count;
}

QByteArray EscapeFully(const QByteArray &Text)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(Text.size() * 2);
    for (char c : Text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            out += c;
        } else if (u > 0x20 && u < 0x7f) {
            out += '\\';
            out += c;
        } else {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

} // namespace zb::analysis
