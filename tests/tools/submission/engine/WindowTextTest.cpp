// What the submission window derives from typed and stored texts: the site
// address, typed page names, guide pages, the website info's counts and
// check, the country list; and the page reader behind "Populate", which has
// a time-out and can be stopped.
#include "tools/submission/engine/Submitter.h"
#include "tools/submission/engine/UILess.h"
#include "tools/submission/engine/WebsiteInfo.h"
#include "tools/submission/engine/WindowText.h"

#include "testing/gtest/TestSupport.h"
#include "testing/httpserver/TestHttpServer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

struct UrlCase
{
    const char *given;
    const char *site;
};

class SiteUrlTest : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(SiteUrlTest, GetsASchemeAndLosesTrailingSlashes)
{
    EXPECT_EQ(NormalizeSiteUrl(QString::fromLatin1(GetParam().given)), QString::fromLatin1(GetParam().site));
}

INSTANTIATE_TEST_SUITE_P(Window, SiteUrlTest,
                         ::testing::Values(UrlCase{"www.demo.test/", "http://www.demo.test"},
                                           UrlCase{"www.demo.test///", "http://www.demo.test"},
                                           UrlCase{"https://shop.test", "https://shop.test"},
                                           UrlCase{"http://shop.test/dir/", "http://shop.test/dir"}));

// The path is expected for refused entries as well, since the function fills it in for each kind.
struct TypedCase
{
    const char *typed;
    TTypedPageKind kind;
    const char *path;
};

class TypedPageTest : public ::testing::TestWithParam<TypedCase>
{
};

