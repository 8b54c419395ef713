// The search-engine stand-in through a plain HTTP client: the result pages of
// every style, the failure modes, the status address, link popularity,
// directory pages and recorded submissions.
#include "PageReading.h"
#include "PlainHttp.h"

#include "testing/searchengine/SearchServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace zb::testing;
using namespace zb::testing::searchengine;

namespace {

// Parses one scenario text, starts a SearchServer on it inside the test process for each fixture
// test, and checks the answers over real connections. Result pages go through readResultPage with
// the expressions of the engine's style, which yields addresses, a next link and a total to
// compare. The positions, totals and special queries the fixture tests expect come from this text,
// so a change here has to be followed through them. Tests that need other options drop the running
// server and call start again. Where requests stall, the server has to be stopped before the
// client threads are joined.
const QByteArray kScenario = R"(
[engine]
key = lister
name = Lister
style = list
confirm = Thanks, added.

[engine]
key = tabler
name = Tabler
style = table
per_page = 20
head = no
confirm = Got it

[engine]
key = diver
name = Diver google
style = div

[engine]
key = barer
name = Barer
style = bare
results = 95
accept = no
confirm = Never shown

[engine]
key = slow
name = Slow
delay_ms = 10000

[place]
engine = *
position = 13
url = http://www.example.com/tools
title = Example tools

[place]
engine = tabler
query = special
position = 13
url = http://shop.example.org/

[query]
engine = *
query = none at all
results = 0

[linkpop]
engine = lister
host = www.example.com
count = 1234

[fail]
query = f404
mode = 404

[fail]
query = f503
mode = 503

[fail]
query = fonce
kind = search
mode = 502
times = 1

[fail]
query = fdrop
mode = drop

[fail]
query = ftrunc
mode = truncated

[fail]
query = fredirect
mode = redirect

[fail]
query = floop
mode = redirect-loop

[fail]
query = fcaptcha
mode = captcha

[fail]
query = fpage
page = 2
mode = 500

[fail]
engine = diver
query = fstall
mode = stall
seconds = 600

[listing]
host = example.com
title = Example one
description = First
category = Reference

[listing]
host = www.example.com
title = Example two
description = Second
category = Tools
)";

// Ties an engine of kScenario to the expressions that read its pages.
struct StyleCase
{
    const char *key;
    EngineExpressions expressions;
    // Has to agree with the scenario: 20 for tabler, which sets per_page, and 10 for the engines
    // that leave it out.
    int perPage;
};

// The order matters, because other tests take kStyles[0] for lister and kStyles[1] for tabler.
const StyleCase kStyles[] = {
    {"lister", {"<li class=\"hit\">", "<!-- results -->", "<!-- /results -->", "<a class=\"next\" href=\"([^\"]+)\">", "of about <b>([\\d,]+)</b>"}, 10},
    {"tabler", {"<td class=\"n\">\\d+\\.</td>", "<table class=\"results\">", "</table>", "<a href=\"([^\"]+)\">Next &gt;&gt;</a>", "Web pages \\d+-\\d+ of ([\\d,]+)"}, 20},
    {"diver", {"<div class=\"g\">", "<div id=\"res\">", "<!--/res-->", "<a id=\"pnnext\" href=\"([^\"]+)\"", "About ([\\d.]+) results"}, 10},
    {"barer", {"<p class=\"result\">", "", "", "<a href=\"([^\"]+)\">more results</a>", "of (\\d+) pages"}, 10},
};

// Stops the server and joins the client threads when a test ends, also
// when an assertion ends it early (a joinable thread would abort the run).
struct ClientThreads
{
    // Without a server the destructor only joins, which suits clients whose requests end by
    // themselves.
    explicit ClientThreads(SearchServer *stopped = nullptr) : server(stopped) {}
    // Not owned; the server has to live until this object is destroyed.
    SearchServer *server;
    std::vector<std::thread> threads;
    // The stop comes before the joins, because a client on a stalled request would otherwise hold
    // its join until its own time limit. Threads that a test has joined itself are no longer
    // joinable and are passed over.
    ~ClientThreads()
    {
        if (server)
            server->stop();
        for (std::thread &t : threads)
            if (t.joinable())
                t.join();
    }
};

