// The page analysis tool reads pages with the suite's markup parser: the
// cases the analyser relies on, with their warnings.
#include "tools/analysis/engine/HtmlAnalyzer.h"

#include <gtest/gtest.h>

using namespace zb::analysis;

namespace {

struct Parsed
{
    THTMLParser parser;
    QStringList warnings;
    QList<QByteArray> closed; // OnTag, in order
    QList<QByteArray> ends;   // OnEndTag
    explicit Parsed(const QByteArray &source)
    {
        parser.OnSyntaxWarning = [this](TCustomMLParser *, const QString &t) { warnings << t; };
        parser.OnTag = [this](TCustomMLParser *, TTagNode *n) { closed << n->Name(); };
        parser.OnEndTag = [this](TCustomMLParser *, const QByteArray &t) { ends << t; };
        parser.Parse(source);
    }
    // "name(child,child)" of the root's children, text nodes as their text.
    static QByteArray shape(const THierarchyNode *n)
    {
        QByteArray out;
        for (int i = 0; i < n->GetCount(); ++i) {
            const THierarchyNode *c = n->GetItem(i);
            if (i)
                out += ',';
            out += c->Kind() == nkPCData ? c->Text() : c->Name();
            if (c->GetCount())
                out += '(' + shape(c) + ')';
        }
        return out;
    }
    QByteArray shape() const { return shape(parser.Root()); }
};

} // namespace

TEST(AnalysisTagParser, ImplicitClosesGiveTheTreeTheAnalyserReads)
{
    const struct
    {
        const char *source, *shape;
    } cases[] = {
        {"<p>one<p>two", "p(one),p(two)"},
        {"<p>a<div>b</div>", "p(a),div(b)"},
        {"<p>a<h6>b</h6>", "p(a),h6(b)"},
        {"<p>a<ul><li>x<li>y</ul>", "p(a),ul(li(x),li(y))"},
        {"<b>x<i>y</i></b>", "b(x,i(y))"},
    };
    for (const auto &c : cases) {
        Parsed p(c.source);
        EXPECT_EQ(p.shape(), QByteArray(c.shape)) << c.source;
    }
}

TEST(AnalysisTagParser, EmptyElementsCloseAtOnce)
{
    Parsed p("<div><br><img src=x.png /></div>");
    EXPECT_EQ(p.closed, (QList<QByteArray>{"br", "img", "div"}));
    const auto *div = p.parser.Root()->GetItem(0);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(static_cast<const TTagNode *>(div->GetItem(i))->Closed());
}

TEST(AnalysisTagParser, WarningsNameTheirPlace)
{
    {
        Parsed p("</b>");
        EXPECT_EQ(p.warnings, QStringList{"End tag found without matching start tag: </b> [Row:1,Col:4]"});
        EXPECT_EQ(p.ends, QList<QByteArray>{"b"});
    }
    {
        Parsed p("<! x>");
        ASSERT_EQ(p.warnings.size(), 1);
        EXPECT_TRUE(p.warnings[0].startsWith("Illegal comment style detected: \"<!\" [Row:1,Col:"));
        ASSERT_EQ(p.parser.Root()->GetCount(), 1);
        EXPECT_EQ(p.parser.Root()->GetItem(0)->Kind(), nkComment);
        EXPECT_EQ(p.parser.Root()->GetItem(0)->Name(), QByteArray());
        EXPECT_EQ(p.parser.Root()->GetItem(0)->Text(), QByteArray());
    }
    {
        // A line longer than 256 characters goes on counting on the next row.
        Parsed p(QByteArray(300, 'a') + "</b>");
        ASSERT_EQ(p.warnings.size(), 1);
        EXPECT_TRUE(p.warnings[0].contains("[Row:2,Col:")) << p.warnings[0].toStdString();
    }
}

TEST(AnalysisTagParser, DeclarationsAndSections)
{
    {
        Parsed p("<!-x y>");
        ASSERT_EQ(p.parser.Root()->GetCount(), 1);
        EXPECT_EQ(p.parser.Root()->GetItem(0)->Kind(), nkDTDItem);
        EXPECT_EQ(p.parser.Root()->GetItem(0)->Name(), QByteArray("!-x"));
    }
    {
        // The analyser's parser keeps the section's leading blank after the
        // "[" (its end is trimmed); the ">" inside does not end it. The
        // shared parser's own reading (the audit's) trims both ends.
        const struct
        {
            const char *source, *analyser, *shared;
        } cases[] = {
            {"<![CDATA[ a > b]]>", " a > b", "a > b"},
            {"<![CDATA[  a ]]>", "  a", "a"},
            {"<![CDATA[x]]>", "x", "x"},
            {"<![CDATA[]]>", "", ""},
        };
        for (const auto &c : cases) {
            THTMLAnaliser analyser;
            analyser.Parser().Parse(c.source);
            ASSERT_EQ(analyser.Parser().Root()->GetCount(), 1) << c.source;
            EXPECT_EQ(analyser.Parser().Root()->GetItem(0)->Kind(), nkCData) << c.source;
            EXPECT_EQ(analyser.Parser().Root()->GetItem(0)->Text(), QByteArray(c.analyser)) << c.source;
            Parsed p(c.source);
            ASSERT_EQ(p.parser.Root()->GetCount(), 1) << c.source;
            EXPECT_EQ(p.parser.Root()->GetItem(0)->Text(), QByteArray(c.shared)) << c.source;
        }
    }
    {
        // The last character of the source closes the last tag.
        Parsed p("text<br>");
        EXPECT_EQ(p.shape(), QByteArray("text,br"));
    }
}
