// Saving grid edits into the page as read: only the edited elements' bytes
// change; an element the scan cannot match with the document's is never
// patched (the whole page is saved instead).
#include "tools/metaeditor/engine/PagePatch.h"

#include <gtest/gtest.h>

using namespace zb::metaeditor;

namespace {

// Hands PatchSource a page text, a list of element changes and the number of elements per class,
// then compares the whole result with a page made by plain string replacement, so one stray
// character anywhere fails. The helpers build the changes: changed() says which element is meant,
// metaContent() and title() add the values before and after the edit, and counts() gives the
// totals the page's scan has to agree with. Refusals come from the same call and show as an empty
// optional, with the reason in the last argument. DecodeEntities, which turns references into
// characters, is tested by itself at the end.
TElementChange changed(const char *Class, const char *Tag, int Ordinal)
{
    TElementChange c;
    c.Class = QLatin1String(Class);
    c.Tag = QLatin1String(Tag);
    c.Ordinal = Ordinal;
    return c;
}

// Both lists carry the name attribute and differ only in content, so a patch may touch nothing but
// that value. The order here is name, then content, whatever the page has: the Description meta in
// kPage is written with CONTENT first and still matches.
TElementChange metaContent(int Ordinal, const QString &Name, const QString &Before, const QString &After)
{
    TElementChange c = changed("META", "META", Ordinal);
    c.BeforeAttrs = {{QStringLiteral("name"), Name}, {QStringLiteral("content"), Before}};
    c.AfterAttrs = {{QStringLiteral("name"), Name}, {QStringLiteral("content"), After}};
    return c;
}

// The ordinal is fixed at 0, so this describes the first title of a page only. Both texts are
// plain characters, not markup; the escaping is left to the patch.
TElementChange title(const QString &Before, const QString &After)
{
    TElementChange c = changed("TITLE", "TITLE", 0);
    c.BeforeText = Before;
    c.AfterText = After;
    return c;
}

// These totals must agree with the page as it was read, or the patch is refused. Titles defaults
// to 1, so a page without a title needs an explicit 0.
QMap<QString, int> counts(int Metas, int Titles = 1)
{
    return {{QStringLiteral("META"), Metas}, {QStringLiteral("TITLE"), Titles}};
}

// The metas that count are charset (ordinal 0), Description (1) and generator (2). The ones inside
// the comment and the script are traps: a scan that took them for elements would find five metas,
// and every call with counts(3) would be refused. Quotes, letter case and entities vary on
// purpose, since unedited parts must come back exactly as written here.
const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n  <meta charset=\"utf-8\">\r\n"
    "  <title>Built-in Functions &#8212; Python &amp; more</title>\r\n"
    "  <META CONTENT='a &quot;b&quot;' NAME=Description>\r\n"
    "  <meta name=generator content=Sphinx>\r\n"
    "  <!-- <meta name=keywords content=hidden> -->\r\n"
    "  <script>var s = \"<meta name=x content=y>\";</script>\r\n"
    "</head>\r\n<body>\r\n<h1>Built-in <em>Functions</em></h1>\r\n</body>\r\n</html>\r\n");

TEST(PagePatch, OnlyTheEditedElementsChange)
{
    struct Case
    {
        const char *what;
        QList<TElementChange> changes;
        QString expected; // the page with these spans replaced, or empty: kPage as it is
    } cases[] = {
        {"title", {title(QStringLiteral("Built-in Functions — Python & more"), QStringLiteral("Fonctions <intégrées> & plus"))},
         QString(kPage).replace(QStringLiteral("Built-in Functions &#8212; Python &amp; more"),
                                QStringLiteral("Fonctions &lt;intégrées&gt; &amp; plus"))},
        {"content in single quotes, quote escaped",
         {metaContent(1, QStringLiteral("Description"), QStringLiteral("a \"b\""), QStringLiteral("it's new"))},
         QString(kPage).replace(QStringLiteral("CONTENT='a &quot;b&quot;'"), QStringLiteral("CONTENT='it&#39;s new'"))},
        {"unquoted content gets quotes",
         {metaContent(2, QStringLiteral("generator"), QStringLiteral("Sphinx"), QStringLiteral("Sphinx 7"))},
         QString(kPage).replace(QStringLiteral("content=Sphinx"), QStringLiteral("content=\"Sphinx 7\""))},
        {"nothing changed", {}, QString()},
    };
    for (const Case &c : cases) {
        QString why;
        const auto out = PatchSource(kPage, c.changes, counts(3), QStringLiteral("\r\n"), &why);
        // The reason goes into the failure message, and the assertion has to stop the test here
        // because the next line dereferences the optional.
        ASSERT_TRUE(out.has_value()) << c.what << ": " << why.toStdString();
        EXPECT_EQ(*out, c.expected.isEmpty() ? kPage : c.expected) << c.what;
    }
}

