// Result pages whose text is not plain ASCII: the reader must give the same
// entries, places and addresses whatever the characters before them.
#include "tools/searchengine/RetPage.h"

#include <gtest/gtest.h>

namespace {

struct SiteRead
{
    int entries = 0;
    int first = 0;
    int position = 0;
    QStringList found;
};

SiteRead readSite(const QString &page, const QString &expression, const QString &site, bool firstFind = false)
{
    TRancAnaliser analiser;
    analiser.EntryExpression = expression;
    analiser.SetSite(site);
    analiser.FirstFind = firstFind;
    analiser.PageText = page;
    SiteRead read;
    int pageIndex = 0, total = 0;
    bool stop = false;
    read.first = analiser.FindSiteEntries(pageIndex, total, stop, &read.found, read.entries);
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
    };
    for (const Case &c : cases) {
        const SiteRead read = readSite(QString::fromUtf8(c.page), QStringLiteral("<li>"), QString::fromUtf8(c.site));
        EXPECT_EQ(read.entries, c.entries) << c.name;
        EXPECT_EQ(read.found, c.found) << c.name;
        EXPECT_EQ(read.position, c.entries) << c.name;
    }
}

TEST(RetPageText, EntryExpressionsWithNonAsciiLetters)
{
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
    };
    for (const auto &c : cases) {
        const SiteRead read = readSite(QString::fromUtf8(c.page), QString::fromUtf8(c.expression), QStringLiteral("x.test"));
        EXPECT_EQ(read.entries, c.entries) << c.expression;
        TRancAnaliser analiser;
        analiser.EntryExpression = QString::fromUtf8(c.expression);
        analiser.PageText = QString::fromUtf8(c.page);
        EXPECT_EQ(analiser.CountEntries(), c.entries) << c.expression;
    }
}

TEST(RetPageText, PlacesAndNextPageAfterMultiByteText)
{
    const QString page = QString::fromUtf8(
        "<li>\xd0\xb0\xd0\xb1 http://one.test/a"
        "<li>\xf0\x9f\x98\x80 two.test/\xd0\xb1"
        "<li>\xe6\x97\xa5 http://three.test/c"
        "<a id=next href=\"/s?q=\xd0\xb4\xd0\xb0&amp;start=10 x\">");
    TRancAnaliser analiser;
    analiser.EntryExpression = QStringLiteral("<li>");
    analiser.ParsePositions(QStringLiteral("2,3"));
    analiser.PageText = page;
    int count = 0, next = 0;
    bool stop = false;
    QStringList found;
    analiser.ExtractAtPositions(count, next, stop, &found);
    EXPECT_TRUE(stop);
    EXPECT_EQ(found, (QStringList{"http://two.test", "http://three.test/c"}));

    TRetPage reader(QStringLiteral("E"));
    reader.BaseAddress = QStringLiteral("http://se.test");
    reader.NextPageExpression = QStringLiteral(R"~(<a id=next href="([^"]+)")~");
    bool more = false;
    EXPECT_EQ(reader.NextPageAddress(page, more), QString::fromUtf8("http://se.test/s?q=\xd0\xb4\xd0\xb0&start=10%20x"));
    EXPECT_TRUE(more);
}

// A page of 5 MB in one piece: every entry is read, the site's entry near
// the end is found, and a place far down is taken.
TEST(RetPageText, FiveMegabytePage)
{
    constexpr int entries = 40000;
    QString page = QStringLiteral("<html><ol>");
    page.reserve(5 * 1024 * 1024 + 4096);
    for (int i = 1; i <= entries; ++i) {
        page += QStringLiteral("<li class=g>");
        if (i == entries - 1)
            page += QStringLiteral("<a href=\"http://www.mysite.test/end.html\">");
        else
            page += QStringLiteral("<a href=\"http://other%1.test/\">").arg(i);
        page += QString::fromUtf8("\xd0\xa0\xd0\xb5\xd0\xb7\xd1\x83\xd0\xbb\xd1\x8c\xd1\x82\xd0\xb0\xd1\x82 "
                                  "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 result text ")
                    .repeated(3);
        page += QStringLiteral("</a>\n");
    }
    page += QStringLiteral("</ol></html>");
    ASSERT_GE(page.toUtf8().size(), 5 * 1000 * 1000);

    const SiteRead read = readSite(page, QStringLiteral("<li class=g>"), QStringLiteral("www.mysite.test"));
    EXPECT_EQ(read.entries, entries);
    EXPECT_EQ(read.found, QStringList{QStringLiteral("39999,1,http://www.mysite.test/end.html")});

    TRancAnaliser analiser;
    analiser.EntryExpression = QStringLiteral("<li class=g>");
    analiser.PageText = page;
    analiser.ParsePositions(QStringLiteral("39000"));
    int count = 0, next = 0;
    bool stop = false;
    QStringList found;
    analiser.ExtractAtPositions(count, next, stop, &found);
    EXPECT_EQ(found, QStringList{QStringLiteral("http://other39000.test")});
}

} // namespace
