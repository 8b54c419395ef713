// The parser over real, broken and hostile markup: every input ends with a
// sound tree, no crash and no hang (each page is read in linear time, so the
// pathological pages below finish in milliseconds). Fixed seeds.
#include "tests/shared/html/HTMLParserFuzz.h"

#include "shared/html/HTMLParser.h"

#include "testing/sitegen/SiteGenerator.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <random>
#include <string_view>

namespace {

// Markup that parsers of this kind get wrong: odd nesting, unclosed and
// misplaced constructs, quotes and brackets in the wrong places.
using namespace std::string_view_literals;

// Each seed becomes a page of its own and the base for its mutations. The seed with embedded NUL
// bytes needs the sv suffix: its length then comes from the literal, 11 bytes, whereas a plain
// const char pointer would end it at the first NUL and leave only "<a".
const std::string_view kSeeds[] = {
    "<!DOCTYPE html><html><head><title>T</title></head><body><p>One<p>Two</body></html>",
    "<table><tr><td>1<td>2<tr><td>3</table>",
    "<ul><li>a<ul><li>b</ul><li>c</ul>",
    "<p><b><i>x</b></i></p>",
    "<a href=\"x\"><a href=\"y\">nested</a></a>",
    "<select><option>1<option selected>2</select>",
    "<dl><dt>t<dd>d<dt>t2</dl>",
    "<script>if (a < b && c > d) document.write('</p>');</script>",
    "<style>p > a { color: red }</style>",
    "<!-- comment -- with -- dashes --><!---><!-- -- >",
    "<!--[if IE]><p>ie</p><![endif]-->",
    "<![CDATA[ <not> a tag ]]>",
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><?php echo 1; ?>",
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
    "<!ENTITY % x -- inner > comment -- \"y\">",
    "<a title='it\"s' href=x.html onclick=\"go('<b>')\">t</a>",
    "<img src=a.png alt=\"a > b\" / ><br/><hr / >",
    "<div\nclass=\"a\"\tid=b\r\n>text</div\n>",
    "</p></div></body></html>",
    "<<<>>><</></<!<!-<!--",
    "<a <b c='>'>d</b>",
    "< p>not a tag</ p>",
    "<p>x</p >y</P\t>",
    "<form><input type=text name=q><textarea>a</b>c</textarea></form>",
    "<frameset><frame src=a><noframes><p>x</noframes></frameset>",
    "<table><caption>c<tbody><tr><th>h<td>d</tbody></table>",
    "&lt;&amp;&#60;&#x3c;&nosemi <p>&</p>",
    "<p>\xef\xbb\xbf\xd0\xbf\xd1\x80\xc3\x28\xff\xfe</p>",
    "<a\0b>\0</a\0>"sv,
    "<![if !IE]><p>x<![endif]>",
    "<!DOCTYPE x [ <!ENTITY a \"]>\"> ]>",
};

// Returns an empty list where the directory is missing or holds no matching files, so callers must
// not count on any page.
std::vector<QByteArray> machinePages()
{
    // Real pages of the machine (package documentation), when it has any.
    std::vector<QByteArray> pages;
    qint64 total = 0;
    QDirIterator it(QStringLiteral("/usr/share/doc"), {QStringLiteral("*.html"), QStringLiteral("*.htm")},
                    QDir::Files, QDirIterator::Subdirectories);
    // Both caps are tested before a file is read, so the last page may carry the total past 6 MiB
    // by up to 512 KiB. Skipped files count towards neither cap.
    while (it.hasNext() && pages.size() < 300 && total < 6 * 1024 * 1024) {
        QFile file(it.next());
        if (file.size() > 512 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        pages.push_back(file.readAll());
        total += pages.back().size();
    }
    return pages;
}

// Applies one to eight random edits, each to the result of the one before. The generator is taken
// by reference and moves on with every call, so a given mutation comes back only if all earlier
// draws are repeated in the same order.
QByteArray mutated(const QByteArray &page, std::mt19937 &rng)
{
    static const char *const pieces[] = {"<", ">", "</", "/>", "<!", "<!--", "-->", "--", " -", "<?", "[", "]",
                                         "]]>", "<![CDATA[", "\"", "'", "=", " ", "\n", "\t", "<p>", "</p>",
                                         "<li>", "<table>", "</div>", "<br>", "<a href=", "\xff", "\0"};
    QByteArray s = page;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the size: an insert then appends, while a remove or truncate
        // changes nothing. Position 0 with truncate empties the page, and later edits must cope
        // with that.
        const qsizetype at = s.isEmpty() ? 0 : qsizetype(rng() % (s.size() + 1));
        switch (rng() % 5) {
        case 0: {
            const char *piece = pieces[rng() % std::size(pieces)];
            // The last piece is a single NUL byte, for which strlen gives 0; the explicit length
            // of 1 gets it inserted all the same.
            s.insert(at, piece, *piece ? qsizetype(std::strlen(piece)) : 1);
            break;
        }
        case 1: s.remove(at, qsizetype(1 + rng() % 16)); break;
        case 2: s.insert(at, char(rng() % 256)); break;
        case 3: s.truncate(at); break;
        default:
            // An earlier edit may have emptied the page, and a modulo by its size would then
            // divide by zero.
            if (!s.isEmpty())
                s[qsizetype(rng() % s.size())] = char(rng() % 256);
        }
    }
    return s;
}

TEST(HTMLParserRobustness, SeedsAndTheirMutations)
{
    std::mt19937 rng(20261212);
    for (const std::string_view seed : kSeeds) {
        const QByteArray page(seed.data(), qsizetype(seed.size()));
        ASSERT_EQ(checkHtmlParse(page), QString()) << seed;
        // Every round starts from the untouched seed, so damage never builds up beyond the eight
        // edits of one call.
        for (int i = 0; i < 200; ++i) {
            const QByteArray input = mutated(page, rng);
            // Printed as hex because a mutated page may hold NULs and bytes that are not valid
            // text; the dump can be turned back into the exact input.
            ASSERT_EQ(checkHtmlParse(input), QString()) << input.toHex().constData();
        }
    }
}

TEST(HTMLParserRobustness, RandomBytes)
{
    std::mt19937 rng(7);
    static const char alphabet[] = "<>/!?-[]=\"' \naAbp";
    for (int i = 0; i < 2000; ++i) {
        QByteArray input(qsizetype(rng() % 200), '\0');
        // Odd rounds draw from all 256 byte values. Even rounds keep to markup characters, which
        // form tags, comments and quotes far more often; the minus one leaves out the array's
        // closing NUL.
        for (char &c : input)
            c = i % 2 ? char(rng() % 256) : alphabet[rng() % (sizeof alphabet - 1)];
        ASSERT_EQ(checkHtmlParse(input), QString()) << input.toHex().constData();
    }
}

TEST(HTMLParserRobustness, RealPagesAndTheirMutations)
{
    const std::vector<QByteArray> pages = machinePages();
    // One generator serves both loops, so the mutations of the site pages depend on how many
    // machine pages were read before them.
    std::mt19937 rng(99);
    for (size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(checkHtmlParse(pages[i]), QString()) << "page " << i;
        ASSERT_EQ(checkHtmlParse(mutated(pages[i], rng)), QString()) << "page " << i;
    }
    // generated site pages stand in where the machine has no documentation
    const zb::testing::SiteGenerator site(200);
    for (int i = 0; i < site.pageCount(); ++i)
        ASSERT_EQ(checkHtmlParse(mutated(site.pageHtml(i), rng)), QString()) << "site page " << i;
}

QByteArray repeated(const QByteArray &piece, int count)
{
    QByteArray out;
    // The full size is reserved at once, so that building the large inputs does not reallocate
    // again and again.
    out.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// No clock is read here: work that grows with the square of the page would show as a run that
// drags on. Searching 100000 open elements for each of 100000 stray end tags, for example, would
// take 10^10 steps.
TEST(HTMLParserRobustness, HostilePagesEndInLinearTime)
{
    struct Case
    {
        const char *what;
        QByteArray html;
    };
    const Case cases[] = {
        {"deep nesting", repeated("<div>", 300000)},
        {"deep nesting, closed", repeated("<div>", 100000) + repeated("</div>", 100000)},
        {"stray end tags over a deep stack", repeated("<b>", 100000) + repeated("</x>", 100000)},
        {"end tags of an open name far down", "<i>" + repeated("<b>", 50000) + repeated("</i><i>", 50000)},
        {"stray >", repeated(">", 500000)},
        {"stray <", repeated("<", 500000)},
        {"unclosed comment with > and blanks", "<!--" + repeated(" - >  ", 200000)},
        {"many declarations", repeated("<!", 300000)},
        {"many end tag openings", repeated("</", 300000)},
        {"unclosed inner comment", "<!DOCTYPE -" + repeated("- > ", 200000)},
        {"unclosed bracket", "<![" + repeated("] >", 200000)},
        {"many attributes", "<a " + repeated("x=\"1\" ", 200000) + ">"},
        {"one long line", QByteArray(2000000, 'x') + ">"},
        {"wide tree", repeated("<br>", 300000)},
        {"many paragraphs", repeated("<p>x", 300000)},
        {"unclosed quotes", "<a title=\"" + repeated("<b> ", 200000)},
    };
    // These pages are kept apart because they need script listed in RawTextIn; without it their
    // content would be parsed as ordinary markup.
    const Case raw[] = {
        {"script end tags cut short", "<script>" + repeated("</scrip", 300000)},
        {"script end tag openings", "<script>" + repeated("</", 300000)},
        {"many scripts", repeated("<script>x</script>", 100000)},
    };
    for (const Case &c : raw) {
        THTMLParser parser;
        parser.RawTextIn = {"script"};
        parser.Parse(c.html);
        EXPECT_FALSE(parser.Busy()) << c.what;
        // The text is drawn from the page, so a longer result would mean that some of it was taken
        // twice.
        EXPECT_LE(InnerText(parser.Root()).size(), c.html.size()) << c.what;
    }
    for (const Case &c : cases) {
        THTMLParser parser;
        qint64 warnings = 0;
        // With a handler set, pages full of stray characters also run through the reporting of
        // warnings, which has to keep up as well.
        parser.OnSyntaxWarning = [&](TCustomMLParser *, const QString &) { ++warnings; };
        parser.Parse(c.html);
        EXPECT_FALSE(parser.Busy()) << c.what;
        // the read-outs walk the deepest trees without recursion
        EXPECT_LE(InnerText(parser.Root()).size(), c.html.size()) << c.what;
        // The written markup holds the same texts plus the tags around them, so it can't be the
        // shorter of the two.
        EXPECT_LE(InnerText(parser.Root()).size(), NodeToText(parser.Root()).size()) << c.what;
    }
}

TEST(HTMLParserRobustness, DeepTreeReadOuts)
{
    THTMLParser parser;
    parser.Parse(repeated("<div>", 200000) + "x");
    const QByteArray text = NodeToText(parser.Root());
    // The page never closes its divs; the end tags come from NodeToText, which writes one for each
    // open element. The result is 200000 * 5 + 1 + 200000 * 6 = 2200001 bytes.
    EXPECT_EQ(text, repeated("<div>", 200000) + "x" + repeated("</div>", 200000));
    EXPECT_EQ(InnerText(parser.Root()), "x");
}

} // namespace
