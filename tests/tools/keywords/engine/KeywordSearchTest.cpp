// The search's two jobs on the host's job manager against the local data
// centre, through the online service module: an answer fills the results,
// Stop and the host's stop abort a request that the data centre holds, and
// the service's failures reach the message log or the status as they should.
#include "tools/keywords/engine/KeywordSearch.h"

#include "host/core/Queue.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"
#include "testing/zbscan/LocalHost.h"

#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace zb::keywords;
using zb::testing::ScriptedAnswer;

namespace {

class RecordingWindow : public SearchWindow
{
public:
    void ShowRequestBusy() override { ++busyLooks; }
    void ShowResults() override { ++resultsShown; }
    void ShowSearchTime(const QString &Text) override { time = Text; }
    void Talk(const QString &Message, int Status) override { talks << QString::number(Status) + u':' + Message; }

    int busyLooks = 0;
    int resultsShown = 0;
    QString time;
    QStringList talks;
};

class KeywordSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << error.toStdString();
        ASSERT_TRUE(m_dc.start(&error)) << error.toStdString();
        m_jobs.QueueCreate(4);
        m_host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [] { return QStringList(); }, [](const QString &, int) {});
        m_search = std::make_shared<TKeywordSearch>(&m_window);
    }
    void TearDown() override
    {
        m_jobs.KillJobs(kGroup, QString());
        m_dc.script().releaseStalls();
        EXPECT_TRUE(zb::testing::processEventsUntil([&] { return m_search->RunningJobs() == 0; }, 20000));
        m_jobs.QueueFree();
        m_search.reset();
        m_dc.stop();
    }
    bool start(const QString &Text, bool Exactly = false, bool Adult = false)
    {
        return m_search->Start(m_host.get(), kGroup, RequestOption(Text, Exactly, Adult));
    }
    bool waitIdle(int Ms = 20000)
    {
        return zb::testing::processEventsUntil([&] { return !m_search->Busy() && m_search->RunningJobs() == 0; }, Ms);
    }
    bool waitStalled()
    {
        return zb::testing::processEventsUntil([&] { return m_dc.script().stalledCount() == 1; }, 20000);
    }
    QStringList resultPhrases()
    {
        QStringList out;
        zb::dataset::DataSet &t = m_search->Results();
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QStringLiteral("Phrase"))->AsString();
        return out;
    }

    static constexpr JobGroupId kGroup = 4711;
    zb::testing::LocalDataCentre m_dc;
    zb::host::TJobManager m_jobs;
    zb::com::ComPtr<zb::testing::LocalHost> m_host;
    RecordingWindow m_window;
    std::shared_ptr<TKeywordSearch> m_search;
};

TEST_F(KeywordSearchTest, AnAnswerFillsTheResultsAndFindIsRefusedMeanwhile)
{
    ASSERT_TRUE(start(QStringLiteral("seo tools"), true, true));
    EXPECT_TRUE(m_search->Busy());
    EXPECT_FALSE(start(QStringLiteral("other")));
    ASSERT_TRUE(waitIdle());
    m_search->Finalize();
    const QStringList phrases = resultPhrases();
    ASSERT_FALSE(phrases.isEmpty());
    for (const QString &p : phrases)
        EXPECT_TRUE(p.contains(QStringLiteral("seo tools"))) << p.toStdString();
    EXPECT_EQ(m_search->FinalStatus(), m_search->Total());
    EXPECT_FALSE(m_search->Total().isEmpty());
    EXPECT_EQ(m_window.busyLooks, 1);
    EXPECT_TRUE(m_window.time.startsWith(QStringLiteral("Search time: 00:00:")));
    EXPECT_TRUE(m_window.talks.isEmpty());
    const QList<zb::testing::RecordedRequest> sent = m_dc.requests();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().command, "searchq");
    EXPECT_EQ(zb::testing::fieldValue(sent.last().fields, "Exactly"), "1");

    // A search without a match: no rows, and the status says so.
    ASSERT_TRUE(start(QStringLiteral("zzqx")));
    ASSERT_TRUE(waitIdle());
    m_search->Finalize();
    EXPECT_EQ(m_search->Results().RecordCount(), 0);
    EXPECT_EQ(m_search->FinalStatus(), kNoMatches);
}

TEST_F(KeywordSearchTest, StopCancelsAtOnceWithoutAMessage)
{
    m_dc.script().add(ScriptedAnswer::answer(kSearchCommand, 0).stalled());
    ASSERT_TRUE(start(QStringLiteral("seo")));
    ASSERT_TRUE(waitStalled());
    m_search->Stop();
    m_search->Finalize();
    EXPECT_FALSE(m_search->Busy());
    EXPECT_EQ(m_search->FinalStatus(), kCancelled);
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return m_search->RunningJobs() == 0; }, 20000));
    EXPECT_TRUE(m_window.talks.isEmpty()) << m_window.talks.join(u'|').toStdString();
}

TEST_F(KeywordSearchTest, TheHostsStopAbortsTheCommandThroughTheWatchdog)
{
    m_dc.script().add(ScriptedAnswer::answer(kSearchCommand, 0).stalled());
    ASSERT_TRUE(start(QStringLiteral("seo")));
    ASSERT_TRUE(waitStalled());
    QElapsedTimer t;
    t.start();
    m_jobs.KillJobs(kGroup, QString());
    // Generous: the abort itself comes within a watchdog step.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return !m_search->Busy(); }, 5000));
    std::printf("watchdog_abort_ms: %lld ms\n", static_cast<long long>(t.elapsed()));
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return m_search->RunningJobs() == 0; }, 20000));
    // Not the user's Stop: the aborted command is a failure for the log.
    EXPECT_EQ(m_window.talks.size(), 1);
    EXPECT_TRUE(m_window.talks.value(0).startsWith(QStringLiteral("0:")));
}

TEST_F(KeywordSearchTest, ServiceFailuresGoToTheLogAndBadAnswersGiveNoRows)
{
    // A Stop while idle silences nothing later.
    m_search->Stop();
    m_dc.script().add(ScriptedAnswer::answer(kSearchCommand, 2005, QStringLiteral("Keyword service is resting")));
    ASSERT_TRUE(start(QStringLiteral("seo")));
    ASSERT_TRUE(waitIdle());
    m_search->Finalize();
    EXPECT_EQ(m_window.talks, QStringList{QStringLiteral("0:Keyword service is resting")});
    EXPECT_EQ(m_search->ErrorNumber(), 2005);
    // The window says why there are no rows, not that there are none.
    EXPECT_EQ(m_search->FinalStatus(), QStringLiteral("Keyword service is resting"));

    // An answer without RECC: the handler's conversion error comes back as a
    // client-side failure.
    m_window.talks.clear();
    m_dc.script().add(ScriptedAnswer::answer(kSearchCommand, 0).with(QStringLiteral("P1"), QStringLiteral("x")));
    ASSERT_TRUE(start(QStringLiteral("seo")));
    ASSERT_TRUE(waitIdle());
    m_search->Finalize();
    EXPECT_EQ(m_search->Results().RecordCount(), 0);
    EXPECT_EQ(m_window.talks.size(), 1);
    EXPECT_NE(m_search->FinalStatus(), kNoMatches);

    // The next search that finds nothing says so again.
    m_dc.script().add(ScriptedAnswer::answer(kSearchCommand, 0).with(QStringLiteral("RECC"), QStringLiteral("0")));
    ASSERT_TRUE(start(QStringLiteral("seo")));
    ASSERT_TRUE(waitIdle());
    m_search->Finalize();
    EXPECT_EQ(m_search->FinalStatus(), kNoMatches);
}

} // namespace
