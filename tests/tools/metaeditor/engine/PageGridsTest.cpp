// The element grids' rows and what an edited row writes back.
#include "tools/metaeditor/engine/PageGrids.h"

#include <gtest/gtest.h>

using namespace zb::metaeditor;

namespace {

// Sets just the id and the tag; the other fields keep their defaults. A test then fills in only
// what it is about, and el(13, "A") further down counts as an A without href.
TPageElement el(qint64 id, const char *tag)
{
    TPageElement e;
    e.Id = id;
    e.Tag = QString::fromLatin1(tag);
    return e;
}

// The Meta grid has a fixed set of rows, one per label, whether or not the page has the elements.
// The other grids grow from the elements found, so HTML, HEAD and BODY alone leave them empty and
// their tabs hidden.
TEST(PageGrids, PageWithoutElementsShowsTheLabelsAndOnlyTheMetaTab)
{
    const TPageGrids g = BuildGrids({el(1, "HTML"), el(2, "HEAD"), el(3, "BODY")});
    // Must stop the test on a mismatch, since the loop below indexes g.Meta up to kMetaRows.
    ASSERT_EQ(g.Meta.size(), kMetaRows);
    for (int k = 0; k < kMetaRows; ++k) {
        EXPECT_EQ(g.Meta[k].Cells[0], MetaLabels()[k]);
        EXPECT_TRUE(g.Meta[k].Cells[1].isEmpty());
        // Id 0 marks a row with no element behind it.
        EXPECT_EQ(g.Meta[k].NodeId, 0);
    }
    EXPECT_TRUE(g.TabShown(TGridKind::Meta));
    for (TGridKind k : {TGridKind::Headings, TGridKind::Images, TGridKind::Comments, TGridKind::Links})
        EXPECT_FALSE(g.TabShown(k));
}

TEST(PageGrids, MetaRowsByNameOrHttpEquiv)
{
    TPageElement title = el(4, "TITLE");
    title.Text = QStringLiteral("Page");
    TPageElement author = el(5, "META");
    // Name stays empty here: HttpEquiv alone is enough to put the element in the Author row.
    author.HttpEquiv = QStringLiteral("Author");
    author.Content = QStringLiteral("Ann");
    TPageElement kw1 = el(6, "META");
    kw1.Name = QStringLiteral(" KEYWORDS ");
    kw1.Content = QStringLiteral("a");
    TPageElement kw2 = el(7, "META");
    kw2.Name = QStringLiteral("keywords");
    kw2.Content = QStringLiteral("b");
    TPageElement gen = el(8, "META");
    gen.Name = QStringLiteral("generator");
    const TPageGrids g = BuildGrids({title, author, kw1, kw2, gen});
    EXPECT_EQ(g.Meta[0].Cells[1], QStringLiteral("Page"));
    EXPECT_EQ(g.Meta[0].NodeId, 4);
    EXPECT_EQ(g.Meta[3].Cells[1], QStringLiteral("Ann"));
    EXPECT_EQ(g.Meta[1].Cells[1], QStringLiteral("b")); // the later one wins
    // Value and id must come from the same element. With the value of 7 and the id of 6, an edit
    // would change the wrong META.
    EXPECT_EQ(g.Meta[1].NodeId, 7);
    EXPECT_EQ(g.Meta[1].Tag, QStringLiteral("META"));
}

TEST(PageGrids, ImageNamesAndLinkTexts)
{
    const struct
    {
        // The query has to go before the last slash is looked for: "d.gif?u=/x/y" would otherwise
        // give "y". Backslashes separate folders too, and a path ending in a slash has no file
        // name.
        const char *src, *name;
    } images[] = {{"img/a.gif?x=1", "a.gif"}, {"c:\\pics\\b.png", "b.png"}, {"http://h/p/c.jpg", "c.jpg"},
                  {"d.gif?u=/x/y", "d.gif"}, {"", ""}, {"dir/", ""}};
    for (const auto &c : images)
        EXPECT_EQ(ImageFileName(QString::fromLatin1(c.src)), QString::fromLatin1(c.name)) << c.src;

    // The two links sit on either side of the length limit: 256 characters are shown whole, while
    // 257 leave the cell empty instead of showing a shortened text.
    TPageElement a256 = el(10, "A");
    a256.HasHref = true;
    a256.Href = QStringLiteral("x.htm");
    a256.InnerHtml = QString(256, u'a');
    TPageElement a257 = a256;
    a257.Id = 11;
    a257.InnerHtml = QString(257, u'a');
    TPageElement area = el(12, "AREA");
    area.HasHref = true;
    area.Href = QStringLiteral("/map");
    const TPageGrids g = BuildGrids({a256, a257, area, el(13, "A")});
    ASSERT_EQ(g.Links.size(), 3); // an A without href is no link
    EXPECT_EQ(g.Links[0].Cells[2].size(), 256);
    EXPECT_TRUE(g.Links[1].Cells[2].isEmpty());
    EXPECT_EQ(g.Links[2].Cells[0], QStringLiteral("AREA"));
    EXPECT_TRUE(g.TabShown(TGridKind::Links));
}

TEST(PageGrids, WriteBack)
{
    // NodeId is left unset, so a typed value asks for a new META named after the label in cell 0.
    TGridRow keywords;
    keywords.Cells = {QStringLiteral("Keywords"), QStringLiteral("a, b"), QString()};
    TGridWrite w = WriteBackOf(TGridKind::Meta, keywords);
    EXPECT_EQ(w.What, TGridWrite::CreateMeta);
    EXPECT_EQ(w.MetaName, QStringLiteral("Keywords"));
    keywords.Cells[1].clear();
    // Still no element and now no value either, so there is nothing to create.
    EXPECT_EQ(WriteBackOf(TGridKind::Meta, keywords).What, TGridWrite::Nothing);
    keywords.NodeId = 9;
    keywords.Tag = QStringLiteral("META");
    w = WriteBackOf(TGridKind::Meta, keywords); // an emptied value keeps the element
    EXPECT_EQ(w.What, TGridWrite::SetProperty);
    EXPECT_EQ(w.Property, QStringLiteral("content"));
    EXPECT_EQ(w.NodeId, 9);
    EXPECT_EQ(w.Tag, QStringLiteral("META"));

    // A cut link text is written back only once the user typed into it.
    TGridRow link;
    link.Cells = {QStringLiteral("A"), QStringLiteral("new.htm"), QString()};
    link.NodeId = 5;
    // The empty cell here stands for a text too long to show. Writing it back would wipe the
    // link's real content when only the address was edited.
    link.TextCut = true;
    EXPECT_FALSE(WriteBackOf(TGridKind::Links, link).WriteText);
    link.Cells[2] = QStringLiteral("short");
    EXPECT_TRUE(WriteBackOf(TGridKind::Links, link).WriteText);
    // Without the cut mark the same empty cell means the text really is empty, so it is written.
    link.TextCut = false;
    link.Cells[2].clear();
    EXPECT_TRUE(WriteBackOf(TGridKind::Links, link).WriteText);

    // CR becomes character 31 and LF becomes 30, so "\r\n" turns into 31 30 and a lone "\n" into
    // 30. Keeping them distinct lets the way back restore each break as it was.
    const QString multi = QStringLiteral("a\r\nb\nc");
    EXPECT_EQ(CellToEditor(multi), QString(u"a" % QChar(31) % QChar(30) % u"b" % QChar(30) % u"c"));
    EXPECT_EQ(EditorToCell(CellToEditor(multi)), multi);
}

} // namespace

