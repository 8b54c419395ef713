/*
 * Runs submissions against a local HTTP server that plays the engines, then checks the bytes
 * received, the events, the saved answer pages and the history. The scenario text sets how each
 * engine behaves, and SetUp pairs it with a request template. Tests that look at a finished run
 * use run, while those that interrupt one call StartRun and wait until the request is in flight.
 * The plain tests cover the text helpers and the reading of page metadata without a server.
 */
#include "SubmitFixture.h"

#include "tools/submission/engine/HandRegister.h"

#include "testing/gtest/TestSupport.h"
#include "testing/httpserver/TestHttpServer.h"

#include <QtCore/QFile>

namespace {

// An engine's key joins its section here to the second string of its entry in SetUp, and the fail
// sections refer to the same key. The bare engine answers without a head, so its saved page takes
// the path that adds one. The slow engine stalls for 60 seconds, longer than the 10 second waits
// below, so its request is still open when a test interrupts it.
const QByteArray kScenario = R"(
[engine]
key = ok
name = Okay
confirm = Thank you for adding your site.

[engine]
key = bare
name = Bare
confirm = Submission received
head = no

[engine]
key = refuse
name = Refuse
confirm = Site added.
accept = no

[engine]
key = busy
name = Busy
confirm = Site added.

[engine]
key = slow
name = Slow
confirm = Site added.

[fail]
engine = busy
kind = submit
mode = 503

[fail]
engine = slow
kind = submit
mode = stall
seconds = 60
)";

