#include "tools/analysis/engine/HtmlAnalyzer.h"

#include <gtest/gtest.h>

using namespace zb::analysis;
using TArea = THTMLAnaliser::TArea;

TEST(AnalysisMeasures, KeywordListFromTheLine)
{
    const struct
    {
        const char *line;
        QByteArrayList list;
    } cases[] = {
        {"web design", {"web design", "web", "design"}},
        {"seo", {"seo"}},
        {"cars and trucks", {"cars and trucks", "cars", "trucks"}},
        {"a  b  c", {"a  b  c", "a", "b", "c"}},
        {"\"web design\"", {"web design"}},
        {"web+design&co", {"web+design&co", "web", "design", "co"}},
    };
    for (const auto &c : cases) {
        THTMLAnaliser a;
        a.SetKeyword(c.line);
        EXPECT_EQ(a.Keywords(), c.list) << c.line;
    }
}

TEST(AnalysisMeasures, NormalisationAndWords)
{
    EXPECT_EQ(NormaliseText("  Hello,  world!\r\nNext_line (x)  "), QByteArray("Hello world Next line x"));
    EXPECT_EQ(CountWordsIn("Web design and web  design"), 5);
    EXPECT_EQ(CountWordsIn(""), 0);
    EXPECT_EQ(CountWordsIn("...!!!"), 0);
    // A lone line feed or a tab does not separate words.
    EXPECT_EQ(CountWordsIn("one\ntwo\tthree"), 1);

    // The normal form is its own normal form, so an area made of it as it
    // stands is the area of the text it came from.
    const QByteArray texts[] = {"  Hello,  world!\r\nNext_line (x)  ", "a\r\r\nb", "a\r .\nb", "\r\n\r\n",
                                "x\t\ty", "--a--b--", "\x01" "a\x7f", "a\xc2\xa0" "b", "", "  ", "line\n\r"};
    for (const QByteArray &text : texts) {
        const QByteArray normal = NormaliseText(text);
        EXPECT_EQ(NormaliseText(normal), normal) << text.toHex().constData();
        const TArea raw(text), asNormal(normal, TArea::tfNormal);
        EXPECT_EQ(asNormal.Normal, raw.Normal) << text.toHex().constData();
        EXPECT_EQ(asNormal.NormalLower, raw.NormalLower) << text.toHex().constData();
        EXPECT_EQ(asNormal.Doubled, raw.Doubled) << text.toHex().constData();
        EXPECT_EQ(asNormal.Words, raw.Words) << text.toHex().constData();
    }
}

TEST(AnalysisMeasures, CountsDensityAndForms)
{
    const struct
    {
        const char *line, *text;
        bool caseSensitive, partial;
        int words, occurrences, frequency;
        const char *density;
        int exact, caseVariants, partialVariants;
    } cases[] = {
        {"web design", "Web design and web  design", false, false, 5, 4, 2, "80.00", 3, 1, 0},
        {"web design", "Web design and web  design", true, false, 5, 3, 1, "60.00", 3, 1, 0},
        {"seo", "seotools seo", false, false, 2, 1, 1, "50.00", 1, 0, 1},
        {"seo", "seotools seo", false, true, 2, 2, 2, "100.00", 1, 0, 1},
        {"web design", "web design", false, true, 2, 2, 1, "100.00", 2, 0, 0},
        {"seo", "", false, false, 0, 0, 0, "0.00", 0, 0, 0},
        {"seo", "seo seo seo", false, false, 3, 3, 3, "100.00", 3, 0, 0},
    };
    for (const auto &c : cases) {
        THTMLAnaliser a;
        a.CaseSensitive = c.caseSensitive;
        a.PartialMatch = c.partial;
        a.SetKeyword(c.line);
        const TArea area(c.text);
        const int words = int(area.Words.size());
        const int occ = a.CountOccurrences(area);
        EXPECT_EQ(words, c.words) << c.text;
        EXPECT_EQ(occ, c.occurrences) << c.text;
        EXPECT_EQ(a.CountPhrase(area), c.frequency) << c.text;
        EXPECT_EQ(QByteArray::number(THTMLAnaliser::Density(words, occ), 'f', 2), QByteArray(c.density)) << c.text;
        const auto forms = a.CountForms(area);
        EXPECT_EQ(forms.Exact, c.exact) << c.text;
        EXPECT_EQ(forms.CaseVariants, c.caseVariants) << c.text;
        EXPECT_EQ(forms.PartialVariants, c.partialVariants) << c.text;
    }
}

TEST(AnalysisMeasures, Prominence)
{
    const struct
    {
        const char *line, *text;
        double prominence;
    } cases[] = {
        {"seo", "seo tools", 100},
        {"seo", "tools seo", 50},
        {"seo", "tools and seo", 100.0 - 2 * 100.0 / 3},
        {"web design", "design web page", 100},   // first positions 2 + 1 = 1 + 2
        {"web design", "page web design", (100.0 - 100.0 / 3 + 100.0 - 200.0 / 3) / 2},
        {"seo", "", 0},
        {"seo", "nothing here", 0},
    };
    for (const auto &c : cases) {
        THTMLAnaliser a;
        a.SetKeyword(c.line);
        EXPECT_DOUBLE_EQ(a.Prominence(TArea(c.text)), c.prominence) << c.text;
    }
}

