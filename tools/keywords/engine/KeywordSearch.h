#pragma once
// The keyword search of the Qorvik window: one "searchq" request at a time,
// run as two jobs of the host's job manager in the window's group, and the
// results table (TickerDS) that the window's results grid shows.
//
//   TKeywordSearch search(&window);                 // window: a SearchWindow
//   search.Start(jobs, group, RequestOption(...));  // main thread; false when busy
//   ... a timer of the window: when !search.Busy(), search.Finalize() and
//       show search.FinalStatus() ...
//   search.Stop();                                  // the user's Stop
//
// The watchdog job (TQorvikControl) queues the request job (TQorvikRequest)
// and then checks every kWatchdogStepMs whether the host stopped it (its
// group killed, the host closing); when it has, it aborts the command in
// flight, so a request never outlives its group by more than about that
// step. The request job sends the command through its own online-service
// component and hears the answer on its worker; the busy look, the rebuilt
// results table and the search time are applied in the main thread
// (MainThreadCaller), so the grid never reads the table while it fills.
//
// Failures: a time-out (status 100) and a user's Stop are only shown as the
// final status; any other failure of the call goes to the host's message
// log as a fatal error through SearchWindow::Talk.
//
// The owner (the window) keeps the object alive until no job of its group
// runs: the jobs hold a reference but call the window back.

#include "tools/keywords/engine/KeywordAnswer.h"

#include "platform/dataset/DataSet.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/ToolJob.h"
#include "shared/zbcommon/Tormel_TLB.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>

#include <atomic>
#include <memory>

class TTormelMain;

namespace zb::keywords {

// How often the watchdog looks at its stop flag and at the busy flag.
inline constexpr int kWatchdogStepMs = 25;

// What the search needs of its window; harmless defaults, so that a test or
// a headless driver can leave out what it does not watch.
class SearchWindow
{
public:
    virtual ~SearchWindow() = default;
    // Main thread, as the request job begins: hide Find, show Stop, disable
    // the phrase box, "request in processing ...", start the gauge.
    virtual void ShowRequestBusy() {}
    // Main thread: the results table was rebuilt from the answer (or emptied).
    virtual void ShowResults() {}
    // Main thread: status panel 2.
    virtual void ShowSearchTime(const QString &Text) {}
    // Main thread: a line for the host's message log (status 0 fatal error).
    virtual void Talk(const QString &Message, int Status) {}
};

// The results table TickerDS: No (integer), Phrase (300), Count (integer,
// "###,###,###").
void CreateResultsTable(zb::dataset::DataSet &Table);
void FillResults(zb::dataset::DataSet &Table, const QList<KeywordRow> &Rows);
// The results' title-click order: a temporary index "Dynamic" on the field,
// descending, or ascending without letter case.
void SortResults(zb::dataset::DataSet &Table, const QString &FieldName, bool Descending);

class TKeywordSearch : public std::enable_shared_from_this<TKeywordSearch>
{
public:
    // Caller: where the jobs run their main-thread steps (nullptr: through
    // the worker, as in the window).
    explicit TKeywordSearch(SearchWindow *Window, zb::common::MainThreadCaller *Caller = nullptr);
    ~TKeywordSearch();
    TKeywordSearch(const TKeywordSearch &) = delete;
    TKeywordSearch &operator=(const TKeywordSearch &) = delete;

    zb::dataset::DataSet &Results() { return m_results; }

    // Main thread. Sets the busy flag and queues the watchdog in Group;
    // false (nothing queued) while busy. A failure to reach the online
    // service raises zb::com::ComError and leaves the search idle.
    bool Start(IJobManager *Jobs, JobGroupId Group, const QString &Option);
    // The user's Stop: marks the request stopped and aborts its command.
    // The window then finalizes at once.
    void Stop();
    // Ends the busy state (the request job may still be winding down).
    void Finalize();
    bool Busy() const { return m_busy.load(); }
    // Jobs of this search not yet ended (watchdog and request).
    int RunningJobs() const { return m_jobs.load(); }

    // The outcome of the last request, for the final status.
    QString FinalStatus() const;
    int ErrorNumber() const { return m_error.load(); }
    // The message of the last request's failure (not a time-out or a stop),
    // else empty.
    QString Failure() const;
    bool StoppedByUser() const { return m_stopped.load(); }
    QString Total() const;
    // Any thread: aborts the command in flight (nothing when none).
    void AbortCommand();

    // ---- the jobs' steps (any worker; Thread may be nullptr)
    void RunWatchdog(TBaseThread *Thread, IJobManager *Jobs, JobGroupId Group);
    void RunRequest(TBaseThread *Thread, quint64 Generation);
    // The request of that generation has ended (or was dropped unrun): the
    // busy flag goes unless a later request owns it.
    void RequestEnded(quint64 Generation);
    quint64 Generation() const { return m_generation.load(); }
    void JobMade() { ++m_jobs; }
    void JobGone() { --m_jobs; }

private:
    void inMainThread(TBaseThread *Thread, const std::function<void()> &Call);
    void talk(TBaseThread *Thread, const QString &Message);

    SearchWindow *m_window;
    zb::common::MainThreadCaller *m_caller;
    zb::dataset::DataSet m_results{QStringLiteral("TickerDS")};
    // The window's online-service component: made in the main thread, its
    // commands sent from the request job's worker.
    std::unique_ptr<TTormelMain> m_tormel;
    zb::com::ComPtr<ITormel> m_service;
    std::uintptr_t m_sinkId = 0;

    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_error{0};
    std::atomic<int> m_jobs{0};
    // Counts requests: a request that Stop left behind does not fill the
    // table of a later one.
    std::atomic<quint64> m_generation{0};
    QString m_option;
    mutable QMutex m_lock; // the total, the answer's rows
    QString m_total;
    QString m_failure; // the message of the last request's failure, else empty
    QList<KeywordRow> m_answer;
    bool m_answered = false;
    QElapsedTimer m_started;
};

// The watchdog: queues the request job, then waits for its end or the
// host's stop (see TKeywordSearch).
class TQorvikControl : public zb::common::ToolJob<TQorvikControl>
{
public:
    TQorvikControl(std::shared_ptr<TKeywordSearch> Search, IJobManager *Jobs, JobGroupId Group);
    ~TQorvikControl() override;
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) override;

private:
    std::shared_ptr<TKeywordSearch> FSearch;
    zb::com::ComPtr<IJobManager> FJobs;
    JobGroupId FGroup;
};

// The request: sends "searchq" and fills the results; its last step clears
// the busy flag, and so does its release when its group was killed before
// it ran.
class TQorvikRequest : public zb::common::ToolJob<TQorvikRequest>
{
public:
    explicit TQorvikRequest(std::shared_ptr<TKeywordSearch> Search);
    ~TQorvikRequest() override;
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) override;

private:
    std::shared_ptr<TKeywordSearch> FSearch;
    quint64 FGeneration;
    bool FEnded = false;
};

} // namespace zb::keywords
