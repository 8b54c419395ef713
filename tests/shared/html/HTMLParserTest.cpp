// The HTML parser: its events, its tree, its warnings and the read-outs of a
// tree, as tables of pages.
#include "shared/html/HTMLParser.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A compact picture of a tree: element name[attributes](children), "text",
// {!--comment}, {!KEYWORD rest}, {CDATA text}; "/" after a closed element.
QByteArray dump(const THierarchyNode *node)
{
    QByteArray out;
    for (int i = 0; i < node->GetCount(); ++i) {
        const auto *child = static_cast<const TTagNode *>(node->GetItem(i));
        if (i)
            out += ' ';
        switch (child->Kind()) {
        case nkElement:
            out += child->Name();
            if (!child->Attributes().isEmpty())
                out += '[' + child->Attributes().join(',') + ']';
            if (child->Closed())
                out += '/';
            if (child->GetCount())
                out += '(' + dump(child) + ')';
            break;
        case nkPCData: out += '"' + child->Text() + '"'; break;
        case nkComment: out += "{" + child->Name() + "--" + child->Text() + "}"; break;
        case nkDTDItem: out += "{" + child->Name() + ' ' + child->Text() + "}"; break;
        case nkCData: out += "{" + child->Name() + ' ' + child->Text() + "}"; break;
        default: out += "{?" + child->Text() + "}";
        }
    }
    return out;
}

// A parser whose events are written down in order.
struct Recorder
{
    THTMLParser parser;
    QStringList events;

    Recorder()
    {
        parser.OnStartTag = [this](TCustomMLParser *, TTagNode *node) { events << QStringLiteral("start ") + QString::fromUtf8(node->Name()); };
        parser.OnTag = [this](TCustomMLParser *, TTagNode *node) { events << QStringLiteral("tag ") + QString::fromUtf8(node->Name()); };
        parser.OnEndTag = [this](TCustomMLParser *, const QByteArray &name) { events << QStringLiteral("end ") + QString::fromUtf8(name); };
        parser.OnSyntaxWarning = [this](TCustomMLParser *, const QString &text) { events << QStringLiteral("warn ") + text; };
    }

    QString run(const QByteArray &html)
    {
        events.clear();
        parser.Parse(html);
        return events.join(QStringLiteral(" | "));
    }
};

struct ParseCase
{
    const char *html;
    const char *events;
    const char *tree;
};

class ParserEvents : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParserEvents, EventsAndTree)
{
    const ParseCase &c = GetParam();
    Recorder r;
    EXPECT_EQ(r.run(c.html), QString::fromUtf8(c.events)) << c.html;
    EXPECT_EQ(dump(r.parser.Root()), QByteArray(c.tree)) << c.html;
}

INSTANTIATE_TEST_SUITE_P(
    ImplicitClosing, ParserEvents,
    testing::Values(
        // a second p closes the open one, without OnTag
        ParseCase{"<p>a<p>b", "start p | start p", "p(\"a\") p(\"b\")"},
        ParseCase{"<P>a<p>b</P>", "start P | start p | tag p | end p", "P(\"a\") p(\"b\")"},
        ParseCase{"<ul><li>a<li>b</ul>", "start ul | start li | start li | tag li | tag ul | end ul",
                  "ul(li(\"a\") li(\"b\"))"},
        // a block element closes the paragraph on top first
        ParseCase{"<p>x<table></table>", "start p | start table | tag table | end table", "p(\"x\") table"},
        ParseCase{"<p>x<span>y<div>", "start p | start span | start div", "p(\"x\" span(\"y\" div))"},
        ParseCase{"<tr><td>a<td>b</tr>", "start tr | start td | start td | tag td | tag tr | end tr",
                  "tr(td(\"a\") td(\"b\"))"},
        // one end tag closes several elements, innermost first
        ParseCase{"<div><span><b>x</div>", "start div | start span | start b | tag b | tag span | tag div | end div",
                  "div(span(b(\"x\")))"},
        ParseCase{"<div><div>x</div>y</div>",
                  "start div | start div | tag div | end div | tag div | end div", "div(div(\"x\") \"y\")"},
        // elements still open at the end get no OnTag
        ParseCase{"<html><body>x", "start html | start body", "html(body(\"x\"))"}));

