// One parser, page after page: the parser refills the nodes and buffers of
// the last tree, so each tree must be the one a fresh parser makes, and what
// a caller kept of an earlier tree must keep its bytes.
#include "shared/html/HTMLParser.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Everything a tree holds, in document order: kind, name, closed flag,
// attribute lines, text and source record of every node.
QByteArray picture(const THierarchyNode *root)
{
    QByteArray out;
    std::vector<std::pair<const THierarchyNode *, int>> path{{root, 0}};
    while (!path.empty()) {
        const THierarchyNode *node = path.back().first;
        const int depth = path.back().second;
        path.pop_back();
        const auto *tag = dynamic_cast<const TTagNode *>(node);
        out += QByteArray(depth, ' ') + QByteArray::number(node->Kind()) + ' ' + node->Name()
               + (tag && tag->Closed() ? "/" : "") + " [" + node->Attributes().join('|') + "] {" + node->Text()
               + "}";
        if (const auto &record = node->SourceRecord())
            out += " @" + QByteArray::number(record->Position()) + ':' + record->TagText();
        out += '\n';
        for (int i = node->GetCount() - 1; i >= 0; --i)
            path.emplace_back(node->GetItem(i), depth + 1);
    }
    return out;
}

QByteArray freshPicture(const QByteArray &html, bool records)
{
    THTMLParser parser;
    parser.KeepSourceRecords = records;
    parser.Parse(html);
    return picture(parser.Root());
}

// Pages that hand each other nodes of every shape: more and fewer
// attributes, longer and shorter texts and tags, elements where text was and
// text where elements were, comments and declarations between.
const QByteArray kReusePages[] = {
    "<html><head><title>First page</title></head><body><p class=a id=b>One<br>two<a href=\"x.html\">x</a></body>",
    "<div>text where elements were, and a good deal longer than any text before it</div><!-- c --><p>",
    "<a href=1 title=2 class=3 rel=4 target=5 name=6>six</a><img src=i.png alt='a b'>",
    "<ul><li>a<li>b<li>c</ul><table><tr><td>1<td>2</table>",
    "plain text only",
    "",
    "<!DOCTYPE html><P CLASS=\"x\">Upper</P><![CDATA[ raw ]]><?pi x?>",
    "<a href=1 title=2 class=3 rel=4 target=5 name=6>six</a><img src=i.png alt='a b'>",
    "<p>x</p>",
};

TEST(ParserReuse, EachTreeIsTheOneAFreshParserMakes)
{
    for (const bool records : {true, false}) {
        THTMLParser parser;
        parser.KeepSourceRecords = records;
        // every page after every other one, forwards and backwards
        for (int round = 0; round < 2; ++round) {
            for (size_t k = 0; k < std::size(kReusePages); ++k) {
                const QByteArray &page = kReusePages[round ? std::size(kReusePages) - 1 - k : k];
                parser.Parse(page);
                EXPECT_EQ(picture(parser.Root()), freshPicture(page, records)) << page.constData();
            }
        }
    }
}

TEST(ParserReuse, WhatACallerKeptKeepsItsBytes)
{
    THTMLParser parser;
    parser.Parse("<a href=\"first.html\" class=\"one\">first text</a>");
    const auto *a = parser.Root()->GetItem(0);
    ASSERT_NE(a, nullptr);
    const QByteArray href = a->Attributes().at(0);
    const QByteArrayList lines = a->Attributes();
    const QByteArray text = a->GetItem(0)->Text();
    const std::shared_ptr<TTagNodeData> record = a->SourceRecord();

    // same shapes, other bytes of the same lengths: the buffers would fit
    parser.Parse("<b href=\"other.html\" class=\"two\">other text</b>");
    EXPECT_EQ(href, "href=first.html");
    EXPECT_EQ(lines.join('|'), "href=first.html|class=one");
    EXPECT_EQ(text, "first text");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->TagText(), "a href=\"first.html\" class=\"one\"");
    EXPECT_EQ(record->Position(), 2);
    // and the new tree is right all the same
    EXPECT_EQ(picture(parser.Root()), freshPicture("<b href=\"other.html\" class=\"two\">other text</b>", true));
}

TEST(ParserReuse, NodesACallerAddedOrTookOutAreHandledAsBefore)
{
    THTMLParser parser;
    parser.Parse("<div><p>a</p><p>b</p></div>");
    THierarchyNode *div = parser.Root()->GetItem(0);
    ASSERT_NE(div, nullptr);
    // a plain node put into the tree is freed with it; a node taken out is
    // the caller's and outlives the next parse
    div->AddNewChild("added", nullptr)->AddNewChild("below", nullptr);
    std::unique_ptr<THierarchyNode> taken(div->GetItem(0));
    div->RemoveChild(taken.get());
    parser.Parse("<div><p>c</p></div>");
    EXPECT_EQ(taken->GetParent(), nullptr);
    EXPECT_EQ(InnerText(taken.get()), "a");
    EXPECT_EQ(picture(parser.Root()), freshPicture("<div><p>c</p></div>", true));
    // Clear frees the tree and the spares; the parser goes on as new
    parser.Clear();
    EXPECT_EQ(parser.Root()->GetCount(), 0);
    parser.Parse("<i>x</i>");
    EXPECT_EQ(picture(parser.Root()), freshPicture("<i>x</i>", true));
}

} // namespace
