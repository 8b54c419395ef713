// The factor lines of the page factor analyser, in report order.
#include "tools/analysis/engine/HtmlAnalyzer.h"
#include "tools/analysis/engine/TextUtil.h"
#include "tools/searchengine/PageText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zb::analysis {

namespace {
// Value words of the factor lines. kNotFound works both ways: the directory entry's texts are
// compared with it, and it is also written out as a value.
constexpr QByteArrayView kYes = "TI2_YES";
constexpr QByteArrayView kNo = "TI2_NO";
constexpr QByteArrayView kPresent = "TAG_PRESENT";
constexpr QByteArrayView kMissing = "TAG_MISSING";
constexpr QByteArrayView kNotFound = "TI1_NOTFND";

QByteArrayView yn(bool b) { return b ? kYes : kNo; }
// A whole number's digits, made without an allocation (a line's value lives
// only as long as the line is written).
struct Number
{
    // The longest qint64, "-9223372036854775808", has 20 characters, so to_chars always has room.
    // No terminating zero is written; size alone marks the end.
    char digits[24];
    qsizetype size;
    // The view points into this object. A temporary from num() lives until the end of the full
    // expression, which covers a call such as put(id, num(n)); a view kept in a variable would
    // outlive its digits.
    operator QByteArrayView() const { return QByteArrayView(digits, size); }
};
Number num(qint64 n)
{
    Number out;
    out.size = std::to_chars(out.digits, out.digits + sizeof out.digits, n).ptr - out.digits;
    return out;
}
// The value is taken as a percentage already and is not scaled: 12.5 becomes "12.50%".
QByteArray percentText(double v) { return QByteArray::number(v, 'f', 2) + '%'; }

// Characters, not bytes, of UTF-8 text: every byte that does not continue a
// character ("Привет" is 6, not 12).
int charCount(QByteArrayView Text)
{
    int n = 0;
    for (const char c : Text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

int charsWithoutBlanks(const THTMLAnaliser::TArea &a)
{
    // A blank is one byte and one character, so the two counts can be subtracted: "Привет мир" has
    // 10 characters and gives 9.
    return charCount(a.Normal) - int(a.Normal.count(' '));
}

// Whether a line holds "<script" and, further on the same line,
// "javascript" (or "vbscript"), without regard to case: the pattern
// "<script.{0,}WORD" without its backtracking, so that a page of many script
// tags stays linear.
bool scriptUses(const QByteArray &Text, const QByteArray &Word)
{
    qsizetype pos = 0;
    // -2 lies below every possible start, so the first tag triggers the first search for Word.
    qsizetype word = -2; // last position found for Word (-1: none further)
    while ((pos = IndexOfNoCase(Text, "<script", pos)) >= 0) {
        const qsizetype from = pos + 7;
        // The last hit is reused while it still lies behind the current tag, so the text between
        // is not searched again for every tag.
        if (word != -1 && word < from)
            word = IndexOfNoCase(Text, Word, from);
        // No Word behind this tag means none behind a later one either, so the scan can end here.
        if (word < 0)
            return false;
        const qsizetype eol = Text.indexOf('\n', from);
        // Word is the nearest hit behind the tag, so comparing it with the line end is enough;
        // without a line end this is the last line. In "<script>", a line break, "<script
        // javascript", the first tag has its line end at 8 and Word at 17, so the scan goes on,
        // and the second tag answers true.
        if (eol < 0 || word < eol)
            return true;
        // The rest of this line can be skipped: the nearest Word lies past its end, so another
        // "<script" on the same line could not match.
        pos = eol + 1;
    }
    return false;
}

// "<font" ... "</font>" spans whose start tag names a colour.
QByteArray colouredFontText(const QByteArray &Markup)
{
    // Spans are joined as they stand in the markup, from just behind "<font" to the nearest
    // "</font>". A start tag's attributes therefore come along: <font color="red">Hi</font> adds '
    // color="red">Hi'.
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype f = IndexOfNoCase(Markup, "<font", pos);
        if (f < 0)
            break;
        const qsizetype from = f + 5;
        const qsizetype e = IndexOfNoCase(Markup, "</font>", from);
        // A "<font" that is never closed ends the scan; what was collected before it is kept.
        if (e < 0)
            break;
        // A view, so spans that name no colour cost no copy.
        const QByteArrayView span(Markup.constData() + from, e - from);
        if (IndexOfNoCase(span, "color=") >= 0)
            out += span;
        pos = e + 7;
    }
    return out;
}
// Whether the rebuilt markup of Node's children can hold "<font" (any
// case): only where an element's name begins with "font", or a name, text or
// attribute line below it holds "<font" itself. The markup puts its own
// bytes between those pieces ("<", blanks, quotes, ">"); two pieces meet
// without them only as adjacent texts, and a text holds a "<" only at the
// very end of a page. The body of most pages is so answered without
// rebuilding it.
bool mayHoldFont(const THierarchyNode *Node)
{
    // Most pieces hold no "<" at all: memchr answers them.
    auto holds = [](const QByteArray &piece) {
        // "<font" takes five bytes, so its "<" can stand no later than size - 5; searching the
        // first size - 4 bytes covers just those places. In a piece of 7 bytes these are 0 to 2.
        // The size test keeps the length given to memchr positive.
        return piece.size() >= 5 && std::memchr(piece.constData(), '<', size_t(piece.size() - 4))
               && IndexOfNoCase(piece, "<font") >= 0;
    };
    bool found = false;
    WalkBelow(Node, [&](const THierarchyNode *n) {
        const QByteArray &name = n->Name();
        // found is assigned afresh for each node, not accumulated, so the answer depends on the
        // walk ending at the first false this callback returns.
        found = (name.size() >= 4 && EqualsNoCase(QByteArrayView(name.constData(), 4), "font")) || holds(name)
                || holds(n->Text())
                || std::any_of(n->Attributes().cbegin(), n->Attributes().cend(), holds);
        return !found;
    });
    return found;
}
} // namespace

// Joins the parts into one line and hands it to OnFactor. A handler that sets cancel ends the
// whole run through the exception, which WriteFactors catches; no caller in between has to test a
// result.
void THTMLAnaliser::Emit(std::initializer_list<QByteArrayView> Parts)
{
    // One line buffer serves every line: its room stays from line to line
    // (a handler that keeps a line keeps its own copy).
    m_line.resize(0);
    for (const QByteArrayView part : Parts)
        m_line += part;
    bool cancel = false;
    if (OnFactor)
        OnFactor(this, m_line, cancel);
    if (cancel)
        throw EAnalizerCancelException();
}

// Tells the handler that a group of factors is done, with the same way to cancel as Emit. The
// caption is wrapped without a copy, so it must outlive whatever the handler keeps of it; the
// callers here pass literals.
void THTMLAnaliser::Area(const char *Caption)
{
    bool cancel = false;
    if (OnAreaDone)
        OnAreaDone(this, QByteArray::fromRawData(Caption, qsizetype(std::strlen(Caption))), cancel);
    if (cancel)
        throw EAnalizerCancelException();
}

// Areas are kept by their text, so the words of a text are prepared once however many factors, or
// keyword lines, ask for it, and equal texts share one area. Form matters only when the text is
// seen for the first time. The area sits behind a shared pointer, so the returned reference stays
// good when later insertions rearrange the map.
const THTMLAnaliser::TArea &THTMLAnaliser::AreaOf(const QByteArray &Text, TArea::TTextForm Form)
{
    // A text in its normal form makes the same area as either kind.
    auto it = m_areas.constFind(Text);
    if (it == m_areas.constEnd())
        it = m_areas.insert(Text, std::make_shared<TArea>(Text, Form));
    return **it;
}

// Collects what depends on the page alone and not on the keywords, at the first request, and keeps
// it for later calls of WriteFactors. The result is built in a local and stored at the very end,
// so an exception on the way leaves no half-filled facts behind.
const THTMLAnaliser::TPageFacts &THTMLAnaliser::Facts()
{
    if (m_facts)
        return *m_facts;
    TPageFacts f;
    f.nearColour = TextColourNearBackground();
    f.frames = !Elements("frame").empty() || !Elements("iframe").empty();
    f.forms = !Elements("form").empty();
    f.tiny = HasTinyText();
    // The page without comments (and scripts) is made here, where it is
    // read, and let go after: a page analysed for its title and body only
    // never needs it.
    QByteArray head;
    {
        // Comments go first, so a script tag that is commented out does not count as a use of the
        // language.
        const QByteArray noComments = StripBlocks(m_source, "<!--", "-->");
        f.javascript = scriptUses(noComments, "javascript");
        f.vbscript = scriptUses(noComments, "vbscript");
        head = CollectBlocks(StripBlocks(noComments, "<script", "</script>"), "<HEAD>", "</HEAD>");
    }
    // The first tag of a plain "<head>": "(?i)<([a-z,\d]{0,})", group 1.
    const qsizetype lt = head.indexOf('<');
    // Reads the name behind the first "<" of the head: "<title>Shop" gives "title" and a match,
    // "<meta name=..." gives "meta" and none. A head without a tag leaves titleFirst at its
    // default.
    if (lt >= 0) {
        qsizetype e = lt + 1;
        while (e < head.size()) {
            const char c = head[e];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ','))
                break;
            ++e;
        }
        f.titleFirst = EqualsNoCase(head.mid(lt + 1, e - lt - 1), "TITLE");
    }
    const auto &bodies = Elements("body");
    if (!bodies.empty()) {
        // When the markup holds several bodies, the first one supplies the bold, underlined and
        // coloured texts.
        const THierarchyNode *body = bodies.front();
        // One walk below the body finds its B, STRONG and U elements, each
        // kind in document order: the outermost of each kind only, since an
        // element's text holds that of the same kind inside it (unclosed
        // "<b>"s nest: taking each one's text would read the page once per
        // level).
        std::vector<const THierarchyNode *> bold, strong, under;
        // The flags say which kinds of element enclose a node. They travel with the node on the
        // stack, so leaving an element needs no undoing and siblings do not affect each other.
        enum : unsigned { inBold = 1, inStrong = 2, inUnder = 4 };
        std::vector<std::pair<const THierarchyNode *, unsigned>> stack;
        // Children are pushed last to first, so that they are popped in document order; the same
        // holds for the push at the end of the loop below.
        for (int i = body->GetCount() - 1; i >= 0; --i)
            stack.emplace_back(body->GetItem(i), 0u);
        while (!stack.empty()) {
            // The entry is copied, not referenced: it is removed at once, and inside is changed
            // below for the node's children.
            auto [n, inside] = stack.back();
            stack.pop_back();
            const QByteArray &name = n->Name();
            // The length test keeps names such as "br" and "body" out.
            if (name.size() == 1 && LowerAsciiChar(name[0]) == 'b') {
                if (!(inside & inBold))
                    bold.push_back(n);
                inside |= inBold;
            } else if (name.size() == 1 && LowerAsciiChar(name[0]) == 'u') {
                if (!(inside & inUnder))
                    under.push_back(n);
                inside |= inUnder;
            } else if (name.size() == 6 && EqualsNoCase(name, "strong")) {
                if (!(inside & inStrong))
                    strong.push_back(n);
                inside |= inStrong;
            }
            for (int i = n->GetCount() - 1; i >= 0; --i)
                stack.emplace_back(n->GetItem(i), inside);
        }
        // The blank behind each text keeps the last word of one element from running into the
        // first word of the next, which would hide both from the keyword counts.
        const auto append = [](QByteArray &texts, const std::vector<const THierarchyNode *> &elements) {
            for (const THierarchyNode *n : elements) {
                texts += NodeText(n);
                texts += ' ';
            }
        };
        append(f.bold, bold);
        // Bold and strong texts form one area. The kinds are tracked apart, so a STRONG inside a B
        // is listed under both.
        f.bold += ' ';
        append(f.bold, strong);
        append(f.under, under);
        // Rebuilding the body's markup is the costly part, so the cheap test decides first whether
        // it is needed.
        if (mayHoldFont(body))
            f.colouredFont = colouredFontText(InnerHtml(body));
    }
    // The opposite order to the one above: scripts go first here, so a "<!--" inside a script does
    // not count as a page comment.
    f.comments = CollectBlocks(StripBlocks(m_source, "<script", "</script>"), "<!--", "-->");
    // The headings of each level in turn, each as a browser shows it
    // (references decoded). A heading nested in another one (unclosed
    // "<h2>"s) is read for itself, not again as part of the one around it.
    const auto heading = [](const THierarchyNode *n) {
        // Matches "h1" to "h6" in either case; "hr" has the right length but fails on its second
        // character. NodeText gets this test to leave out headings nested in the one being read.
        const QByteArray &name = n->Name();
        return n->Kind() == nkElement && name.size() == 2 && LowerAsciiChar(name[0]) == 'h' && name[1] >= '1'
               && name[1] <= '6';
    };
    // The text is ordered by level, not by place: <h2>A</h2><h1>B</h1> gives "B A". The first
    // level is also gathered on its own, for the HE2 factors.
    for (int level = 1; level <= 6; ++level) {
        for (const THierarchyNode *h : Elements("h" + QByteArray::number(level))) {
            const QByteArray t = PageTextShown(NodeText(h, heading));
            f.headings += t;
            f.headings += ' ';
            if (level == 1) {
                if (!f.h1.isEmpty())
                    f.h1 += ' ';
                f.h1 += t;
            }
        }
    }
    f.headings = DelphiTrim(f.headings);
    // The link texts' area: the internal anchors, a blank, the external ones.
    f.anchors.reserve(m_internalAnchors.size() + 1 + m_externalAnchors.size());
    // The blank keeps the last internal link text and the first external one from joining into one
    // word.
    f.anchors += m_internalAnchors;
    f.anchors += ' ';
    f.anchors += m_externalAnchors;
    m_facts = std::move(f);
    return *m_facts;
}

