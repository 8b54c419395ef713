/*
 * Checks the tree, the events and the warnings that the tolerant markup reader produces, on small
 * inputs and one very deep one. A recorder hooked to the parser's callbacks collects events and
 * warnings during Parse, and the tree is examined from the root afterwards. Malformed input is
 * expected to give a warning and a usable tree, not a stop.
 */
#include "tools/statistics/engine/XmlParser.h"

#include <gtest/gtest.h>

using namespace zb::stat;

namespace {

struct Recorder
{
    QStringList events;
    QStringList warnings;
    // The callbacks capture this recorder by address, so it has to stay in place and alive while
    // the parser reads.
    void attach(TXMLParser &p)
    {
        p.OnStartTag = [this](TCustomMLParser *, TTagNode *n) { events << "start:" + QString::fromUtf8(n->Name()); };
        p.OnTag = [this](TCustomMLParser *, TTagNode *n) { events << "tag:" + QString::fromUtf8(n->Name()); };
        p.OnEndTag = [this](TCustomMLParser *, const QByteArray &n) { events << "end:" + QString::fromUtf8(n); };
        p.OnSyntaxWarning = [this](TCustomMLParser *, const QString &t) { warnings << t; };
    }
};

} // namespace

TEST(StatXmlReader, EmptyElementTagIsClosedWithoutEndEvent)
{
    TXMLParser p;
    Recorder r;
    r.attach(p);
    p.Parse("<ROW a=\"1\"/>");
    ASSERT_EQ(p.Root()->GetCount(), 1);
    auto *row = static_cast<TTagNode *>(p.Root()->GetItem(0));
    EXPECT_EQ(row->Name(), QByteArray("ROW"));
    EXPECT_EQ(row->Kind(), nkElement);
    EXPECT_TRUE(row->Closed());
    EXPECT_EQ(row->Attributes(), QByteArrayList{"a=1"});
    // Both the start and the tag event come for "<ROW/>", but no end event, so a consumer that
    // pairs starts with ends has to look at Closed().
    EXPECT_EQ(r.events, (QStringList{"start:ROW", "tag:ROW"}));
    EXPECT_TRUE(r.warnings.isEmpty());
}

TEST(StatXmlReader, NodesOfEveryKind)
{
    TXMLParser p;
    Recorder r;
    r.attach(p);
    p.Parse("<?xml version=\"1.0\"?><!DOCTYPE d [<!ELEMENT d ANY>]><!-- a > b --><d>text<![CDATA[x]]></d>tail");
    // Instruction, document type, comment and d; the unfinished text "tail" at the end of input
    // adds no fifth node.
    ASSERT_EQ(p.Root()->GetCount(), 4);
    EXPECT_EQ(p.Root()->GetItem(0)->Kind(), nkPI);
    EXPECT_EQ(p.Root()->GetItem(0)->Name(), QByteArray("xml"));
    EXPECT_EQ(p.Root()->GetItem(0)->Attributes(), QByteArrayList{"version=1.0"});
    EXPECT_EQ(p.Root()->GetItem(1)->Kind(), nkDTDItem); // one node for the whole internal subset
    EXPECT_EQ(p.Root()->GetItem(2)->Kind(), nkComment); // the ">" inside does not end it
    const THierarchyNode *d = p.Root()->GetItem(3);
    ASSERT_EQ(d->GetCount(), 2);
    EXPECT_EQ(d->GetItem(0)->Text(), QByteArray("text"));
    EXPECT_EQ(d->GetItem(1)->Kind(), nkCData);
    EXPECT_TRUE(p.Stack().Count() == 0); // the last ">" closed the outermost element
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join('|').toStdString();
}

TEST(StatXmlReader, WarningsCarryTheirPositionAndReadingGoesOn)
{
    TXMLParser p;
    Recorder r;
    r.attach(p);
    p.Parse("<a>\n x > y</a><?pi x>\n<c<d/>");
    // Rows and columns count from 1 and name the offending character: in " x > y" the ">" is the
    // fourth. In "<c<d/>" the second "<" is dropped and the name reads on, giving "cd".
    EXPECT_EQ(r.warnings, (QStringList{"Unexpected \">\" encountered [Row:2,Col:4]",
                                       "\"?>\" expected but \">\" found [Row:2,Col:17]",
                                       "Unexpected \"<\" encountered [Row:3,Col:3]"}));
    // a, the instruction, the line break before "<c", and the element "cd" closed by "/>"
    ASSERT_EQ(p.Root()->GetCount(), 4);
    EXPECT_EQ(p.Root()->GetItem(3)->Name(), QByteArray("cd"));
    EXPECT_TRUE(static_cast<TTagNode *>(p.Root()->GetItem(3))->Closed());
}

TEST(StatXmlReader, UnmatchedEndTagKeepsTheElementOpen)
{
    TXMLParser p;
    Recorder r;
    r.attach(p);
    // "</x>" matches nothing open and is skipped with a warning, so a is still open when b arrives
    // and is closed normally by "</a>".
    p.Parse("<a></x><b/></a>");
    EXPECT_EQ(r.warnings, QStringList{"Missing end tag"});
    ASSERT_EQ(p.Root()->GetCount(), 1);
    EXPECT_EQ(p.Root()->GetItem(0)->GetCount(), 1); // b became a's child
}

TEST(StatXmlReader, LongLinesCountAsSeveralLines)
{
    TXMLParser p;
    Recorder r;
    r.attach(p);
    p.Parse(QByteArray(300, 'x') + ">");
    // 256 columns fill line 1; column 257 wraps; the ">" at character 301 is line 2, column 301 - 257 + 1.
    EXPECT_EQ(r.warnings, QStringList{"Unexpected \">\" encountered [Row:2,Col:44]"});
}

TEST(StatXmlReader, FindByNameIsDepthFirstAndIgnoresCase)
{
    TXMLParser p;
    p.Parse("<DATAPACKET><METADATA><x><ROWDATA id=\"1\"/></x></METADATA><rowdata id=\"2\"/></DATAPACKET>");
    // The nested ROWDATA with id 1 is met before its shallower namesake with id 2, because a
    // branch is searched to the bottom before the next sibling.
    const THierarchyNode *n = FindByName(p.Root(), "rowdata");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Attributes(), QByteArrayList{"id=1"});
    EXPECT_EQ(FindByName(p.Root(), "nothing"), nullptr);
    EXPECT_EQ(FindByName(nullptr, "x"), nullptr);
}

// With 200000 elements left open, parsing, searching and the parser's destruction at the end of
// the test all meet the full depth. One recursive call per level in any of them could exhaust the
// call stack.
TEST(StatXmlReader, DeepNestingNeedsNoStack)
{
    QByteArray deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    deep += "<rowdata/>";
    TXMLParser p;
    p.Parse(deep);
    EXPECT_NE(FindByName(p.Root(), "rowdata"), nullptr);
}