// Every test gets a freshly parsed scenario and its own server, so request counts and used-up
// failure rules do not carry over from one test to the next.
class SearchServerTest : public ::testing::Test
{
protected:
    // Parsing reports success as an empty string. A fatal failure in here, also one inside start,
    // keeps the test body from running.
    void SetUp() override
    {
        ASSERT_EQ(Scenario::parse(kScenario, m_scenario), QString());
        start({});
    }
    // Replaces the current server. The new one is constructed before the assignment destroys the
    // old one, so tests that restart reset m_server first and never have both at once.
    void start(ServerOptions options)
    {
        m_server = std::make_unique<SearchServer>(m_scenario, options);
        QString error;
        ASSERT_TRUE(m_server->start(&error)) << error.toStdString();
    }
    // Asks the running server each time, so the value is still right after a restart.
    quint16 port() const { return m_server->port(); }
    Scenario m_scenario;
    // Declared after m_scenario and therefore destroyed before it.
    std::unique_ptr<SearchServer> m_server;
};

} // namespace

TEST_F(SearchServerTest, EveryStyleServesEntriesNextLinksAndTotals)
{
    for (const StyleCase &c : kStyles) {
        SCOPED_TRACE(c.key);
        // The pointer is used at once, so each key in kStyles has to name an engine of kScenario.
        const EngineScenario &engine = *m_scenario.engine(QLatin1String(c.key));
        // The second page (index 1) holds positions perPage + 1 to 2 * perPage.
        const PlainAnswer a = plainGet(port(), "/" + QByteArray(c.key) + "/search?q=seo+%74ools+%32&p=1");
        ASSERT_EQ(a.status, 200);
        EXPECT_TRUE(a.body.contains("</html>"));
        const PageReading r = readResultPage(QString::fromUtf8(a.body), c.expressions);
        ASSERT_EQ(r.addresses.size(), c.perPage);
        // The expected total is computed from the decoded query. The page can only agree if the
        // server decodes "seo+%74ools+%32" to the same words before it asks for the total.
        EXPECT_EQ(r.total, m_scenario.total(engine, QStringLiteral("seo tools 2")));
        // The announced total is separate from the number of entries served: barer has results =
        // 95 and still has to announce more than 1000.
        EXPECT_GT(r.total, 1000);
        // Position 13 is the placed site on page 1 of 10, page 0 of 20.
        if (c.perPage == 10) {
            // Page 1 starts at position 11, so position 13 is at index 13 - 11 = 2. Page 1 of
            // tabler starts at 21, where the placed site cannot appear.
            EXPECT_EQ(r.addresses[2], "http://www.example.com/tools");
        }
        for (const QString &address : r.addresses)
            EXPECT_TRUE(address.startsWith(QLatin1String("http://www."))) << address.toStdString();
        // The query comes back decoded ("%74" is "t", "%32" is "2") in the next link.
        EXPECT_EQ(r.next, QStringLiteral("/%1/search?q=seo+tools+2&p=2").arg(QLatin1String(c.key)));

        // The last page has no next link; a page past it has no entries.
        const int lastPage = (engine.results + c.perPage - 1) / c.perPage - 1;
        // lastPage rounds the page count up and then counts from 0. For barer, with 95 results and
        // 10 a page, that is (95 + 9) / 10 - 1 = 9, the page holding positions 91 to 95.
        const PageReading last = readResultPage(
            QString::fromUtf8(plainGet(port(), "/" + QByteArray(c.key) + "/search?q=x&p=" + QByteArray::number(lastPage)).body),
            c.expressions);
        EXPECT_FALSE(last.addresses.isEmpty());
        EXPECT_TRUE(last.next.isEmpty());
        const PageReading past = readResultPage(
            QString::fromUtf8(plainGet(port(), "/" + QByteArray(c.key) + "/search?q=x&p=" + QByteArray::number(lastPage + 1)).body),
            c.expressions);
        EXPECT_TRUE(past.addresses.isEmpty());

        // A query without results: no entries, no next link, a total of 0.
        const PageReading none = readResultPage(
            QString::fromUtf8(plainGet(port(), "/" + QByteArray(c.key) + "/search?q=none+at+all").body), c.expressions);
        EXPECT_TRUE(none.addresses.isEmpty());
        EXPECT_TRUE(none.next.isEmpty());
        // A page that states no total reads as -1, so 0 shows that the total is there and says
        // zero.
        EXPECT_EQ(none.total, 0);
    }
    // Query words are UTF-8 bytes, percent-encoded: they come back decoded in the
    // page and encoded again in the next link.
    const PlainAnswer utf8 = plainGet(port(), "/lister/search?q=%C3%BCber+%E6%97%A5%E6%9C%AC");
    EXPECT_TRUE(QString::fromUtf8(utf8.body).contains(QStringLiteral("for <b>\u00fcber \u65e5\u672c</b>")));
    EXPECT_EQ(readResultPage(QString::fromUtf8(utf8.body), kStyles[0].expressions).next,
              "/lister/search?q=%C3%BCber+%E6%97%A5%E6%9C%AC&p=1");
    // A rule for the very query replaces the "*" rule at its position; "num" sets the page size.
    const PageReading special = readResultPage(
        QString::fromUtf8(plainGet(port(), "/tabler/search?q=Special&num=50").body), kStyles[1].expressions);
    ASSERT_EQ(special.addresses.size(), 50);
    // Page 0 starts at position 1, so position 13 is at index 12. The rule is written for
    // "special" and the request says "Special": the match ignores case.
    EXPECT_EQ(special.addresses[12], "http://shop.example.org/");
    // The link keeps the spelling of the query and carries num along. Without num the next page
    // would be cut at 20 entries and start at position 21 instead of 51.
    EXPECT_EQ(special.next, "/tabler/search?q=Special&p=1&num=50");
}