// A record is an array of id, tag and then fields whose meaning depends on the tag: name,
// http-equiv and content for META, source and alternative text for IMG, address and inner HTML for
// A.
TEST(PageGrids, TheBridgesListingReadsEachTagsFields)
{
    // One record of each shape, then records that must be skipped.
    const QList<TPageElement> els = ElementsFromJson(QStringLiteral(
        R"([[1,"META","keywords","","a, b"],[2,"title","Page"],[3,"H2","Part \"1\""],[4,"!"," note "],)"
        R"([5,"IMG","x/pic.gif?v=1","Alt"],[6,"A","a.htm","<b>Go</b>"],[7,"AREA","m.htm"],)"
        R"([8],["9","META"],[10,11,"x"],"text",null,[12,"H7","x.htm","t"]])"));
    // Of 13 records five are dropped: one without a tag, one with a string id, one with a numeric
    // tag, and two that are no arrays. The H7 after them must still be read.
    ASSERT_EQ(els.size(), 8);
    EXPECT_EQ(els[0].Id, 1);
    EXPECT_EQ(els[0].Tag, QStringLiteral("META"));
    EXPECT_EQ(els[0].Name, QStringLiteral("keywords"));
    EXPECT_TRUE(els[0].HttpEquiv.isEmpty());
    EXPECT_EQ(els[0].Content, QStringLiteral("a, b"));
    EXPECT_EQ(els[1].Tag, QStringLiteral("TITLE")); // upper case whatever the page wrote
    EXPECT_EQ(els[1].Text, QStringLiteral("Page"));
    EXPECT_EQ(els[2].Text, QStringLiteral("Part \"1\""));
    EXPECT_EQ(els[3].Text, QStringLiteral(" note "));
    EXPECT_EQ(els[4].Src, QStringLiteral("x/pic.gif?v=1"));
    EXPECT_EQ(els[4].Alt, QStringLiteral("Alt"));
    EXPECT_FALSE(els[4].HasHref);
    EXPECT_TRUE(els[5].HasHref);
    EXPECT_EQ(els[5].Href, QStringLiteral("a.htm"));
    EXPECT_EQ(els[5].InnerHtml, QStringLiteral("<b>Go</b>"));
    EXPECT_TRUE(els[6].HasHref); // a missing field reads empty
    EXPECT_TRUE(els[6].InnerHtml.isEmpty());
    EXPECT_EQ(els[7].Tag, QStringLiteral("H7")); // not a heading: listed as a link, as the page has an href on it
    EXPECT_TRUE(els[7].HasHref);

    const TPageGrids g = BuildGrids(els);
    EXPECT_EQ(g.Meta[1].Cells[1], QStringLiteral("a, b"));
    EXPECT_EQ(g.Meta[1].NodeId, 1);
    EXPECT_EQ(g.Meta[0].Cells[1], QStringLiteral("Page"));
    ASSERT_EQ(g.Headings.size(), 1);
    EXPECT_EQ(g.Headings[0].NodeId, 3);
    ASSERT_EQ(g.Images.size(), 1);
    EXPECT_EQ(g.Images[0].Cells[0], QStringLiteral("pic.gif"));
    EXPECT_EQ(g.Comments.size(), 1);
    // A, AREA and H7.
    EXPECT_EQ(g.Links.size(), 3);

    // Input that does not parse, or whose top level is no array, gives an empty list.
    for (const char *bad : {"", "{}", "[1,2", "\"text\"", "null"})
        EXPECT_TRUE(ElementsFromJson(QString::fromLatin1(bad)).isEmpty()) << bad;
}
