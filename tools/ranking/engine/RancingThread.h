#pragma once
// The ranking task: where the site stands on the chosen engines for each
// keyword phrase.
//
// One TRancingThread per run. It queues one TRancAnaliseThread per engine and
// keyword phrase on the host's job manager (in its own group), optionally
// after an index check (one query per engine for a text only the site holds),
// waits for every child, then merges the findings into the position history
// and builds the two reports (RankReports.cpp). The run's records are the
// window's TSeInfoList and TSubTaskList (tools/searchengine/SeTaskList.h);
// TRankingRun (RankRun.h) builds them and drives the task, so the window and
// a headless driver only call it.
//
//   auto task = zb::com::makeObject<TRancingThread>();
//   task->SeList = &engines; task->SubTasks = &subTasks; task->Events = &events;
//   task->Keywords = JoinKeywordLines(lines); task->SiteAddress = "http://site/";
//   task->Depth = 50; task->JobManager = jobs; task->GroupID = window;
//   ... report paths (see the fields) ...
//   task->NotifyManager();            // StopRun() stops it from any thread
//
// Queries to engines whose name holds "google" (any case) take a unit of the
// process-wide semaphore "Global_GOOGLE" (two units) before they are queued:
// at most two such queries run at once across all tasks of the process. A
// child gives back exactly the unit it was handed, when its walk ends or,
// when it never ran, when it goes; a unit the task takes with nothing left
// to queue goes back at once.
//
// The task waits on its named auto-reset event, which every child sets when
// it goes (after lowering the task's counter), and on the semaphore while
// "google" children wait to be queued. StopRun sets the event too; a stop of
// the worker alone (the host closing) is seen within kStopCheckMs.
//
// Threads: the task and the children run on job manager workers; they change
// a sub-task record only under TSubTaskList::Lock and tell the window through
// TRankingEvents, which never waits for the window.

#include "tools/searchengine/MaxHTTPThread.h"
#include "tools/ranking/engine/PosHistory.h"
#include "tools/searchengine/SeTaskList.h"

#include "platform/kernel/Kernel.h"
#include "platform/messages/Messages.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Window messages of the ranking tool.
inline constexpr zb::platform::UINT WM_RANK_REPORTS_READY = 1622;  // w, l: owned QString * (TakeReportPaths)
inline constexpr zb::platform::UINT WM_RANK_TASK_ENDED = 2134;
inline constexpr zb::platform::UINT WM_RANK_SUBTASK_CHANGED = 2391;  // w: the sub-task's index
// The progress bar's messages: advance by wParam; the range (lParam = maximum).
inline constexpr zb::platform::UINT PBM_DELTAPOS = 1027;
inline constexpr zb::platform::UINT PBM_SETRANGE32 = 1030;

inline const QString kGoogleSemaphore = QStringLiteral("Global_GOOGLE");
inline constexpr int kGoogleQueries = 2;

// The two paths of a 1622 message, taken over by the handler: both QStrings
// are freed here. Null parameters read as empty paths.
std::pair<QString, QString> TakeReportPaths(zb::platform::WPARAM W, zb::platform::LPARAM L);

// What the run tells its window. Any thread; never blocks. The defaults post
// the window messages to Window and ProgressBar (when set).
class TRankingEvents
{
public:
    virtual ~TRankingEvents() = default;
    // The record at Index changed (2391).
    virtual void SubTaskChanged(int Index);
    // The progress bar's range is 0..Maximum.
    virtual void ProgressMaximum(int Maximum);
    // The progress bar advances by Delta (1027).
    virtual void ProgressBy(int Delta);
    // Both reports are written (1622): each path travels as an owned copy,
    // freed by the handler (TakeReportPaths) or, when the message is not
    // handled, by the message layer.
    virtual void ReportsReady(const QString &BySearchEngine, const QString &ByPageAndKeyword);
    // The task has gone (2134); from the thread that dropped it.
    virtual void TaskEnded();

    zb::platform::HWND Window = 0;
    zb::platform::HWND ProgressBar = 0;
};

class TRancingThread;

