// Which referrals are a search engine's, with which phrase: the engines people
// use (the maintained list that Debian's ruby-referer-parser installs) beside
// the suite's own engine database; a site's own search and a forum's "q="
// stay referring sites.
#include "testing/datacentre/SearchEngines.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::testing;

namespace {

struct ReferralCase
{
    const char *referrer;
    const char *engine; // nullptr: no engine referral
    const char *phrase;
};

void expectReferrals(const SearchEngines &engines, std::initializer_list<ReferralCase> cases)
{
    for (const ReferralCase &c : cases) {
        const auto r = engines.referral(QString::fromUtf8(c.referrer));
        if (!c.engine) {
            EXPECT_FALSE(r) << c.referrer << " counted for " << qPrintable(r ? r->engine : QString());
            continue;
        }
        ASSERT_TRUE(r) << c.referrer;
        EXPECT_EQ(r->engine, QString::fromUtf8(c.engine)) << c.referrer;
        EXPECT_EQ(r->phrase, QString::fromUtf8(c.phrase)) << c.referrer;
    }
}

TEST(SearchEngines, TheWebsEnginesByTheirOwnQueryFieldsBesideTheSuitesEngines)
{
    const SearchEngines &engines = SearchEngines::builtIn();
    ASSERT_TRUE(engines.error().isEmpty()) << qPrintable(engines.error());
    ASSERT_GT(engines.listedEngines(), 100);
    expectReferrals(engines, {
        {"https://www.google.com/search?q=Blue+Widgets&hl=en", "Google", "blue widgets"},
        // Today's engines mostly send their address alone.
        {"https://www.google.co.uk/", "Google", "(not provided)"},
        {"https://www.google.com/search?q=&hl=en", "Google", "(not provided)"},
        {"https://www.google.com/imgres?imgurl=x.png&q=red%20cat", "Google Images", "red cat"},
        {"https://www.bing.com/search?q=rank%20checker&form=QBLH", "Bing", "rank checker"},
        {"https://search.yahoo.com/search?p=Meta++Tags&fr=yfp", "Yahoo!", "meta tags"},
        {"https://yandex.ru/search/?text=%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82&lr=213", "Yandex", "привет"},
        // The first of the engine's fields that carries a value.
        {"https://www.baidu.com/s?wd=seo", "Baidu", "seo"},
        {"https://www.baidu.com/s?ie=utf-8&word=seo+tool", "Baidu", "seo tool"},
        // Listed without "www.", reached with it.
        {"https://www.ecosia.org/search?q=trees", "Ecosia", "trees"},
        {"https://search.seznam.cz/?q=kolo", "Seznam", "kolo"},
        // Named as people know it, whatever the list spells.
        {"https://duckduckgo.com/", "DuckDuckGo", "(not provided)"},
        {"https://duckduckgo.com/?q=Widgets&ia=web", "DuckDuckGo", "widgets"},
        // Engines and addresses of today, from the suite's own list of them.
        {"https://m.baidu.com/s?word=seo+tool&ie=utf-8", "Baidu", "seo tool"},
        {"https://search.brave.com/search?q=Blue+Widgets&source=web", "Brave Search", "blue widgets"},
        {"https://search.brave.com/", "Brave Search", "(not provided)"},
        {"https://html.duckduckgo.com/html/?q=widgets", "DuckDuckGo", "widgets"},
        {"https://lite.duckduckgo.com/lite/?q=widgets", "DuckDuckGo", "widgets"},
        {"https://www.qwant.com/?q=Widgets&t=web", "Qwant", "widgets"},
        {"https://www.startpage.com/sp/search?query=Widgets", "Startpage", "widgets"},
        {"https://www.startpage.com/do/dsearch?q=widgets&language=english", "Startpage", "widgets"},
        {"https://www.mojeek.com/search?q=widgets", "Mojeek", "widgets"},
        {"https://kagi.com/search?q=widgets", "Kagi", "widgets"},
        // one engine under both its addresses, as the maintained list names it
        {"https://metager.org/meta/meta.ger3?eingabe=widgets", "Metager", "widgets"},
        {"https://www.metager.de/meta/meta.ger3?eingabe=widgets", "Metager", "widgets"},
        {"https://ya.ru/search/?text=widgets", "Yandex", "widgets"},
        {"https://cn.bing.com/search?q=widgets", "Bing", "widgets"},
        // An address that names its scheme's own port is the same address.
        {"https://search.brave.com:443/search?q=widgets", "Brave Search", "widgets"},
        {"https://www.google.com:443/search?q=widgets", "Google", "widgets"},
        {"http://www.bing.com:80/search?q=widgets", "Bing", "widgets"},
        // The suite's own engines keep their folders and ports.
        {"http://127.0.0.1:8432/finder/search?q=Rank+Checker", "Finder", "rank checker"},
        {"http://127.0.0.1:8433/finder/search?q=widgets", nullptr, ""},
        // A forum's or a site's own search, a listed host's other sections
        // (help pages, social sites, mail), another scheme: referring sites.
        {"https://forum.example.net/search.php?q=widgets", nullptr, ""},
        {"https://one.test/search?q=widgets", nullptr, ""},
        {"https://support.google.com/websearch/?q=help", nullptr, ""},
        {"https://www.facebook.com/l.php?u=x&q=widgets", nullptr, ""},
        {"ftp://www.google.com/?q=widgets", nullptr, ""},
        {"", nullptr, ""},
    });
}

// A list of one's own: longest path first, fields in the list's order, the
// other sections no engines; a list that cannot be read says so and leaves
// the engines known before.
TEST(SearchEngines, AListOfItsOwnAndOneThatCannotBeRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("referers.yml"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("social:\n"
            "  Chatter:\n"
            "    domains:\n"
            "      - chatter.example\n"
            "search:\n"
            "  Finder Web:\n"
            "    parameters:\n"
            "      - k\n"
            "      - q\n"
            "    domains:\n"
            "      - find.example\n"
            "  Finder Pictures:\n"
            "    parameters:\n"
            "      - q\n"
            "    domains:\n"
            "      - www.find.example/pictures\n"
            "  No Fields:\n"
            "    domains:\n"
            "      - bare.example\n");
    f.close();
    SearchEngines engines{QByteArray()};
    ASSERT_TRUE(engines.addList(file)) << qPrintable(engines.error());
    EXPECT_EQ(engines.listedEngines(), 2);
    expectReferrals(engines, {
        {"http://find.example/?k=first&q=second", "Finder Web", "first"},
        {"http://www.find.example/?k=&q=second", "Finder Web", "second"},
        {"http://find.example/pictures/?q=Cats", "Finder Pictures", "cats"},
        {"https://find.example/pictures?k=x&q=", "Finder Pictures", "(not provided)"},
        {"http://find.example/picturesque?k=x", "Finder Web", "x"},
        {"http://chatter.example/?q=x", nullptr, ""},
        {"http://bare.example/?q=x", nullptr, ""},
        {"http://sub.find.example/?q=x", nullptr, ""},
    });

    SearchEngines suite{QByteArray("<DATAPACKET><ROWDATA><ROW SENAME='Finder' MainURL='http://127.0.0.1:8432/finder/' "
                                   "SearchURL='http://127.0.0.1:8432\",\"/finder/search?q=@@@\",\"'/>"
                                   "</ROWDATA></DATAPACKET>")};
    ASSERT_EQ(suite.engines().size(), 1);
    EXPECT_FALSE(suite.addList(dir.filePath(QStringLiteral("missing.yml"))));
    EXPECT_TRUE(suite.error().contains(QStringLiteral("missing.yml"))) << qPrintable(suite.error());
    expectReferrals(suite, {{"http://127.0.0.1:8432/finder/search?q=x", "Finder", "x"}});
}

// A site that is itself on an engine's host: its own search is no phrase
// there, while the same referral of another site is the engine's.
TEST(SearchEngines, ASitesOwnSearchIsNoPhraseEvenOnAnEnginesHost)
{
    Store store(QStringLiteral(":memory:"));
    const qint64 engineSite = addTrackedSite(store, QStringLiteral("own@search.test"), QStringLiteral("https://www.bing.com/"));
    const qint64 other = addTrackedSite(store, QStringLiteral("other@search.test"), QStringLiteral("http://one.test/"));
    StatisticsStore stats(store);
    QList<PageView> views;
    for (qint64 site : {engineSite, other}) {
        PageView v;
        v.siteId = site;
        v.time = 1700000000;
        v.visitorKey = "10.0.0.1\tagent";
        v.page = QStringLiteral("/results");
        v.referrer = QStringLiteral("https://www.bing.com/search?q=own+search");
        v.userAgent = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0");
        views.append(v);
    }
    stats.record(views);
    EXPECT_TRUE(recordedSearchPhrases(store, engineSite).isEmpty());
    EXPECT_EQ(recordedSearchPhrases(store, other),
              (QList<QPair<QString, qint64>>{{QStringLiteral("own search"), 1}}));
}

} // namespace
