#pragma once
// One compiled Perl-syntax pattern over bytes (PCRE2, 8-bit, no UTF): the
// page analysis tool's searches. Patterns are compiled once and matched
// many times; "\W" and the word class are never used by the tool's own
// patterns, which spell the word class out (kNonWord) so that every byte of
// 0x80 and above (a letter of a multi-byte or 8-bit character) is a word byte.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <stdexcept>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace zb::analysis {

// Characters outside words: everything but ASCII letters, digits, "_" and
// the bytes 0x80..0xFF.
inline constexpr char kNonWord[] = "[^0-9A-Za-z_\\x80-\\xff]";

// A pattern that could not be compiled or a search that the library gave up
// (its match limit): the measure in question cannot be taken.
class EPatternError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TPattern
{
public:
    TPattern() = default;
    // Throws EPatternError when the pattern does not compile.
    explicit TPattern(const QByteArray &Pattern);
    ~TPattern();
    TPattern(TPattern &&Other) noexcept;
    TPattern &operator=(TPattern &&Other) noexcept;
    TPattern(const TPattern &) = delete;
    TPattern &operator=(const TPattern &) = delete;

    bool Valid() const { return m_code != nullptr; }
    const QByteArray &Source() const { return m_source; }

    // Searches Subject from byte From (0-based). On a match: true, with the
    // match's [Start, End) and, when Group > 0 and asked for, that group's
    // range (-1 when the group did not take part).
    bool Find(const QByteArray &Subject, qsizetype From, qsizetype *Start, qsizetype *End, int Group = 0,
              qsizetype *GroupStart = nullptr, qsizetype *GroupEnd = nullptr) const;
    // The number of successive non-overlapping matches, left to right. An
    // empty match moves the search on by one byte.
    int Count(const QByteArray &Subject) const;
    bool Matches(const QByteArray &Subject) const;

private:
    QByteArray m_source;
    pcre2_real_code_8 *m_code = nullptr;
    mutable pcre2_real_match_data_8 *m_data = nullptr;
};

// The searches of the page analysis tool that a plain scan answers as their
// patterns do, without a pattern machine: a literal (ASCII letters in either
// case when Caseless, the literal then given in lower case)
//   alone:                         Literal
//   Bounded:                       kNonWord (Literal) kNonWord
//   Repeated:                      (Literal) kNonWord{0,10000} (\1)
//   Repeated and Bounded:          kNonWord (Literal) kNonWord{0,10000} (\1) kNonWord
// Matches are counted left to right without overlapping, as TPattern::Count
// counts them. A repeated literal must begin with a word byte (so that the
// run of non-word bytes between its two copies ends where the second one
// begins); the literal is never empty.
class TLiteralSearch
{
public:
    TLiteralSearch(const QByteArray &Literal, bool Caseless, bool Bounded, bool Repeated);
    // Whether a literal can be searched for so when Repeated.
    static bool Repeatable(const QByteArray &Literal);
    int Count(const QByteArray &Subject) const;
    bool Matches(const QByteArray &Subject) const;
    // Every place of Subject where Lower (in lower case) stands, ASCII
    // letters in either case, overlapping places too: what a search of any
    // kind for the same literal in either case counts from (CountAt).
    static void Places(QByteArrayView Subject, const QByteArray &Lower, std::vector<qsizetype> &Out);
    // Count(Subject) from the Places of the literal in lower case.
    int CountAt(QByteArrayView Subject, const std::vector<qsizetype> &Places) const;
    // The literal in lower case.
    const QByteArray &Lower() const { return m_lower; }

private:
    // The end of the first match that begins at From or later; -1 for none.
    qsizetype NextEnd(QByteArrayView Subject, qsizetype From) const;
    // The end of the match whose literal begins at Pos; -1 for none.
    qsizetype EndAt(QByteArrayView Subject, qsizetype Pos) const;
    bool At(QByteArrayView Subject, qsizetype Pos) const;

    QByteArray m_literal, m_lower;
    bool m_caseless, m_bounded, m_repeated;
};

// Every byte that the pattern syntax could read as an operator is escaped:
// ASCII punctuation with "\", control bytes and blanks as "\xHH". Letters,
// digits and bytes of 0x80 and above stand as they are.
QByteArray EscapeFully(const QByteArray &Text);

} // namespace zb::analysis