// The counts describe the page before the save: counts(3) includes the generator being removed and
// leaves out the Keywords meta being added. Likewise, the removed element's ordinal is its place
// in the page as read.
TEST(PagePatch, RemovedAndNewHeadElements)
{
    // The generator removed at load: its line goes with it.
    TElementChange gone = changed("META", "META", 2);
    // A removal still carries the old attributes, so the element can be checked against the page
    // before its line is cut out.
    gone.What = TElementChange::Removed;
    gone.BeforeAttrs = {{QStringLiteral("name"), QStringLiteral("generator")}, {QStringLiteral("content"), QStringLiteral("Sphinx")}};
    TElementChange keywords;
    keywords.What = TElementChange::Added;
    keywords.Class = keywords.Tag = QStringLiteral("META");
    keywords.InHead = true;
    // Content is given first here, yet the expected tag starts with name. The value holds a double
    // quote and an ampersand, both of which must be escaped inside the quoted attribute.
    keywords.AfterAttrs = {{QStringLiteral("content"), QStringLiteral("a \"b\" & c")}, {QStringLiteral("name"), QStringLiteral("Keywords")}};
    const auto out = PatchSource(kPage, {gone, keywords}, counts(3), QStringLiteral("\r\n"));
    ASSERT_TRUE(out.has_value());
    // The new meta is expected as the last line of the head, indented by two blanks like its
    // neighbours and ended with the line break passed to the call.
    EXPECT_EQ(*out, QString(kPage)
                        .remove(QStringLiteral("  <meta name=generator content=Sphinx>\r\n"))
                        .replace(QStringLiteral("</script>\r\n</head>"),
                                 QStringLiteral("</script>\r\n  <meta name=\"Keywords\" content=\"a &quot;b&quot; &amp; c\">\r\n</head>")));

    // A page in capitals with XHTML tags, all on one line: the new tag
    // follows its letters and its closing form, the removed one goes alone.
    const QString xhtml = QStringLiteral("<HTML><HEAD><TITLE></TITLE><META NAME=\"GENERATOR\" CONTENT=\"x\" /></HEAD>\n<BODY></BODY></HTML>");
    TElementChange generator = changed("META", "META", 0);
    generator.What = TElementChange::Removed;
    generator.BeforeAttrs = {{QStringLiteral("name"), QStringLiteral("GENERATOR")}, {QStringLiteral("content"), QStringLiteral("x")}};
    // Only the attributes are replaced; the kind of change, the class, the tag and InHead remain
    // from the first part of the test.
    keywords.AfterAttrs = {{QStringLiteral("name"), QStringLiteral("Author")}, {QStringLiteral("content"), QStringLiteral("Zoë")}};
    const auto upper = PatchSource(xhtml, {generator, keywords}, counts(1), QStringLiteral("\n"));
    ASSERT_TRUE(upper.has_value());
    // Only the tag name takes the capitals of the page; the attribute names stay in the lower case
    // the change gives them.
    EXPECT_EQ(*upper, QStringLiteral("<HTML><HEAD><TITLE></TITLE><META name=\"Author\" content=\"Zoë\" /></HEAD>\n<BODY></BODY></HTML>"));

    // A title made where there was none.
    TElementChange newTitle;
    newTitle.What = TElementChange::Added;
    newTitle.Class = newTitle.Tag = QStringLiteral("TITLE");
    newTitle.InHead = true;
    newTitle.AfterText = QStringLiteral("A & B");
    // Both totals are zero because this page has neither metas nor a title; the default of one
    // title would disagree with it.
    const auto titled = PatchSource(QStringLiteral("<html><head></head><body></body></html>"), {newTitle}, counts(0, 0), QStringLiteral("\n"));
    ASSERT_TRUE(titled.has_value());
    EXPECT_EQ(*titled, QStringLiteral("<html><head><title>A &amp; B</title></head><body></body></html>"));
}