// Guards the order inside an entry: the shown address comes first and its link after it, so a
// reader cannot count on the link standing at the start.
TEST_F(SearchServerTest, TheDivStyleShowsTheAddressWithoutSchemeBeforeTheLink)
{
    const QByteArray body = plainGet(port(), "/diver/search?q=seo&p=1").body;
    const qsizetype entry = body.indexOf("<cite>www.example.com/tools</cite>");
    ASSERT_GE(entry, 0);
    // The search starts at the shown address, so a link earlier in the page does not count. A
    // missing link gives -1 and fails as well.
    EXPECT_GT(body.indexOf("href=\"http://www.example.com/tools\"", entry), entry);
}

// Follows next links from the first page to the end as a client would, and so checks that pages
// join without a gap or a repeated entry.
TEST_F(SearchServerTest, AWalkOfAHundredPagesReadsEveryEntry)
{
    const StyleCase &c = kStyles[0];
    QByteArray target = "/lister/search?q=walk";
    int pages = 0;
    QStringList all;
    // The walk ends at the page without a next link. The bound of 200 is twice the expected 100
    // pages, so a link that never ends fails the test instead of hanging it.
    while (!target.isEmpty() && pages < 200) {
        const PlainAnswer a = plainGet(port(), target);
        ASSERT_EQ(a.status, 200);
        const PageReading r = readResultPage(QString::fromUtf8(a.body), c.expressions);
        all += r.addresses;
        // The next link is a path from the root, such as "/lister/search?q=walk&p=1", and can be
        // requested as it is.
        target = r.next.toUtf8();
        ++pages;
    }
    EXPECT_EQ(pages, 100);
    ASSERT_EQ(all.size(), 1000);
    // Index 12 is position 13, counted across all pages.
    EXPECT_EQ(all.indexOf(QStringLiteral("http://www.example.com/tools")), 12);
    // This call changes the list, so it comes after the checks on size and position. It returns
    // the number of entries removed, and 0 means that all 1000 differ.
    EXPECT_EQ(all.removeDuplicates(), 0);
}