// Letter case beyond ASCII is folded by Unicode unless that changes the
// text's length, in which case ASCII letters alone are folded: a word's place
// must stay the same in both forms. Prominence reads the folded words.
TEST(AnalysisMeasures, ProminenceFoldsCaseByUnicodeWhereLengthsStay)
{
    // The places of the word in a text of three words, and their mean.
    const double second = 100.0 - 100.0 / 3, third = 100.0 - 200.0 / 3;
    const struct
    {
        const char *text;
        double prominence;
    } cases[] = {
        {"und \xc3\x84pfel \xc3\xa4pfel", (second + third) / 2},           // und Äpfel äpfel
        {"und \xc3\x84PFEL x", second},                                     // und ÄPFEL x
        {"\xd0\x9f\xd1\x80\xd0\xb8 \xc3\x84pfel x", second},             // При Äpfel x
        // İ lowers to two characters, three bytes: ASCII folding only.
        {"\xc4\xb0 \xc3\x84pfel \xc3\xa4pfel", third},
        // A byte that is no character becomes three bytes: likewise.
        {"\xc3 \xc3\x84pfel \xc3\xa4pfel", third},
        // Only the whole text's length counts: ẞ (three bytes) lowers to two,
        // İ (two bytes) to three.
        {"\xe1\xba\x9e \xc4\xb0 \xc3\x84pfel", third},
        // A byte-order mark inside a text is a character like any other; at
        // its start it is dropped, which changes the length.
        {"x \xef\xbb\xbf \xc3\x84pfel", third},
        {"\xef\xbb\xbf \xc3\x84pfel \xc3\xa4pfel", third},
        // Longer texts are folded sixteen bytes at a time.
        {"UND und Und und und und und und \xc3\x84PFEL und", 100.0 - 800.0 / 10},
        {"UND und Und und und und und und \xc4\xb0 \xc3\x84PFEL \xc3\xa4pfel", 100.0 - 1000.0 / 11},
    };
    for (const auto &c : cases) {
        THTMLAnaliser a;
        a.SetKeyword("\xc3\x84PFEL"); // ÄPFEL
        EXPECT_DOUBLE_EQ(a.Prominence(TArea(c.text)), c.prominence) << QByteArray(c.text).toHex().constData();
    }
}

TEST(AnalysisMeasures, RepetitionsAndPresence)
{
    const struct
    {
        const char *text;
        int repetitions;
    } cases[] = {{"seo seo", 1}, {"seo, seo", 1}, {"seo tools seo", 0}, {"SEO seo", 1}, {"seoseo", 1}, {"seos seo", 0}};
    for (const auto &c : cases) {
        THTMLAnaliser a;
        a.SetKeyword("seo");
        EXPECT_EQ(a.CountRepetitions(c.text), c.repetitions) << c.text;
        EXPECT_EQ(a.RepetitionFound(), c.repetitions > 0) << c.text;
    }
    THTMLAnaliser a;
    a.SetKeyword("web design");
    EXPECT_TRUE(a.KeywordPresent("we build a web site"));
    EXPECT_FALSE(a.KeywordPresent("webs and designs"));
    EXPECT_TRUE(a.KeywordInText("Great  Design"));
}

TEST(AnalysisMeasures, PatternCharactersAreSearchedAsWritten)
{
    // A keyword is escaped fully: "(" or "." neither break nor widen the search.
    const struct
    {
        const char *line, *text;
        int partialCount;
    } cases[] = {
        {"c(x", "c x c(x", 0}, // the text is normalised, the keyword is not
        {"a.b", "axb", 0},
        {"a*", "aaaa", 0},
        {"[x]", "x", 0},
        {"x", "a x b x", 2},
    };
    for (const auto &c : cases) {
        THTMLAnaliser a;
        a.PartialMatch = true;
        a.SetKeyword(c.line);
        EXPECT_EQ(a.CountPhrase(TArea(c.text)), c.partialCount) << c.line;
        EXPECT_EQ(a.CountRepetitions(c.text), 0) << c.line;
    }
}

TEST(AnalysisMeasures, NamesStopWordsAndEnds)
{
    THTMLAnaliser a;
    a.SetKeyword("seo");
    const struct
    {
        const char *name;
        bool asPart, separate;
    } cases[] = {{"seo", false, true},      {"SEO", false, true},     {"myseotools", true, false},
                 {"seo-tools", true, true}, {"seo_tools", true, true}, {"tools", false, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(a.KeywordAsPart(c.name), c.asPart) << c.name;
        EXPECT_EQ(a.KeywordAsSeparatePart(c.name), c.separate) << c.name;
    }
    a.SetStopWords({"the", "And"});
    EXPECT_TRUE(a.HasStopWord(TArea("Fish AND chips")));
    EXPECT_FALSE(a.HasStopWord(TArea("fish chips")));
    EXPECT_FALSE(a.HasStopWord(TArea("")));

    QByteArray first, last;
    THTMLAnaliser::SplitFirstLastWords("a b c d e", 2, 2, first, last);
    EXPECT_EQ(first, QByteArray("a b"));
    EXPECT_EQ(last, QByteArray("d e"));
    THTMLAnaliser::SplitFirstLastWords("a b", 25, 25, first, last);
    EXPECT_EQ(first, QByteArray("a b"));
    EXPECT_EQ(last, QByteArray("a b"));
}