class TRancAnaliseThread : public TMaxThread
{
public:
    TRancAnaliseThread();
    // Gives back a semaphore unit that the child still holds (it never ran).
    ~TRancAnaliseThread() override;

    // The sub-task's record from what the walk read (ranking children only).
    void UpdateSubTask(bool Final);
    // The row says "retrying (n of m)" while a request is tried again.
    void RetryStarted() override;
    // The semaphore unit this child holds, given back once.
    void ReleaseUnit();

    bool IndexCheck = false;
    bool FirstFind = false;
    bool FirstPageOnly = false;
    bool CheckTotal = true;
    QString SiteAddress;
    QString EngineMainURL;
    int SubTaskIndex = -1;  // -1 for index check children
    int EngineIndex = -1;
    TSubTaskList *SubTasks = nullptr;  // not owned
    TRankingEvents *Events = nullptr;  // not owned; optional
    // Where the site's entries go: the sub-task's found list for a ranking
    // child (under the sub-task list's lock), the engine's index result list
    // for an index check child (under IndexLock).
    QStringList *IndexFound = nullptr;
    std::mutex *IndexLock = nullptr;
    // Set by the task when it hands this child a unit of the semaphore.
    std::shared_ptr<zb::platform::Semaphore> Unit;
    std::atomic<bool> HoldsUnit{false};
    // The first result page's region was not recognised (a blocked or
    // changed page): the row fails instead of reading "No pages found.".
    bool Unrecognised = false;
    // A page of the walk came from today's cache of result pages.
    bool FromCache = false;

protected:
    void Execute() override;
    void Progress(THttpCli *Client) override;
    void HandlePage(TRetPage *PageReader, const QString &Text, bool &Stop, int PageIndex) override;
    // The page shows the engine's count of results (TotalExpression).
    bool ShowsTotal(const QString &Text) const;
    // The page is no result page: the row fails with 403.
    void rejectPage(TRetPage *PageReader, bool &Stop);

private:
    QStringList FFound;  // this walk's entries, copied into the record under its lock
};

class TRancingThread : public TCustomJob
{
public:
    // Between two looks at the worker's stop state while the task waits.
    static constexpr int kStopCheckMs = 250;

    TRancingThread();
    // Calls OnGone first, while the task is whole.
    ~TRancingThread() override;

    // Any thread: cancels the task and wakes its wait; the caller kills the
    // group's jobs (TRankingRun::Stop does both).
    void StopRun();

    // The Part's operations (see the top of this file).
    zb::com::ComPtr<TRancAnaliseThread> CreateRankJob(int SubTaskIndex, int EngineIndex, bool SubmitNow,
                                                      bool FirstPageOnly, const QString &QueryText);
    zb::com::ComPtr<TRancAnaliseThread> CreateCheckJob(int EngineIndex, bool SubmitNow);
    void FailSubTask(int Code, int SubTaskIndex);
    // Merges the history and builds both reports (RankReports.cpp).
    void BuildReports();
    // Starts reading HistoryFile ahead on a thread of its own (Execute does
    // at its start), for BuildReports to take (THistoryPreload).
    void PreloadHistory();
    // The history read ahead, when it is still the file's; else null (once).
    std::unique_ptr<TInfoStorage> TakePreloadedHistory();
    // Waits for the read ahead to end (a run's rows outlast it; a caller
    // that builds the reports without a run may wait for it first).
    void WaitPreloadedHistory();

