#pragma once
// TSubmitter: the submission engine of one window. It holds the window's
// job queue and progress buffer, the connection settings, the host-name
// cache and the run's page meta cache, starts and stops automatic runs, and
// gives the jobs (registration, populate, site scan) what they share.
//
//   TSubmitter sub(jobManager, windowHandle, engines, history, rules, [w] { w->ProgressPending(); });
//   sub.Settings.SubmitterFolder = core + "/Submitter";
//   switch (sub.StartRun(stat, checkedEngines, pagePaths, websiteInfo)) { ... }
//   ... events: Log, Status, EngineChanged, Progress, Judged, RunFinished
//   sub.StopRun();                            // Submit clicked again
//
// Registration jobs run one at a time through the window's queue (never a
// worker parked on a lock); a run ends (RunFinished) when its queue falls
// idle: the last job, and any retry it queued, have ended.
//
// Threads: StartRun, StopRun and the rules from the window's thread; the
// rest from the jobs' workers as well. Events reach the window only through
// Progress. The destructor stops a run and waits (bounded) for its running
// job; a job still waiting in the job manager must have been released (its
// group killed) before.

#include "tools/submission/engine/JobQueue.h"
#include "tools/submission/engine/PageMeta.h"
#include "tools/submission/engine/SubmitEvents.h"
#include "tools/submission/engine/SubmitRules.h"

#include "shared/http/uHTTP.h"
#include "shared/zbcommon/ProgressBuffer.h"

#include <atomic>

class TCategoryTables;

struct TSubmitSettings
{
    QString SubmitterFolder;   // "<core>/Submitter": answers go to its "out" folder
    int TimeoutMs = 30000;     // every request's inactivity time-out
    QString ProxyHost;         // empty: direct
    QString ProxyPort = QStringLiteral("0");
    QString ProxyBypass;
    qint64 MaxAnswerBytes = 16 << 20;  // a longer answer is cut off (aborted)
    int ScanPageCap = 10000;   // pages a site scan lists at most
    int ScanTimeLimitS = 1800; // a site scan ends after this long
    // Candidate links of a page that a site scan asks at once, each client
    // on a connection of its own that it keeps; 1: one after another.
    int ScanConnections = 8;
    QString AnswersFolder() const { return SubmitterFolder + QStringLiteral("/out"); }
};

class TSubmitter
{
public:
    enum class TRunOutcome { Started, Busy, DemoRefused, NoEngines, NothingEligible };

    // OnProgress: the window's ProgressPending (any thread, never waits).
    TSubmitter(IJobManager *Jobs, JobGroupId Group, const TCliDatabase &Engines, TSubmitHistory &History,
               TSubmitRules &Rules, std::function<void()> OnProgress = {});
    ~TSubmitter();

    // A run: Stat is the project's "STAT" value (4: the demo project, refused);
    // Engines the Submission list's rows in order; Pages the page list's
    // paths; WebsiteInfo the Name=Value lines of the website info.
    TRunOutcome StartRun(const QString &Stat, const QStringList &Engines, const QStringList &Pages,
                         const QStringList &WebsiteInfo);
    void StopRun();
    bool Busy() const { return FBusy; }
    TDateTime RunStart() const { return FRunStart; }
    TRunPlan LastPlan() const { return FPlan; }

    // For the jobs.
    void Post(TSubmitEvent Event) { Progress.Post(std::move(Event)); }
    void Log(const QString &Text, TLogColor Color = TLogColor::Black);
    void ConfigureClient(TTimedHttpCli &Client);
    // Queues a job's second attempt after the running one.
    void QueueRetry(class MyHandReg *Job);
    // One attempt has ended: the progress moves on.
    void AttemptEnded(bool Cancelled);
    TDateTime Now() const { return Rules.Now(); }

    const TCliDatabase &Engines;
    TSubmitHistory &History;
    TSubmitRules &Rules;
    TCategoryTables *Categories = nullptr;  // not owned; none: no substitution
    TSubmitSettings Settings;
    zb::common::ProgressBuffer<TSubmitEvent> Progress;
    TDomainsIPList HostCache;
    TPageMetaCache MetaCache;
    std::atomic<bool> RunError{false};
    std::atomic<bool> Terminating{false};

private:
    void finishRun();

    TWindowJobQueue FQueue;
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FStopped{false};
    std::atomic<int> FPosition{0};
    std::atomic<int> FMax{0};
    TDateTime FRunStart = 0;
    TRunPlan FPlan;
};
