/*
 * Turns a choice of engines and pages into queued registration jobs and reports the run to the
 * window through posted events. StartRun checks the request, asks the rules for a plan, builds one
 * job per planned entry and hands them to the queue; QueueRetry and AttemptEnded move the progress
 * on as attempts end. The end comes through finishRun, called by the queue's idle callback or by
 * StopRun, and the exchange on FBusy lets just one of them report it. The run's counters and flags
 * are atomic because workers and the window's thread both touch them.
 */
#include "tools/submission/engine/Submitter.h"

#include "tools/submission/engine/Categories.h"
#include "platform/text/StringList.h"
#include "tools/submission/engine/HandRegister.h"
#include "tools/submission/engine/RegistrationJob.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QSet>

#include <chrono>
#include <thread>

TSubmitter::TSubmitter(IJobManager *Jobs, JobGroupId Group, const TCliDatabase &Engines, TSubmitHistory &History,
                       TSubmitRules &Rules, std::function<void()> OnProgress)
    : Engines(Engines), History(History), Rules(Rules), Progress(std::move(OnProgress)), FQueue(Jobs, Group)
{
    // The callback holds a bare this, which is why the destructor clears it before it waits.
    FQueue.OnIdle = [this] { finishRun(); };
}

TSubmitter::~TSubmitter()
{
    // Terminating goes first: from then on Log posts nothing and QueueRetry adds no job. With
    // OnIdle cleared, the end of the queue no longer calls finishRun.
    Terminating = true;
    FQueue.OnIdle = nullptr;
    FQueue.Stop();
    // The running job still reports to this engine until it ends; its
    // request was aborted, so it ends at once (bounded all the same).
    const QDeadlineTimer deadline(qint64(Settings.TimeoutMs) + 5000);
    // With the default time-out of 30000 ms the wait lasts about 35 s at most, whether the queue
    // is idle by then or not.
    while (!FQueue.Idle() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void TSubmitter::Log(const QString &Text, TLogColor Color)
{
    if (!Terminating)
        {
        TSubmitEvent e = SubmitEvent(TSubmitEvent::Log, Text);
        e.Color = Color;
        Post(std::move(e));
    }
}

void TSubmitter::ConfigureClient(TTimedHttpCli &Client)
{
    Client.SetProxyOverride(Settings.ProxyBypass);
    // An empty host leaves the client's own proxy fields untouched.
    if (!Settings.ProxyHost.isEmpty()) {
        Client.Proxy = Settings.ProxyHost;
        Client.ProxyPort = Settings.ProxyPort;
    }
    Client.AutoRedirect = true;
    // Clients share this cache by address, so a client must not outlive the submitter.
    Client.HostCache = &HostCache;
    // Copied into the callback, so a later change of the settings does not reach a request under
    // way. The default 16 << 20 is 16777216 bytes; a stream at exactly that position still goes
    // on.
    const qint64 max = Settings.MaxAnswerBytes;
    // An answer without end is cut off: the request ends as aborted.
    Client.OnDocData = [max](THttpCli *Sender, const char *, int) {
        if (Sender->RcvdStream && Sender->RcvdStream->pos() > max)
            Sender->Abort();
    };
}

// Refusals come in a fixed order: busy, demo project, no engines, nothing eligible. None of them
// sets FBusy or queues a job, so a refused start brings no RunFinished of its own.
TSubmitter::TRunOutcome TSubmitter::StartRun(const QString &Stat, const QStringList &EngineRows,
                                             const QStringList &Pages, const QStringList &WebsiteInfo)
{
    if (FBusy)
        return TRunOutcome::Busy;
    if (IsDemoProject(Stat)) {
        Post(SubmitEvent(TSubmitEvent::Error, kDemoRefusal));
        return TRunOutcome::DemoRefused;
    }
    FRunStart = Now();
    // Emptied before the engine check, so that LastPlan does not return the previous run's plan
    // after a refusal.
    FPlan = {};
    if (EngineRows.isEmpty()) {
        Log(QString());
        Log(QStringLiteral("Attention!"), TLogColor::Red);
        Log(QStringLiteral("Choose at least one search engine!"));
        return TRunOutcome::NoEngines;
    }
    Post(StatusEvent(1, QStringLiteral("Start submitting to search engines")));
    Log(QString());
    Log(QStringLiteral("<?Checking abidance by search engines submission rules/?>"), TLogColor::Blue);
    Log(SeparatorLine());
    Log(QString());
    MetaCache.Clear();
    RunError = false;

    FPlan = Rules.ScheduleRun(EngineRows, Pages, FRunStart);
    for (const QString &error : FPlan.Errors)
        Post(StatusEvent(1, error));
    if (FPlan.Jobs.isEmpty()) {
        Post(StatusEvent(1, QString()));
        Log(QString());
        Log(QStringLiteral("Attention!"), TLogColor::Red);
        Log(QStringLiteral("None of URL's abides by the rules of submission"));
        return TRunOutcome::NothingEligible;
    }

    const bool autoPopulate = zb::platform::valueOf(WebsiteInfo, QStringLiteral("AutoPopulate")) == QLatin1String("True");
    std::vector<TQueuedJob> jobs;
    QStringList metaUrls;
    QSet<QString> seen;
    for (const TScheduledJob &s : FPlan.Jobs) {
        const int index = Engines.IndexOf(s.Engine);
        auto job = zb::com::makeObject<MyHandReg>(this);
        job->EngineName = s.Engine;
        job->RegistrationAddress = Engines.EngineField(index, kSubRegURL).toString();
        job->Template = Engines.EngineField(index, kSubRegMask).toString();
        job->ConfirmString = Engines.EngineField(index, kSubRegConfirmStr).toString();
        job->Referer = Engines.EngineField(index, kSubSubmDescrScr).toString();
        // An engine with nothing in that field gets its own registration address as the referer.
        if (job->Referer.isEmpty())
            job->Referer = job->RegistrationAddress;
        job->Page = s.PageUrl;
        // Each job has its own list, since the address and the category are set per job.
        job->Values = WebsiteInfo;
        zb::platform::setValue(job->Values, QStringLiteral("Url"), s.PageUrl);
        if (Categories)
            Categories->SubstituteCategory(s.Engine, job->Values);
        job->AutoPopulate = autoPopulate;
        MyHandReg *raw = job.get();
        // The entry's ComPtr keeps the job alive for the raw pointer in the cancel callback; the
        // local job goes out of scope with this pass.
        jobs.push_back({zb::com::ComPtr<IJob>(raw), 1, [raw] { raw->Cancel(); }});
        // Six jobs over two pages give two addresses to read, in the order the pages first appear.
        if (autoPopulate && !seen.contains(s.PageUrl)) {
            seen.insert(s.PageUrl);
            metaUrls.append(s.PageUrl);
        }
    }
    if (autoPopulate) {
        // The pages' meta data first, on a worker, with the tool's time-out.
        auto populate = zb::com::makeObject<TPopulateJob>(this, metaUrls);
        TPopulateJob *raw = populate.get();
        jobs.insert(jobs.begin(), {zb::com::ComPtr<IJob>(raw), 1, [raw] { raw->Cancel(); }});
    }
    // The populate job is not counted: six planned jobs make FMax 6 although seven entries are
    // queued. The run's state is set before Add because a worker may start at once, and finishRun
    // does nothing while FBusy is false.
    FMax = int(FPlan.Jobs.size());
    FPosition = 0;
    FStopped = false;
    FBusy = true;
    Post(ProgressEvent(0, FMax));
    FQueue.Add(std::move(jobs));
    return TRunOutcome::Started;
}

void TSubmitter::StopRun()
{
    if (!FBusy)
        return;
    // Set before the queue is stopped, so that a job ending now queues no retry and finishRun
    // reports the run as stopped.
    FStopped = true;
    Log(QString(), TLogColor::Red);
    Log(QStringLiteral("Submitting aborted"), TLogColor::Red);
    Post(StatusEvent(1, QString()));
    FQueue.Stop();
    // Nothing was running: the queue will not tell its end.
    if (FQueue.Idle())
        finishRun();
}

// To be called while the job's attempt is still running, or the queue could fall idle and end the
// run first. The total grows by one: 3 of 6 becomes 3 of 7.
void TSubmitter::QueueRetry(MyHandReg *Job)
{
    if (FStopped || Terminating)
        return;
    ++FMax;
    Post(ProgressEvent(FPosition, FMax));
    FQueue.Add({{zb::com::ComPtr<IJob>(Job), 2, [Job] { Job->Cancel(); }}});
}

void TSubmitter::AttemptEnded(bool Cancelled)
{
    // A cancelled attempt shows position 0 and leaves FPosition as it was. A retried job counts
    // once per attempt, which matches the total QueueRetry raised: six jobs and one retry end at 7
    // of 7.
    const int position = Cancelled ? 0 : ++FPosition;
    Post(ProgressEvent(position, FMax));
}

void TSubmitter::finishRun()
{
    // The flag falls before RunFinished is posted, so that the handler of that event can start the
    // next run.
    if (!FBusy.exchange(false))
        return;
    if (!FStopped) {
        Log(QString());
        Log(QStringLiteral("Submitting to search engines finished"), TLogColor::ActiveCaption);
        Log(SeparatorLine());
    }
    Post(StatusEvent(1, QString()));
    Post(ProgressEvent(0, 0));
    TSubmitEvent end = SubmitEvent(TSubmitEvent::RunFinished);
    end.Flag = FStopped;
    Post(std::move(end));
}