    // Inputs, set before submission.
    QString SiteAddress;   // starts with "http://"
    QString UniqueText;
    int Depth = 50;
    bool FirstFind = false;
    bool Resume = false;
    // The job manager's workers (the general settings' MaxConnections; 0:
    // 8). The rows of an engine are made into jobs as they are asked: at
    // most an equal share of the workers (at least two) of each engine's
    // are queued or running at a time, Google engines one a semaphore unit,
    // so that a run of many phrases holds a bounded number of jobs, and each
    // engine a bounded pool of kept-alive clients of the same size.
    int Workers = 0;
    // An automatic rescan: rows that timed out after all their attempts are
    // not asked again (they keep their 408); the user's own rescan asks them.
    bool SkipTimedOut = false;
    // An automatic rescan follows when rows are left to redo: the reports
    // and the history merge wait for the chain's last run, so that a chain
    // files one pair of reports.
    bool DeferReports = false;
    // An earlier run of the chain left its reports to this one: when this
    // run is stopped, the history still takes the rows' findings (no report
    // is filed for a stopped run).
    bool ReportsOwed = false;
    TSeInfoList *SeList = nullptr;      // not owned
    TSubTaskList *SubTasks = nullptr;   // not owned
    TRankingEvents *Events = nullptr;   // not owned; optional
    // When the task goes, from whatever thread drops it (must not block).
    std::function<void()> OnGone;
    QString SearchPosTemplate;    // "By Search Engine."
    QString PageKwTemplate;       // "By Page and Keyword."
    QString ReportsConfig;        // raReports.cfg
    QString HistoryFile;          // the site's PosData.dbm (full path)
    QString ErrorPage;            // ErrorCodes.htm (full path)
    QString ArchiveFile = QStringLiteral("RancingRepArc.rpa");
    QString SiteFolder;           // the site's report folder, with a closing "/"

    // Results of the run.
    QString Message;
    QString FirstReport, SecondReport;
    int TotalCap() const { return FTotal; }
    // The status line of a sub-task: empty or its fetch's error code.
    QString StatusLine(int SubTaskIndex) const { return FStatusLines.Text(SubTaskIndex); }

    // Used by the report builder.
    QString RankEventName() const { return FEventName; }
    // The reports were left to the automatic rescan that follows.
    bool ReportsDeferred() const { return FReportsDeferred; }

protected:
    void Execute() override;

private:
    friend class TRankReportBuilder;
    void log(const QString &Text);
    // Waits until Pending is 0, queuing the deferred children one semaphore
    // unit at a time; frees them when the task stops.
    void waitForChildren(int &Pending, std::deque<zb::com::ComPtr<TRancAnaliseThread>> &Deferred);
    // Makes the planned rows into jobs, an engine's share at a time, until
    // every row has gone; rows never made when the task stops stay as they
    // are (never asked).
    void runPlannedRows();
    // The next planned row of a deferred (Google) engine, or false.
    bool takeDeferredRow(int &SubTaskIndex, int &EngineIndex);
    void childGone(bool IndexCheck, int EngineIndex);
    // Counts the child as pending (it lowers the count when it goes) and,
    // when asked, queues it.
    void enqueue(TRancAnaliseThread &Child, bool IndexCheck, bool SubmitNow);
    bool deferred(const QString &EngineName) const;
    void fillChild(TRancAnaliseThread &Child, int EngineIndex, const QString &QueryText);

    // The run's progress maximum, set once before any child is queued, so
    // that the progress never goes back.
    int plannedProgress(int Engines) const;
    bool FReportsDeferred = false;
    std::unique_ptr<THistoryPreload> FHistoryPreload;  // the history read ahead

    std::mutex FLock;  // the two counters and the jobs of each engine
    int FPendingChecks = 0;
    int FPendingJobs = 0;
    // Rows to ask, per engine, made into jobs as room frees (sub-task indexes).
    std::vector<std::deque<int>> FPlanned;
    std::vector<int> FEngineJobs;  // rank jobs queued or running, per engine
    int FEngineShare = 2;
    std::size_t FNextDeferred = 0;  // round robin over the deferred engines
    int FTotal = 0;
    QString FEventName;
    std::unique_ptr<zb::platform::Event> FEvent;
    std::shared_ptr<zb::platform::Semaphore> FSemaphore;
    TJobStatusList FStatusLines;
    TJobStatusList FIndexLines;
    std::mutex FIndexLock;
    std::vector<QStringList> FIndexFound;
    std::vector<int> FFoundPerEngine;
    std::deque<zb::com::ComPtr<TRancAnaliseThread>> FDeferredChecks;
};

// The "google" engines: the name holds "google" in any case.
bool IsGoogleEngine(const QString &EngineName);
