/*
 * Searches byte strings in two ways: with compiled PCRE2 expressions, and with a hand-written
 * matcher for plain literals that may need non-word bytes around them or a second occurrence after
 * them. Both report byte offsets, and both count by resuming at the end of the previous match. The
 * literal matcher funnels its candidate positions through one check, EndAt, so searching and
 * counting from a prepared list of places apply the same rules. Text can also be escaped so that
 * an expression takes it literally.
 */
#include "tools/analysis/engine/Pattern.h"
#include "tools/analysis/engine/TextUtil.h"

#include <algorithm>
#include <cstring>

// Must precede the header: it maps the generic pcre2_ names to the 8-bit functions, so code units
// and offsets are bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zb::analysis {

TPattern::TPattern(const QByteArray &Pattern) : m_source(Pattern)
{
    // Option bits of 0 leave UTF mode off, so a multi-byte character counts as several units
    // unless the pattern itself switches modes. A throw here leaks nothing, since no code block
    // was created.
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
    // Sized from the pattern, so the offset vector has room for each capture group. Find
    // overwrites this block although it is const, so calls on one object must not overlap.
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
    // Emptying the source keeps its destructor from freeing the handles now owned here; its Find
    // then answers false.
    Other.m_code = nullptr;
    Other.m_data = nullptr;
}

TPattern &TPattern::operator=(TPattern &&Other) noexcept
{
    if (this != &Other) {
        // Destroying and rebuilding in place is sound only because the move constructor is
        // noexcept: a throw between the two would leave a dead object. The self-assignment test
        // keeps the source alive.
        this->~TPattern();
        new (this) TPattern(std::move(Other));
    }
    return *this;
}

bool TPattern::Find(const QByteArray &Subject, qsizetype From, qsizetype *Start, qsizetype *End, int Group,
                    qsizetype *GroupStart, qsizetype *GroupEnd) const
{
    // From equal to the size is allowed, since an empty match can lie at the very end. The outputs
    // stay untouched when nothing is found.
    if (!m_code || From > Subject.size())
        return false;
    // Passing From as an offset, not cutting the subject, lets look-behinds and anchors see the
    // bytes before it.
    const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(Subject.constData()), Subject.size(), From, 0,
                               m_data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    // Other negative codes, such as an exceeded match limit, throw so that they are not mistaken
    // for "no match".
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
        // rc is one more than the highest group set. With "(a)|(b)", subject "a" gives rc 2, so
        // group 2 fails the first test; subject "b" gives rc 3 with group 1 unset. Both yield -1.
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
        // An empty match must advance one byte or the loop would never end: "x*" on "ab" matches
        // at 0, 1 and 2, giving 3.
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
    // The cast matters where char is signed. Bytes from 0x80 up count as word bytes, so UTF-8
    // letters do not end a word.
    const auto u = static_cast<unsigned char>(c);
    return !(u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_');
}
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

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

// A literal starting with a word byte stops the greedy run of non-word bytes exactly at its second
// occurrence, so EndAt needs no backtracking.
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
    // When bounded, Pos must be at least 1, as the byte before it is read; NextEnd and CountAt
    // both ensure this.
    if (!At(Subject, Pos) || (m_bounded && !nonWord(s[Pos - 1])))
        return -1;
    qsizetype e = Pos + m;
    if (m_repeated) {
        // The run of non-word bytes, then the literal again (in any case
        // when caseless, as a back reference compares).
        const qsizetype limit = std::min(n, e + 10001);
        // The limit lets the scan go one byte beyond the 10000 allowed, which tells a gap that
        // just fits from one too long.
        while (e < limit && nonWord(s[e]))
            ++e;
        if (e - (Pos + m) > 10000 || !At(Subject, e))
            return -1;
        e += m;
    }
    if (m_bounded) {
        if (e >= n || !nonWord(s[e]))
            return -1;
        // The closing non-word byte belongs to the match. Bounded and repeated, "ab" at 1 in " ab,
        // ab." passes the gap to 5, the second literal to 7 and returns 8.
        ++e;
    }
    return e;
}

qsizetype TLiteralSearch::NextEnd(QByteArrayView Subject, qsizetype From) const
{
    // A bounded match begins with the non-word byte before the literal.
    qsizetype end = -1;
    // A rejected candidate sets end back to -1, so that is also the answer when none fits.
    ForEachCandidate<true>(Subject, From + (m_bounded ? 1 : 0), m_caseless ? m_lower : m_literal, m_caseless,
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
    // Overlapping occurrences are kept, because which of them count depends on the rules of the
    // search that reads the list. Lower must already be in lower case.
    ForEachCandidate<true>(Subject, 0, Lower, true, [&](qsizetype p) {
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
        // A closing byte already consumed cannot open the next match: bounded "a" in " a a " ends
        // at 3, so the place at 3 is skipped and the count is 1, as with NextEnd.
        if (p < from + (m_bounded ? 1 : 0))
            continue;
        // Places are gathered without regard to case; EndAt compares again, so a case-sensitive
        // search can use the same list.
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
        // A backslash before a letter or digit could form an escape with its own meaning, so these
        // stay bare.
        if (u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            out += c;
        } else if (u > 0x20 && u < 0x7f) {
            out += '\\';
            out += c;
        } else {
            // Always two hex digits, the most this escape reads, so a following digit is not
            // absorbed: "a 1" becomes "a\x201".
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

} // namespace zb::analysis
