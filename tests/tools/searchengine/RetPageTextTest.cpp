// Result pages whose text is not plain ASCII: the reader must give the same
// entries, places and addresses whatever the characters before them, whether
// the page is given as text or as UTF-8 bytes.
#include "tools/searchengine/PageRegex.h"
#include "tools/searchengine/RetPage.h"

#include "platform/regex/RegExpr.h"

#include <QtCore/QStringEncoder>

#include <gtest/gtest.h>

namespace {

// How a page reaches the reader.
enum class Way { Text, Bytes };
// Tests loop over both ways with one set of expected values, so any difference between the two
// paths shows up as a failure that names the way.
const Way kWays[] = {Way::Text, Way::Bytes};

const char *wayName(Way W)
{
    return W == Way::Text ? "text" : "bytes";
}

void setPage(TRancAnaliser &Analiser, const QByteArray &Utf8, Way W)
{
    // Text is assigned straight to the public field, while bytes go through SetPage. The analyser
    // has to work out by itself which of the two it was given last.
    if (W == Way::Text)
        Analiser.PageText = QString::fromUtf8(Utf8);
    else
        Analiser.SetPage(Utf8Page::fromUtf8(Utf8));
}

// Gathers what one FindSiteEntries call reports by return value, output arguments and the Position
// field, so that a test can compare them together.
struct SiteRead
{
    int entries = 0;
    // The return value, which is a place only when FirstFind is on; readSite leaves that mode
    // alone.
    int first = 0;
    int position = 0;
    QStringList found;
};

SiteRead readSite(const QByteArray &page, const QString &expression, const QString &site, Way way)
{
    TRancAnaliser analiser;
    analiser.EntryExpression = expression;
    analiser.SetSite(site);
    setPage(analiser, page, way);
    SiteRead read;
    int pageIndex = 0, total = 0;
    bool stop = false;
    read.first = analiser.FindSiteEntries(pageIndex, total, stop, &read.found, read.entries);
    // Position is a field of the analyser and is filled by the call above, so it has to be copied
    // afterwards.
    read.position = analiser.Position;
    return read;
}

TEST(RetPageText, SiteEntriesAfterMultiByteText)
{
    struct Case
    {
        const char *name;
        const char *page;  // UTF-8
        const char *site;
        int entries;
        QStringList found;
    };
    // String literals are split before letters such as "c" and "d" because a hex escape swallows
    // every hex digit after it. The later address in several rows is a decoy: a place miscounted
    // by the multi-byte characters would pick it up instead of the site. The sign in
    // "ban\xe2\x84\xaa" is three bytes long but folds to the single byte "k", so places in folded
    // text differ from places in the page. In the last row the capital starts with byte d0 and the
    // small letter with d1, so a search for one first byte would miss entry 1 or entry 3.
    const Case cases[] = {
        {"two-byte letters before a bare site address",
         "<li>\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 www.MySite.test/dir more http://x.test/<li>b",
         "www.mysite.test", 2, {"1,1,http://www.mysite.test/dir/"}},
        {"letters outside the basic plane before it",
         "<li>a<li>\xf0\x9f\x98\x80\xf0\x9f\x98\x80 www.mysite.test/x.html then http://y.test/",
         "www.mysite.test", 2, {"2,1,http://www.mysite.test/x.html"}},
        {"multi-byte text inside the address's entry, site in the link",
         "<li>\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 <a href=\"http://www.mysite.test/p.htm\">"
         "\xe6\x97\xa5\xe6\x9c\xac</a><li>c",
         "www.mysite.test", 2, {"1,1,http://www.mysite.test/p.htm"}},
        {"a sign that folds to an ASCII letter inside the site",
         "<li>see ban\xe2\x84\xaa.test/x and http://z.test/", "bank.test", 1, {"1,1,http://bank.test/x/"}},
        {"markup joining the site after multi-byte text",
         "<li>\xc3\xa9\xc3\xa9 <a href=\"http://my<b>site</b>.test/q.html\">x</a>", "mysite.test", 1,
         {"1,1,http://mysite.test/q.html"}},
        {"the site only in text that is not an address", "<li>mysite\xc2\xa0test <li>\xc3\xa9", "mysite.test", 2, {}},
        {"a site whose first letter's cases begin with different bytes",
         "<li>\xd0\xa0\xd1\x8b\xd0\xbd\xd0\xbe\xd0\xba.\xd1\x80\xd1\x84<li>x"
         "<li>\xd1\x80\xd1\x8b\xd0\xbd\xd0\xbe\xd0\xba.\xd1\x80\xd1\x84",
         "\xd1\x80\xd1\x8b\xd0\xbd\xd0\xbe\xd0\xba.\xd1\x80\xd1\x84", 3,
         {QString::fromUtf8("1,1,http://\xd1\x80\xd1\x8b\xd0\xbd\xd0\xbe\xd0\xba.\xd1\x80\xd1\x84"),
          QString::fromUtf8("3,1,http://\xd1\x80\xd1\x8b\xd0\xbd\xd0\xbe\xd0\xba.\xd1\x80\xd1\x84")}},
    };
    for (const Way way : kWays) {
        for (const Case &c : cases) {
            const SiteRead read = readSite(c.page, QStringLiteral("<li>"), QString::fromUtf8(c.site), way);
            EXPECT_EQ(read.entries, c.entries) << c.name << ", " << wayName(way);
            EXPECT_EQ(read.found, c.found) << c.name << ", " << wayName(way);
            // The total began at 0 and nothing stops the read early, so the last place equals the
            // number of entries even where the site was found in the first one.
            EXPECT_EQ(read.position, c.entries) << c.name << ", " << wayName(way);
        }
    }
}

TEST(RetPageText, EntryExpressionsWithNonAsciiLetters)
{
    // These rows need matching by character, not by byte. In the third, "+" must repeat the whole
    // two-byte letter, so "a\xc3\xa9\xc3\xa9" "b\xc3\xa9" holds two runs. In the last, two
    // characters of two and three bytes give two empty matches plus one at the end, three in all,
    // where stepping by bytes would give six.
    const struct
    {
        const char *expression;
        const char *page;
        int entries;
    } cases[] = {
        {"(?i)<li class=\"\xd0\x96\">", "<li class=\"\xd0\xb6\">a<li class=\"\xd0\x96\">b<li class=\"x\">", 2},
        {"<li class=\"\xd0\x96\">", "<li class=\"\xd0\xb6\">a<li class=\"\xd0\x96\">b", 1},
        {"\xc3\xa9+", "a\xc3\xa9\xc3\xa9" "b\xc3\xa9", 2},
        {"\\w+", "\xd0\xb4\xd0\xb0 \xe6\x97\xa5", 2},  // letters of any script are word characters
        {".", "\xf0\x9f\x98\x80\xc3\xa9", 2},           // one character, not one byte or unit
        {"never", "\xc3\xa9\xc3\xa9 no entry here</html>", 0},
        {"x*", "\xc3\xa9\xe6\x97\xa5", 3},  // an empty match at each character and at the end
    };
    for (const Way way : kWays) {
        for (const auto &c : cases) {
            // The site occurs in none of the pages; only the entry count matters, and it must
            // agree with CountEntries below.
            const SiteRead read = readSite(c.page, QString::fromUtf8(c.expression), QStringLiteral("x.test"), way);
            EXPECT_EQ(read.entries, c.entries) << c.expression << ", " << wayName(way);
            TRancAnaliser analiser;
            analiser.EntryExpression = QString::fromUtf8(c.expression);
            setPage(analiser, c.page, way);
            EXPECT_EQ(analiser.CountEntries(), c.entries) << c.expression << ", " << wayName(way);
        }
    }
}

TEST(RetPageText, PlacesAndNextPageAfterMultiByteText)
{
    // Each entry has multi-byte text before its address, with characters of two, four and three
    // bytes, so an error in converting places would grow from entry to entry.
    const QByteArray page(
        "<li>\xd0\xb0\xd0\xb1 http://one.test/a"
        "<li>\xf0\x9f\x98\x80 two.test/\xd0\xb1"
        "<li>\xe6\x97\xa5 http://three.test/c"
        "<a id=next href=\"/s?q=\xd0\xb4\xd0\xb0&amp;start=10 x\">");
    TRetPage reader(QStringLiteral("E"));
    reader.BaseAddress = QStringLiteral("http://se.test");
    reader.NextPageExpression = QStringLiteral(R"~(<a id=next href="([^"]+)")~");
    // Only the entity and the space are rewritten; the Cyrillic letters stay as characters and are
    // not percent-encoded.
    const QString nextAddress = QString::fromUtf8("http://se.test/s?q=\xd0\xb4\xd0\xb0&start=10%20x");
    for (const Way way : kWays) {
        TRancAnaliser analiser;
        analiser.EntryExpression = QStringLiteral("<li>");
        analiser.ParsePositions(QStringLiteral("2,3"));
        setPage(analiser, page, way);
        int count = 0, next = 0;
        bool stop = false;
        QStringList found;
        analiser.ExtractAtPositions(count, next, stop, &found);
        // Place 3 is the last one asked for, so the walk stops on this page.
        EXPECT_TRUE(stop) << wayName(way);
        // The second entry reads "two.test/" followed by a Cyrillic letter. The address ends
        // before that letter, and the lone slash left after the host is dropped.
        EXPECT_EQ(found, (QStringList{"http://two.test", "http://three.test/c"})) << wayName(way);

        bool more = false;
        // NextPageAddress takes either a text or a page of bytes, and both forms must give the
        // same address.
        const QString address = way == Way::Text ? reader.NextPageAddress(QString::fromUtf8(page), more)
                                                 : reader.NextPageAddress(Utf8Page::fromUtf8(page), more);
        EXPECT_EQ(address, nextAddress) << wayName(way);
        EXPECT_TRUE(more) << wayName(way);
    }
}

// A page of 5 MB in one piece: every entry is read, the site's entry near
// the end is found, and a place far down is taken.
TEST(RetPageText, FiveMegabytePage)
{
    // An entry is about 180 bytes, 129 of them the repeated mixed text, so 40000 entries come to
    // roughly 7 million bytes, well over the minimum asserted below.
    constexpr int entries = 40000;
    QByteArray page("<html><ol>");
    // Only sets capacity aside to save reallocations; the opening tags stay and the array can
    // still grow past this size.
    page.reserve(5 * 1024 * 1024 + 4096);
    for (int i = 1; i <= entries; ++i) {
        page += "<li class=g>";
        // The site is the last entry but one. One entry must still be read after it, so a count of
        // 40000 shows that finding the site did not end the read.
        if (i == entries - 1)
            page += "<a href=\"http://www.mysite.test/end.html\">";
        else
            page += "<a href=\"http://other" + QByteArray::number(i) + ".test/\">";
        page += QByteArray("\xd0\xa0\xd0\xb5\xd0\xb7\xd1\x83\xd0\xbb\xd1\x8c\xd1\x82\xd0\xb0\xd1\x82 "
                                  "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 result text ")
                    .repeated(3);
        page += "</a>\n";
    }
    page += "</ol></html>";
    ASSERT_GE(page.size(), 5 * 1000 * 1000);

    for (const Way way : kWays) {
        const SiteRead read = readSite(page, QStringLiteral("<li class=g>"), QStringLiteral("www.mysite.test"), way);
        EXPECT_EQ(read.entries, entries) << wayName(way);
        EXPECT_EQ(read.found, QStringList{QStringLiteral("39999,1,http://www.mysite.test/end.html")}) << wayName(way);

        TRancAnaliser analiser;
        analiser.EntryExpression = QStringLiteral("<li class=g>");
        setPage(analiser, page, way);
        // Host names carry the entry number, so place 39000 has to give "other39000". A slip of
        // one entry would be visible in the name.
        analiser.ParsePositions(QStringLiteral("39000"));
        int count = 0, next = 0;
        bool stop = false;
        QStringList found;
        analiser.ExtractAtPositions(count, next, stop, &found);
        EXPECT_EQ(found, QStringList{QStringLiteral("http://other39000.test")}) << wayName(way);
    }
}

// Bytes as a fetch gives them become the page that the text decoded from
// them would be: the same entries and addresses.
TEST(RetPageText, PageBytesReadAsTheirText)
{
    const QString text = QString::fromUtf8(
        "<html><li>\xd0\x9f\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80 www.mysite.test/a later http://x.test/"
        "<li>\xd0\xb4\xd0\xb0 <a href=\"http://www.mysite.test/b.htm\">b</a></html>");
    const QStringList found{"1,1,http://www.mysite.test/a/", "2,1,http://www.mysite.test/b.htm"};
    QStringEncoder cp1251("windows-1251");
    // Whether Qt knows this character set depends on how it was built, so the test stops here
    // instead of comparing garbage.
    ASSERT_TRUE(cp1251.isValid());
    const QByteArray utf8 = text.toUtf8();
    // The mark is three bytes that must disappear in reading; the comparison with the original
    // text below would fail on a leftover U+FEFF.
    const QByteArray bom = "\xef\xbb\xbf" + utf8;
    struct Case
    {
        const char *name;
        Utf8Page page;
    };
    // The set is named "Windows-1251" here and "windows-1251" for the encoder, so the letter case
    // of a name must not matter. The text holds only ASCII and Cyrillic letters, which that set
    // can encode without loss. A name nobody knows is no error: the bytes are then taken as UTF-8.
    const Case cases[] = {
        {"UTF-8", Utf8Page::fromUtf8(utf8)},
        {"UTF-8 with a byte-order mark", Utf8Page::fromUtf8(bom)},
        {"windows-1251", Utf8Page::decode(cp1251.encode(text), "Windows-1251")},
        {"UTF-8 named", Utf8Page::decode(utf8, "utf-8")},
        {"an unknown character set read as UTF-8", Utf8Page::decode(utf8, "x-no-such-set")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.page.toText(), text) << c.name;
        TRancAnaliser analiser;
        analiser.EntryExpression = QStringLiteral("<li>");
        analiser.SetSite(QStringLiteral("www.mysite.test"));
        analiser.SetPage(c.page);
        int pageIndex = 0, total = 0, onPage = 0;
        bool stop = false;
        QStringList lines;
        analiser.FindSiteEntries(pageIndex, total, stop, &lines, onPage);
        EXPECT_EQ(onPage, 2) << c.name;
        EXPECT_EQ(lines, found) << c.name;
    }
    // The mark is not part of the text: an expression anchored at the start
    // matches after it.
    TRancAnaliser anchored;
    anchored.EntryExpression = QStringLiteral("^<html>");
    anchored.SetPage(Utf8Page::fromUtf8(bom));
    EXPECT_EQ(anchored.CountEntries(), 1);
    // Kept bytes are shared, not copied.
    EXPECT_EQ(Utf8Page::fromUtf8(utf8).data().constData(), utf8.constData());
}

TEST(RetPageText, InvalidBytesReadAsQStringReadsThem)
{
    // Each row holds sequences that look like characters by their length but are not valid UTF-8,
    // in places where a decoder could swallow the tag that follows.
    const QByteArray cases[] = {
        QByteArray("<li>a\xff<li>b\xc3"),            // a stray byte, a sequence cut at the end
        QByteArray("<li>\xed\xa0\x80<li>\xc0\xaf"),  // an encoded surrogate, an overlong "/"
        QByteArray("<li>\xf4\x90\x80\x80<li>z"),     // past U+10FFFF
    };
    for (const QByteArray &bytes : cases) {
        const Utf8Page page = Utf8Page::fromUtf8(bytes);
        // The page holds repaired bytes and not the ones given, so the matching code can rely on
        // valid UTF-8.
        EXPECT_TRUE(page.bytes().isValidUtf8()) << bytes.toHex().constData();
        EXPECT_EQ(page.toText(), QString::fromUtf8(bytes)) << bytes.toHex().constData();
        TRancAnaliser analiser;
        // The dot needs one character after each tag. In the second row both entries consist of
        // bad bytes only, so a count of 2 holds only if those were replaced by a substitute
        // character and not dropped.
        analiser.EntryExpression = QStringLiteral("<li>.");
        analiser.SetPage(page);
        EXPECT_EQ(analiser.CountEntries(), 2) << bytes.toHex().constData();
    }
}

// "\C" takes one byte, so a match could end inside a character, where the
// next search would start: the expression is refused and reads nothing.
TEST(RetPageText, OneByteEscapeIsRefused)
{
    for (const Way way : kWays) {
        TRancAnaliser analiser;
        analiser.EntryExpression = QStringLiteral("<li>\\C");
        // The first letter has two bytes and the second three, so a one-byte match would end
        // inside either of them. Text is held to the same rule as bytes.
        setPage(analiser, "<li>\xc3\xa9<li>\xe6\x97\xa5", way);
        EXPECT_EQ(analiser.CountEntries(), 0) << wayName(way);
        int pageIndex = 0, total = 0, onPage = -1;
        bool stop = false;
        analiser.FindSiteEntries(pageIndex, total, stop, nullptr, onPage);
        // The -1 set before the call has to become 0, so a refused expression still writes its
        // count.
        EXPECT_EQ(onPage, 0) << wayName(way);
    }
    // PageRegex::get reports the refusal by an exception, while the analyser calls above give zero
    // entries without throwing.
    EXPECT_THROW(PageRegex::get(QStringLiteral("a\\Cb")), zb::platform::ERegExpr);
}

// The page read is the one given last: bytes, then a text, then bytes.
TEST(RetPageText, TextAndBytesTakeTurns)
{
    // One analyser serves the whole test, since the point is what remains from the page before.
    TRancAnaliser analiser;
    analiser.EntryExpression = QStringLiteral("<li>");
    analiser.SetPage(Utf8Page::fromUtf8("<li><li>"));
    // Giving bytes leaves the text field null, so it cannot be mistaken for the current page.
    EXPECT_TRUE(analiser.PageText.isNull());
    EXPECT_EQ(analiser.CountEntries(), 2);
    // A plain assignment to the field, with no call to tell the analyser. It has to see at the
    // next read that a text replaced the bytes: 1 entry, not 2.
    analiser.PageText = QStringLiteral("<li>");
    EXPECT_EQ(analiser.CountEntries(), 1);
    analiser.PageText = QStringLiteral("<li><li><li>");
    EXPECT_EQ(analiser.CountEntries(), 3);
    // The text is changed in place after it was counted. Anything kept from the earlier read must
    // be renewed, or the answer would stay at 3.
    analiser.PageText += QStringLiteral("<li>");
    EXPECT_EQ(analiser.CountEntries(), 4);
    // An empty page also counts as given: it replaces the four entries of the text instead of
    // falling back to them.
    analiser.SetPage(Utf8Page());
    EXPECT_EQ(analiser.CountEntries(), 0);
}

} // namespace