// Runs the modes that give a single answer from a table, then handles separately those that need
// several requests: the redirects, the loop and the rule that fails only once.
TEST_F(SearchServerTest, EveryFailureModeAnswersAsTheScenarioSays)
{
    struct Case
    {
        const char *target;
        // False means that the connection ended without an HTTP answer; the status is then 0.
        bool answered;
        int status;
        // Tells a cut page from a whole one: ftrunc has status 200 like a good page and lacks only
        // the closing tag.
        bool complete;  // the body holds "</html>"
    } cases[] = {
        {"/lister/search?q=f404", true, 404, true},
        {"/tabler/search?q=F503", true, 503, true},
        {"/lister/links?q=f503", true, 503, true},
        {"/lister/search?q=fdrop", false, 0, false},
        {"/barer/search?q=ftrunc", true, 200, false},
        {"/lister/search?q=fcaptcha", true, 200, true},
        {"/lister/search?q=fpage&p=1", true, 200, true},
        {"/lister/search?q=fpage&p=2", true, 500, true},
        {"/lister/search?q=fredirect", true, 302, true},
        {"/lister/search?q=fredirect&moved=1", true, 200, true},
        {"/nowhere/search?q=x", true, 404, true},
        {"/lister/elsewhere", true, 404, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const PlainAnswer a = plainGet(port(), c.target);
        // Holds for fdrop too: the server takes the connection and ends it later, so a drop
        // differs from a server that is not there.
        EXPECT_TRUE(a.connected);
        EXPECT_FALSE(a.timedOut);
        EXPECT_EQ(a.answered, c.answered);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body.contains("</html>"), c.complete);
    }
    // The captcha page matches no style's expressions.
    const QString captcha = QString::fromUtf8(plainGet(port(), "/lister/search?q=fcaptcha").body);
    for (const StyleCase &c : kStyles) {
        const PageReading r = readResultPage(captcha, c.expressions);
        // A total of -1 means that the expression found none. The page comes with status 200, so a
        // client can recognise it only by what is missing.
        EXPECT_TRUE(r.addresses.isEmpty() && r.next.isEmpty() && r.total == -1) << c.key;
    }
    // One redirect, relative to the engine's folder, to an address that is served.
    EXPECT_EQ(plainGet(port(), "/lister/search?q=fredirect&p=3").headers.value("location"), "search?q=fredirect&p=3&moved=1");
    // The loop never ends: every hop is one more redirect.
    QByteArray target = "/lister/search?q=floop";
    // The first request has no hop and is sent on to hop=1; the request with hop=1 is sent on to
    // hop=2, and so forth.
    for (int hop = 1; hop <= 25; ++hop) {
        const PlainAnswer a = plainGet(port(), target);
        ASSERT_EQ(a.status, 302);
        const QByteArray location = a.headers.value("location");
        EXPECT_EQ(location, "search?q=floop&hop=" + QByteArray::number(hop));
        // The location is relative to the engine's folder, so the folder is put in front to make
        // the next target.
        target = "/lister/" + location;
    }
    // "times": the first request fails, the retry is served.
    EXPECT_EQ(plainGet(port(), "/lister/search?q=fonce").status, 502);
    EXPECT_EQ(plainGet(port(), "/lister/search?q=fonce").status, 200);
    // The count belongs to the rule and not to an engine. The single failure went to lister, so
    // tabler is served although this is its first request for the query.
    EXPECT_EQ(plainGet(port(), "/tabler/search?q=fonce").status, 200);
}

// A stalled worker waits on the rule's time, so two things need proof: a client can give up long
// before that, and stop() does not wait the time out.
TEST_F(SearchServerTest, AStallOutlastsTheClientAndEndsWithTheServer)
{
    PlainAnswer stalled;
    std::thread client([&] { stalled = plainGet(port(), "/diver/search?q=fstall", 300); });
    // After the join the thread has finished writing stalled, so it can be read here without a
    // lock.
    client.join();
    EXPECT_TRUE(stalled.timedOut);
    EXPECT_FALSE(stalled.answered);
    // Other engines and queries are served meanwhile.
    EXPECT_EQ(plainGet(port(), "/lister/search?q=fstall").status, 200);
    // stop() ends the stall (the rule waits 600 s) and joins every worker.
    m_server->stop();
    // The counters can still be read after the stop. Zero active requests shows that the stalled
    // one has left its worker.
    EXPECT_EQ(m_server->counters().value("diver").active, 0);
}