INSTANTIATE_TEST_SUITE_P(
    EmptyAndSelfClosed, ParserEvents,
    testing::Values(ParseCase{"<br>", "start br | tag br", "br/"},
                    ParseCase{"<BR>x", "start BR | tag BR", "BR/ \"x\""},
                    ParseCase{"<a/>b", "start a | tag a", "a/ \"b\""},
                    ParseCase{"<img src=\"i.png\"/>", "start img | tag img", "img[src=i.png]/"},
                    ParseCase{"<a href=/>x", "start a | tag a", "a[href=]/ \"x\""},
                    ParseCase{"<p>a<hr>b", "start p | start hr | tag hr", "p(\"a\") hr/ \"b\""},
                    ParseCase{"<>x", "start ", "(\"x\")"}));

INSTANTIATE_TEST_SUITE_P(
    EndTags, ParserEvents,
    testing::Values(
        // a stray end tag warns, fires OnEndTag and changes no node
        ParseCase{"<b>x</i>y",
                  "start b | warn End tag found without matching start tag: </i> [Row:1,Col:8] | end i",
                  "b(\"x\" \"y\")"},
        ParseCase{"</x>", "warn End tag found without matching start tag: </x> [Row:1,Col:4] | end x", ""},
        ParseCase{"<p>a<div>b</div></p>",
                  "start p | start div | tag div | end div | warn End tag found without matching start tag: "
                  "</p> [Row:1,Col:20] | end p",
                  "p(\"a\") div(\"b\")"},
        // blanks after the name: the element is still closed
        ParseCase{"<div>x</DIV >", "start div | tag div | end div", "div(\"x\")"},
        ParseCase{"<td>x</td\n>", "start td | tag td | end td", "td(\"x\")"},
        ParseCase{"<a>x</a b=1>", "start a | tag a | end a", "a(\"x\")"},
        // a "<" inside an end tag: what came before it is text
        ParseCase{"</a<b>", "start b", "\"a\" b"}));

INSTANTIATE_TEST_SUITE_P(
    CommentsAndDeclarations, ParserEvents,
    testing::Values(
        ParseCase{"<!-- a > b -->c", "", "{!--a > b} \"c\""}, ParseCase{"<!---->", "", "{!--}"},
        ParseCase{"<!-- a -- >x", "", "{!--a} \"x\""},
        ParseCase{"<!--<p>x</p>-->", "", "{!--<p>x</p>}"},
        ParseCase{"<! not a comment>x", "warn Illegal comment style detected: \"<!\" [Row:1,Col:2]",
                  "{--} \"x\""},
        ParseCase{"<!DOCTYPE html>\n<p>", "start p", "{!DOCTYPE html} \"\n\" p"},
        ParseCase{"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", "",
                  "{!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"}"},
        ParseCase{"<!doctype>", "", "{!doctype }"}, ParseCase{"<!>x", "", "{?} \"x\""},
        ParseCase{"<![CDATA[ x<y>z ]]>w", "", "{CDATA x<y>z} \"w\""},
        ParseCase{"<![CDATA[a]b]]>", "", "{CDATA a]b}"},
        ParseCase{"<?xml version=\"1.0\"?><r/>", "start r | tag r", "{!xml version=\"1.0\"?} r/"},
        // an inner comment of a declaration may hold ">"
        ParseCase{"<!ENTITY x -- a > b -->", "warn Unexpected \">\" encountered [Row:1,Col:17]",
                  "{!ENTITY x -- a > b --}"},
        ParseCase{"<![if !IE]>x<![endif]>", "", "{![if !IE]} \"x\" {![endif] }"},
        // a "<" ends a declaration: what came before it is text
        ParseCase{"<!DOCTYPE<p>", "start p", "\"DOCTYPE\" p"}));

