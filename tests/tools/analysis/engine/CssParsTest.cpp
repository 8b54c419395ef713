/*
 * Feeds style sheet text to TCSSParser and checks the rules it keeps. Parse fills the list behind
 * Classes(), where a rule carries its selector, its declarations as name=value pairs, and fields
 * drawn from them such as font size and colour. Where a count is asserted with ASSERT_EQ, a wrong
 * count ends the test before Items(0) is read.
 */
#include "tools/analysis/engine/CssPars.h"

#include <gtest/gtest.h>

using namespace zb::analysis;

TEST(AnalysisCss, RuleWithLastDeclarationWithoutSemicolon)
{
    TCSSParser p;
    p.Parse(".small { font-size: 2px; color: #FFFFFF }");
    ASSERT_EQ(p.Classes().Count(), 1);
    const TCSSClassItem &r = p.Classes().Items(0);
    EXPECT_EQ(r.Name, QByteArray(".small"));
    EXPECT_EQ(r.FontSize, 2);
    EXPECT_EQ(r.FontSizeUnit, TCSSClassItem::fuPx);
    EXPECT_EQ(r.Color, QByteArray("#FFFFFF"));
    EXPECT_EQ(r.Properties, (QByteArrayList{"font-size=2px", "color=#FFFFFF"}));
}

TEST(AnalysisCss, SizesGroupsAndEmptyRules)
{
    const struct
    {
        const char *css;
        int rules;
        const char *firstName;
        // -1 stands for a size that could not be read as one whole number: "1.5px", "small" and
        // "2px 3pt" all give it.
        int size;
        // The unit is judged apart from the number: "1.5px" has size -1 yet still fuPx.
        quint8 unit;
    } cases[] = {
        {".a, .b { font-size: 3pt }", 1, ".a, .b", 3, TCSSClassItem::fuPt},
        {".x { font-size: 1.5px }", 1, ".x", -1, TCSSClassItem::fuPx},
        {".x { font-size: small }", 1, ".x", -1, TCSSClassItem::fuPt},
        {".x { font-size: 2px 3pt }", 1, ".x", -1, TCSSClassItem::fuPt},
        {".e {} .f { background: red }", 1, ".f", -1, TCSSClassItem::fuPt},
        {"no braces at all", 0, "", -1, 0},
        {".open { color: red", 1, ".open", -1, TCSSClassItem::fuPt},
        // A brace never closed takes the rest: no rule begins inside it,
        // as a browser reads it.
        {".open { color: red .tiny { font-size: 1pt", 1, ".open", -1, TCSSClassItem::fuPt},
    };
    for (const auto &c : cases) {
        TCSSParser p;
        p.Parse(c.css);
        ASSERT_EQ(p.Classes().Count(), c.rules) << c.css;
        // The row without braces yields no rule, so Items(0) must not be touched there.
        if (c.rules) {
            EXPECT_EQ(p.Classes().Items(0).Name, QByteArray(c.firstName)) << c.css;
            EXPECT_EQ(p.Classes().Items(0).FontSize, c.size) << c.css;
            EXPECT_EQ(p.Classes().Items(0).FontSizeUnit, c.unit) << c.css;
        }
    }
}

TEST(AnalysisCss, SecondParseReplacesTheRules)
{
    TCSSParser p;
    p.Parse(".a { color: red } .b { color: blue }");
    p.Parse(".c { background: white }");
    ASSERT_EQ(p.Classes().Count(), 1);
    EXPECT_EQ(p.Classes().Items(0).Name, QByteArray(".c"));
    EXPECT_EQ(p.Classes().Items(0).Background, QByteArray("white"));
}

TEST(AnalysisCss, AnUnclosedDeclarationTakesTheRestOfItsRule)
{
    TCSSParser p;
    p.Parse(".a { color: red: blue; font-size: 2pt }");
    ASSERT_EQ(p.Classes().Count(), 1);
    const TCSSClassItem &r = p.Classes().Items(0);
    EXPECT_EQ(r.Properties, (QByteArrayList{"color=red: blue", "font-size=2pt"}));
    // A value without ";" is the last: its ":"s start nothing more.
    p.Parse(".b { font-size: 1pt color: red: x }");
    EXPECT_EQ(p.Classes().Items(0).Properties, (QByteArrayList{"font-size=1pt color: red: x"}));
    // Trailing words leave the leading 1pt readable, unlike "2px 3pt" above, which gives -1.
    EXPECT_EQ(p.Classes().Items(0).FontSize, 1);
}