// Writes all factor lines for the current keywords, section by section. Each section fetches the
// area of its text through AreaOf, measures it, adds the measures to the page totals where the
// text belongs to the page, and emits "identifier=value" lines; an Area call announces a finished
// group. The totals are written last because they sum up the sections before them. A cancel from a
// handler, or any failure deriving from std::exception, ends the run inside this method, and the
// lines already sent stay valid.
void THTMLAnaliser::WriteFactors(bool LocalPage, bool TitleNotUnique, bool ShowHeadingsText, bool ShowKeywordsText,
                                 bool ShowDescriptionText, bool DescriptionNotUnique, bool ShowTitleText)
{
    // The measures of one area, each computed once.
    struct M
    {
        // The first four numbers are words, keyword occurrences, phrase count and repetitions;
        // density is worked out later from words and occ.
        int words, occ, freq, rep;
        double prom;
        TForms forms;
    };
    // Repetitions are counted on request only; without it rep is 0.
    auto measure = [this](const TArea &a, bool rep) {
        M m{};
        Measuring("words");
        m.words = int(a.Words.size());
        m.occ = CountOccurrences(a);
        m.freq = CountPhrase(a);
        m.prom = Prominence(a);
        m.forms = CountForms(a);
        m.rep = rep ? CountRepetitionsPadded(a.Padded) : 0;
        return m;
    };
    auto total = [this](const M &m) {
        // The forms are passed as partial, case, exact, the reverse of the order in which the
        // factor lines are written. All are plain numbers, so a swap would compile and silently
        // mix up the WP totals.
        AddTotals(m.words, m.occ, m.prom, m.freq, m.rep, m.forms.PartialVariants, m.forms.CaseVariants,
                  m.forms.Exact);
    };
    // Identifiers are literals: the one being written is kept for the log
    // as it is, with the tail of a composite one.
    auto put2 = [this](const char *id, const char *tail, QByteArrayView value) {
        // Identifier and tail are noted before the line goes out, so that a failure can be logged
        // with the place it reached. Only the pointers are kept, which is why both must be
        // literals. "ADDP_ODPT_" with "NUMWORDS" and 7 gives the line "ADDP_ODPT_NUMWORDS=7".
        m_currentId = id;
        m_currentIdTail = tail;
        Emit({id, tail, "=", value});
    };
    auto put = [&](const char *id, QByteArrayView value) { put2(id, "", value); };
    auto textLine = [&](const char *id, QByteArrayView text) {
        m_currentId = id;
        m_currentIdTail = "_@TTL@";
        Emit({id, "_@TTL@=TI2_SMFONT ", text, " TI2_FEND"});
    };
    auto shownTag = [&](const char *id, const QByteArray &text, int count, bool show, const QByteArray &shown) {
        // A tag that is there but empty still counts as present, through its count. Callers
        // without a count pass -1, so that the text alone decides.
        if (text.isEmpty() && count <= 0)
            put2(id, "_@TTL@", kMissing);
        else if (show)
            textLine(id, shown);
        else
            put2(id, "_@TTL@", kPresent);
    };
    auto presenceTag = [&](const char *id, const QByteArray &text, int count) {
        put2(id, "_@TTL@", (!text.isEmpty() || count > 0) ? kPresent : kMissing);
    };

    // Each call measures the page afresh: a second call (another keyword
    // line over the same page) must not add to the first call's totals.
    m_totWords = m_totOcc = m_totExact = m_totCase = m_totPartial = m_totRep = m_totFreq = 0;
    m_totProm = 0;
    m_totAreas = 0;
    m_repetition = false;
    Measuring("start");
    try {
        // 1. General page properties.
        Measuring("GEN_BGCOLTEXT");
        const TPageFacts &facts = Facts();
        put("GEN_BGCOLTEXT", yn(facts.nearColour));
        put("GEN_USESFRM", yn(facts.frames));
        put("GEN_USESCONTR", yn(facts.forms));
        put("GEN_USJAVASCR", yn(facts.javascript));
        put("GEN_USESVB", yn(facts.vbscript));
        Measuring("GEN_TINYPRES");
        // The padded source is kept in a member, so a further keyword line over the same page does
        // not build it again.
        if (m_paddedSource.isEmpty())
            m_paddedSource = BlankPadded(m_source);
        // A repetition anywhere in the page source: only whether there is one.
        if (RepetitionInPadded(m_paddedSource))
            m_repetition = true;
        put("GEN_TINYPRES", yn(facts.tiny));

        // 2. Address and directory entry, for a Web page.
        if (!LocalPage) {
            Measuring("ADDP_URL_KEASSEPPART");
            bool sep = false;
            QByteArray hostPieces = m_host;
            hostPieces.replace('.', ' ');
            for (const QByteArray &piece : hostPieces.split(' '))
                sep = sep || KeywordAsSeparatePart(piece);
            put("ADDP_URL_KEASSEPPART", yn(sep));
            // The weaker match is looked for only when the stronger one failed, so the two lines
            // never both say yes. Directory and page name follow the same rule.
            put("ADDP_URL_KWASPART", sep ? kNo : yn(KeywordAsPart(m_host)));
            textLine("URL_URL", m_host);
            const bool dirSep = KeywordAsSeparatePart(m_dirName);
            put("DIR_KWSEPPART", yn(dirSep));
            put("DIR_KWASPART", dirSep ? kNo : yn(KeywordAsPart(m_dirName)));

            // A directory entry's title or description: its measures, or one
            // line saying the directory had none.
            auto entry = [&](const QByteArray &text, const char *prefix, const char *missingId) {
                // The marker stands for the whole entry: one line replaces the seven measures, and
                // the marker itself is not measured as if it were text.
                if (text == kNotFound) {
                    put(missingId, kNotFound);
                    return;
                }
                const TArea &a = AreaOf(text);
                // Directory texts are not part of the page, so they are measured without
                // repetitions and left out of the page totals.
                const M m = measure(a, false);
                put2(prefix, "NUMWORDS", num(m.words));
                put2(prefix, "KWFRQ", num(m.freq));
                put2(prefix, "KWPROM", percentText(m.prom));
                put2(prefix, "KWDENS", percentText(Density(m.words, m.occ)));
                put2(prefix, "NEXKW", num(m.forms.Exact));
                put2(prefix, "NCAPSKW", num(m.forms.CaseVariants));
                put2(prefix, "NVARKW", num(m.forms.PartialVariants));
            };
            entry(OdpTitle, "ADDP_ODPT_", "ADDP_ODPT_TITLE");
            entry(OdpDescription, "ADDP_ODPD_", "ADDP_ODPD_DESCR");
            if (OdpCategory == kNotFound) {
                put("ADDP_ODPC_CAT", kNotFound);
            } else {
                // The category gets just the phrase count and the three forms, without words,
                // prominence or density.
                const TArea &a = AreaOf(OdpCategory);
                Measuring("ADDP_ODPC_KWFRQ");
                const int freq = CountPhrase(a);
                const TForms forms = CountForms(a);
                put("ADDP_ODPC_KWFRQ", num(freq));
                put("ADDP_ODPC_NEXKW", num(forms.Exact));
                put("ADDP_ODPC_NCAPSKW", num(forms.CaseVariants));
                put("ADDP_ODPC_NVARKW", num(forms.PartialVariants));
            }
        }
        Area("general page properties");

        // 4. Page name.
        const bool pgSep = KeywordAsSeparatePart(m_pageName);
        put("PGN_KWASSEPPART", yn(pgSep));
        put("PGN_KWASPART", pgSep ? kNo : yn(KeywordAsPart(m_pageName)));
        put("PGN_PFDEEP", num(LocalPage ? 0 : m_depth));
        // An empty name gives no line at all, not a "missing" one. The directory line below
        // behaves alike and is also left out for a local page.
        if (!m_pageName.isEmpty())
            textLine("PGN_PAGENAME", m_pageName);
        if (!LocalPage && !m_dirName.isEmpty())
            textLine("DIR_DIRNAME", m_dirName);

        // 5. Link texts.
        {
            Measuring("LNTT_NUMWORD");
            // The repetitions of the link texts have no line of their own here, but they still
            // count in WP_KWREPETIT through the totals. The author section does the same.
            const TArea &a = AreaOf(Facts().anchors);
            const M m = measure(a, true);
            total(m);
            put("LNTT_NUMWORD", num(m.words));
            put("LNTT_KWFRQ", num(m.freq));
            put("LNTT_KWPROM", percentText(m.prom));
            put("LNTT_KWDENS", percentText(Density(m.words, m.occ)));
        }

        // 6. Title.
        {
            Measuring("TTL_PRESENTS");
            const TArea &a = AreaOf(m_title);
            const M m = measure(a, true);
            total(m);
            put("TTL_PRESENTS", yn(m_titleCount > 0));
            put("TTL_NUMBER", num(m_titleCount));
            put("TTL_NWORDS", num(m.words));
            put("TTL_STOPWORDS", yn(HasStopWord(a)));
            // The title's length is taken from the text as stored, blanks included, while the
            // other NUMCHAR factors count the normal form without blanks: "My Shop" is 7 here and
            // would be 6 there.
            put("TTL_NUMCHAR", num(charCount(m_title)));
            put("TTL_NEXACTKW", num(m.forms.Exact));
            put("TTL_NUMCAPSVAR", num(m.forms.CaseVariants));
            put("TTL_NUMVAR", num(m.forms.PartialVariants));
            put("TTL_KWREPETIT", num(m.rep));
            put("TTL_KWFRQ", num(m.freq));
            put("TTL_KWDENS", percentText(Density(m.words, m.occ)));
            put("TTL_KWPROM", percentText(m.prom));
            put("TTL_FIRST", yn(Facts().titleFirst));
            // The flag says "not unique" and the factor says "unique", hence the swapped values;
            // the description's flag is turned round in the same way.
            put("ADDP_TTL_UNIQUE", TitleNotUnique ? kNo : kYes);
            shownTag("TTL_TITLE", m_title, m_titleCount, ShowTitleText, TextFormater(m_title));
            Area("<TITLE> tag");
        }

        // 7. META description.
        {
            Measuring("MDS_NUMBEROF");
            // The slots of m_meta and m_metaCount are 0 description, 1 keywords, 2 refresh, 3
            // author and 4 robots, which is not the order of the sections here.
            const TArea &a = AreaOf(m_meta[0]);
            const M m = measure(a, true);
            total(m);
            put("MDS_NUMBEROF", num(m_metaCount[0]));
            put("MDS_NUMWORDS", num(m.words));
            put("MDS_STOPWORDS", yn(HasStopWord(a)));
            put("MDS_NUMCHAR", num(charsWithoutBlanks(a)));
            put("MDS_NUMEXACTKW", num(m.forms.Exact));
            put("MDS_NUMCAPSVAR", num(m.forms.CaseVariants));
            put("MDS_NUMVARKW", num(m.forms.PartialVariants));
            put("MDS_KWFRQ", num(m.freq));
            put("MDS_KWDENS", percentText(Density(m.words, m.occ)));
            put("MDS_KWPROM", percentText(m.prom));
            put("MDS_KWREPETIT", num(m.rep));
            Area("META Description");
            // These two lines follow the area notice, whereas the title's come before its own. A
            // handler that groups lines by the notices depends on this order.
            put("ADDP_MDS_UNIQUE", DescriptionNotUnique ? kNo : kYes);
            shownTag("MDS_DESCRIP", m_meta[0], m_metaCount[0], ShowDescriptionText, TextFormater(m_meta[0]));
        }

        // 8. META keywords.
        {
            Measuring("MKW_NUMBEROF");
            const TArea &a = AreaOf(m_meta[1]);
            const M m = measure(a, true);
            total(m);
            put("MKW_NUMBEROF", num(m_metaCount[1]));
            put("MKW_NUMCHAR", num(charsWithoutBlanks(a)));
            put("MKW_NUMWORDS", num(m.words));
            put("MKW_STOPWORDS", yn(HasStopWord(a)));
            put("MKW_NUMEXACT", num(m.forms.Exact));
            put("MKW_NUMCAPSVAR", num(m.forms.CaseVariants));
            put("MKW_NUMVAR", num(m.forms.PartialVariants));
            put("MKW_KWFRQ", num(m.freq));
            put("MKW_KWPROM", percentText(m.prom));
            put("MKW_KWDENS", percentText(Density(m.words, m.occ)));
            put("MKW_KWREP", num(m.rep));
            Area("META Keywords");
            shownTag("MKW_KEYWORDS", m_meta[1], m_metaCount[1], ShowKeywordsText, TextFormater(m_meta[1]));
        }

        // 9. META author.
        {
            Measuring("MAU_NUMBEROF");
            const TArea &a = AreaOf(m_meta[3]);
            const M m = measure(a, true);
            total(m);
            put("MAU_NUMBEROF", num(m_metaCount[3]));
            put("MAU_NUMCHAR", num(charsWithoutBlanks(a)));
            put("MAU_NUMWORDS", num(m.words));
            put("MAU_NUMEXACT", num(m.forms.Exact));
            put("MAU_NUMCAPSVAR", num(m.forms.CaseVariants));
            put("MAU_NUMVARIANT", num(m.forms.PartialVariants));
            put("MAU_KWFRQ", num(m.freq));
            put("MAU_KWPROM", percentText(m.prom));
            put("MAU_KWDENS", percentText(Density(m.words, m.occ)));
            Area("META Author");
            presenceTag("MAU_AUTHOR", m_meta[3], m_metaCount[3]);
        }

        // 10. META refresh.
        {
            QByteArray refresh = m_meta[2];
            refresh.replace(" ", "");
            qsizetype cut = refresh.indexOf(',');
            if (cut < 0)
                cut = refresh.indexOf(';');
            put("MRF_SPEED", cut < 0 ? QByteArray("-") : DelphiTrim(refresh.left(cut)));
            const QByteArray lower = LowerAscii(refresh);
            const qsizetype url = lower.indexOf("url=");
            // A page that refreshes to its own address, in whatever case, does not count as
            // redirected. The position found in the lowered text fits the original one, since
            // lowering ASCII letters changes no lengths.
            put("MRF_REDIRECT", yn(url >= 0 && !EqualsNoCase(refresh.mid(url + 4), m_pageUrl)));
            Area("META Refresh");
            presenceTag("MRF_REFRESH", refresh, m_metaCount[2]);
        }

        // 11. META robots.
        {
            // Each word is looked for anywhere in the lowered content, so "NOINDEX, nofollow"
            // answers yes, no, yes.
            const QByteArray robots = LowerAscii(m_meta[4]);
            put("MROB_NOINDEX", yn(robots.contains("noindex")));
            put("MROB_NOARCHIVE", yn(robots.contains("noarchive")));
            put("MROB_NOFOLLOW", yn(robots.contains("nofollow")));
            Area("META Robots");
            presenceTag("MROB_ROBOTS", m_meta[4], m_metaCount[4]);
        }

        // 12. Images.
        {
            Measuring("IMG_NUMBEROF");
            int images = 0, alts = 0;
            QByteArray names, altText, firstThree;
            for (const THierarchyNode *img : Elements("img")) {
                ++images;
                QByteArray src = AttributeValue(img, "src");
                // Cuts the address to the bare file name: "img/red-shoes.min.gif" becomes
                // "red-shoes.min.gif" and then, at the first dot, "red-shoes". Without a slash
                // lastIndexOf gives -1, and the whole text is kept.
                src = src.mid(src.lastIndexOf('/') + 1);
                const qsizetype dot = src.indexOf('.');
                if (dot >= 0)
                    src.truncate(dot);
                names += src;
                names += ',';
                const QByteArray alt = AttributeValue(img, "alt");
                // Images without an alternative text do not use up one of the first three places;
                // the copy is taken when the third text that is not empty has been added.
                if (!alt.isEmpty()) {
                    altText += alt;
                    altText += ' ';
                    if (++alts == 3)
                        firstThree = altText;
                }
            }
            altText = DelphiTrimRight(altText);
            // With fewer than three texts the copy was never taken, so all there are stand for the
            // first three.
            if (alts < 3)
                firstThree = altText;
            // Drops the comma behind the last name; with no images there is nothing to drop, and
            // chop leaves the empty text alone.
            names.chop(1);
            const TArea &a = AreaOf(altText);
            const M m = measure(a, true);
            total(m);
            put("IMG_NUMBEROF", num(images));
            put("IMG_KWNUM3", num(CountKeyword(0, AreaOf(firstThree), PartialMatch, CaseSensitive)));
            put("IMG_NUMWINALT", num(m.words));
            put("IMG_NUMEXACT", num(m.forms.Exact));
            put("IMG_NUMCAPSVAR", num(m.forms.CaseVariants));
            put("IMG_NUMVAR", num(m.forms.PartialVariants));
            put("IMG_KWFRQ", num(m.freq));
            put("IMG_KWPROM", percentText(m.prom));
            put("IMG_KWREP", num(m.rep));
            put("IMG_KWDENS", percentText(Density(m.words, m.occ)));
            put("IMG_KWASPART", yn(KeywordAsPart(names)));
            bool sep = false;
            // The separators become blanks, so one split yields the single names. A file name that
            // itself holds a blank is tested in pieces.
            QByteArray split = names;
            for (char &c : split)
                if (c == ',' || c == '\t' || c == '\n' || c == '\r')
                    c = ' ';
            for (const QByteArray &name : split.split(' '))
                sep = sep || (!name.isEmpty() && KeywordAsSeparatePart(name));
            put("IMG_KWSEPPART", yn(sep));
            Area("ALT image attributes");
        }

        // 13. Headings.
        {
            Measuring("HEA_NUMCHAR");
            const QByteArray &headings = Facts().headings, &h1 = Facts().h1;
            // One row per text, in the same column order, so that the loop below writes both
            // groups with the same code. A new factor needs an entry in both rows and the matching
            // index in the loop.
            static const char *const ids[2][10] = {
                {"HEA_NUMCHAR", "HEA_NUMWORDS", "HEA_NUMEXACT", "HEA_NUMCAPSVAR", "HEA_NUMVAR", "HEA_KWREP",
                 "HEA_KWFRQ", "HEA_KWPROM", "HEA_KWDENS", "HEA_HEADER"},
                {"HE2_NUMCHAR", "HE2_NUMWORD", "HE2_NUMEXACT", "HE2_NUMCAPSVAR", "HE2_NUMVAR", "HE2_KWREPETIT",
                 "HE2_KWFRQ", "HE2_KWPROM", "HE2_KWDENS", "HE2_HEADER2"}};
            // First all headings, then the first level alone. Both passes feed the totals, so the
            // text of an H1 counts in each.
            for (int k = 0; k < 2; ++k) {
                const QByteArray &text = k == 0 ? headings : h1;
                const TArea &a = AreaOf(text);
                const M m = measure(a, true);
                total(m);
                put(ids[k][0], num(charsWithoutBlanks(a)));
                put(ids[k][1], num(m.words));
                put(ids[k][2], num(m.forms.Exact));
                put(ids[k][3], num(m.forms.CaseVariants));
                put(ids[k][4], num(m.forms.PartialVariants));
                put(ids[k][5], num(m.rep));
                put(ids[k][6], num(m.freq));
                put(ids[k][7], percentText(m.prom));
                put(ids[k][8], percentText(Density(m.words, m.occ)));
                // One notice serves both groups, so it waits for the second pass; the HE2_HEADER2
                // line still follows it.
                if (k == 1)
                    Area("Headings (<H1> - <H6>)");
                shownTag(ids[k][9], text, -1, ShowHeadingsText, TextFormater(text));
            }
        }

        // 14. Body.
        {
            Measuring("BOD_KWBEGIN");
            // The body is normalised once and kept for further keyword lines. The tfNormal form
            // tells the new area that its text is already in that state.
            if (!m_bodyNormal)
                m_bodyNormal = NormaliseText(m_body);
            const TArea &a = AreaOf(*m_bodyNormal, TArea::tfNormal);
            QByteArray firstWords, lastWords;
            // Start and end are the first and the last 25 words of the normalised body; the two
            // factors ask only whether the keyword occurs there.
            SplitFirstLastWords(a.Normal, 25, 25, firstWords, lastWords);
            const M m = measure(a, true);
            total(m);
            put("BOD_KWBEGIN", yn(KeywordPresent(firstWords)));
            put("BOD_KWEND", yn(KeywordPresent(lastWords)));
            put("BOD_NUMWORDS", num(m.words));
            put("BOD_NUMEXACT", num(m.forms.Exact));
            put("BOD_NUMCAPSVAR", num(m.forms.CaseVariants));
            put("BOD_NUMVAR", num(m.forms.PartialVariants));
            put("BOD_NUMUNDER", num(CountKeyword(0, AreaOf(Facts().under), PartialMatch, CaseSensitive)));
            put("BOD_NUMBOLD", num(CountKeyword(0, AreaOf(Facts().bold), PartialMatch, CaseSensitive)));
            put("BOD_NUMCOLOR", num(CountOccurrences(AreaOf(Facts().colouredFont))));
            put("BOD_KWREPETIT", num(m.rep));
            put("BOD_KWFRQ", num(m.freq));
            put("BOD_KWPROM", percentText(m.prom));
            put("BOD_KWDENS", percentText(Density(m.words, m.occ)));
            Area("Summary of the Body area");
        }

        // 15. Comments.
        {
            Measuring("COM_PRESENCE");
            const QByteArray &comments = Facts().comments;
            const TArea &a = AreaOf(comments);
            const M m = measure(a, true);
            total(m);
            put("COM_PRESENCE", yn(!comments.isEmpty()));
            put("COM_NUMWORDS", num(m.words));
            put("COM_NUMEXACT", num(m.forms.Exact));
            put("COM_NUMCAPSVAR", num(m.forms.CaseVariants));
            put("COM_NUMVAR", num(m.forms.PartialVariants));
            put("COM_KWREPETIT", num(m.rep));
            put("COM_KWFRQ", num(m.freq));
            put("COM_KWPROM", percentText(m.prom));
            put("COM_KWDENS", percentText(Density(m.words, m.occ)));
            // Comment text is reported as present or missing and, unlike a title or heading, is
            // never shown, as no flag asks for it.
            presenceTag("COM_COMMENTS", comments, -1);
        }

        // 16, 17. Repetition anywhere and the page totals.
        put("GEN_KWREPETIT", yn(m_repetition));
        // From here on the values come from the sums gathered by total(), so a section added below
        // this point would be missing from them.
        put("WP_NUMWORDS", num(m_totWords));
        put("WP_KWNUM", num(m_totOcc));
        put("WP_NUMEXACT", num(m_totExact));
        put("WP_NUMCAPSVAR", num(m_totCase));
        put("WP_NUMVAR", num(m_totPartial));
        put("WP_KWFRQ", num(m_totFreq));
        // Prominence is averaged over the areas counted, with 0.00% when there were none. Density
        // below is instead worked out anew from the summed words and occurrences, so long areas
        // weigh more in it.
        put("WP_KWPROM", percentText(m_totAreas > 0 ? m_totProm / m_totAreas : 0.0));
        put("WP_KWREPETIT", num(m_totRep));
        put("WP_KWDENS", percentText(Density(m_totWords, m_totOcc)));
    } catch (const EAnalizerCancelException &) {
        // The caller asked to stop: the lines emitted so far stand.
    } catch (const std::exception &e) {
        // The failure is logged with the identifier last noted and goes no further, so the caller
        // gets a shorter list of factors and no exception. A cancel is caught above and leaves no
        // log entry.
        Log(QStringLiteral("The page factors were written up to %1 only: %2")
                .arg(QString::fromLatin1(m_currentId) + QString::fromLatin1(m_currentIdTail), QString::fromUtf8(e.what())));
    }
}

} // namespace zb::analysis
