#pragma once
// The result-page reader's expressions, matched against UTF-8 bytes by
// PCRE2's 8-bit library with its JIT compiler. An expression is written in
// TRegExpr's dialect and means what it means there (default modifiers
// "gsr-imx": "." takes line breaks, "$" is the end of the text, letters and
// \w, \d, \b follow Unicode); positions are byte offsets.
//
//   const auto entry = PageRegex::get(expression);   // throws ERegExpr
//   PageMatch match;
//   for (qsizetype at = 0; entry->match(page.bytes(), at, match);) { ...; at = match.end(0); }
//
// Each expression is compiled once per process and shared by all threads
// (a compiled expression is read-only); a PageMatch belongs to one thread.

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <memory>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

// The offsets of one match, reused from search to search.
class PageMatch
{
public:
    PageMatch() = default;
    ~PageMatch();
    PageMatch(const PageMatch &) = delete;
    PageMatch &operator=(const PageMatch &) = delete;

    // Start and end of group n (0: the whole match); -1 for a group that did
    // not take part or does not exist.
    qsizetype start(int n) const;
    qsizetype end(int n) const;
    // The bytes of group n in the subject of the last match; empty for a
    // group that did not take part.
    QByteArrayView captured(int n) const;

private:
    friend class PageRegex;
    pcre2_real_match_data_8 *m_data = nullptr;
    quint32 m_pairs = 0;     // offset pairs m_data holds
    quint32 m_groups = 0;    // pairs set by the last match
    QByteArrayView m_subject;
};

class PageRegex
{
public:
    // The compiled expression; throws ERegExpr for an empty or broken one.
    static std::shared_ptr<const PageRegex> get(const QString &expression);

    ~PageRegex();
    PageRegex(const PageRegex &) = delete;
    PageRegex &operator=(const PageRegex &) = delete;

    // Searches Subject from byte Offset (0 <= Offset <= size, at a character
    // boundary). Subject must be valid UTF-8: a Utf8Page's bytes or a piece
    // of them cut at character boundaries. False when nothing matches or the
    // search gives up (a match limit).
    bool match(QByteArrayView subject, qsizetype offset, PageMatch &match) const;

private:
    explicit PageRegex(pcre2_real_code_8 *code);

    pcre2_real_code_8 *m_code;
    quint32 m_groups = 1;  // offset pairs of a match: the groups and the whole match
    bool m_jit = false;
};