class RegistrationJobTest : public SubmitFixture
{
protected:
    void SetUp() override
    {
        // Each entry is name, key and request template. Okay has no prefix, so it is sent as GET;
        // the other four start with TMPOST and are sent as POST.
        start(kScenario, {{QStringLiteral("Okay"), QStringLiteral("ok"), QStringLiteral("?url=\"Url\"&email=\"Email\"")},
                          {QStringLiteral("Bare"), QStringLiteral("bare"),
                           QStringLiteral("TMPOST url=\"Url\"&title=\"Title\"&cat=\"Category\"")},
                          {QStringLiteral("Refuse"), QStringLiteral("refuse"), QStringLiteral("TMPOSTurl=\"Url\"")},
                          {QStringLiteral("Busy"), QStringLiteral("busy"), QStringLiteral("TMPOSTurl=\"Url\"")},
                          {QStringLiteral("Slow"), QStringLiteral("slow"), QStringLiteral("TMPOSTurl=\"Url\"")}});
    }
    // Engine and page go through StripPathChars because the answers are stored under the stripped
    // names. A file that can't be opened gives a marker text, which then shows up as a failed
    // comparison.
    QByteArray answerOf(const QString &engine, const QString &page)
    {
        QFile f(dir.filePath(QStringLiteral("Submitter/out/%1/%2.htm").arg(StripPathChars(engine), StripPathChars(page))));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // Keeps the verdict events in their order. A retried submission gives one for each attempt, so
    // the size of the result also counts attempts.
    std::vector<TSubmitEvent> judged(const std::vector<TSubmitEvent> &events)
    {
        std::vector<TSubmitEvent> out;
        for (const TSubmitEvent &e : events)
            if (e.Kind == TSubmitEvent::Judged)
                out.push_back(e);
        return out;
    }
};

TEST(RegistrationText, PathCharsMatchingAndTheAnswersBase)
{
    struct
    {
        const char *in, *out;
    } strips[] = {{"a.b/c:d", "abcd"}, {"http://www.s.test/x?y=1~z\\w", "httpwwwstestxy=1zw"}, {"a b\tc", "abc"}};
    // Dots, slashes, colons, question marks, tildes, backslashes and white space go, while the
    // equals sign stays.
    for (const auto &c : strips)
        EXPECT_EQ(StripPathChars(QLatin1String(c.in)), QLatin1String(c.out));
    EXPECT_EQ(StripPathChars(QString(300, QLatin1Char('p'))).size(), 200);

    EXPECT_TRUE(AnswerConfirms("<p>Thank you! Added.</p>", QStringLiteral("Thank you! Added.")));
    EXPECT_FALSE(AnswerConfirms("<p>thank you! added.</p>", QStringLiteral("Thank you! Added.")));
    // An empty confirm string confirms nothing, although a plain substring search would find it in
    // any text.
    EXPECT_FALSE(AnswerConfirms("anything", QString()));
    EXPECT_TRUE(AnswerConfirms("a{b}\r\nc\xc3\xa9", QStringLiteral("{b}\r\nc\u00e9")));
    EXPECT_EQ(EncodeForMatch("a{\n"), QByteArray("a%7B%0A"));

    const QString ref = QStringLiteral("http://e/add");
    // Three outcomes: the base goes right after an existing head tag, a new head is added after
    // the html tag if there is none, and text with neither tag comes back unchanged.
    EXPECT_EQ(InsertAnswerBase("<html><head><title>t</title>", ref),
              QByteArray("<html><head><BASE href=\"http://e/add\"><title>t</title>"));
    EXPECT_EQ(InsertAnswerBase("<HTML><body>x", ref), QByteArray("<HTML><HEAD><BASE href=\"http://e/add\"></HEAD><body>x"));
    EXPECT_EQ(InsertAnswerBase("plain text", ref), QByteArray("plain text"));
}

TEST_F(RegistrationJobTest, RequestsReachTheEngineByteForByteAsTheTemplatesGive)
{
    const QStringList info{QStringLiteral("Email=me+you@site.test"), QStringLiteral("Title=Tea & ~Cakes"),
                           QStringLiteral("Category=Food/Drink")};
    const auto events = run({QStringLiteral("Okay"), QStringLiteral("Bare")}, {QStringLiteral("/")}, info);
    const QList<QByteArray> raw = server->submissions();
    ASSERT_EQ(raw.size(), 2);

    TRequestMethod method;
    // The Url entry is added by hand because a run supplies it itself. Checking the result against
    // a literal first keeps the comparison with the raw request from resting on the builder alone.
    const QByteArray get = BuildRegistrationText(QStringLiteral("?url=\"Url\"&email=\"Email\""),
                                                 info + QStringList{QStringLiteral("Url=") + site + QLatin1Char('/')}, {}, method);
    EXPECT_EQ(get, QByteArray("?url=http%3A%2F%2Fwww.site.test%2F&email=me+you@site.test"));
    EXPECT_TRUE(raw[0].startsWith(QByteArray("GET /ok/submit" + get + " HTTP/1.1\r\n"))) << raw[0].toStdString();
    EXPECT_TRUE(raw[0].contains(QByteArray("\r\nReferer: " + server->origin().toUtf8() + "/ok/add\r\n")));
    EXPECT_TRUE(raw[0].endsWith("\r\n\r\n"));

    // In Tea & ~Cakes the spaces become plus, the ampersand %26 and the tilde %7E. The blank after
    // TMPOST is not part of the body; if it slipped in, the length check would fail.
    const QByteArray body = "url=http%3A%2F%2Fwww.site.test%2F&title=Tea+%26+%7ECakes&cat=Food%2FDrink";
    EXPECT_TRUE(raw[1].startsWith("POST /bare/submit HTTP/1.1\r\n")) << raw[1].toStdString();
    EXPECT_TRUE(raw[1].contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_TRUE(raw[1].contains(QByteArray("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n")));
    EXPECT_TRUE(raw[1].endsWith(QByteArray("\r\n\r\n" + body))) << raw[1].toStdString();

    // Both confirmed; the answers carry the base element for offline viewing.
    const auto results = judged(events);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].Flag && results[1].Flag);
    // The base points to the engine's add page, not to the submit address, and takes its origin
    // from the running server.
    const QByteArray base = QByteArray("<BASE href=\"") + server->origin().toUtf8();
    EXPECT_TRUE(answerOf(QStringLiteral("Okay"), site + QLatin1Char('/')).contains(QByteArray("<head>" + base + "/ok/add\">")));
    EXPECT_TRUE(answerOf(QStringLiteral("Bare"), site + QLatin1Char('/'))
                    .startsWith(QByteArray("<html><HEAD>" + base + "/bare/add\"></HEAD><body>")));
    const TStatistic s = history.Read(QStringLiteral("Okay"), site + QLatin1Char('/'));
    EXPECT_TRUE(s.Result);
    EXPECT_DOUBLE_EQ(s.ADate, clock);
    // The closing marker starts with a slash, as in the 503 line of the retry test, so the second
    // slash belongs to it and not to the URL.
    EXPECT_TRUE(logLines(events).contains(QStringLiteral("<?Submitting http://www.site.test//?>")));
    EXPECT_TRUE(logLines(events).contains(QStringLiteral("Submitting to search engines finished")));
}

