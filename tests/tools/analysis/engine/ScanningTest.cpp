// The analyser's scans that work in place (no lower-cased copy of a page,
// no list of every blank): they answer as the plain scans over a copy do.
#include "tools/analysis/engine/HtmlAnalyzer.h"
#include "tools/analysis/engine/Pattern.h"
#include "tools/analysis/engine/TextUtil.h"

#include <QtCore/QMap>

#include <gtest/gtest.h>

#include <random>

using namespace zb::analysis;

TEST(AnalysisScanning, CaseFreeSearchAnswersAsTheSearchInALowerCasedCopy)
{
    const struct
    {
        QByteArray text, needle;
        qsizetype from, at;
    } cases[] = {
        {"a<SCRIPT src", "<script", 0, 1},     {"<Script<script", "<script", 1, 7}, {"xx<scrip", "<script", 0, -1},
        {"JavaScript", "javascript", 0, 0},    {"javascrip", "javascript", 0, -1}, {"abc", "", 2, 2},
        {"abc", "", 4, -1},                    {"abc", "c", -5, 2},
        {"\xc3\x89T\xc3\xa9", "\xc3\xa9", 0, 3},
        {"-- --->", "-->", 0, 4},              {"a", "ab", 0, -1},                {"", "a", 0, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IndexOfNoCase(c.text, c.needle, c.from), c.at) << c.text.constData() << " / " << c.needle.constData();

    // Random texts of a small alphabet, where near misses are common, long
    // enough to be searched sixteen places at a time and in a tail.
    std::mt19937 random(7);
    const char alphabet[] = "<>-/sScCrRiIpPtT \n\x80";
    for (int round = 0; round < 6000; ++round) {
        QByteArray text, needle;
        const int n = int(random() % 80), m = 1 + int(random() % 4);
        for (int i = 0; i < n; ++i)
            text += alphabet[random() % (sizeof alphabet - 1)];
        for (int i = 0; i < m; ++i)
            needle += LowerAsciiChar(alphabet[random() % (sizeof alphabet - 1)]);
        const qsizetype from = qsizetype(random() % 8);
        ASSERT_EQ(IndexOfNoCase(text, needle, from), LowerAscii(text).indexOf(needle, from))
            << text.toHex().constData() << " / " << needle.toHex().constData() << " from " << from;
    }
}

// The keyword searches scanned without a pattern machine count what their
// patterns count: alone, between non-word bytes, repeated, in either case,
// scanning or reading the literal's places.
TEST(AnalysisScanning, KeywordScansCountAsTheirPatterns)
{
    // The pattern of each search, as the analyser wrote it for the machine.
    const auto patternOf = [](const QByteArray &literal, bool caseless, bool bounded, bool repeated) {
        QByteArray p = EscapeFully(literal);
        if (repeated)
            p = '(' + p + ')' + kNonWord + "{0,10000}(\\1)";
        else if (bounded)
            p = QByteArray(kNonWord) + '(' + p + ')';
        if (bounded)
            p = (repeated ? QByteArray(kNonWord) : QByteArray()) + p + kNonWord;
        return caseless ? "(?i)" + p : p;
    };
    const auto check = [&](const QByteArray &literal, const QByteArray &subject) {
        for (int mode = 0; mode < 8; ++mode) {
            const bool caseless = mode & 1, bounded = mode & 2, repeated = mode & 4;
            if (repeated && !TLiteralSearch::Repeatable(literal))
                continue;
            const TPattern pattern(patternOf(literal, caseless, bounded, repeated));
            const TLiteralSearch scan(literal, caseless, bounded, repeated);
            ASSERT_EQ(scan.Count(subject), pattern.Count(subject))
                << pattern.Source().constData() << " in " << subject.left(80).toHex().constData();
            ASSERT_EQ(scan.Matches(subject), pattern.Matches(subject)) << pattern.Source().constData();
            // The same count read from the literal's places in either case.
            std::vector<qsizetype> places;
            TLiteralSearch::Places(subject, scan.Lower(), places);
            ASSERT_EQ(scan.CountAt(subject, places), pattern.Count(subject))
                << pattern.Source().constData() << " in " << subject.left(80).toHex().constData();
        }
    };
    // Runs of non-word bytes between two copies, at the bound and past it.
    for (const int run : {0, 1, 9999, 10000, 10001})
        for (const char *between : {" ", "\n", "\x01"}) {
            const QByteArray gap = QByteArray(between).repeated(run);
            check("seo", " seo" + gap + "SEO ");
            check("seo", "seo" + gap + "seo" + gap + "seox");
            check("a b", "a b" + gap + "A B.");
        }
    // Random subjects and literals of a small alphabet, where near misses,
    // overlaps and both cases are common.
    std::mt19937 random(11);
    const char alphabet[] = "aAbB .\n_1\xc3\xa9";
    for (int round = 0; round < 4000; ++round) {
        QByteArray subject, literal;
        const int n = int(random() % 70), m = 1 + int(random() % 4);
        for (int i = 0; i < n; ++i)
            subject += alphabet[random() % (sizeof alphabet - 1)];
        for (int i = 0; i < m; ++i)
            literal += alphabet[random() % (sizeof alphabet - 1)];
        check(literal, subject);
        if (HasFatalFailure())
            return;
    }
}

TEST(AnalysisScanning, MarkedBlocksInAnyCase)
{
    EXPECT_EQ(StripBlocks("a<SCRIPT>x</Script>b<script>y</SCRIPT>c", "<script", "</script>"), QByteArray("abc"));
    EXPECT_EQ(CollectBlocks("<HEAD><title>t</title></head>", "<HEAD>", "</HEAD>"), QByteArray("<title>t</title>"));
    // A text without a marker is given back as it is.
    const QByteArray plain = "no blocks here";
    EXPECT_EQ(StripBlocks(plain, "<!--", "-->"), plain);
    EXPECT_EQ(StripBlocks("", "<!--", "-->"), QByteArray(""));
}

TEST(AnalysisScanning, FirstAndLastWordsAtTheEdges)
{
    const struct
    {
        QByteArray text;
        int first, last;
        QByteArray firstWords, lastWords;
    } cases[] = {
        {"a b c d e", 2, 2, "a b", "d e"}, {"a b c d e", 5, 5, "a b c d e", "a b c d e"},
        {"a b c d e", 4, 1, "a b c d", "e"}, {"a b c d e", 0, 0, "", ""},
        {"a b c", -1, -1, "", ""},           {"", 25, 25, "", ""},
        {"one", 1, 1, "one", "one"},         {"a  b", 1, 1, "a", "b"},
        {"a  b", 2, 2, "a ", " b"},           {"a b c d e", 9, 9, "a b c d e", "a b c d e"},
    };
    for (const auto &c : cases) {
        QByteArray first = "stale", last = "stale";
        THTMLAnaliser::SplitFirstLastWords(c.text, c.first, c.last, first, last);
        EXPECT_EQ(first, c.firstWords) << c.text.constData() << " " << c.first;
        EXPECT_EQ(last, c.lastWords) << c.text.constData() << " " << c.last;
    }
}

namespace {
QMap<QByteArray, QByteArray> factorValues(const QByteArray &Page, const QByteArray &Keyword)
{
    QMap<QByteArray, QByteArray> v;
    THTMLAnaliser a;
    a.SetPageUrl("http://www.garden.example/shop/tools.html");
    a.AnalysePage(Page);
    a.SetKeyword(Keyword);
    a.OnFactor = [&](THTMLAnaliser *, const QByteArray &line, bool &) {
        const qsizetype eq = line.indexOf('=');
        v.insert(line.left(eq), line.mid(eq + 1));
    };
    a.WriteFactors(false, false, false, false, false, false, false);
    return v;
}
} // namespace

TEST(AnalysisScanning, MarkedTextsOfTheBodyOnly)
{
    // B, STRONG and U count below the body only, in any case and nested;
    // coloured FONT spans in any case.
    const QByteArray page =
        "<html><head><title>t</title><b>garden</b></head><BODY>"
        "<B>garden <b>garden</b></B> <Strong>garden</Strong> <U>garden</U> <u>tools</u>"
        "<FoNt CoLoR=\"red\">garden</fOnT> <font size=2>garden</font>"
        "<SCRIPT type=\"text/JavaScript\">var x;</SCRIPT></BODY></html>";
    const auto v = factorValues(page, "garden");
    // The outer B (its text holds the inner B's, read once) and STRONG: a
    // nested B is not read again, or unclosed "<b>"s would read the page
    // once per level.
    EXPECT_EQ(v.value("BOD_NUMBOLD"), QByteArray("3"));
    EXPECT_EQ(v.value("BOD_NUMUNDER"), QByteArray("1"));
    EXPECT_EQ(v.value("BOD_NUMCOLOR"), QByteArray("1"));
    EXPECT_EQ(v.value("GEN_USJAVASCR"), QByteArray("TI2_YES"));

    // A name put together from quoted pieces is a FONT element all the same,
    // though "font" stands nowhere on the page.
    const auto quoted = factorValues("<html><body><f\"o\"nt color=red>garden</body></html>", "garden");
    EXPECT_EQ(quoted.value("BOD_NUMCOLOR"), QByteArray("1"));

    // "<font" in an attribute, a comment or a text standing for markup
    // ends up in the rebuilt markup as well.
    const auto inAttribute =
        factorValues("<html><body><p title='<font color=red>'>garden</p> garden<!-- </font> --></body></html>",
                     "garden");
    EXPECT_EQ(inAttribute.value("BOD_NUMCOLOR"), QByteArray("2"));
    const auto inComment =
        factorValues("<html><body><!-- <FONT color=red> -->garden<!-- </font> --></body></html>", "garden");
    EXPECT_EQ(inComment.value("BOD_NUMCOLOR"), QByteArray("1"));

    // No "font" anywhere on the page: no coloured text.
    const auto plain = factorValues("<html><body><p>garden tools</p></body></html>", "garden");
    EXPECT_EQ(plain.value("BOD_NUMCOLOR"), QByteArray("0"));
    EXPECT_EQ(plain.value("GEN_USJAVASCR"), QByteArray("TI2_NO"));
}

// The helpers that copy less give what the library's own operations give.
TEST(AnalysisScanning, NbspAndPaddingAnswerAsTheLibrarysOwn)
{
    const QByteArray texts[] = {"",       "&nbsp;",         "a&nbsp;b&nbsp;&nbsp;c", "&nbsp",        "&&nbsp;;",
                                "&NBSP;", "x&nbsp;y&nbs", "&nbsp;&nbsp;&",          "no reference", QByteArray("\0&nbsp;\xff", 8)};
    for (const QByteArray &text : texts) {
        QByteArray mine = text, theirs = text;
        ReplaceNbsp(mine);
        theirs.replace("&nbsp;", " ");
        EXPECT_EQ(mine, theirs) << text.constData();
        EXPECT_EQ(BlankPadded(text), QByteArray(' ' + text + ' ')) << text.constData();
    }
    // A text without one is left as it is, shared.
    const QByteArray plain = "a & b";
    QByteArray copy = plain;
    ReplaceNbsp(copy);
    EXPECT_TRUE(copy.isSharedWith(plain));
}

// Unclosed "<b>"s nest one inside the other: each word is bold once, and
// the page is read once, not once per level.
TEST(AnalysisScanning, NestedUnclosedBoldIsReadOnce)
{
    const struct
    {
        const char *tag;
        const char *factor;
    } cases[] = {{"b", "BOD_NUMBOLD"}, {"strong", "BOD_NUMBOLD"}, {"u", "BOD_NUMUNDER"}};
    for (const auto &c : cases) {
        QByteArray page = "<html><body>";
        const int levels = 20000;
        for (int i = 0; i < levels; ++i)
            page += "<" + QByteArray(c.tag) + ">garden ";
        page += "</body></html>";
        EXPECT_EQ(factorValues(page, "garden").value(c.factor), QByteArray::number(levels)) << c.tag;
    }
}

// Elements whose text the analyser reads for itself, left unclosed so that
// each nests in the one before: each word is read for the nearest of them
// around it, once, not once per level (which took a page of 50,000 nested
// links to 11 GB). Each table row makes a page of Levels such elements, one
// word each, and the factor that counts those words.
TEST(AnalysisScanning, NestedUnclosedElementsAreReadOnce)
{
    const int levels = 3000;
    const struct
    {
        const char *what;
        QByteArray (*element)(int level);
        const char *head, *tail, *factor;
        int words;
    } cases[] = {
        {"links to the site", [](int i) -> QByteArray { return "<a href=\"p" + QByteArray::number(i) + ".html\">garden "; },
         "<html><body>", "</body></html>", "LNTT_NUMWORD", levels},
        {"links elsewhere", [](int i) -> QByteArray { return "<a href=\"http://o" + QByteArray::number(i) + ".example/\">garden "; },
         "<html><body>", "</body></html>", "LNTT_NUMWORD", levels},
        // A name anchor around links is no link: its links read their own.
        {"links in a name anchor", [](int i) -> QByteArray { return "<a href=\"p" + QByteArray::number(i) + ".html\">garden "; },
         "<html><body><a name=top>", "</body></html>", "LNTT_NUMWORD", levels},
        {"headings of every level", [](int i) -> QByteArray { return "<h" + QByteArray::number(1 + i % 6) + ">garden "; },
         "<html><body>", "</body></html>", "HEA_NUMWORDS", levels},
        {"first-level headings", [](int) { return QByteArray("<H1>garden "); }, "<html><body>", "</body></html>",
         "HE2_NUMWORD", levels},
        {"titles closed by one end tag", [](int) { return QByteArray("<title>garden "); }, "<html><head>",
         "</head></html>", "TTL_NWORDS", levels},
    };
    for (const auto &c : cases) {
        QByteArray page = c.head;
        for (int i = 0; i < levels; ++i)
            page += c.element(i);
        page += c.tail;
        const auto v = factorValues(page, "garden");
        EXPECT_EQ(v.value(c.factor), QByteArray::number(c.words)) << c.what;
    }
    // The titles all count, each with its own text.
    QByteArray titles = "<html><head>";
    for (int i = 0; i < levels; ++i)
        titles += "<title>garden ";
    titles += "</html>";
    const auto v = factorValues(titles, "garden");
    EXPECT_EQ(v.value("TTL_NUMBER"), QByteArray::number(levels));
    EXPECT_EQ(v.value("TTL_NWORDS"), QByteArray::number(levels));

    // Style sheets nested in one another give each rule once, and so do
    // rules whose braces never close.
    const struct
    {
        const char *what, *element;
        int rules;
    } sheets[] = {
        {"nested style sheets", "<style type=\"text/css\">.c{color:red} ", levels},
        {"braces never closed", ".c{color:red; ", 1},
    };
    for (const auto &c : sheets) {
        QByteArray page = "<html><head><style type=\"text/css\">";
        for (int i = 0; i < levels; ++i)
            page += c.element;
        page += "</head><body><p class=c>garden</p></body></html>";
        THTMLAnaliser a;
        a.SetPageUrl("http://www.garden.example/");
        a.AnalysePage(page);
        a.HasTinyText();
        EXPECT_EQ(a.StyleParser().Classes().Count(), c.rules) << c.what;
    }
}

TEST(AnalysisScanning, InternalLinksSortedOnceEachWithoutRegardToCase)
{
    THTMLAnaliser a;
    a.SetPageUrl("http://www.x.com/index.html");
    a.AnalysePage("<body><a href=\"/B.html#top\">b</a><a href=\"/a.html\">a</a><a href=\"/b.HTML\">b2</a>"
                  "<A HREF=\"http://www.x.com/a.html#x\">a2</A><a href=\"http://other.org/\">o</a>"
                  "<a href=\"#only-a-fragment\">f</a></body>");
    // "#only-a-fragment" is the page itself without its fragment.
    EXPECT_EQ(a.InternalLinks(),
              (QByteArrayList{"http://www.x.com/a.html", "http://www.x.com/B.html", "http://www.x.com/index.html"}));
}
