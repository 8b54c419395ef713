/*
 * Exercises the two halves of reading search results. TRetPage turns a query and a template into a
 * first address, then walks from page to page through its OnFetch and OnPage callbacks, using a
 * result cache on disk when a folder is set. TRancAnaliser splits the text of one page into
 * entries by an expression and reports where a site stands, or which addresses stand at given
 * places. The caller carries running totals and the stop flag from page to page. The cache folder
 * is shared by all readers, so the tests that set it also reset it.
 */
#include "tools/searchengine/RetPage.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row for a function from text to text. Both strings are UTF-8 bytes and are decoded with
// fromUtf8 before use, which is why non-ASCII input is written as hex escapes.
struct TextCase
{
    const char *input;
    const char *expected;
};

TEST(RetPage, EncodeQuery)
{
    // A run of spaces becomes one plus and outer spaces vanish, while a typed plus stays as it is.
    // So "c++ & c#" gives "c+++%26+c%23", where the third plus is the space. Digits are escaped
    // too: "2" becomes "%32".
    const TextCase cases[] = {
        {"seo  tools 2", "seo+tools+%32"},
        {"car parts", "car+parts"},
        {"  leading and trailing  ", "leading+and+trailing"},
        {"a+b.c", "a+b.c"},
        {"c++ & c#", "c+++%26+c%23"},
        {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},  // UTF-8 bytes, not the code point
        {"", ""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(EncodeQuery(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(RetPage, ParseTemplate)
{
    // The expected strings are what one ParseTemplate call leaves in its output argument and in
    // two fields of the reader.
    struct Case
    {
        const char *templ;
        const char *first;
        const char *base;
        const char *next;
    };
    // A template is base address, query path and next-page expression, joined by quote, comma,
    // quote. The query replaces "@@@", or is appended when the path has no such mark, as in the
    // second row. With the second separator missing, the first address stays empty although the
    // base is kept. Only the first two separators split, so the last row's expression keeps the
    // third one as text.
    const Case cases[] = {
        {R"~(http://se.test","/find?q=@@@&n=10",">next<a href="([^"]+)")~", "http://se.test/find?q=car+parts&n=10",
         "http://se.test", R"~(>next<a href="([^"]+)")~"},
        {R"(http://se.test","/find?q=","x)", "http://se.test/find?q=car+parts", "http://se.test", "x"},
        {R"(http://se.test","/find?q=@@@)", "", "http://se.test", ""},
        {"http://se.test", "", "http://se.test", ""},
        {R"(a","b","c","d)", "", "a", R"(c","d)"},
    };
    for (const Case &c : cases) {
        // A new reader for each row, so that a base or expression left by the row before cannot
        // make an empty expectation fail or hide a missing assignment.
        TRetPage reader(QStringLiteral("E"));
        QString first;
        reader.ParseTemplate(QString::fromUtf8(c.templ), QStringLiteral("car+parts"), first);
        EXPECT_EQ(first, QString::fromUtf8(c.first)) << c.templ;
        EXPECT_EQ(reader.BaseAddress, QString::fromUtf8(c.base)) << c.templ;
        EXPECT_EQ(reader.NextPageExpression, QString::fromUtf8(c.next)) << c.templ;
    }
}

TEST(RetPage, NextPageAddress)
{
    TRetPage reader(QStringLiteral("E"));
    reader.BaseAddress = QStringLiteral("http://se.test");
    // The first capture group is the address; the markup around it only locates the link.
    reader.NextPageExpression = QStringLiteral(R"~(<a class="next" href="([^"]*)")~");
    bool found = false;
    // The captured "/find?q=a b&amp;p=2" is changed in three ways: the entity becomes "&", the
    // space becomes "%20" and the base address is put in front.
    EXPECT_EQ(reader.NextPageAddress(QStringLiteral(R"(x <a class="next" href="/find?q=a b&amp;p=2">)"), found),
              QStringLiteral("http://se.test/find?q=a%20b&p=2"));
    EXPECT_TRUE(found);
    EXPECT_EQ(reader.NextPageAddress(QStringLiteral("no link"), found), QString());
    EXPECT_FALSE(found);
    // An empty page gives an empty address but sets the flag to true, unlike a page with text and
    // no link. A caller therefore has to look at the address as well as the flag before going on.
    EXPECT_EQ(reader.NextPageAddress(QString(), found), QString());
    EXPECT_TRUE(found);
    // This expression does not compile. The reader answers as if there were no link and lets no
    // exception out.
    reader.NextPageExpression = QStringLiteral("([");
    EXPECT_EQ(reader.NextPageAddress(QStringLiteral("text"), found), QString());
    EXPECT_FALSE(found);
}

// Gives each test its own empty cache folder. The folder is set through a free function and not on
// a reader, so without the reset in TearDown later tests would go on using a directory that is
// already deleted.
class CacheFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an
        // unusable folder.
        ASSERT_TRUE(m_dir.isValid());
        SetResultCacheFolder(m_dir.path());
    }
    void TearDown() override { SetResultCacheFolder(QString()); }
    // gtest builds a new fixture object for each test, so no cached page passes from one test to
    // another. The directory is removed with the object, after TearDown.
    QTemporaryDir m_dir;
};

TEST_F(CacheFolder, CacheFileNames)
{
    // The path is folder, engine, then query and page index. A capital gets "^" in front, which
    // keeps "G" and "g" apart where the file system ignores case. Slash becomes "_", backslash
    // "=", and plus "-". Other characters become their decimal code and a space: "seo  tools 2" is
    // encoded as "seo+tools+%32", and "%32" is then written as "37 51 50 ", since "%" is 37, "3"
    // is 51 and "2" is 50.
    const struct
    {
        const char *engine;
        const char *query;
        int index;
        const char *file;
    } cases[] = {
        {"Web Finder", "car parts", 0, "^Web32 ^Finder/car-parts.0"},
        {"a/b\\c+d", "seo  tools 2", 7, "a_b=c-d/seo-tools-37 51 50 .7"},
        {"G", "x", 12, "^G/x.12"},
    };
    for (const auto &c : cases) {
        TRetPage reader(QString::fromUtf8(c.engine));
        // CacheFileName expects the query already encoded, so the raw text goes through
        // EncodeQuery first, and the names show the result of both steps.
        EXPECT_EQ(reader.CacheFileName(EncodeQuery(QString::fromUtf8(c.query)), c.index),
                  m_dir.path() + QLatin1Char('/') + QString::fromUtf8(c.file))
            << c.engine;
    }
    // With no folder set there is no file name at all, rather than a path relative to the working
    // directory.
    SetResultCacheFolder(QString());
    EXPECT_EQ(TRetPage(QStringLiteral("E")).CacheFileName(QStringLiteral("q"), 0), QString());
}

// A walk over pages served by a counting fetch method.
struct FakeEngine
{
    // Pages are numbered from 0, so the default gives 0, 1 and 2, and page 2 is the one without a
    // next link.
    int pages = 3;
    // When false, pages lack the closing html tag, which is what keeps them out of the cache.
    bool complete = true;
    // Grows only when the reader really asks for a page, so its size tells cached pages from
    // fetched ones.
    QStringList fetched;
    QString page(int n) const
    {
        QString text = QStringLiteral("<html>page %1").arg(n);
        // The link names the following page: page 0 of 3 points to "/p?n=1", while page 2 gets
        // none, and that ends the walk.
        if (n + 1 < pages)
            text += QStringLiteral(R"( <a id="next" href="/p?n=%1">)").arg(n + 1);
        // The closing tag is in capitals, and the reader must still take such a page as complete
        // enough to cache.
        return complete ? text + QStringLiteral("</HTML>") : text;
    }
    // The handlers keep a pointer to this engine and a reference to the list, so both must outlive
    // any walk of the reader.
    void attach(TRetPage &reader, QStringList &seen)
    {
        reader.OnFetch = [this](TRetPage *, const QString &address, QString &text) {
            fetched << address;
            // The page number is whatever follows the last "=": "0" in "/p?q=car+parts&n=0" and
            // "1" in "/p?n=1". The number must therefore stay the last parameter of an address.
            const int n = address.section(QLatin1Char('='), -1).toInt();
            text = page(n);
        };
        reader.OnPage = [&seen](TRetPage *, const QString &text, bool &, int index) {
            // Records index and page number, such as "2:2". The second word of the last page is
            // "2</html>" in effect, so only its first character is taken, which limits the engine
            // to ten pages.
            seen << QStringLiteral("%1:%2").arg(index).arg(text.section(QLatin1Char(' '), 1, 1).left(1));
        };
    }
};

// The expression contains a parenthesis followed by a quote, which would end a plain raw string;
// hence the "~" delimiter.
const QString kTemplate = QStringLiteral(R"~(http://se.test","/p?q=@@@&n=0","id="next" href="([^"]+)")~");

TEST_F(CacheFolder, SameDayPagesComeFromTheCacheAndOlderOnesAreFetchedAgain)
{
    FakeEngine engine;
    QStringList seen;
    {
        // Each walk has its own reader, so pages seen in the second walk can only come from the
        // folder and not from state in the object.
        TRetPage reader(QStringLiteral("Web Finder"));
        engine.attach(reader, seen);
        reader.CollectResults(QStringLiteral("car parts"), kTemplate);
    }
    EXPECT_EQ(seen, (QStringList{"0:0", "1:1", "2:2"}));
    EXPECT_EQ(engine.fetched.size(), 3);

    // The same query again today: nothing is fetched.
    engine.fetched.clear();
    seen.clear();
    {
        TRetPage reader(QStringLiteral("Web Finder"));
        engine.attach(reader, seen);
        reader.CollectResults(QStringLiteral("car parts"), kTemplate);
    }
    // Cached pages reach OnPage with the same indexes and in the same order as fetched ones.
    EXPECT_EQ(seen, (QStringList{"0:0", "1:1", "2:2"}));
    EXPECT_TRUE(engine.fetched.isEmpty());

    // A copy written yesterday is deleted and the page fetched again.
    TRetPage probe(QStringLiteral("Web Finder"));
    // The probe reaches the same file because the name depends only on engine, encoded query and
    // index.
    const QString first = probe.CacheFileName(EncodeQuery(QStringLiteral("car parts")), 0);
    QFile file(first);
    // The file must be open for its time to be set, and ReadWrite keeps the content, so the date
    // is the only thing that makes the copy stale.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    // Closed before the read, because some systems refuse to delete a file that is still open.
    file.close();
    EXPECT_EQ(probe.ReadCache(EncodeQuery(QStringLiteral("car parts")), 0), QString());
    EXPECT_FALSE(QFileInfo::exists(first));
}

TEST_F(CacheFolder, IncompletePagesAreNotCached)
{
    FakeEngine engine;
    engine.complete = false;
    QStringList seen;
    // Two walks of three pages make six fetches. Had the first walk been cached, the count would
    // stay at three.
    for (int run = 0; run < 2; ++run) {
        TRetPage reader(QStringLiteral("E"));
        engine.attach(reader, seen);
        reader.CollectResults(QStringLiteral("q"), kTemplate);
    }
    EXPECT_EQ(engine.fetched.size(), 6);
}

TEST(RetPage, WalkEndsWithoutNextAddressOrAtThePageLimit)
{
    // A page without a next link, an empty page, or no next-page expression
    // ends the walk; a next link on every page stops at the page limit.
    struct Case
    {
        QString templ;
        QString page;
        int limit;
        // OnPage also runs for an empty page, so the second row expects 1 and not 0.
        int expectedPages;
    };
    // The limit is compared with an index that starts at 0: limit 4 lets indexes 0 to 4 through,
    // which makes five pages. The last row's link names the same address each time, so a repeated
    // address does not end the walk.
    const Case cases[] = {
        {kTemplate, QStringLiteral("<html>last</html>"), 1000, 1},
        {kTemplate, QString(), 1000, 1},
        {QStringLiteral(R"(http://se.test","/p?q=@@@",)"), QStringLiteral("<html>x</html>"), 1000, 1},
        {kTemplate, QStringLiteral(R"(<html>id="next" href="/p?n=1"</html>)"), 4, 5},
    };
    // No cache folder is set here. All rows share engine and query, so a cached copy from one row
    // would otherwise be served to the next.
    for (const Case &c : cases) {
        TRetPage reader(QStringLiteral("E"));
        reader.PageLimit = c.limit;
        int pages = 0;
        reader.OnFetch = [&](TRetPage *, const QString &, QString &text) { text = c.page; };
        reader.OnPage = [&](TRetPage *, const QString &, bool &, int) { ++pages; };
        reader.CollectResults(QStringLiteral("q"), c.templ);
        EXPECT_EQ(pages, c.expectedPages) << c.templ.toStdString() << " / " << c.page.toStdString();
    }
}

// ---- TRancAnaliser ------------------------------------------------------

QString entriesPage(int first, int count, const QString &siteEntry = QString(), int siteAt = -1)
{
    QString page = QStringLiteral("<html><ol>");
    for (int i = first; i < first + count; ++i) {
        page += QStringLiteral("<li class=r>");
        // siteAt is compared with the running entry number, not with the place on this page: first
        // 11 and siteAt 13 puts the site third. The default -1 matches nothing when numbering
        // starts at 1.
        page += i == siteAt ? siteEntry : QStringLiteral(R"(<a href="http://other%1.test/page">Other %1</a>)").arg(i);
    }
    return page + QStringLiteral("</ol></html>");
}

TEST(RancAnaliser, SiteEntries)
{
    struct Case
    {
        const char *name;
        QString site;
        QString entry;
        QString expectedLine;  // empty: not recorded
    };
    const Case cases[] = {
        {"full address", QStringLiteral("http://www.mysite.test"),
         QStringLiteral(R"(<a href="http://www.mysite.test/dir/page.html">Mine</a>)"),
         QStringLiteral("3,1,http://www.mysite.test/dir/page.html")},
        {"shown without scheme, link later", QStringLiteral("mysite.test"),
         QStringLiteral(R"(Mine: mysite.test/shop <a href="http://cache.test/x">cached</a>)"),
         QStringLiteral("3,1,http://mysite.test/shop/")},
        {"site without its first label", QStringLiteral("mysite.test"),
         QStringLiteral(R"(<a href="http://www.mysite.test/">Mine</a>)"), QString()},
        {"bold markup inside the address", QStringLiteral("mysite.test"),
         QStringLiteral(R"(<a href="x">Mine</a> http://my<b>site</b>.test/a.htm)"),
         QStringLiteral("3,1,http://mysite.test/a.htm")},
        {"other letter case", QStringLiteral("MySite.Test"),
         QStringLiteral(R"(<a href="http://MYSITE.test/Dir">Mine</a>)"), QStringLiteral("3,1,http://mysite.test/dir/")},
    };
    for (const Case &c : cases) {
        TRancAnaliser analiser;
        analiser.SetSite(c.site);
        analiser.EntryExpression = QStringLiteral("<li class=r>");
        analiser.PageText = entriesPage(1, 5, c.entry, 3);
        int pageIndex = 0, total = 0, onPage = 0;
        bool stop = false;
        QStringList found;
        analiser.FindSiteEntries(pageIndex, total, stop, &found, onPage);
        // All five entries are counted although the site stands third, because FirstFind is off.
        EXPECT_EQ(onPage, 5) << c.name;
        EXPECT_EQ(found, c.expectedLine.isEmpty() ? QStringList() : QStringList{c.expectedLine}) << c.name;
    }
}

TEST(RancAnaliser, CapFirstFindAndTotals)
{
    TRancAnaliser analiser;
    analiser.SetSite(QStringLiteral("mysite.test"));
    analiser.EntryExpression = QStringLiteral("<li class=r>");
    analiser.Cap = 20;
    int total = 0, pages = 0;
    bool stop = false;
    QStringList found;
    // The caller adds each page's count to the total itself. Entries 1 to 10 leave stop unset,
    // entries 11 to 20 reach the cap of 20, and the loop ends after two pages.
    for (int pageIndex = 0; !stop && pageIndex < 5; ++pageIndex, ++pages) {
        analiser.PageText = entriesPage(total + 1, 10, QStringLiteral(R"(<a href="http://mysite.test/">x</a>)"), 13);
        int onPage = 0;
        // The result stays 0 even on the page where the site is found, since a place is returned
        // only in FirstFind mode.
        EXPECT_EQ(analiser.FindSiteEntries(pageIndex, total, stop, &found, onPage), 0);
        total += onPage;
    }
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(total, 20);
    EXPECT_EQ(analiser.Position, 20);
    EXPECT_EQ(found, QStringList{QStringLiteral("13,2,http://mysite.test")});

    analiser.FirstFind = true;
    // Zero means no cap; the page is read although the total is already 30.
    analiser.Cap = 0;
    analiser.PageText = entriesPage(1, 10, QStringLiteral(R"(<a href="http://mysite.test/">x</a>)"), 4);
    int pageIndex = 0, onPage = 0;
    total = 30;
    stop = false;
    // The site is fourth on the page after 30 earlier entries, hence 34. Reading ends at that
    // entry, so the page count is 4 and not 10. The list may be null when only the place is
    // wanted.
    EXPECT_EQ(analiser.FindSiteEntries(pageIndex, total, stop, nullptr, onPage), 34);
    EXPECT_TRUE(stop);
    EXPECT_EQ(onPage, 4);
}

TEST(RancAnaliser, EntryExpressionsThatMatchNothingOrEmptyEnd)
{
    const struct
    {
        const char *expression;
        const char *page;
        int entries;
    } cases[] = {
        {"<li>", "<li>a<li>b<li>c", 3},
        {"x*", "abc", 4},  // an empty match at every place, then the end
        {"(", "<li>a", 0},  // a broken expression reads nothing
        {"<li>", "", 0},
        {"nothing", "captcha: prove you are human</html>", 0},
    };
    for (const auto &c : cases) {
        TRancAnaliser analiser;
        analiser.EntryExpression = QString::fromUtf8(c.expression);
        analiser.PageText = QString::fromUtf8(c.page);
        EXPECT_EQ(analiser.CountEntries(), c.entries) << c.expression;
        // Starts at -1 so that an expected 0 proves the call wrote it. No site is set either;
        // entries are counted all the same.
        int pageIndex = 0, total = 0, onPage = -1;
        bool stop = false;
        analiser.FindSiteEntries(pageIndex, total, stop, nullptr, onPage);
        EXPECT_EQ(onPage, c.entries) << c.expression;
    }
}

TEST(RancAnaliser, SiteWithMetacharactersIsMatchedLiterally)
{
    // The fallback expression of an entry address takes the site as text:
    // "." must not match any character, "(" must not break the expression.
    TRancAnaliser analiser;
    analiser.SetSite(QStringLiteral("my(site).test"));
    // The address comes back without a closing slash; the slash seen after "/shop/" in the lines
    // of FindSiteEntries is not added here.
    EXPECT_EQ(analiser.EntryAddress(u"see my(site).test/a"), QStringLiteral("http://my(site).test/a"));
    analiser.SetSite(QStringLiteral("a.b"));
    EXPECT_EQ(analiser.EntryAddress(u"see axb"), QString());
}

TEST(RancAnaliser, ExtractUrl)
{
    const TextCase cases[] = {
        {R"(<a href="HTTP://Www.Example.test/a/b.html?x=1">)", "HTTP://Www.Example.test/a/b.html?x=1"},
        {"go to example.test/dir now", "http://example.test/dir"},
        {"ftp://files.example.test/pub/", "ftp://files.example.test/pub/"},
        {"no address here", ""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(TRancAnaliser::ExtractUrl(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(RancAnaliser, ParsePositions)
{
    const struct
    {
        const char *text;
        std::vector<int> positions;
        const char *formatted;
    } cases[] = {
        {"10, 1,5", {1, 5, 10}, "1,5,10"},
        {"3,word,1", {3, 0, 0}, "3,0,0"},
        {"7", {7}, "7"},
        {"", {}, ""},
        {"x", {0}, "0"},
    };
    for (const auto &c : cases) {
        TRancAnaliser analiser;
        analiser.ParsePositions(QString::fromUtf8(c.text));
        EXPECT_EQ(analiser.Positions, c.positions) << c.text;
        EXPECT_EQ(analiser.FormatPositions(), QString::fromUtf8(c.formatted)) << c.text;
    }
}

TEST(RancAnaliser, ExtractAtPositionsAcrossPages)
{
    TRancAnaliser analiser;
    analiser.EntryExpression = QStringLiteral("<li class=r>");
    analiser.ParsePositions(QStringLiteral("12,3"));
    // These two carry the walk's progress between pages, so the caller must keep them untouched
    // until a new list of places begins.
    int count = 0, next = 0;
    bool stop = false;
    QStringList found;
    analiser.PageText = entriesPage(1, 10);
    analiser.ExtractAtPositions(count, next, stop, &found);
    EXPECT_FALSE(stop);
    analiser.PageText = entriesPage(11, 10);
    analiser.ExtractAtPositions(count, next, stop, &found);
    EXPECT_TRUE(stop);
    // Place 3 is taken from the first page and 12 is the second entry of the next one. Reading
    // stops there, so the count is 12 and not 20.
    EXPECT_EQ(count, 12);
    EXPECT_EQ(found, (QStringList{"http://other3.test/page", "http://other12.test/page"}));

    // A page without entries ends the walk.
    analiser.ParsePositions(QStringLiteral("50"));
    // A new list needs both counters back at zero, or the walk would start from the old progress.
    count = next = 0;
    stop = false;
    analiser.PageText = QStringLiteral("<html>captcha</html>");
    analiser.ExtractAtPositions(count, next, stop, &found);
    EXPECT_TRUE(stop);
}

} // namespace
