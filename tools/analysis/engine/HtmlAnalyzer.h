#pragma once
// The page factor analyser: given one keyword line, one page source and the
// page's address, it measures how the keyword is used in each area of the
// page and reports every measurement as a factor line "ID=value".
//
// Texts are the page's bytes as they came; letter case is ASCII only and
// every byte of 0x80 and above counts as a letter (kNonWord). Keywords are
// escaped fully before they enter a pattern, so any keyword is searched for
// as written. Each keyword pattern is compiled once per analyser.

#include "shared/html/HTMLParser.h"
#include "tools/analysis/engine/CssPars.h"
#include "tools/analysis/engine/Pattern.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>
#include <QtCore/QByteArrayList>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zb::analysis {

// Unwinds an analysis whose caller asked, through an event, to stop.
class EAnalizerCancelException : public std::exception
{
public:
    const char *what() const noexcept override { return ""; }
};

// --- helpers that need no analyser -----------------------------------------

// CR LF pairs and 33 punctuation characters become blanks, runs of blanks
// one blank, the ends trimmed.
QByteArray NormaliseText(const QByteArray &Text);
int CountWordsIn(const QByteArray &Text);
// The text outside tags (the directory store's reader uses it too).
QByteArray StripTags(const QByteArray &Text);
// "," -> ",<wbr>", then "." -> ".<wbr>" (before a text enters a report line).
QByteArray TextFormater(const QByteArray &Text);
// The text lines ("TTL_TITLE_@TTL@", ...) whose page text went through
// TextFormater: the report shows their break hints as markup and the rest
// as text (zb::wendrix::htmlEscapeHinted).
bool BreakHintedLine(QStringView Id);
// A colour as 0xRRGGBB: one of the sixteen HTML 4 names, "#RRGGBB", "$hex"
// or a decimal number; nullopt when the value cannot be read.
std::optional<qint32> ParseHtmlColour(const QByteArray &Value);
// The value of a node's attribute (names compared without regard to case);
// empty when missing.
QByteArray AttributeValue(const THierarchyNode *Node, QByteArrayView Name);
// The same value as a view into the node's attribute line, for readers that
// only look at it: valid while the node keeps its lines.
QByteArrayView AttributeView(const THierarchyNode *Node, QByteArrayView Name);
// Calls Visit(node) for every node below From, depth first, a node before
// its children, without recursion (a page may nest a million elements);
// Visit answers false to end the walk.
template <typename TVisit>
void WalkBelow(const THierarchyNode *From, TVisit &&Visit)
{
    std::vector<const THierarchyNode *> stack;
    for (int i = From->GetCount() - 1; i >= 0; --i)
        stack.push_back(From->GetItem(i));
    while (!stack.empty()) {
        const THierarchyNode *n = stack.back();
        stack.pop_back();
        if (!Visit(n))
            return;
        for (int i = n->GetCount() - 1; i >= 0; --i)
            stack.push_back(n->GetItem(i));
    }
}
// Depth first, a node before its children; an empty name or "*" takes all.
void FindAll(const THierarchyNode *From, const QByteArray &Name, std::vector<const THierarchyNode *> &Out);
// The texts of the subtree's text nodes, in document order.
QByteArray NodeText(const THierarchyNode *Node);
// The rebuilt markup of the node's children.
QByteArray InnerHtml(const THierarchyNode *Node);
// The same without the subtrees Skip answers true for (TSkipNode): an
// element whose text is read for itself leaves out the elements of its kind
// nested in it, which are read for themselves.
QByteArray NodeText(const THierarchyNode *Node, const TSkipNode &Skip);
QByteArray InnerHtml(const THierarchyNode *Node, const TSkipNode &Skip);
// An element named Name (ASCII letters in either case).
bool IsElement(const THierarchyNode *Node, QByteArrayView Name);

// The parts of an address as the client library's URL parser gives them.
struct TUrlParts
{
    QByteArray Proto, User, Password, Host, Port, Path;
};
TUrlParts ParseUrl(const QByteArray &Url);

QByteArray StripBlocks(const QByteArray &Text, const QByteArray &StartMarker, const QByteArray &EndMarker);
QByteArray CollectBlocks(const QByteArray &Text, const QByteArray &StartMarker, const QByteArray &EndMarker);

// --- the analyser ------------------------------------------------------------

class THTMLAnaliser
{
public:
    using TTextEvent = std::function<void(THTMLAnaliser *Sender, const QByteArray &Text, bool &Cancel)>;
    using TLogEvent = std::function<void(THTMLAnaliser *Sender, const QString &Text)>;