INSTANTIATE_TEST_SUITE_P(
    StrayCharactersAndEnds, ParserEvents,
    testing::Values(
        // the stray character is reported and kept in the text
        ParseCase{"5 > 3 apples", "warn Unexpected \">\" encountered [Row:1,Col:3]", "\"5 > 3 apples\""},
        ParseCase{"a\nbc>", "warn Unexpected \">\" encountered [Row:2,Col:3]", "\"a\nbc>\""},
        ParseCase{"<a<b>", "warn Unexpected \"<\" encountered [Row:1,Col:3] | start a<b", "a<b"},
        ParseCase{"<a</b>", "warn Unexpected \"<\" encountered [Row:1,Col:3] | "
                            "warn End tag found without matching start tag: </b> [Row:1,Col:6] | end b",
                  ""},
        // what is left unclosed at the end is text
        ParseCase{"x<div class", "", "\"x\" \"div class\""}, ParseCase{"<!-- open", "", "\"-- open\""},
        ParseCase{"<", "", ""}, ParseCase{"", "", ""}, ParseCase{"<!", "", ""},
        ParseCase{"text", "", "\"text\""}));

TEST(HTMLParser, ALongLineAdvancesTheRowCount)
{
    Recorder r;
    // the column wraps after 257 characters: index 256 is Col:257, index 257 Row:2 Col:1
    EXPECT_EQ(r.run(QByteArray(300, 'x') + '>'), QStringLiteral("warn Unexpected \">\" encountered [Row:2,Col:44]"));
    EXPECT_EQ(r.run(QByteArray(256, 'x') + '>'), QStringLiteral("warn Unexpected \">\" encountered [Row:1,Col:257]"));
    EXPECT_EQ(r.run(QByteArray(257, 'x') + '>'), QStringLiteral("warn Unexpected \">\" encountered [Row:2,Col:1]"));
    EXPECT_EQ(r.run("a\n" + QByteArray(257, 'x') + "\n>"),
              QStringLiteral("warn Unexpected \">\" encountered [Row:4,Col:1]"));
}

TEST(HTMLParser, AttributesAndSourceRecord)
{
    THTMLParser parser;
    parser.Parse("x\n<A HREF='a b.html' Title=\"t\">y</A>");
    const THierarchyNode *a = parser.Root()->GetItem(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Kind(), nkElement);
    EXPECT_EQ(a->Name(), "A");
    EXPECT_EQ(a->Attributes(), (QByteArrayList{"HREF=a b.html", "Title=t"}));
    ASSERT_TRUE(a->SourceRecord());
    EXPECT_EQ(a->SourceRecord()->TagText(), "A HREF='a b.html' Title=\"t\"");
    EXPECT_EQ(a->SourceRecord()->Position(), 4);
    EXPECT_EQ(parser.Root()->GetItem(0)->Name(), "PCDATA");
    EXPECT_EQ(parser.Root()->GetItem(0)->SourceRecord(), nullptr);
    EXPECT_EQ(parser.Root()->Kind(), nkNone);
    EXPECT_EQ(parser.Source(), "x\n<A HREF='a b.html' Title=\"t\">y</A>");
}

