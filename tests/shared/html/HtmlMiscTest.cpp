// Splitting and composing start tag texts.
#include "shared/html/HtmlMisc.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase
{
    const char *text;
    const char *name;
    QByteArrayList attributes;
};

class SplitTagTextTest : public testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitTagTextTest, NameAndAttributeLines)
{
    const SplitCase &c = GetParam();
    QByteArrayList attributes;
    QByteArray name = "stale";
    SplitTagText(QByteArray(c.text), attributes, name);
    EXPECT_EQ(name, QByteArray(c.name)) << c.text;
    EXPECT_EQ(attributes, c.attributes) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTagTextTest,
    testing::Values(SplitCase{"<a href=\"x y\" class=z>", "a", {"href=x y", "class=z"}},
                    SplitCase{"a href=\"x y\" class=z", "a", {"href=x y", "class=z"}},
                    // line feeds, TABs and CRs separate like blanks
                    SplitCase{"a\nhref=\"x y\"\nclass=z", "a", {"href=x y", "class=z"}},
                    SplitCase{"a\r\n\thref=x", "a", {"href=x"}},
                    // blanks before "=" split the attribute; blanks after it are skipped
                    SplitCase{"a href = \"v w\"", "a", {"href", "=v w"}},
                    SplitCase{"a href=  v", "a", {"href=v"}},
                    SplitCase{"a title='say \"hi\"'", "a", {"title=say \"hi\""}},
                    SplitCase{"a title=\"it's\"", "a", {"title=it's"}},
                    SplitCase{"a x=\"\" y", "a", {"x=", "y"}},
                    SplitCase{"a x=\"1\"y z", "a", {"x=1y", "z"}},
                    SplitCase{"a x=\"1 = 2\"", "a", {"x=1 = 2"}},
                    SplitCase{"input  checked   disabled ", "input", {"checked", "disabled"}},
                    SplitCase{"  a", "a", {}},
                    // an unclosed quote keeps the rest, blanks included
                    SplitCase{"a x=\"b c", "a", {"x=b c"}},
                    SplitCase{"\"quoted name\" x", "quoted name", {"x"}},
                    SplitCase{"<", "<", {}},
                    SplitCase{">", ">", {}},
                    SplitCase{"<>", ">", {}},
                    SplitCase{"", "", {}},
                    SplitCase{"br/", "br/", {}}));

TEST(SplitTagText, AppendsToTheGivenList)
{
    QByteArrayList attributes{"kept=1"};
    QByteArray name;
    SplitTagText(QByteArray("a b=2"), attributes, name);
    EXPECT_EQ(attributes, (QByteArrayList{"kept=1", "b=2"}));
}

TEST(SplitTagText, LongTagsBeyondTheStackBuffer)
{
    const QByteArray value(5000, 'v');
    QByteArrayList attributes;
    QByteArray name;
    SplitTagText("img alt=\"" + value + "\" src=" + value, attributes, name);
    EXPECT_EQ(name, "img");
    EXPECT_EQ(attributes, (QByteArrayList{"alt=" + value, "src=" + value}));
}

struct ComposeCase
{
    const char *name;
    QByteArrayList attributes;
    const char *text;
};

TEST(ComposeTagText, Cases)
{
    const ComposeCase cases[] = {
        {"br", {}, "<br>"},
        {"a", {"href=x y", "b"}, "<a href=\"x y\" b>"},
        {"a", {"title=say \"hi\""}, "<a title='say \"hi\"'>"},
        {"a", {"=v"}, "<a =\"v\">"},
        {"a", {"x="}, "<a x=\"\">"},
        {"a", {"x=1=2"}, "<a x=\"1=2\">"},
        {"", {}, "<>"},
    };
    for (const ComposeCase &c : cases)
        EXPECT_EQ(ComposeTagText(c.name, c.attributes), QByteArray(c.text)) << c.text;
}

TEST(ComposeTagText, SplitOfTheComposedTextGivesTheSameLines)
{
    const char *const texts[] = {"a href=\"x y\" class=z", "a title='say \"hi\"' b", "td nowrap align=left"};
    for (const char *text : texts) {
        QByteArrayList attributes, again;
        QByteArray name, nameAgain;
        SplitTagText(QByteArray(text), attributes, name);
        SplitTagText(ComposeTagText(name, attributes), again, nameAgain);
        EXPECT_EQ(nameAgain, name);
        EXPECT_EQ(again, attributes) << text;
    }
}

} // namespace