// The changes are passed in another order than their elements stand in the page, where the comment
// comes before the heading. Each edit also alters the length of the text, so no patch may shift
// the place of another.
TEST(PagePatch, HeadingsLinksAndComments)
{
    const QString page = QStringLiteral("<html><body>\n<!--one-->\n<h2 id=a>Old <b>text</b></h2>\n"
                                        "<p><a href=\"x.htm\">link <img src=i.gif alt=\"\"></a></p>\n</body></html>");
    // The class is not always the tag name: an h2 counts under H and a link under HREF, while a
    // comment uses the exclamation mark for both.
    const QMap<QString, int> all{{QStringLiteral("H"), 1}, {QStringLiteral("HREF"), 1}, {QStringLiteral("IMG"), 1}, {QStringLiteral("!"), 1}};
    TElementChange h = changed("H", "H2", 0);
    h.BeforeText = QStringLiteral("Old text");
    h.BeforeInner = QStringLiteral("Old <b>text</b>");
    // Inner values are markup and go into the page as they are, so the ampersand reference here
    // must not be escaped a second time. The title's AfterText, by contrast, is plain text and
    // gets escaped.
    h.AfterInner = QStringLiteral("New &amp; text<br>second");
    TElementChange comment = changed("!", "!", 0);
    comment.BeforeText = QStringLiteral("one");
    comment.AfterText = QStringLiteral("two\nlines");
    TElementChange href = changed("HREF", "A", 0);
    href.BeforeAttrs = {{QStringLiteral("href"), QStringLiteral("x.htm")}};
    href.AfterAttrs = {{QStringLiteral("href"), QStringLiteral("y.htm?a=1&b=2")}};
    href.BeforeText = href.AfterText = QStringLiteral("link ");
    // The inner markup puts quotes around i.gif while the page has none. The link must match all
    // the same, and because before and after are equal, the page keeps its unquoted form.
    href.BeforeInner = href.AfterInner = QStringLiteral("link <img src=\"i.gif\" alt=\"\">");
    const auto out = PatchSource(page, {h, comment, href}, all, QStringLiteral("\n"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, QStringLiteral("<html><body>\n<!--two\nlines-->\n<h2 id=a>New &amp; text<br>second</h2>\n"
                                   "<p><a href=\"y.htm?a=1&amp;b=2\">link <img src=i.gif alt=\"\"></a></p>\n</body></html>"));

    // The link's text and the alt of the image inside it in one save: the
    // patches would overlap, so the page is not patched.
    href.AfterInner = QStringLiteral("other <img src=\"i.gif\" alt=\"pic\">");
    TElementChange img = changed("IMG", "IMG", 0);
    img.BeforeAttrs = {{QStringLiteral("src"), QStringLiteral("i.gif")}, {QStringLiteral("alt"), QString()}};
    img.AfterAttrs = {{QStringLiteral("src"), QStringLiteral("i.gif")}, {QStringLiteral("alt"), QStringLiteral("pic")}};
    EXPECT_FALSE(PatchSource(page, {href, img}, all, QStringLiteral("\n")).has_value());
}

// Whenever the scan reads the page otherwise than the browser did, nothing
// is patched: a wrong place would corrupt the page silently.
TEST(PagePatch, AnElementThatDoesNotMatchIsNeverPatched)
{
    // Each row departs in one detail from a change that fits kPage, which would be ordinal 1, tag
    // META, the old content with its quoted b, and a total of three metas. A refusal therefore
    // points to that one check.
    struct Case
    {
        const char *what;
        TElementChange change;
        QMap<QString, int> counts;
    } cases[] = {
        {"another count of metas", metaContent(1, QStringLiteral("Description"), QStringLiteral("a \"b\""), QStringLiteral("x")), counts(4)},
        {"another value before", metaContent(1, QStringLiteral("Description"), QStringLiteral("other"), QStringLiteral("x")), counts(3)},
        {"another title", title(QStringLiteral("Something else"), QStringLiteral("x")), counts(3)},
        {"ordinal out of range", metaContent(7, QStringLiteral("Description"), QStringLiteral("a \"b\""), QStringLiteral("x")), counts(3)},
        {"another tag", [] {
             TElementChange c = metaContent(1, QStringLiteral("Description"), QStringLiteral("a \"b\""), QStringLiteral("x"));
             c.Tag = QStringLiteral("LINK");
             return c;
         }(), counts(3)},
    };
    for (const Case &c : cases) {
        QString why;
        EXPECT_FALSE(PatchSource(kPage, {c.change}, c.counts, QStringLiteral("\r\n"), &why).has_value()) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
    }
    // A named reference the editor does not know cannot be compared.
    const QString unknown = QStringLiteral("<html><head><title>a &zwnj; b</title></head></html>");
    // The title given is exactly what a browser shows for this page, with U+200C for the
    // reference, and the totals fit as well. Only the unknown name is left as a cause for the
    // refusal.
    EXPECT_FALSE(PatchSource(unknown, {title(QStringLiteral("a \u200c b"), QStringLiteral("x"))}, counts(0), QStringLiteral("\n")).has_value());
}

TEST(PagePatch, EntitiesDecodeAsTheBrowserReadsThem)
{
    // Starts as false so that the first call has to set it. The later calls reuse it, so the last
    // check proves that an unknown name clears it.
    bool known = false;
    // Decimal 65 is A and hexadecimal 42, which is 66, is B; named and numeric references are
    // mixed in one run.
    EXPECT_EQ(DecodeEntities(u"&lt;&#65;&#x42;&amp;&nbsp;&copy;&raquo;", &known), QStringLiteral("<AB&\u00a0©»"));
    EXPECT_TRUE(known);
    // An ampersand that starts no complete reference is ordinary text: it stays as written and
    // does not count as unknown.
    EXPECT_EQ(DecodeEntities(u"a & b &c d", &known), QStringLiteral("a & b &c d"));
    EXPECT_TRUE(known);
    // With its semicolon this is a complete reference whose name is not in the table, so the text
    // is kept but the caller learns that it cannot be compared.
    EXPECT_EQ(DecodeEntities(u"&unknownname;", &known), QStringLiteral("&unknownname;"));
    EXPECT_FALSE(known);
}

} // namespace