// The smaller tree: the same elements, attributes and events; text only
// inside the elements named (at any depth), no source records.
TEST(HTMLParser, ATrimmedTreeKeepsElementsAndTheTextAskedFor)
{
    const QByteArray page = "<html><head><TITLE>The <b>title</b></TITLE><script>go('x.html')</script></head>"
                            "<body>text<p class=c>more <a href=a.html>link</a></p>\n<!-- note --></body></html>";
    THTMLParser full, trimmed;
    trimmed.KeepSourceRecords = false;
    trimmed.KeepTextIn = {"title", "script"};
    int fullTags = 0, trimmedTags = 0;
    full.OnTag = [&](TCustomMLParser *, TTagNode *) { ++fullTags; };
    trimmed.OnTag = [&](TCustomMLParser *, TTagNode *) { ++trimmedTags; };
    full.Parse(page);
    trimmed.Parse(page);
    EXPECT_EQ(dump(trimmed.Root()),
              "html(head(TITLE(\"The \" b(\"title\")) script(\"go('x.html')\"))"
              " body(p[class=c](a[href=a.html]) {!--note}))");
    EXPECT_EQ(fullTags, trimmedTags);
    const THierarchyNode *title = trimmed.Root()->GetItem(0)->GetItem(0)->GetItem(0);
    EXPECT_EQ(InnerText(title), InnerText(full.Root()->GetItem(0)->GetItem(0)->GetItem(0)));
    EXPECT_EQ(title->SourceRecord(), nullptr);
    EXPECT_NE(full.Root()->GetItem(0)->SourceRecord(), nullptr);
}

// Raw-text elements: the content is one text up to the end tag, whatever
// markup it holds; the end tag then closes the element as any other.
TEST(HTMLParser, RawTextElementsHoldTheirContentAsText)
{
    const struct
    {
        const char *html, *events, *tree;
    } cases[] = {
        {"<div><script>a</div><b>c</b></SCRIPT ><p>", "start div | start script | tag script | end script | start p",
         "div(script(\"a</div><b>c</b>\") p)"},
        {"<script>x = '<!--';</script\t>after", "start script | tag script | end script",
         "script(\"x = '<!--';\") \"after\""},
        // "</scripts" and "</script-x" do not end it; a page without the
        // end tag leaves the rest as its text
        {"<script>a</scripts>b</script-x>c", "start script", "script(\"a</scripts>b</script-x>c\")"},
        {"<script></script>", "start script | tag script | end script", "script"},
        // an end tag cut short by the end of the page ends the text all the same
        {"<script>a</script", "start script", "script(\"a\" \"script\")"},
        // only the names asked for, and not when written self-closed
        {"<style>a<b>c</style>", "start style | start b | tag b | tag style | end style",
         "style(\"a\" b(\"c\"))"},
        {"<script/><b>x</b>", "start script | tag script | start b | tag b | end b", "script/ b(\"x\")"},
    };
    for (const auto &c : cases) {
        Recorder r;
        r.parser.RawTextIn = {"script"};
        EXPECT_EQ(r.run(c.html), QString::fromUtf8(c.events)) << c.html;
        EXPECT_EQ(dump(r.parser.Root()), QByteArray(c.tree)) << c.html;
    }
    // Without the option a script's content is markup, as it always was.
    Recorder plain;
    plain.run("<div><script>a</div><b>c</b></script>");
    EXPECT_EQ(dump(plain.parser.Root()), "div(script(\"a\")) b(\"c\")");
}

TEST(HTMLParser, TheSelfClosingSlashIsNotPartOfTheTagText)
{
    THTMLParser parser;
    parser.Parse("<img src=x/>");
    const THierarchyNode *img = parser.Root()->GetItem(0);
    EXPECT_EQ(img->SourceRecord()->TagText(), "img src=x");
    EXPECT_EQ(img->Attributes(), QByteArrayList{"src=x"});
}

TEST(HTMLParser, EachParseReplacesTheTree)
{
    THTMLParser parser;
    parser.Parse("<div><p>one");
    EXPECT_EQ(parser.Stack().Count(), 2);
    parser.Parse("<b>two</b>");
    EXPECT_EQ(dump(parser.Root()), "b(\"two\")");
    EXPECT_EQ(parser.Stack().Count(), 0);
    parser.Clear();
    EXPECT_EQ(parser.Root()->GetCount(), 0);
}

