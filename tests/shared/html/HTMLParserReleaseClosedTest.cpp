// A parser that lets closed elements go (ReleaseClosed) must fire the very
// events of one that keeps the whole tree, hold no more than the open
// elements of a page of any length, and keep whole what a KeepTextIn element
// holds until that element closes.
#include "shared/html/HTMLParser.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

// The nodes under Root, Root not counted.
int treeSize(const THierarchyNode *Root)
{
    int count = 0;
    std::vector<const THierarchyNode *> work{Root};
    while (!work.empty()) {
        const THierarchyNode *node = work.back();
        work.pop_back();
        for (int i = 0; i < node->GetCount(); ++i) {
            work.push_back(node->GetItem(i));
            ++count;
        }
    }
    return count;
}

// Every event of a parse, one line each: start tags with their attribute
// lines and closed flag, closed elements (with the text under them when
// they are a title), end tags and warnings.
QByteArrayList events(THTMLParser &Parser, const QByteArray &Page)
{
    QByteArrayList out;
    Parser.OnStartTag = [&](TCustomMLParser *, TTagNode *node) {
        out << "start " + node->Name() + " [" + node->Attributes().join('|') + "]";
    };
    Parser.OnTag = [&](TCustomMLParser *, TTagNode *node) {
        QByteArray line = "tag " + node->Name() + (node->Closed() ? "/" : "");
        if (node->Name().compare("title", Qt::CaseInsensitive) == 0)
            line += " {" + InnerText(node) + "}";
        out << line;
    };
    Parser.OnEndTag = [&](TCustomMLParser *, const QByteArray &name) { out << "end " + name; };
    Parser.OnSyntaxWarning = [&](TCustomMLParser *, const QString &text) { out << "warn " + text.toUtf8(); };
    Parser.Parse(Page);
    return out;
}

QByteArray listPage(int Items)
{
    QByteArray html = "<html><head><title>Index</title></head><body><ul>";
    for (int i = 0; i < Items; ++i)
        html += "<li id=i" + QByteArray::number(i) + "><a href=\"p" + QByteArray::number(i) + ".html\">"
                + QByteArray::number(i) + "</a></li>";
    return html + "</ul></body></html>";
}

const QByteArray kPages[] = {
    "<html><head><title>A <b>bold</b> title</title></head><body><p class=a>One<br>two<a href=x.html>x</a></body>",
    // implicit closes: list items, paragraphs before a block, table cells
    "<ul><li>a<li>b<li>c</ul><p>one<p>two<div>three</div><table><tr><td>1<td>2</table>",
    // end tags that close several elements, stray ones, self-closed ones
    "<div><span><i>x</div></span><br/><img src=i.gif/><p>a</b>",
    // open at the end, and a title left open with elements in it
    "<title>open <a href=t.html>t</a><i>more",
    "<script>if (a<b) x = '<a href=no.html>';</script><a href=yes.html>y</a>",
    "<!DOCTYPE html><!-- c --><P CLASS=\"x\">Upper</P><![CDATA[ raw ]]><?pi x?>",
    "",
};

} // namespace

TEST(ParserReleaseClosed, FiresTheEventsOfAWholeTree)
{
    THTMLParser whole;
    whole.KeepTextIn = {"title"};
    THTMLParser released;
    released.KeepTextIn = {"title"};
    released.ReleaseClosed = true;
    // each page twice: the released parser's spares serve the second time
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray &page : kPages)
            EXPECT_EQ(events(released, page), events(whole, page)) << page.constData();
        EXPECT_EQ(events(released, listPage(300)), events(whole, listPage(300)));
    }
}

TEST(ParserReleaseClosed, HoldsOnlyTheOpenElementsOfALongPage)
{
    THTMLParser parser;
    parser.ReleaseClosed = true;
    int largest = 0;
    qsizetype starts = 0;
    parser.OnStartTag = [&](TCustomMLParser *Sender, TTagNode *) {
        ++starts;
        largest = std::max(largest, treeSize(Sender->Root()));
    };
    parser.Parse(listPage(20000));
    EXPECT_EQ(starts, 5 + 2 * 20000);
    // html, body, ul, an item, its link and their texts: never the page
    EXPECT_LE(largest, 12);
    // every element was closed by its end tag: nothing is left
    EXPECT_EQ(parser.Root()->GetCount(), 0);

    // The same parser then builds whole trees again as before.
    parser.ReleaseClosed = false;
    parser.OnStartTag = nullptr;
    parser.Parse(listPage(3));
    THTMLParser fresh;
    fresh.Parse(listPage(3));
    EXPECT_EQ(NodeToText(parser.Root()), NodeToText(fresh.Root()));
    EXPECT_EQ(treeSize(parser.Root()), treeSize(fresh.Root()));
}

// Comments and declarations inside closed elements go with them, and
// their nodes serve the rest of the page as an element's do: the heap in
// use stays flat over a long page of them, whether text is kept or not.
TEST(ParserReleaseClosed, HoldsOnlyTheOpenElementsOfALongPageOfComments)
{
    const char *const units[] = {"<b><!></b>", "<b><!-- note --></b>", "<i><!DOCTYPE x y></i>",
                                 "<p><![CDATA[ raw ]]></p>", "<b>a<!--c-->b</b>"};
    const QByteArrayList keepTextIn[] = {{}, {"title"}};
    // 20000 units: a node kept per unit would be over 1.5 MB
    constexpr int kUnits = 20000;
    for (const char *unit : units) {
        QByteArray page = "<html><body>";
        for (int i = 0; i < kUnits; ++i)
            page += unit;
        page += "</body></html>";
        for (const QByteArrayList &keep : keepTextIn) {
            THTMLParser parser;
            parser.ReleaseClosed = true;
            parser.KeepTextIn = keep;
            qint64 first = -1;
            qint64 grown = 0;
            int largest = 0;
            qsizetype starts = 0;
            parser.OnStartTag = [&](TCustomMLParser *Sender, TTagNode *) {
                const qint64 used = qint64(mallinfo2().uordblks);
                if (first < 0)
                    first = used;
                grown = std::max(grown, used - first);
                largest = std::max(largest, treeSize(Sender->Root()));
                ++starts;
            };
            parser.Parse(page);
            EXPECT_EQ(starts, 2 + kUnits) << unit;
            // html, body, the unit's element and what it holds
            EXPECT_LE(largest, 6) << unit;
            EXPECT_LT(grown, 64 * 1024) << unit << " text kept in: " << keep.join(',').constData();
            EXPECT_EQ(parser.Root()->GetCount(), 0) << unit;
        }
    }
}

TEST(ParserReleaseClosed, ElementsInsideAKeptTextStayUntilItCloses)
{
    const struct
    {
        const char *page;
        const char *title;
    } cases[] = {
        {"<title>A <b>bold</b> <i>and <u>under</u></i> title</title><p>after", "A bold and under title"},
        {"<div><title>x<br>y</title></div>", "xy"},
        {"<title><title>inner</title>outer</title>", "inner"},
    };
    for (const auto &c : cases) {
        THTMLParser parser;
        parser.KeepTextIn = {"title"};
        parser.ReleaseClosed = true;
        QByteArray title;
        parser.OnTag = [&](TCustomMLParser *, TTagNode *node) {
            if (node->Name() == "title" && title.isEmpty())
                title = InnerText(node);
        };
        parser.Parse(c.page);
        EXPECT_EQ(title, c.title) << c.page;
    }
}
