// The source normalisation, the body and caret scans and the selection
// markers.
#include "tools/metaeditor/engine/PageSource.h"

#include <gtest/gtest.h>

using namespace zb::metaeditor;

namespace {

// Checks functions that work on HTML as plain text, with no browser: the normalisation, the search
// for the body tag and its content, and the mapping of a marked selection to offsets. Each
// FormatCase row holds a label for the failure message, an input and the exact output expected.
// The last test depends on the first one's rules, because its offsets count in the normalised text
// and not in the marked page.
struct FormatCase
{
    const char *what;
    const char *in;
    const char *out;
};

TEST(FormatSource, NormalisesMetaCommentsAndTables)
{
    // Three rules are mixed here. A meta's name attribute moves to the front, a comment directly
    // after a closing angle bracket starts a new line, and plain tbody tags go unless their own
    // table has a thead or tfoot. Many rows expect no change at all: they guard comments, scripts,
    // unfinished tags and unclosed tables against being rewritten.
    const FormatCase cases[] = {
        {"name moves first", "<META content=x name=keywords>", "<META name=keywords content=x>"},
        {"already first", "<meta name=\"a\" content=\"b\">", "<meta name=\"a\" content=\"b\">"},
        {"closing quote moves along", "<meta content=\"x\" name=\"keywords\">",
         "<meta name=\"keywords\" content=\"x\">"},
        {"value with a colon moves whole", "<meta content=\"x\" name=\"og:title\">",
         "<meta name=\"og:title\" content=\"x\">"},
        {"single quotes", "<meta content='x' name='a-b_c'>", "<meta name='a-b_c' content='x'>"},
        {"any case", "<Meta Content=x NAME=Robots>", "<Meta NAME=Robots Content=x>"},
        {"line breaks in the tag become blanks", "<meta\r\ncontent=x\nname=a\r>", "<meta name=a content=x >"},
        {"name inside another value stays", "<meta content=\"a name=b\" name=c>",
         "<meta name=c content=\"a name=b\">"},
        {"'>' inside a value", "<meta content=\"a>b\" name=c>", "<meta name=c content=\"a>b\">"},
        {"unfinished tag ends the pass", "<meta content=x name=a", "<meta content=x name=a"},
        {"meta in a comment untouched", "<!-- <meta content=x name=a> -->", "<!-- <meta content=x name=a> -->"},
        {"meta in a script untouched", "<script>s='<meta content=x name=a>'</script>",
         "<script>s='<meta content=x name=a>'</script>"},
        {"http-equiv only", "<meta http-equiv=\"refresh\" content=\"5\">",
         "<meta http-equiv=\"refresh\" content=\"5\">"},
        {"comment after a tag", "<p><!-- c --></p>", "<p>\r\n<!-- c --></p>"},
        {"comment after text stays", "x<!-- c -->", "x<!-- c -->"},
        {"two comments", "<b><!--1--><!--2-->", "<b>\r\n<!--1-->\r\n<!--2-->"},
        {"tbody dropped", "<table><tbody><tr><td>1</td></tr></tbody></table>",
         "<table><tr><td>1</td></tr></table>"},
        {"upper case tbody dropped", "<TABLE><TBODY><TR><TD>1</TD></TR></TBODY></TABLE>",
         "<TABLE><TR><TD>1</TD></TR></TABLE>"},
        {"thead keeps tbody", "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>",
         "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>"},
        {"tfoot keeps tbody", "<table><tfoot></tfoot><tbody></tbody></table>",
         "<table><tfoot></tfoot><tbody></tbody></table>"},
        {"tbody with attributes stays", "<table><tbody class=x><tr></tr></tbody></table>",
         "<table><tbody class=x><tr></tr></tbody></table>"},
        {"nested tables each by their own head",
         "<table><thead></thead><tbody><tr><td><table><tbody><tr></tr></tbody></table></td></tr></tbody></table>",
         "<table><thead></thead><tbody><tr><td><table><tr></tr></table></td></tr></tbody></table>"},
        {"unclosed table keeps tbody", "<table><tbody><tr>", "<table><tbody><tr>"},
        {"word TABLE in text is text", "TABLE <tbody> /TABLE", "TABLE <tbody> /TABLE"},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(FormattedSource(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.what;
}

// The page holds one input for each rule, so the first pass really changes something. The second
// must find nothing left to do; if the break put before a comment were not recognised, every pass
// would add another one.
TEST(FormatSource, IsStableOnItsOwnOutput)
{
    const QString page = QStringLiteral(
        "<html><head><meta content=\"x\" name=\"keywords\"></head><body><p><!-- c --></p>"
        "<table><tbody><tr><td>1</td></tr></tbody></table></body></html>");
    const QString once = FormattedSource(page);
    EXPECT_EQ(FormattedSource(once), once);
}

TEST(SourceScans, CaretAfterTheBodyTag)
{
    const QString text = QStringLiteral("<html><head><title>t</title></head>\n<body class=\"a\">x\n<p>y</p>\n</body></html>");
    struct Case
    {
        int line, column;
        bool after;
    } cases[] = {{0, 20, false}, {1, 3, false}, {1, 15, false}, {1, 16, true}, {1, 17, true}, {2, 0, true}, {3, 2, true}};
    for (const Case &c : cases)
        EXPECT_EQ(CaretAfterBodyTag(text, c.line, c.column), c.after) << c.line << ":" << c.column;
    // A body start tag over two lines ends where its ">" is, not on its first line.
    const QString split = QStringLiteral("<body\nclass=x>t</body>");
    // The second line starts with the class attribute and has its closing bracket at column 7, so
    // column 3 is inside the tag and column 8 is after it.
    EXPECT_FALSE(CaretAfterBodyTag(split, 1, 3));
    EXPECT_TRUE(CaretAfterBodyTag(split, 1, 8));
    EXPECT_FALSE(CaretAfterBodyTag(QStringLiteral("<p>no body</p>"), 0, 5));
    // A body tag inside a comment is no body tag, even for a caret well behind it.
    EXPECT_FALSE(CaretAfterBodyTag(QStringLiteral("<!-- <body> --><p>x"), 0, 18));
}

TEST(SourceScans, BodyInnerSourceLeavesTheHeadOut)
{
    EXPECT_EQ(BodyInnerSource(QStringLiteral("<html><head><title>t</title></head><BODY bgcolor=red>a<b>b</b></body></html>")),
              QStringLiteral("a<b>b</b>"));
    // Without a body end tag the content runs up to the html end tag, its line break included.
    EXPECT_EQ(BodyInnerSource(QStringLiteral("<html><body>a\n</html>")), QStringLiteral("a\n"));
    // A page without a body gives no value, which callers can tell from a body that is empty.
    EXPECT_EQ(BodyInnerSource(QStringLiteral("<html><head></head></html>")), std::nullopt);
}

TEST(SourceScans, MarkedSelectionIsPlacedInTheNormalisedText)
{
    const QString m1 = QStringLiteral("{11111111-1111-1111-1111-111111111111}");
    const QString m2 = QStringLiteral("{22222222-2222-2222-2222-222222222222}");
    // The two markers stand around the selected word in a page that is not normalised yet.
    const QString marked = u"<html><head><meta content=\"x\" name=\"a\"></head>\n<body><p>" % m1 % u"word" % m2
                           % u"</p></body></html>";
    const QString shown = QStringLiteral("<html><head><meta name=\"a\" content=\"x\"></head>\r\n<body><p>word</p></body></html>");
    const auto sel = MarkedSelection(marked, m1, m2, QStringLiteral("\r\n"));
    ASSERT_TRUE(sel);
    // In the marked page the first marker is at 56. The single line break becomes two characters,
    // so the word starts at 57 in the shown text and ends at 61. The 38 characters of the first
    // marker must not be counted in that end, and the pair holds start and end, not a length.
    EXPECT_EQ(shown.mid(sel->first, sel->second - sel->first), QStringLiteral("word"));
    EXPECT_EQ(MarkedSelection(QStringLiteral("<p>x</p>"), m1, m2, QStringLiteral("\n")), std::nullopt);
}

} // namespace