    // An area text prepared once: the text as given, its normal form and its
    // lower-cased normal form, and its words as offsets into the normal form.
    struct TArea
    {
        QByteArray Raw;
        QByteArray Normal;
        QByteArray NormalLower;
        QByteArray Doubled; // "  " + Normal with blanks doubled + "  "
        QByteArray Padded;  // " " + Raw + " ", the subject of the repetition patterns
        // [start, end) in Normal, 32-bit (a page is read up to 2 GB): half
        // the room of a long text's list
        std::vector<std::pair<qint32, qint32>> Words;
        // tfNormal: Text is in its normal form already (NormaliseText's
        // result, which it keeps as it is).
        enum TTextForm { tfRaw, tfNormal };
        explicit TArea(const QByteArray &Text, TTextForm Form = tfRaw);
        // Every place of Lower (a literal in lower case) in Doubled, ASCII
        // letters in either case: found at the first call, kept for the
        // counts of every kind that follow.
        const std::vector<qsizetype> &PlacesOf(const QByteArray &Lower) const;

    private:
        mutable std::vector<std::pair<QByteArray, std::vector<qsizetype>>> m_places;
    };

    struct TForms
    {
        int Exact = 0, CaseVariants = 0, PartialVariants = 0;
    };

    // What the analyser's tag parser keeps of a page's nodes for the next.
    static constexpr size_t kSpareNodeBytes = size_t(16) << 20;

    THTMLAnaliser();
    ~THTMLAnaliser();

    bool CaseSensitive = false;
    bool PartialMatch = false;
    QByteArray LinkedStyleText;
    QByteArray OdpTitle = "TI1_NOTFND";
    QByteArray OdpDescription = "TI1_NOTFND";
    QByteArray OdpCategory = "TI1_NOTFND";
    TTextEvent OnFactor;
    TTextEvent OnAreaDone;
    // What could not be measured, and why. Without a handler such lines go
    // to the Qt message log as warnings.
    TLogEvent OnLog;

    void SetKeyword(const QByteArray &Line);
    bool LoadStopWords(const QString &FileName);
    void SetStopWords(const QByteArrayList &Words);
    void SetPageUrl(const QByteArray &Url);
    void SetLocalFileName(const QByteArray &Path);
    void AnalysePage(const QByteArray &Source);

    const QByteArrayList &InternalLinks() const { return m_internalLinks; }
    const QByteArray &Host() const { return m_host; }
    const QByteArray &PageUrl() const { return m_pageUrl; }
    // A link of the page resolved against the page's address (RFC 3986).
    QByteArray ResolveLink(const QByteArray &Href) const;
    // The link names neither a scheme nor a host: it is resolved.
    static bool RelativeReference(const QByteArray &Href);
    const QByteArray &PageName() const { return m_pageName; }
    const QByteArray &DirName() const { return m_dirName; }
    int Depth() const { return m_depth; }
    const QByteArray &StyleSheetHref() const { return m_styleSheetHref; }
    const QByteArray &TitleText() const { return m_title; }
    const QByteArray &DescriptionText() const { return m_meta[0]; }
    const QByteArray &InternalAnchors() const { return m_internalAnchors; }
    const QByteArray &ExternalAnchors() const { return m_externalAnchors; }
    const QByteArrayList &Keywords() const { return m_keywords; }
    const QByteArray &Phrase() const { return m_phrase; }
    bool KeywordInTitle();
    bool KeywordInBody();

    void WriteFactors(bool LocalPage, bool TitleNotUnique, bool ShowHeadingsText, bool ShowKeywordsText,
                      bool ShowDescriptionText, bool DescriptionNotUnique, bool ShowTitleText);

    // The keyword measures (options as given, else the analyser's).
    int CountKeyword(const QByteArray &Keyword, const TArea &Area, bool Partial, bool Case);
    int CountKeyword(int Entry, const TArea &Area, bool Partial, bool Case);
    int CountOccurrences(const TArea &Area, bool Case, bool Partial);
    int CountOccurrences(const TArea &Area) { return CountOccurrences(Area, CaseSensitive, PartialMatch); }
    int CountPhrase(const TArea &Area) { return CountKeyword(0, Area, PartialMatch, CaseSensitive); }
    TForms CountForms(const TArea &Area);
    static double Density(int Words, int Occurrences);
    double Prominence(const TArea &Area);
    int CountRepetitions(const QByteArray &Text);
    // The same for a text given with one blank added at either end.
    int CountRepetitionsPadded(const QByteArray &Subject);
    // Whether CountRepetitionsPadded would count any, found by the first.
    bool RepetitionInPadded(const QByteArray &Subject);
    bool HasStopWord(const TArea &Area) const;
    bool KeywordPresent(const QByteArray &Text);
    bool KeywordInText(const QByteArray &Text);
    bool KeywordAsPart(const QByteArray &Name) const;
    bool KeywordAsSeparatePart(const QByteArray &Name) const;
    static void SplitFirstLastWords(const QByteArray &Text, int First, int Last, QByteArray &FirstWords,
                                    QByteArray &LastWords);
    bool RepetitionFound() const { return m_repetition; }