// Names are kept from page to page in a bounded table: a page of ever new
// names, written in both cases, starts it afresh in mid-parse and every
// name and end tag still comes out right, then and on the next page.
TEST(HTMLParser, NamesStayRightWhenTheirTableStartsAfresh)
{
    THTMLParser parser;
    QByteArray page;
    constexpr int kNames = 10000;
    for (int i = 0; i < kNames; ++i)
        page += "<X" + QByteArray::number(i) + " a=1>t</x" + QByteArray::number(i) + ">";
    QByteArrayList ends;
    parser.OnEndTag = [&](TCustomMLParser *, const QByteArray &name) { ends.append(name); };
    parser.Parse(page);
    ASSERT_EQ(parser.Root()->GetCount(), kNames);  // each end tag closed its element
    ASSERT_EQ(ends.size(), kNames);
    for (const int i : {0, 4095, 4096, 8191, kNames - 1}) {
        EXPECT_EQ(parser.Root()->GetItem(i)->Name(), "X" + QByteArray::number(i));
        EXPECT_EQ(ends.at(i), "x" + QByteArray::number(i));
    }
    parser.Parse("<Div><P>one</p></DIV><div>two</div>");
    EXPECT_EQ(dump(parser.Root()), "Div(P(\"one\")) div(\"two\")");
}

TEST(HTMLParser, ParseFromInsideItsOwnEventsReturnsAtOnce)
{
    THTMLParser parser;
    int starts = 0;
    parser.OnStartTag = [&](TCustomMLParser *sender, TTagNode *) {
        ++starts;
        EXPECT_TRUE(sender->Busy());
        sender->Parse("<x><y><z>");
        sender->Clear();
    };
    parser.Parse("<a><b>t</b></a>");
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(dump(parser.Root()), "a(b(\"t\"))");
    EXPECT_FALSE(parser.Busy());
}

TEST(HTMLParser, AHandlerExceptionLeavesTheParserReady)
{
    THTMLParser parser;
    parser.OnTag = [](TCustomMLParser *, TTagNode *) { throw std::runtime_error("stop"); };
    EXPECT_THROW(parser.Parse("<br>"), std::runtime_error);
    EXPECT_FALSE(parser.Busy());
    parser.OnTag = nullptr;
    parser.Parse("<i>x</i>");
    EXPECT_EQ(dump(parser.Root()), "i(\"x\")");
}

TEST(HTMLParser, TagNameLists)
{
    for (const char *name : {"p", "dt", "dd", "li", "option", "thead", "tfoot", "colgroup", "tr", "th", "td", "body",
                             "html", "head"})
        EXPECT_TRUE(IsOptionalEnd(name)) << name;
    for (const char *name : {"p", "h1", "h6", "ul", "ol", "dir", "menu", "pre", "dl", "div", "center", "noscript",
                             "noframes", "blockquote", "form", "isindex", "hr", "table", "fieldset", "address"})
        EXPECT_TRUE(IsBlockTag(name)) << name;
    for (const char *name :
         {"basefont", "br", "area", "link", "img", "param", "hr", "input", "col", "frame", "isindex", "base", "meta"})
        EXPECT_TRUE(IsEmptyTag(name)) << name;
    for (const char *name : {"", "P", "span", "h7", "tbody", "a", "b", "brr", "|", "||"})
        EXPECT_FALSE(IsOptionalEnd(name) || IsBlockTag(name) || IsEmptyTag(name)) << name;
    EXPECT_FALSE(IsOptionalEnd(QByteArray("\0|", 2)));
    // membership is "|" + name + "|" inside the list
    EXPECT_TRUE(IsOptionalEnd("p|dt"));
    EXPECT_TRUE(IsEmptyTag("br|area"));
    EXPECT_FALSE(IsBlockTag("p|x"));
}

