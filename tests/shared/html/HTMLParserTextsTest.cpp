// The texts a tree hands out (text nodes, attribute lines, source records'
// tag texts) share buffers with the other texts of their page: each must
// still behave as a QByteArray of its own bytes, and one a caller keeps must
// not hold the whole page.
#include "shared/html/HTMLParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Every text of the tree under Root, with where it came from.
void eachText(const THierarchyNode *root, const std::function<void(const char *, const QByteArray &)> &visit)
{
    std::vector<const THierarchyNode *> work{root};
    while (!work.empty()) {
        const THierarchyNode *node = work.back();
        work.pop_back();
        if (!node->Text().isNull())
            visit("text", node->Text());
        for (const QByteArray &line : node->Attributes())
            visit("attribute", line);
        if (node->SourceRecord())
            visit("tag", node->SourceRecord()->TagText());
        for (int i = 0; i < node->GetCount(); ++i)
            work.push_back(node->GetItem(i));
    }
}

TEST(ParserTexts, EachTextEndsWithANulAndReadsAsItsOwnBytes)
{
    // numbers next to more digits: a text that ran on into its neighbours'
    // bytes would read as a longer number or none
    const QByteArray pages[] = {
        "<td width=12 height=345>678</td>9<p>10",
        "<a href=\"1\" title='23'>45</a><!-- 6 -->78<br>90",
        "<P CLASS=x ID=1>2</P>3<img src=4 alt=\"5 6\">7",
    };
    for (const QByteArray &page : pages) {
        THTMLParser parser;
        parser.Parse(page);
        int texts = 0;
        eachText(parser.Root(), [&](const char *what, const QByteArray &text) {
            ++texts;
            ASSERT_FALSE(text.isEmpty()) << what;
            EXPECT_EQ(text.constData()[text.size()], '\0') << what << ' ' << text.constData();
            EXPECT_EQ(qstrlen(text.constData()), size_t(text.size())) << what;
            if (std::strcmp(what, "text") == 0) {
                bool ok = false;
                const int value = text.toInt(&ok);
                EXPECT_TRUE(ok) << text.constData();
                EXPECT_EQ(QByteArray::number(value), text);
            }
        });
        EXPECT_GT(texts, 5) << page.constData();
    }
}

TEST(ParserTexts, AKeptTextHoldsLittleOfALargePage)
{
    QByteArray page;
    for (int i = 0; i < 20000; ++i)
        page += "<p class=\"c" + QByteArray::number(i) + "\">text " + QByteArray::number(i) + "</p>\n";
    ASSERT_GT(page.size(), 500 * 1024);
    QByteArray text, line, tag;
    {
        THTMLParser parser;
        parser.Parse(page);
        const THierarchyNode *p = parser.Root()->GetItem(2 * 10000);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Name(), "p");
        text = p->GetItem(0)->Text();
        line = p->Attributes().value(0);
        ASSERT_TRUE(p->SourceRecord());
        tag = p->SourceRecord()->TagText();
    }
    EXPECT_EQ(text, "text 10000");
    EXPECT_EQ(line, "class=c10000");
    EXPECT_EQ(tag, "p class=\"c10000\"");
    // what each still holds: its share of one block, not the page
    for (const QByteArray *kept : {&text, &line, &tag})
        EXPECT_LE(kept->capacity(), 16 * 1024) << kept->constData();
}

TEST(ParserTexts, WritingAKeptTextChangesNoOtherText)
{
    THTMLParser parser;
    parser.Parse("<a href=one title=two>three</a><b>four</b>");
    const THierarchyNode *a = parser.Root()->GetItem(0);
    ASSERT_NE(a, nullptr);
    QByteArray href = a->Attributes().value(0);
    QByteArray title = a->Attributes().value(1);
    QByteArray text = a->GetItem(0)->Text();

    // while the tree and the other kept texts share the buffer
    href.append("+more");
    href[0] = 'H';
    EXPECT_EQ(href, "Href=one+more");
    EXPECT_EQ(a->Attributes().join('|'), "href=one|title=two");
    EXPECT_EQ(text, "three");

    // with the tree gone: the texts kept still do not write into each other
    parser.Clear();
    title.append("-and-a-good-deal-longer");
    text.prepend("two-");
    EXPECT_EQ(title, "title=two-and-a-good-deal-longer");
    EXPECT_EQ(text, "two-three");
    EXPECT_EQ(href, "Href=one+more");
    parser.Parse("<i>x</i>");
    EXPECT_EQ(parser.Root()->GetItem(0)->GetItem(0)->Text(), "x");
    EXPECT_EQ(title, "title=two-and-a-good-deal-longer");
}

} // namespace