    // The page-level checks.
    bool TextColourNearBackground();
    bool HasTinyText();
    const TCSSParser &StyleParser() const { return m_css; }
    // The page's elements of one lower-case name, in document order (from
    // one walk of the tree per page).
    const std::vector<const THierarchyNode *> &Elements(const QByteArray &LowerName) const;
    THTMLParser &Parser() { return *m_parser; }

private:
    enum TPatternKind { pkDoubled, pkSingle, pkRepeat };
    // Test of the phrase when it is the only entry, else of any of its words
    // (by entry, or by index into the keyword lists).
    bool AnyEntry(const std::function<bool(const QByteArray &)> &Test) const;
    bool AnyEntryAt(const std::function<bool(qsizetype)> &Test) const;
    // A keyword's search of one kind: a plain scan where it answers as the
    // pattern would, the compiled pattern otherwise.
    struct TSearch;
    const TSearch &KeywordPattern(const QByteArray &Keyword, TPatternKind Kind, bool Partial, bool Case);
    double Score(const TArea &Area, const QByteArray &Word, int &FirstSum, int Target, bool Last, bool &AllFirst);
    void EnsureStyles();
    void HandleTag(TTagNode *Node);
    void IndexElements();
    void CollectLinks();
    static void AddAnchor(QByteArray &Texts, const QByteArray &Anchor);

    // Writes the line made of Parts to OnFactor.
    void Emit(std::initializer_list<QByteArrayView> Parts);
    // Id (a literal) is being measured, for the log.
    void Measuring(const char *Id)
    {
        m_currentId = Id;
        m_currentIdTail = "";
    }
    void Area(const char *Caption);
    void AddTotals(int Words, int Occurrences, double Prominence, int Frequency, int Repetitions, int Partial,
                   int CaseVariants, int Exact);
    void Log(const QString &Text);

    std::unique_ptr<THTMLParser> m_parser;
    TCSSParser m_css;
    bool m_cssParsed = false;
    QByteArray m_phrase;
    QByteArrayList m_keywords;
    QByteArrayList m_keywordsLower; // m_keywords, ASCII letters in lower case
    QSet<QByteArray> m_stopWords; // lower case
    QHash<QByteArray, std::shared_ptr<TSearch>> m_patterns;

    QByteArray m_pageUrl, m_host, m_pageName, m_dirName;
    mutable QUrl m_base;  // m_pageUrl parsed, on the first relative link
    mutable QByteArray m_baseOrigin, m_baseFolder;  // "http://host:port" and the page's folder with its "/"
    std::optional<QByteArray> m_ownAddress; // a fragment's link resolved ("#"), on the first such link
    int m_depth = 0;

    QByteArray m_source;
    QByteArray m_paddedSource; // " " + source + " ", made at the first keyword line
    std::optional<QByteArray> m_bodyNormal; // the body text's normal form, likewise
    QByteArray m_title;
    int m_titleCount = 0;
    // description, keywords, refresh, author, robots
    QByteArray m_meta[5];
    int m_metaCount[5] = {0, 0, 0, 0, 0};
    QByteArray m_body;
    QByteArray m_inlineStyle;
    QByteArray m_styleSheetHref;
    QByteArrayList m_internalLinks;
    QByteArray m_internalAnchors, m_externalAnchors;

    int m_totWords = 0, m_totOcc = 0, m_totExact = 0, m_totCase = 0, m_totPartial = 0, m_totRep = 0,
        m_totFreq = 0;
    double m_totProm = 0;
    int m_totAreas = 0;
    bool m_repetition = false;
    // the factor being measured, for the log: literals, the second the
    // tail of a composite identifier
    const char *m_currentId = "";
    const char *m_currentIdTail = "";
    QByteArray m_line; // the factor line being written
    QHash<QByteArray, std::vector<const THierarchyNode *>> m_elements;
    // What does not depend on the keyword line, found once per page: a page
    // measured for several lines does not repeat it.
    struct TPageFacts
    {
        bool nearColour = false, frames = false, forms = false, javascript = false, vbscript = false,
             tiny = false, titleFirst = false;
        QByteArray bold, under, colouredFont, comments;
        // the headings of every level and those of the first; the link texts
        QByteArray headings, h1, anchors;
    };
    const TPageFacts &Facts();
    // The prepared area of a text, built once per page.
    const TArea &AreaOf(const QByteArray &Text, TArea::TTextForm Form = TArea::tfRaw);
    std::optional<TPageFacts> m_facts;
    QHash<QByteArray, std::shared_ptr<TArea>> m_areas;
    std::vector<const THierarchyNode *> m_withClass; // elements with a non-empty class
};

} // namespace zb::analysis