TEST_F(RegistrationJobTest, AnAnswerWithoutTheConfirmStringFailsWithoutRetry)
{
    const auto events = run({QStringLiteral("Refuse")}, {QStringLiteral("/")});
    const auto results = judged(events);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].Flag);
    // The request itself succeeded with 200; the missing confirm text makes the verdict negative,
    // and that kind of failure is not sent again.
    EXPECT_EQ(results[0].Code, 200);
    EXPECT_EQ(server->counters().value(QStringLiteral("refuse")).requests, 1);
    EXPECT_FALSE(history.Read(QStringLiteral("Refuse"), site + QLatin1Char('/')).Result);
    // A failed submission still stamps the history with its date, so the date alone does not tell
    // a success.
    EXPECT_DOUBLE_EQ(history.Read(QStringLiteral("Refuse"), site + QLatin1Char('/')).ADate, clock);
    EXPECT_TRUE(logLines(events).contains(QStringLiteral("Submission Failed")));
}

TEST_F(RegistrationJobTest, AnHttpErrorIsRetriedOnceAndNeverAThirdTime)
{
    const auto events = run({QStringLiteral("Busy")}, {QStringLiteral("/")});
    const auto results = judged(events);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Attempt, 1);
    EXPECT_EQ(results[1].Attempt, 2);
    EXPECT_EQ(results[1].Code, 503);
    EXPECT_EQ(server->counters().value(QStringLiteral("busy")).requests, 2);
    const QStringList log = logLines(events);
    EXPECT_EQ(log.count(QStringLiteral("Network error (<?503/?>) Service Unavailable")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("<?Submitting http://www.site.test/ again/?>")));
    // The progress counted the retry.
    int lastMax = 0;
    // Events with Max at zero are passed over. The last real total is 2: one engine times one
    // page, plus the retry.
    for (const TSubmitEvent &e : events)
        if (e.Kind == TSubmitEvent::Progress && e.Max > 0)
            lastMax = e.Max;
    EXPECT_EQ(lastMax, 2);
}

TEST_F(RegistrationJobTest, StoppingDuringARequestSavesTheCancellationAndRunsNothingMore)
{
    rules->WriteRule(QStringLiteral("Okay"), kRuleOnlyMain, true);
    ASSERT_EQ(submitter->StartRun(QStringLiteral("1"), {QStringLiteral("Slow"), QStringLiteral("Okay")},
                                  {QStringLiteral("/")}, {}),
              TSubmitter::TRunOutcome::Started);
    // Wait until the server holds the request; stopping earlier would not test the cancelling of a
    // request in flight.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return server->counters().value(QStringLiteral("slow")).active == 1; }, 10000));
    submitter->StopRun();
    ASSERT_TRUE(waitFor(TSubmitEvent::RunFinished));
    // The cancellation text is saved where the engine's answer would have gone, and the history
    // gets a dated failure.
    EXPECT_TRUE(answerOf(QStringLiteral("Slow"), site + QLatin1Char('/')).contains("User canceled submission!"));
    EXPECT_FALSE(history.Read(QStringLiteral("Slow"), site + QLatin1Char('/')).Result);
    EXPECT_DOUBLE_EQ(history.Read(QStringLiteral("Slow"), site + QLatin1Char('/')).ADate, clock);
    // The job that waited never ran.
    EXPECT_EQ(server->counters().value(QStringLiteral("ok")).requests, 0);
    EXPECT_TRUE(logLines(seen).contains(QStringLiteral("Submitting aborted")));
    EXPECT_FALSE(submitter->Busy());
}