TEST(HTMLParser, StackLines)
{
    THTMLParser parser;
    parser.Parse("<HTML><Body><DIV>");
    const TParserStack &stack = parser.Stack();
    EXPECT_EQ(stack.Peek(), "div");
    EXPECT_EQ(stack.TopNode()->Name(), "DIV");
    EXPECT_TRUE(stack.Contains("BODY"));
    EXPECT_TRUE(stack.Contains("html"));
    EXPECT_FALSE(stack.Contains("p"));
    TParserStack copy = stack;
    EXPECT_EQ(copy.Pop(), "div");
    EXPECT_EQ(copy.Pop(), "body");
    EXPECT_EQ(copy.Pop(), "html");
    EXPECT_EQ(copy.Pop(), "");
    EXPECT_EQ(copy.TopNode(), nullptr);
}

TEST(HTMLParser, DeepStacksStillFindTheirNames)
{
    // past the depth at which the stack counts its names
    QByteArray html = "<section>";
    for (int i = 0; i < 100; ++i)
        html += "<div>";
    html += "<b>x</b></section>";
    Recorder r;
    r.run(html);
    EXPECT_EQ(r.events.size(), 102 + 2 + 101 + 1);
    EXPECT_EQ(r.events.last(), "end section");
    EXPECT_EQ(r.parser.Stack().Count(), 0);
    // and again after the stack ran empty
    r.run("<a>" + html + "</a>");
    EXPECT_EQ(r.events.last(), "end a");
    EXPECT_EQ(r.parser.Stack().Count(), 0);
}

// The stack counts the open elements of KeepTextIn's names as they come and
// go: after every event the count and Contains answer as a scan of the
// stack's lines does, however the elements were closed (their end tag, an
// enclosing one, an implicit close, a mismatched or stray end tag, the page's
// end), at any depth.
TEST(HTMLParser, CountedNamesFollowTheStack)
{
    const auto repeated = [](const QByteArray &piece, int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += piece;
        return out;
    };
    const QByteArray pages[] = {
        "<b><i>x</b>y</i><b>z",
        "<p><b>x<p>y<b>z<div>w</div></b>",
        "<ul><li><b>a<li>b</b></li></ul></b></b>",
        "<TITLE>t<B>u</TITLE>v</B><Title>w",
        "<title>a<title>b</title>c</title>d",
        "<b/><b>x</b/></b>",
        "<table><tr><td><b>x<tr><td>y</table>",
        repeated("<b><i>", 1500) + repeated("</x>", 10) + repeated("</b>", 1000) + "<b>" + repeated("</i>", 1500),
        repeated("<div><b>", 50) + "</body>" + repeated("<title>", 40) + repeated("</div>", 60),
    };
    THTMLParser parser;
    parser.KeepTextIn = {QByteArrayLiteral("b"), QByteArrayLiteral("title"), QByteArrayLiteral("b")};
    qsizetype checks = 0, mismatches = 0;
    const auto check = [&](TCustomMLParser *sender, auto &&) {
        TParserStack lines = sender->Stack();
        int open = 0;
        bool b = false, title = false, i = false;
        while (lines.Count()) {
            const QByteArray name = lines.Pop();
            open += name == "b" || name == "title";
            b = b || name == "b";
            title = title || name == "title";
            i = i || name == "i";
        }
        ++checks;
        const TParserStack &stack = sender->Stack();
        if (stack.CountedOpen() != open || stack.Contains("B") != b || stack.Contains("title") != title
            || stack.Contains("i") != i)
            ++mismatches;
    };
    parser.OnStartTag = check;
    parser.OnTag = check;
    parser.OnEndTag = check;
    for (const QByteArray &page : pages) {
        checks = mismatches = 0;
        parser.Parse(page);
        EXPECT_GT(checks, 0) << page.left(60).constData();
        EXPECT_EQ(mismatches, 0) << page.left(60).constData();
    }
    // Counted names set on a stack that holds lines count those lines; the
    // names are kept through Clear.
    parser.Parse("<html><body><div><p><div>x");
    TParserStack stack = parser.Stack();
    EXPECT_EQ(stack.CountedOpen(), 0);
    stack.SetCounted({QByteArrayLiteral("div"), QByteArrayLiteral("body"), QByteArrayLiteral("div")});
    EXPECT_EQ(stack.CountedOpen(), 3);
    EXPECT_TRUE(stack.Contains("DIV"));
    EXPECT_EQ(stack.Pop(), "div");
    EXPECT_EQ(stack.CountedOpen(), 2);
    stack.Clear();
    EXPECT_EQ(stack.CountedOpen(), 0);
    EXPECT_FALSE(stack.Contains("div"));
    stack.Push("div", nullptr);
    EXPECT_EQ(stack.CountedOpen(), 1);
}

