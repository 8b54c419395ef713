/*
 * Runs the submission engine against a search server inside the test process. The start method
 * builds the server, engine list, job manager, rules and submitter in that order, because each
 * later part uses earlier ones. A test then calls run, which handles events until the run has
 * ended and returns what was posted. Events leave the submitter's queue once and are collected in
 * a shared list that the waiting code searches.
 */
#include "SubmitFixture.h"

#include "testing/gtest/TestSupport.h"

using namespace zb::testing::searchengine;

// A bad scenario or a server that does not start ends this method early with the submitter still
// null, which is why TearDown tests each part before using it.
void SubmitFixture::start(const QByteArray &scenario, const QList<StandInEngine> &list)
{
    Scenario sc;
    const QString error = Scenario::parse(scenario, sc);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    server = std::make_unique<SearchServer>(sc, ServerOptions{});
    QString startError;
    ASSERT_TRUE(server->start(&startError)) << startError.toStdString();
    for (const StandInEngine &e : list) {
        TSubData d;
        // The field constants count from 1 and the array from 0, hence the - 1 on each line.
        d.Values[kSubSEName - 1] = e.name;
        d.Values[kSubRegURL - 1] = QString(server->origin() + QLatin1Char('/') + e.key + QStringLiteral("/submit"));
        d.Values[kSubRegMask - 1] = e.regMask;
        d.Values[kSubRegConfirmStr - 1] = sc.engine(e.key) ? sc.engine(e.key)->confirm : QString();
        d.Values[kSubRegRules - 1] = e.regRules;
        d.Values[kSubSubmDescrScr - 1] = QString(server->origin() + QLatin1Char('/') + e.key + QStringLiteral("/add"));
        d.Values[kSubPriority - 1] = 0;
        engines.Add(d);
    }
    jobs.QueueCreate(4);
    manager = zb::com::ComPtr<IJobManager>(
        zb::com::makeObject<zb::testing::LocalHost>(&jobs, [] { return QStringList(); }, nullptr).get());
    rules = std::make_unique<TSubmitRules>(engines, ini, history);
    rules->SiteUrl = site;
    // The clock is read at each call, so a test can move the time after start by assigning to it.
    rules->Now = [this] { return clock; };
    submitter = std::make_unique<TSubmitter>(manager.get(), JobGroupId(77), engines, history, *rules);
    submitter->Settings.SubmitterFolder = dir.filePath(QStringLiteral("Submitter"));
    // Shorter than the 30 seconds waitFor allows by default, so a request that hangs can time out
    // while the test is still waiting.
    submitter->Settings.TimeoutMs = 10000;
}

// Jobs are killed before their queue is freed and before the submitter goes, and the server stops
// last, when no job of the group should need it.
void SubmitFixture::TearDown()
{
    if (submitter)
        submitter->StopRun();
    if (jobs.IsCreated()) {
        jobs.KillJobs(JobGroupId(77), QString());
        jobs.QueueFree();
    }
    submitter.reset();
    if (server)
        server->stop();
}

std::vector<TSubmitEvent> SubmitFixture::take()
{
    // Take empties the queue, so the batch must also go into the collected list or a later wait
    // would miss it.
    std::vector<TSubmitEvent> batch = submitter->Progress.Take();
    seen.insert(seen.end(), batch.begin(), batch.end());
    return batch;
}

bool SubmitFixture::waitFor(TSubmitEvent::TKind kind, int timeoutMs)
{
    // Searches everything collected, not just the new batch, so an event taken earlier ends the
    // wait at once.
    auto has = [&] {
        take();
        return std::any_of(seen.begin(), seen.end(), [&](const TSubmitEvent &e) { return e.Kind == kind; });
    };
    return zb::testing::processEventsUntil(has, timeoutMs);
}

std::vector<TSubmitEvent> SubmitFixture::run(const QStringList &list, const QStringList &pages,
                                             const QStringList &info, const QString &stat)
{
    // Without this, the RunFinished of a previous run would end the wait immediately. A run that
    // did not start is not waited for.
    seen.clear();
    const TSubmitter::TRunOutcome outcome = submitter->StartRun(stat, list, pages, info);
    if (outcome == TSubmitter::TRunOutcome::Started)
        EXPECT_TRUE(waitFor(TSubmitEvent::RunFinished));
    else
        take();
    return seen;
}

QStringList SubmitFixture::logLines(const std::vector<TSubmitEvent> &events)
{
    QStringList lines;
    for (const TSubmitEvent &e : events)
        if (e.Kind == TSubmitEvent::Log)
            lines.append(e.Text);
    return lines;
}