TEST_F(RegistrationJobTest, KillingTheWindowsGroupStopsTheRunLikeStop)
{
    rules->WriteRule(QStringLiteral("Okay"), kRuleOnlyMain, true);
    ASSERT_EQ(submitter->StartRun(QStringLiteral("1"), {QStringLiteral("Slow"), QStringLiteral("Okay")},
                                  {QStringLiteral("/")}, {}),
              TSubmitter::TRunOutcome::Started);
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return server->counters().value(QStringLiteral("slow")).active == 1; }, 10000));
    // The kill goes to the job group and not to the submitter, which must still end the run with
    // RunFinished and be idle afterwards.
    jobs.KillJobs(JobGroupId(77), QString());
    ASSERT_TRUE(waitFor(TSubmitEvent::RunFinished));
    EXPECT_FALSE(history.Read(QStringLiteral("Slow"), site + QLatin1Char('/')).Result);
    EXPECT_EQ(server->counters().value(QStringLiteral("ok")).requests, 0);
    EXPECT_FALSE(submitter->Busy());
}

TEST_F(RegistrationJobTest, TheDemoProjectAndEmptyRunsNeverQueueAJob)
{
    // Project 4 is refused, with the error as the first event of the run.
    auto events = run({QStringLiteral("Okay")}, {QStringLiteral("/")}, {}, QStringLiteral("4"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().Kind, TSubmitEvent::Error);
    EXPECT_EQ(events.front().Text, kDemoRefusal);
    EXPECT_EQ(submitter->StartRun(QStringLiteral("1"), {}, {QStringLiteral("/")}, {}),
              TSubmitter::TRunOutcome::NoEngines);
    // A success recorded 0.5 before the clock makes the page too recent for the rules, so no URL
    // is left to submit.
    history.Write(QStringLiteral("Okay"), 1, QString(), true, site + QLatin1Char('/'), clock - 0.5);
    events = run({QStringLiteral("Okay")}, {QStringLiteral("/")});
    EXPECT_TRUE(logLines(events).contains(QStringLiteral("None of URL's abides by the rules of submission")));
    EXPECT_TRUE(server->submissions().isEmpty());
}

} // namespace