TEST(NodeToText, WritesTheMarkupOfASubtree)
{
    THTMLParser parser;
    parser.Parse("<!DOCTYPE html><P class=\"x y\">a<br>b<!-- c --><![CDATA[d]]></P><ul><li>e");
    EXPECT_EQ(NodeToText(parser.Root()), "<!DOCTYPE html><P class=\"x y\">a<br>b<!-- c--><![CDATA[d]]></P>"
                                         "<ul><li>e</li></ul>");
    EXPECT_EQ(NodeToText(parser.Root()->GetItem(1)->GetItem(1)), "<br>");
    EXPECT_EQ(NodeToText(nullptr), "");
}

TEST(NodeToText, ProcessingInstructionsAndPlainNodes)
{
    TTagNode root;
    auto *pi = new TTagNode;
    pi->SetKind(nkPI);
    pi->SetName("xml");
    pi->Attributes() << "version=1.0";
    root.DispatchTo(pi);
    root.AddNewChild("plain", nullptr);
    EXPECT_EQ(NodeToText(&root), "<?xml version=\"1.0\"?>plain");
}

TEST(InnerText, JoinsTheTextsDepthFirst)
{
    THTMLParser parser;
    parser.Parse("<p>a<b>b<i>c</i></b><!--x-->d<![CDATA[e]]></p>f");
    EXPECT_EQ(InnerText(parser.Root()), "abcdf");
    EXPECT_EQ(InnerText(parser.Root()->GetItem(0)->GetItem(1)), "bc");
    EXPECT_EQ(InnerText(parser.Root()->GetItem(1)), "f");
}

// Read-outs that leave out the subtrees a caller reads for themselves.
TEST(InnerText, LeavesOutTheSubtreesSkipped)
{
    THTMLParser parser;
    parser.Parse("<a>1<b>2<a>3<i>4</i></a>5</b><i>6<a>7</a></i></a>8");
    const THierarchyNode *outer = parser.Root()->GetItem(0);
    const TSkipNode links = [](const THierarchyNode *n) { return n->Name() == "a"; };
    EXPECT_EQ(InnerText(outer, links), "1256");
    EXPECT_EQ(InnerText(outer, TSkipNode()), "1234567");
    EXPECT_EQ(NodeToText(outer, links), "<a>1<b>25</b><i>6</i></a>");
    // the node itself is read whatever Skip says of it
    EXPECT_EQ(InnerText(outer->GetItem(1)->GetItem(1), links), "34");
    // an element with one text leaves it out too when it is skipped
    parser.Parse("<a>x</a>");
    EXPECT_EQ(InnerText(parser.Root()->GetItem(0), [](const THierarchyNode *n) { return n->Kind() == nkPCData; }),
              "");
}

TEST(NodeKinds, Names)
{
    EXPECT_STREQ(TagNodeKindNames[nkNone], "None");
    EXPECT_STREQ(TagNodeKindNames[nkElement], "Element");
    EXPECT_STREQ(TagNodeKindNames[nkPCData], "PCData");
    EXPECT_STREQ(TagNodeKindNames[nkComment], "Comment");
    EXPECT_STREQ(TagNodeKindNames[nkDTDItem], "DTDItem");
    EXPECT_STREQ(TagNodeKindNames[nkCData], "CData");
    EXPECT_STREQ(TagNodeKindNames[nkPI], "PI");
}

} // namespace