TEST_P(TypedPageTest, IsAddedRefusedOrADuplicate)
{
    // These are the pages already listed. A typed name loses its spaces and gains a leading slash
    // before it is compared, so index.html is a duplicate of /index.html. The comparison ignores
    // letter case, but the returned path keeps the case as typed.
    const QStringList list{QStringLiteral("/"), QStringLiteral("/index.html")};
    const TTypedPage page = TypedPagePath(QString::fromLatin1(GetParam().typed), list);
    EXPECT_EQ(page.Kind, GetParam().kind) << GetParam().typed;
    EXPECT_EQ(page.Path, QString::fromLatin1(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(
    Window, TypedPageTest,
    ::testing::Values(TypedCase{"about us.html", TTypedPageKind::Ok, "/aboutus.html"},
                      TypedCase{"/Index.HTML", TTypedPageKind::Duplicate, "/Index.HTML"},
                      TypedCase{"index.html", TTypedPageKind::Duplicate, "/index.html"},
                      TypedCase{"www.demo.test/a.html", TTypedPageKind::Address, "/www.demo.test/a.html"},
                      TypedCase{"http://demo.test/a.html", TTypedPageKind::Address, "/http://demo.test/a.html"},
                      TypedCase{"/dir/page.htm", TTypedPageKind::Ok, "/dir/page.htm"}));

TEST(WindowText, GuidePlaceholderInAnyLetterCase)
{
    // The placeholder is replaced by the folder in quotes, with a closing slash added when the
    // folder lacks one.
    EXPECT_EQ(ReplaceBaseUrl(QStringLiteral("<img src=%baseurl%a.gif><link href=%BaseUrl%b.css>"), QStringLiteral("/core")),
              QStringLiteral("<img src=\"/core/\"a.gif><link href=\"/core/\"b.css>"));
    EXPECT_EQ(ReplaceBaseUrl(QStringLiteral("no placeholder"), QStringLiteral("/core/")), QStringLiteral("no placeholder"));
    // A core folder holding what a pattern would read as a reference stays as it is.
    EXPECT_EQ(ReplaceBaseUrl(QStringLiteral("%BASEURL%"), QStringLiteral("/a\\1$0")), QStringLiteral("\"/a\\1$0/\""));
}

TEST(WindowText, AnswerPageNamesAsTheJobWritesThem)
{
    // The engine name loses its space, and the address loses its colon, slashes, dots and question
    // mark but keeps the equals sign. The window can only find an answer page if it builds the
    // same name as the job that saved it.
    EXPECT_EQ(AnswerPagePath(QStringLiteral("/s"), QStringLiteral("Hotlist Directory"),
                             QStringLiteral("http://www.a.test/p.php?x=1")),
              QStringLiteral("/s/out/HotlistDirectory/httpwwwatestpphpx=1.htm"));
}

TEST(WindowText, TheReportBrowserLoadsOnlyTheToolsFiles)
{
    const QString folder = QStringLiteral("/core/Submitter");
    // The refused file addresses show how the folder is compared: the .. is resolved first, and
    // SubmitterX does not pass merely because it begins with the same letters. Web addresses are
    // refused even on the local machine, while data and about:blank need no fetching and pass.
    struct Case
    {
        const char *url;
        bool allowed;
    } cases[] = {{"file:///core/Submitter/out/report.htm", true},
                 {"file:///core/Submitter/template/rep.html", true},
                 {"file:///core/Submitter/../secret.txt", false},
                 {"file:///core/SubmitterX/a.htm", false},
                 {"file:///etc/passwd", false},
                 {"http://127.0.0.1:8432/finder/logo.gif", false},
                 {"https://engine.test/style.css", false},
                 {"data:text/css,body{}", true},
                 {"about:blank", true}};
    for (const Case &c : cases)
        EXPECT_EQ(ReportRequestAllowed(QUrl(QString::fromLatin1(c.url)), folder), c.allowed) << c.url;
    // With no folder set nothing can lie inside it, so a file that passed above is refused.
    EXPECT_FALSE(ReportRequestAllowed(QUrl(QStringLiteral("file:///core/Submitter/a.htm")), QString()));
}

struct WordCase
{
    const char *text;
    int words;
    int length;
    bool allowed;
};

class CountWordsTest : public ::testing::TestWithParam<WordCase>
{
};

TEST_P(CountWordsTest, CountsRunsBetweenSeparators)
{
    // Text is decoded from UTF-8 first, so Café has a length of 4 although it takes 5 bytes.
    // Spaces, commas, dots and hyphens separate words and a row of them counts once: " a,,b.c - d
    // " gives 4 words in 12 characters. An apostrophe does not separate, and a lone & counts as a
    // word, but both make the text not allowed, as does the accented letter.
    const TWordCount c = CountWords(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(c.Words, GetParam().words) << GetParam().text;
    EXPECT_EQ(c.Length, GetParam().length);
    EXPECT_EQ(c.Allowed, GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Window, CountWordsTest,
                         ::testing::Values(WordCase{"Jean-Paul", 2, 9, true}, WordCase{"Jean", 1, 4, true},
                                           WordCase{"", 0, 0, true}, WordCase{" a,,b.c - d ", 4, 12, true},
                                           WordCase{"Tom & Jerry", 3, 11, false}, WordCase{"Joe's", 1, 5, false},
                                           WordCase{"Café", 1, 4, false}));

// The limits are tested on both sides: 150 characters pass for the description and 151 fail, 100
// pass for the keywords and 101 fail, 20 words pass for the title and 21 fail.
TEST(WebsiteInfoCheck, LimitsAndTheFirstFieldAtFault)
{
    const QString ok = QStringLiteral("Garden tools");
    const QString email = QStringLiteral("me@site.test");
    // The contact needs two words, and the hyphen separates them here. Jean alone is refused
    // further down.
    const QString name = QStringLiteral("Jean-Paul");
    EXPECT_TRUE(CheckWebsiteInfo(ok, QString(150, u'a'), ok, email, name).Ok());
    const TWebsiteInfoCheck longDescription = CheckWebsiteInfo(ok, QString(151, u'a'), ok, email, name);
    EXPECT_EQ(longDescription.Reasons, QStringLiteral("\r\n-- too long Description;"));
    EXPECT_EQ(longDescription.FirstField, TInfoField::Description);
    EXPECT_TRUE(CheckWebsiteInfo(ok, ok, QString(100, u'k'), email, name).Ok());
    EXPECT_EQ(CheckWebsiteInfo(ok, ok, QString(101, u'k'), email, name).FirstField, TInfoField::Keywords);

    QStringList words;
    // The words are joined with commas, which separate words as spaces do, so the list makes a
    // title of 21 words. Removing one reaches the limit exactly.
    for (int i = 0; i < 21; ++i)
        words << QStringLiteral("w%1").arg(i);
    EXPECT_EQ(CheckWebsiteInfo(words.join(u','), ok, ok, email, name).Reasons,
              QStringLiteral("\r\n-- too many words in the Title;"));
    words.removeLast();
    EXPECT_TRUE(CheckWebsiteInfo(words.join(u','), ok, ok, email, name).Ok());

    // Title, email and contact are wrong at once. The reasons are strung together in field order,
    // and the first field named is the title, the earliest of the three.
    const TWebsiteInfoCheck all = CheckWebsiteInfo(QStringLiteral("Tom & Jerry's"), ok, ok, QStringLiteral("me"),
                                                   QStringLiteral("Jean"));
    EXPECT_EQ(all.Reasons, QStringLiteral("\r\n-- special characters in the Title (you should put only letters and "
                                          "numbers there);\r\n-- incorrect Email address;\r\n-- incorrect First "
                                          "and/or Last name;"));
    EXPECT_EQ(all.FirstField, TInfoField::Title);
    EXPECT_EQ(CheckWebsiteInfo(ok, ok, ok, email, QStringLiteral("Jean")).FirstField, TInfoField::Contact);
    // The hyphen makes three words of this name, and the length of 16 counts the hyphen and the
    // space.
    EXPECT_EQ(CounterText(QStringLiteral("Jean-Paul Sartre")), QStringLiteral("Entered 16 characters and 3 words"));
}

TEST(WebsiteInfoCheck, TheDeliveredCountryList)
{
    const QStringList countries = ReadCountryList(QStringLiteral(ZB_SOURCE_DIR "/data/submission/Countries.lst"));
    // Must stop the test when it fails, because first and last may not be called on an empty list.
    ASSERT_EQ(countries.size(), 193);
    EXPECT_EQ(countries.first(), QStringLiteral("Afghanistan"));
    EXPECT_EQ(countries.last(), QStringLiteral("Zimbabwe"));
    // Sorting a copy without regard to letter case and finding it equal to the original proves
    // that the file is already in order.
    QStringList sorted = countries;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(sorted, countries);
    EXPECT_TRUE(ReadCountryList(QStringLiteral("/nonexistent/Countries.lst")).isEmpty());
}

class UILessTest : public ::testing::Test
{
protected:
    // The submitter gets no job manager and serves here to carry the settings, from which the
    // reader takes its time-out. Members are built in the order they are declared, so the
    // submitter stands last, behind the objects it is given.
    UILessTest() : rules(engines, ini, history), submitter(nullptr, 0, engines, history, rules) {}
    // Waits (bounded) for the read to complete.
    bool complete(TUILess &host, int timeoutMs = 30000)
    {
        // The read advances only while events are being handled, so a plain sleep would never see
        // it complete.
        return zb::testing::processEventsUntil([&] { return host.Complete(); }, timeoutMs);
    }

    TestHttpServer server;
    TCliDatabase engines;
    TRegisterIni ini;
    TSubmitHistory history;
    TSubmitRules rules;
    TSubmitter submitter;
};

TEST_F(UILessTest, ReadsTheMetaTagsOfAPage)
{
    server.setReply("/", ScriptedReply::text("<html><head><title>Garden tools</title>"
                                             "<meta http-equiv=\"Description\" content=\"Spades and rakes\">"
                                             "<meta name=KEYWORDS content=\"spade, rake\"><script src=x.js></script>"
                                             "</head></html>"));
    TUILess host(submitter);
    ASSERT_TRUE(host.Load(server.url(QStringLiteral("/"))));
    ASSERT_TRUE(complete(host));
    EXPECT_FALSE(host.Failed());
    // Names come out in lower case whatever the page used, and a tag counts whether it is named by
    // http-equiv or by name, with or without quotes.
    EXPECT_EQ(host.Meta(), (QStringList{QStringLiteral("title=Garden tools"), QStringLiteral("description=Spades and rakes"),
                                        QStringLiteral("keywords=spade, rake")}));
    // Only the page itself was fetched.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(UILessTest, AStalledPageEndsAtTheTimeOutOrWhenStopped)
{
    ScriptedReply stall = ScriptedReply::text("<title>late</title>");
    stall.stallMs = 120000;
    server.setReply("/slow", stall);

    // Set before Load. One second lies well below both the 120 seconds the server stalls and the
    // 30 seconds the test waits, so only the time-out can end this read.
    submitter.Settings.TimeoutMs = 1000;
    {
        TUILess host(submitter);
        ASSERT_TRUE(host.Load(server.url(QStringLiteral("/slow"))));
        ASSERT_TRUE(complete(host));
        EXPECT_TRUE(host.Failed());
        EXPECT_TRUE(host.Meta().isEmpty());
    }
    // Now the time-out is longer than the test's own wait, so a read that completes in time can
    // only have been ended by Abort.
    submitter.Settings.TimeoutMs = 120000;
    TUILess host(submitter);
    ASSERT_TRUE(host.Load(server.url(QStringLiteral("/slow"))));
    EXPECT_FALSE(host.Load(server.url(QStringLiteral("/slow"))));  // one read at a time
    host.Abort();
    // A stopped read still has to be waited for, and it ends as failed, just like one that timed
    // out.
    ASSERT_TRUE(complete(host));
    EXPECT_TRUE(host.Failed());
}

// A page longer than the reader takes is read up to there: its head's
// meta data come all the same.
TEST_F(UILessTest, ALongPageIsReadForItsHead)
{
    QByteArray page = "<html><head><title>Long &amp; wide</title></head><body>";
    // One mebibyte more than the reader accepts, all of it behind the head.
    page += QByteArray(kMaxMetaPageBytes + (1 << 20), 'x');
    server.setReply("/long", ScriptedReply::text(page));
    TUILess host(submitter);
    ASSERT_TRUE(host.Load(server.url(QStringLiteral("/long"))));
    ASSERT_TRUE(complete(host));
    // Reaching the size limit is not a failure, unlike a time-out. The title also shows that &amp;
    // is decoded.
    EXPECT_FALSE(host.Failed());
    EXPECT_EQ(host.Meta(), QStringList{QStringLiteral("title=Long & wide")});
}

TEST_F(UILessTest, AnErrorPageGivesNoMetaData)
{
    // The error page has a readable title, so the empty result below shows that the status decides
    // and not the content.
    server.setReply("/gone", ScriptedReply::text("<title>Not here</title>", 404));
    TUILess host(submitter);
    ASSERT_TRUE(host.Load(server.url(QStringLiteral("/gone"))));
    ASSERT_TRUE(complete(host));
    EXPECT_TRUE(host.Failed());
    EXPECT_TRUE(host.Meta().isEmpty());
}

} // namespace