namespace {

TEST(PageMeta, TitleDescriptionAndKeywordsOfTheMarkup)
{
    // The keywords of the later name tag win over those of the http-equiv tag before it. Entities
    // are decoded and the double space folds into one.
    EXPECT_EQ(ExtractPageMeta("<html><head><TITLE>Tea &amp; Cakes</TITLE>"
                              "<meta name=\"Description\" content=\"Fresh  daily\">"
                              "<meta http-equiv=keywords content='tea,cake'><meta name=keywords content=\"later\">"),
              (QStringList{QStringLiteral("title=Tea & Cakes"), QStringLiteral("description=Fresh daily"),
                           QStringLiteral("keywords=later")}));
    EXPECT_TRUE(ExtractPageMeta("<p>no head</p><meta name=\"author\" content=\"x\">").isEmpty());
    EXPECT_EQ(ExtractPageMeta("<title>cut"), QStringList{QStringLiteral("title=cut")});
}

// What a browser shows of the title and the meta tags: references decimal,
// hex and named decoded, white space folded, markup in a title or a script
// taken as text.
TEST(PageMeta, TheMetaDataReadsAsABrowserShowsIt)
{
    const struct
    {
        const char *html;
        // A null pointer means that no line of that name may come out. In the first row the
        // no-break space comes out as a plain space.
        const char16_t *title, *description, *keywords;
    } cases[] = {
        {"<title>Django documentation &#8212; Django 3.2.25 documentation</title>"
         "<meta name=\"description\" content=\"Caf&eacute; &amp; th&#xE9;&nbsp;menu\">"
         "<meta name=\"keywords\" content=\"tea,&#10;  coffee\">",
         u"Django documentation \u2014 Django 3.2.25 documentation", u"Caf\u00E9 & th\u00E9 menu", u"tea, coffee"},
        {"<title>\n    Garden\r\n\ttools &mdash; spades\n</title>", u"Garden tools \u2014 spades", nullptr, nullptr},
        // a title's markup is its text; a script's or a comment's title is none
        {"<script>var t = '<title>Not this</title>';</script><!-- <title>Nor this</title> -->"
         "<title>A <b>bold</b> claim</title>",
         u"A <b>bold</b> claim", nullptr, nullptr},
        // a name or an http-equiv names the tag, whichever holds it
        {"<meta content=\"Second\" http-equiv=\"DESCRIPTION\" name=\"x\">", nullptr, u"Second", nullptr},
    };
    for (const auto &c : cases) {
        const QStringList meta = ExtractPageMeta(c.html);
        const auto expect = [&](const char *Name, const char16_t *Value) {
            const QString name = QLatin1String(Name);
            // Collects each matching line, so a name given twice fails as well as a wrong value.
            QStringList found;
            for (const QString &line : meta)
                if (line.startsWith(name + QLatin1Char('=')))
                    found << line;
            if (!Value)
                EXPECT_TRUE(found.isEmpty()) << c.html << " " << Name;
            else
                EXPECT_EQ(found, QStringList{name + QLatin1Char('=') + QString::fromUtf16(Value)}) << c.html;
        };
        expect("title", c.title);
        expect("description", c.description);
        expect("keywords", c.keywords);
    }
}

TEST_F(RegistrationJobTest, AutoPopulateReadsThePagesOnAWorkerWithATimeOut)
{
    zb::testing::TestHttpServer pages;
    pages.setReply("/", zb::testing::ScriptedReply::text("<title>Home &#38; Garden&#x2014;Caf&eacute;\n  shop</title>"
                                                         "<meta name=keywords content=\"a b\">"));
    zb::testing::ScriptedReply slow = zb::testing::ScriptedReply::text("<title>Never</title>");
    // Longer than the 300 ms timeout set below, so this title can't arrive in time.
    slow.stallMs = 5000;
    pages.setReply("/slow.html", slow);
    // Page paths are read from this address, so the site moves to the page server while the
    // engines stay on the other one.
    rules->SiteUrl = pages.baseUrl();
    // Both pages have to pass the rules, and one of them is not the main page; otherwise fewer
    // than two submissions would arrive.
    rules->WriteRule(QStringLiteral("Bare"), kRuleOnlyMain, false);
    rules->SetMaxVal(QStringLiteral("Bare"), 5);
    submitter->Settings.TimeoutMs = 300;
    // Old title is the fallback for a page that can't be read. No Category is given, so its quoted
    // placeholder goes out as it stands in the template.
    const QStringList info{QStringLiteral("Title=Old title"), QStringLiteral("AutoPopulate=True")};
    run({QStringLiteral("Bare")}, {QStringLiteral("/"), QStringLiteral("/slow.html")}, info);
    const QList<QByteArray> raw = server->submissions();
    ASSERT_EQ(raw.size(), 2);
    // The title as the page shows it.
    EXPECT_TRUE(raw[0].endsWith("&title=Home+%26+Garden%E2%80%94Caf%C3%A9+shop&cat=\"Category\"")) << raw[0].toStdString();
    // The page that did not answer in time keeps the website's title.
    EXPECT_TRUE(raw[1].endsWith("&title=Old+title&cat=\"Category\"")) << raw[1].toStdString();
    // One request per page: the page that timed out is not asked for again.
    EXPECT_EQ(pages.requestCount(), 2);
}

} // namespace