// Uses stalled requests as a steady load: they stay active while other engines are asked, so the
// counts in the status text are known exactly.
TEST_F(SearchServerTest, StatusReportsPeakConcurrentRequestsPerEngine)
{
    // Created before the first thread starts, so a failed assertion further down still stops the
    // server and ends the stalls.
    ClientThreads clients(m_server.get());
    for (int i = 0; i < 3; ++i)
        clients.threads.emplace_back([this] { plainGet(port(), "/diver/search?q=fstall", 30000); });
    // Bounded wait for the three stalled requests to be running.
    for (int i = 0; i < 3000 && m_server->counters().value("diver").active < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait gives up after 3000 sleeps of 5 ms, about 15 s. If fewer than three requests run by
    // then, the test ends here and not with puzzling status lines.
    ASSERT_EQ(m_server->counters().value("diver").active, 3);
    // The two requests run one after the other, which gives lister two requests but a peak of 1.
    plainGet(port(), "/lister/search?q=one");
    plainGet(port(), "/lister/search?q=two");

    const PlainAnswer status = plainGet(port(), "/status");
    ASSERT_EQ(status.status, 200);
    EXPECT_TRUE(status.headers.value("content-type").startsWith("text/plain"));
    const QByteArray body = status.body;
    // Engines that nobody asked are listed too, with zeros. Each expected line ends in a newline,
    // so "3" cannot match the start of "30".
    for (const char *line : {"diver.requests: 3\n", "diver.active: 3\n", "diver.peak: 3\n", "lister.requests: 2\n",
                             "lister.active: 0\n", "lister.peak: 1\n", "tabler.requests: 0\n", "tabler.peak: 0\n",
                             "submissions: 0\n"})
        EXPECT_TRUE(body.contains(line)) << line << "\nin\n" << body.toStdString();

    // A reset starts the counts anew from the requests still running.
    plainGet(port(), "/status?reset=1");
    const QByteArray after = plainGet(port(), "/status").body;
    EXPECT_TRUE(after.contains("lister.requests: 0\n"));
    EXPECT_TRUE(after.contains("lister.peak: 0\n"));
    EXPECT_TRUE(after.contains("diver.peak: 3\n"));
}

// Follows three submissions from the request through the answer, the list in memory and the record
// file to the two pages that report them.
TEST_F(SearchServerTest, SubmissionsAreRecordedRawAndAnsweredWithOrWithoutTheConfirmText)
{
    QTemporaryDir record;
    ASSERT_TRUE(record.isValid());
    // The server takes its options when it is built, so recording needs a new server; the old one
    // goes first.
    m_server.reset();
    ServerOptions options;
    options.recordDir = record.path();
    start(options);

    const QByteArray form = "url=http%3A%2F%2Fwww.example.com%2F&email=a%40b.test&title=My+site";
    const PlainAnswer lister = plainPost(port(), "/lister/submit", form);
    ASSERT_EQ(lister.status, 200);
    EXPECT_TRUE(lister.body.contains("Thanks, added."));
    // The address was sent percent-encoded in the form and comes back decoded in the answer.
    EXPECT_TRUE(lister.body.contains("http://www.example.com/ will be visited soon."));
    EXPECT_TRUE(lister.body.contains("<head>"));
    // An engine that answers without a head element, by GET.
    const PlainAnswer tabler = plainGet(port(), "/tabler/submit?url=http://shop.example.org/&cat=7");
    EXPECT_TRUE(tabler.body.contains("Got it"));
    // Lower-casing the body first also catches a tag written in capitals.
    EXPECT_FALSE(tabler.body.toLower().contains("<head>"));
    EXPECT_TRUE(tabler.body.startsWith("<html>"));
    // An engine that refuses: the answer lacks its confirm text.
    const PlainAnswer barer = plainPost(port(), "/barer/submit", "url=x");
    // A refusal has status 200 like an acceptance, so only the missing confirm text tells them
    // apart.
    EXPECT_EQ(barer.status, 200);
    EXPECT_FALSE(barer.body.contains("Never shown"));

    const QList<QByteArray> recorded = m_server->submissions();
    // Refused submissions are recorded as well. The index in this list is the order of arrival and
    // also the number in the file name.
    ASSERT_EQ(recorded.size(), 3);
    EXPECT_TRUE(recorded[0].startsWith("POST /lister/submit HTTP/1.1\r\n"));
    // The body is kept after the blank line exactly as sent, still percent-encoded.
    EXPECT_TRUE(recorded[0].endsWith(QByteArray(QByteArray("\r\n\r\n") + form)));
    EXPECT_TRUE(recorded[1].startsWith("GET /tabler/submit?url=http://shop.example.org/&cat=7 HTTP/1.1\r\n"));
    QFile first(QDir(record.path()).filePath("submission-0.txt"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), recorded[0]);
    const QByteArray listing = plainGet(port(), "/submissions").body;
    // The size counts the whole raw request, head and body together.
    const QByteArray heading = "--- submission 0 (" + QByteArray::number(recorded[0].size()) + " bytes)\n";
    EXPECT_TRUE(listing.startsWith(QByteArray(heading + recorded[0])));
    EXPECT_TRUE(plainGet(port(), "/status").body.contains("submissions: 3\n"));
}

TEST_F(SearchServerTest, LinkPopularityAndDirectoryPages)
{
    const StyleCase &c = kStyles[0];
    // The lister expression accepts commas inside the number; the reading has to come out as the
    // plain number 1234.
    EXPECT_EQ(readResultPage(QString::fromUtf8(plainGet(port(), "/lister/links?q=www.example.com").body), c.expressions).total, 1234);
    const EngineScenario &lister = *m_scenario.engine(QStringLiteral("lister"));
    // This host has no [linkpop] record, so the scenario derives a count. The page has to show the
    // very number that linkPop returns.
    const qint64 derived = m_scenario.linkPop(lister, QStringLiteral("other.test"));
    EXPECT_GT(derived, 0);
    EXPECT_EQ(readResultPage(QString::fromUtf8(plainGet(port(), "/lister/links?q=other.test").body), c.expressions).total, derived);

    const QByteArray first = plainGet(port(), "/dir/search?q=example.com").body;
    EXPECT_TRUE(first.contains("<p class=\"count\">Categories 1-2 of 2</p>"));
    EXPECT_TRUE(first.contains("<p class=\"count\">Sites 1-2 of 2</p>"));
    EXPECT_TRUE(first.contains("<li class=\"site\"><a href=\"http://www.example.com/\">Example two</a> - Second</li>"));
    EXPECT_LT(first.indexOf("<!--categories-->"), first.indexOf("<!--sites-->"));
    // With "s" the page starts at that site, counted from 1, and leaves out the categories.
    // Starting at 2 of 2 gives the range 2-2.
    const QByteArray sites = plainGet(port(), "/dir/search?q=example.com&s=2").body;
    EXPECT_FALSE(sites.contains("<!--categories-->"));
    EXPECT_TRUE(sites.contains("Sites 2-2 of 2"));
    // A host without listings still gets a page, with 0-0 as its range.
    const QByteArray unknown = plainGet(port(), "/dir/search?q=nobody.test").body;
    EXPECT_TRUE(unknown.contains("Sites 0-0 of 0"));
}

// Each text holds one mistake, and the full message is compared, so a change of wording has to be
// made here too.
TEST(SearchScenario, ErrorsNameTheLine)
{
    struct Case
    {
        const char *text;
        // A mistake within one line is reported with the number of that line, counted from 1. One
        // that shows only in a whole record or between records, such as a missing mode or a
        // repeated key, has no line number.
        const char *error;
    } cases[] = {
        {"[engine]\nkey = a\nstyle = fancy\n", "line 3: unknown style \"fancy\""},
        {"[engine]\nkey = a\nper_page = 0\n", "line 3: \"0\" is not a number from 1 to 1000"},
        {"key = a\n", "line 1: a value outside a section"},
        {"[nonsense]\n", "line 1: unknown section [nonsense]"},
        {"[place]\nwhere = 3\n", "line 2: unknown key \"where\" in [place]"},
        {"[fail]\nmode = 302\n", "line 2: \"302\" is not a number from 400 to 599"},
        {"[fail]\nquery = x\n", "a [fail] record without a mode"},
        {"[engine]\nkey = a\n[engine]\nkey = a\n", "engine key \"a\" is given twice"},
        {"[engine]\nkey = status\n", "engine \"\": the key \"status\" is not a free path segment"},
        {"[engine]\nkey = a/b\n", "engine \"\": the key \"a/b\" is not a free path segment"},
        {"[engine]\njust words\n", "line 2: expected key = value"},
    };
    for (const Case &c : cases) {
        Scenario s;
        // An empty string would mean success, so a text that is wrongly accepted fails here too.
        EXPECT_EQ(Scenario::parse(c.text, s).toStdString(), c.error) << c.text;
    }
    Scenario big;
    // 5 << 20 bytes are 5 MiB. A text of that size has to be refused, and any message will do.
    EXPECT_FALSE(Scenario::parse(QByteArray(5 << 20, '#'), big).isEmpty());
}

// The directory pages read with the patterns docs/search-engines.md gives for
// the directory configuration, as the directory job walks them: the first
// page, then category and site pages from the next entry on.
TEST(SearchDirectory, PagesReadWithTheDocumentedPatterns)
{
    // The 45 sites share 23 categories: i % 23 gives 1 to 22 twice and 0 once, for i = 23.
    // Repeated categories therefore have to be merged for the total to come out as 23.
    QByteArray text;
    for (int i = 1; i <= 45; ++i)
        text += "[listing]\nhost = many.test\ntitle = Site " + QByteArray::number(i) + "\ndescription = About " + QByteArray::number(i)
            + "\ncategory = Topic " + QByteArray::number(i % 23) + "\n";
    Scenario scenario;
    ASSERT_EQ(Scenario::parse(text, scenario), QString());
    SearchServer server(scenario, {});
    ASSERT_TRUE(server.start(nullptr));
    const QRegularExpression catBegin("<!--categories-->"), sitesBegin("<!--sites-->"), sitesEnd("<!--end-->"),
        catNum("(Categories \\d+-\\d+ of )(\\d+)"), siteNum("(Sites \\d+-\\d+ of )(\\d+)"), siteExpr("<li class=\"site\">"),
        catExpr("<li class=\"cat\">"), titleBegin("<a href=\"[^\"]*\">"), titleEnd("</a> - "), descrEnd("</li>"),
        catEnd("</a>");
    // Returns the text between two markers. A missing begin gives a null string, while a missing
    // end gives everything up to the end of the page.
    auto block = [](const QString &page, const QRegularExpression &begin, const QRegularExpression &end) {
        const auto b = begin.match(page);
        if (!b.hasMatch())
            return QString();
        // The end is looked for only behind the begin, so the same marker earlier in the page
        // cannot cut the block short.
        const QString rest = page.mid(b.capturedEnd());
        const auto e = end.match(rest);
        return e.hasMatch() ? rest.left(e.capturedStart()) : rest;
    };
    int sitesRead = 0, sitesTotal = 0, catsRead = 0, catsTotal = 0;
    QStringList titles, categories;
    // Reads one page and adds to the shared counts and lists, so the loops below can work out the
    // next start from them. The flags choose which of the two blocks is read.
    auto readPage = [&](const QByteArray &query, bool sites, bool cats) {
        const QString page = QString::fromUtf8(plainGet(server.port(), "/dir/search?q=many.test" + query).body);
        if (cats) {
            // The categories have no end marker of their own; their block runs up to the start of
            // the sites.
            const QString b = block(page, catBegin, sitesBegin);
            if (const auto n = catNum.match(b); n.hasMatch())
                catsTotal = n.captured(2).toInt();
            for (auto it = catExpr.globalMatch(b); it.hasNext();) {
                const QString rest = b.mid(it.next().capturedEnd());
                ++catsRead;
                const QString inner = rest.mid(titleBegin.match(rest).capturedEnd());
                categories << inner.left(catEnd.match(inner).capturedStart());
            }
        }
        if (sites) {
            const QString b = block(page, sitesBegin, sitesEnd);
            if (const auto n = siteNum.match(b); n.hasMatch())
                sitesTotal = n.captured(2).toInt();
            for (auto it = siteExpr.globalMatch(b); it.hasNext();) {
                QString rest = b.mid(it.next().capturedEnd());
                ++sitesRead;
                rest = rest.mid(titleBegin.match(rest).capturedEnd());
                titles << rest.left(titleEnd.match(rest).capturedStart());
                // The title is taken before this cut, which moves on to the description. From
                // "Site 1</a> - About 1</li>" first "Site 1" and then "About 1" is read.
                rest = rest.mid(titleEnd.match(rest).capturedEnd());
                EXPECT_TRUE(rest.left(descrEnd.match(rest).capturedStart()).startsWith("About "));
            }
        }
    };
    readPage({}, true, true);
    EXPECT_EQ(catsTotal, 23);
    EXPECT_EQ(sitesTotal, 45);
    // catsRead + 1 is the first category not read yet. A page that brings nothing leaves the count
    // unchanged, and guard then ends the loop after 10 rounds.
    for (int guard = 0; catsRead < catsTotal && guard < 10; ++guard)
        readPage("&c=" + QByteArray::number(catsRead + 1), false, true);
    // The limit of 50 does not cut this walk short, as there are only 45 sites.
    for (int guard = 0; sitesRead < sitesTotal && sitesRead < 50 && guard < 10; ++guard)
        readPage("&s=" + QByteArray::number(sitesRead + 1), true, false);
    EXPECT_EQ(catsRead, 23);
    EXPECT_EQ(categories.size(), 23);
    // Checked after the size, because the call shortens the list when it finds repeats.
    EXPECT_EQ(categories.removeDuplicates(), 0);
    ASSERT_EQ(sitesRead, 45);
    EXPECT_EQ(titles.first(), "Site 1");
    // With the count of 45, the first and last titles show that the pages follow the order of the
    // scenario.
    EXPECT_EQ(titles.last(), "Site 45");
}

// Sends raw requests that break a rule or a size limit and then checks that the server still
// answers. The two page numbers at the end are the largest 32-bit integer, which overflows when
// multiplied by the page size, and one too long for 64 bits. Neither may wrap round to a page that
// has entries.
TEST_F(SearchServerTest, HostileRequestsAreRefusedAndTheServerGoesOn)
{
    struct Case
    {
        const char *name;
        QByteArray request;
        bool answered;
        // A status of 0 goes with a request that gets no HTTP answer.
        int status;
    } cases[] = {
        {"not a request line", "GARBAGE\r\n\r\n", false, 0},
        {"head beyond 64 KiB", "GET /lister/ HTTP/1.1\r\nX: " + QByteArray(70000, 'x'), true, 413},
        {"body beyond 1 MiB", "POST /lister/submit HTTP/1.1\r\nContent-Length: 5000000\r\n\r\nurl=x", true, 413},
        {"negative length", "POST /lister/submit HTTP/1.1\r\nContent-Length: -5\r\n\r\n", true, 413},
        {"bad escapes and numbers", "GET /lister/search?q=%ZZ%&p=-3&num=99999&p=x HTTP/1.1\r\n\r\n", true, 200},
        {"page beyond every bound", "GET /lister/search?q=x&p=2147483647 HTTP/1.1\r\n\r\n", true, 200},
        {"path escapes", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", true, 404},
        {"HEAD", "HEAD /lister/search?q=x HTTP/1.1\r\n\r\n", true, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlainAnswer a = plainExchange(port(), c.request);
        // No row may run into the time limit. The request announcing 5000000 bytes sends only five
        // of them, so the server has to refuse it from the head without waiting for the rest.
        EXPECT_FALSE(a.timedOut);
        EXPECT_EQ(a.answered, c.answered);
        EXPECT_EQ(a.status, c.status);
    }
    // The table row shows that HEAD gets status 200 like GET; the page itself must not follow.
    EXPECT_TRUE(plainExchange(port(), "HEAD /lister/search?q=x HTTP/1.1\r\n\r\n").body.isEmpty());
    // A page past every bound is a page past the results, not the first one.
    for (const QByteArray page : {"2147483647", "99999999999999999999"})
        EXPECT_TRUE(readResultPage(QString::fromUtf8(plainGet(port(), "/lister/search?q=x&p=" + page).body), kStyles[0].expressions)
                        .addresses.isEmpty()) << page.toStdString();
    EXPECT_EQ(plainGet(port(), "/status").status, 200);
}

// With two workers and one of them held by a stall, all other requests depend on the second. They
// are sent first one by one and then eight at once.
TEST_F(SearchServerTest, ConnectionsBeyondTheWorkersWaitTheirTurnBesideAStall)
{
    m_server.reset();
    ServerOptions options;
    options.workers = 2;
    start(options);
    // Declared before clients and so destroyed after it, which keeps it alive until the thread
    // that writes to it has been joined.
    PlainAnswer stalled;
    // The pointer is taken after the restart, as the server from SetUp no longer exists.
    ClientThreads clients(m_server.get());
    clients.threads.emplace_back([&] { stalled = plainGet(port(), "/diver/search?q=fstall", 30000); });
    for (int i = 0; i < 3000 && m_server->counters().value("diver").active < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Without this the requests below could run while both workers are still free and would prove
    // nothing.
    ASSERT_EQ(m_server->counters().value("diver").active, 1);
    // The one free worker serves every further request, each waking it anew.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(plainGet(port(), "/lister/search?q=turn" + QByteArray::number(i), 10000).status, 200) << i;
    // Atomic because eight threads add to it. It stands outside the block so that it can be read
    // after they have ended.
    std::atomic<int> served{0};
    {
        // Leaving the block joins all eight clients. No server is passed, since a stop here would
        // end the stall too early.
        ClientThreads burst;
        for (int i = 0; i < 8; ++i)
            burst.threads.emplace_back([&] { served += plainGet(port(), "/tabler/search?q=burst", 10000).status == 200; });
    }
    EXPECT_EQ(served, 8);
    m_server->stop();
    // The join comes before stalled is read. The destructor of clients later skips this thread but
    // calls stop() again, so stopping twice has to work.
    clients.threads[0].join();
    EXPECT_FALSE(stalled.answered);
}

// The slow engine holds each query for 10 s, which is long enough to see several of them held at
// the same time.
TEST_F(SearchServerTest, AnEngineWithAnAnswerTimeHoldsItsQueriesTogether)
{
    ClientThreads clients(m_server.get());
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        clients.threads.emplace_back([&, i] {
            answered += plainGet(port(), "/slow/search?q=q" + QByteArray::number(i), 30000).answered;
        });
    for (int i = 0; i < 3000 && m_server->counters().value("slow").active < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The peak keeps the highest count reached, so it stays 4 even if one of the queries ends
    // before this line.
    EXPECT_EQ(m_server->counters().value("slow").peak, 4);
    // Its submissions are not held; a stop ends the held pages unanswered.
    EXPECT_EQ(plainPost(port(), "/slow/submit", "url=x").status, 200);
    // Has to come before the 10 s are over; otherwise the held queries would be answered and the
    // count below would not be 0.
    m_server->stop();
    for (std::thread &t : clients.threads)
        t.join();
    EXPECT_EQ(answered, 0);
}
