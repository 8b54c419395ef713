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
//
// An expression that begins with plain text (most entry and next-page
// expressions: "<li class="g">", "<a id="pnnext" href="([^"]+)"") has that
// text looked for first (LiteralSearch), and PCRE2 starts at the first place
// that holds it; an expression that is plain text only is not handed to
// PCRE2 at all.

#include "tools/searchengine/LiteralSearch.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <memory>
#include <vector>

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
    qsizetype m_textStart = -1;  // the last match of plain text (not in m_data), else -1
    qsizetype m_textEnd = -1;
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
    // The same where Subject is only the beginning of a longer text (cut at
    // a character boundary): true only for the match that the whole text
    // gives, whatever follows; false when there is none in Subject or when
    // the rest of the text could change it (a match that might go on, or
    // a search that reached the end of Subject).
    bool matchBeginning(QByteArrayView subject, qsizetype offset, PageMatch &match) const;
    // For an expression that is plain text: appends the starts of its
    // matches from Offset on to Starts, as repeated searches from the end of
    // the last match give them, and answers the length of a match. -1 (and
    // nothing appended) for any other expression.
    qsizetype plainMatches(QByteArrayView subject, qsizetype offset, std::vector<qsizetype> &starts) const;

private:
    explicit PageRegex(pcre2_real_code_8 *code);
    bool search(QByteArrayView subject, qsizetype offset, PageMatch &match, bool beginning) const;

    pcre2_real_code_8 *m_code;
    quint32 m_groups = 1;  // offset pairs of a match: the groups and the whole match
    bool m_jit = false;
    LiteralSearch m_prefix;  // the UTF-8 text every match begins with; empty when none is known
    bool m_plain = false;  // the expression is m_prefix and nothing else
};

// The compiled form of an expression that an object keeps as a setting: the
// process-wide cache is asked again only when the text changes. Belongs to
// one thread, as its owner does.
class PageRegexSlot
{
public:
    // Throws ERegExpr for an empty or broken expression.
    const PageRegex &get(const QString &expression);

private:
    std::shared_ptr<const PageRegex> m_regex;
    QString m_expression;
};
