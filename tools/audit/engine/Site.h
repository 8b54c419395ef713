#pragma once
// TSite: the audited site of one audit window. It owns the scan's results
// (links, URL records), the counters, the site's identity and start URL,
// the session file names, the host cache and cookie manager that every HTTP
// request of the site shares, and the jobs that check URLs and anchors.
//
// A scan is a breadth of independent jobs on the job manager, one per URL,
// in the window's job group: each job runs the URL's scheme check, which
// registers the links it finds and queues the new URLs (QueueUrls). The scan
// ends when the group holds only the control job (ScanJobs.h).
//
// The window (SiteWindow) observes the site: workers never call into it per
// URL. Rows to add or refresh go into the site's progress buffer
// (TakeProgress), and the window is told once per batch, without blocking,
// that a batch waits (SiteWindow::ProgressPending); the counters are atomics
// it reads when it drains the buffer.

#include "tools/audit/engine/Configurator.h"
#include "tools/audit/engine/SiteTree.h"

#include "platform/com/ComPtr.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/http/uHTTP.h"
#include "shared/zbcommon/ProgressBuffer.h"
#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class TBaseThread;
class TOrphanFiles;
class TSite;

namespace zb::audit {

// The window's actions that the site and its jobs execute.
enum class SiteAction {
    ClearInterface,
    ChangeInterface,
    SetListScan,
    SetListPage,
    LockInterface,
    UnlockInterface,
    LockControls,
    UnlockControls,
    FinishScan,
};

// A change of the scan list: a row to add for a URL met, or a row to refresh
// after its check state changed.
struct ScanEvent
{
    enum Kind : std::uint8_t { AddRow, UpdateRow };
    Kind kind;
    TEntity *entity;
};

// What the site and its jobs ask of the audit window. Every operation has a
// harmless default, so a headless driver overrides only what it shows.
// Unless said otherwise, operations run in the main thread (the jobs reach
// it through RunInMainThread, whose default posts through the worker).
class SiteWindow : public zb::common::MainThreadCaller
{
public:
    virtual ~SiteWindow() = default;

    // ---- identity and services (main thread, while the site is created)
    // "URL=", "DESC=", "ID=" ... lines of the site being opened.
    virtual QStringList SiteParameters() = 0;
    virtual AuditConfigurator *Configurator() { return nullptr; }
    // The host's connection settings of a profile; throws on failure.
    virtual void ReadVistrelProfile(const QString &ProfileName, THostConfiguration &Config);
    virtual QString RegProjects() const { return QStringLiteral("Software\\Zembra\\Projects"); }
    // Job groups: the window's handle, its children list's and its parents list's.
    virtual JobGroupId ScanGroup() const = 0;
    virtual JobGroupId SaveGroup() const { return ScanGroup() + 1; }
    virtual JobGroupId LoadGroup() const { return ScanGroup() + 2; }
    // The window's own URL job; nullptr lets the site use its TUrlCheckJob.
    virtual IJob *CheckJob() { return nullptr; }

    // ---- worker threads
    // A batch of progress waits in the site (TSite::TakeProgress). Called
    // from any thread, once when the buffer stops being empty; must not block.
    virtual void ProgressPending() {}

    // ---- the site's window operations
    virtual void ExecuteAction(SiteAction) {}
    virtual void ResetFilters() {}
    virtual void AddEntityItem(TEntity *) {}
    virtual void ShowEntityList(const QList<TEntity *> &) {}
    virtual void ShowOrphanCount(int) {}
    // The orphaned-file search's progress window: shown with its text before
    // the search, closed after it.
    virtual void ShowSearchProgress(const QString & /*Text*/) {}
    virtual void CloseSearchProgress() {}
    // The re-scan loops let the window process its messages.
    virtual void ProcessMessages() {}
    // The set of session files to load among those found (1 current, 2
    // backup, 4 old version, 8 old-version backup); main thread. The
    // default takes the row the dialog "Detected session files" checks.
    virtual int ChooseSessionSet(int Flags);

    // ---- the control jobs' window operations
    virtual void SetStatusText(const QString &) {}
    virtual void ShowGauge() {}
    virtual void ShowElapsed(int /*Seconds*/) {}
    // Offers to fill in the forms found; sets Answer to -1 when the user
    // chose to.
    virtual void AskFillForms(std::int32_t &Answer) { Answer = 0; }
    // A scan ended without reading a page (TSite::NoPageReadText): the text
    // is in the message log already; a window may show it as well.
    virtual void ShowScanFailure(const QString & /*Text*/) {}
    virtual void ClearProperties() {}
    // Starts the orphaned-file search (worker thread); its jobs join the scan group.
    virtual void StartOrphanSearch() {}
    virtual void CheckReportsCurrent(std::uint32_t /*ScanDate*/, int /*ElapsedSeconds*/) {}
    // Selects the page list and sorts the lists.
    virtual void ShowResults() {}
    virtual void ShowFormsList() {}
    virtual void ShowReportPage() {}
    virtual void UpdateScanButton(bool /*Interrupted*/) {}
    virtual QString FinalMessage() const { return QStringLiteral("Check finished"); }
    // Report building: the report job builds on its worker (SiteReports.h)
    // and the window shows the progress and the result.
    virtual void ShowBuildProgress(bool /*Show*/) {}
    // The reports of the site's last scan were built.
    virtual void RecordReportsBuilt() {}
    virtual void ResetBuildButton() {}
    virtual void RefreshReportView() {}
};

// The general audit options of a configurator profile nobody has changed.
TAuditGenReg DefaultGeneralOptions();
// The host's connection settings of a profile nobody has changed.
THostConfiguration DefaultHostConfiguration();

} // namespace zb::audit

class TSite final : public zb::audit::SiteModelHost, public zb::audit::ConfigHost
{
public:
    // Ok is false when the start URL cannot be made (the host is told).
    TSite(zb::audit::SiteWindow *Form, bool &Ok, IHost *Host);
    ~TSite() override;
    TSite(const TSite &) = delete;
    TSite &operator=(const TSite &) = delete;

    void SetHost(IHost *Host);
    // Core path + "/Dezezev/" + SiteID + "/".
    QString SessionFolderPath() const;

    // Scan kinds 1, 5, 7, 4 and 6. The re-scans answer whether a URL was
    // queued; main thread, while no scan runs.
    void StartScan();
    bool ContinueScan();
    bool RescanBad();
    bool RescanSelected();
    bool RescanUrl(const QList<TEntity *> &ListItems);
    TEntity *ResetForScan(const QString &StartUrl);
    // Queues the URLs (anchors to the anchor job, or onto their page's
    // waiting list); 0, or -1 when Thread was stopped. Count: URLs queued.
    // Pages, when given, holds beside each URL its page's record where the
    // caller knows it (nullptr: looked up).
    int QueueUrls(const QList<TEntity *> &List, TBaseThread *Thread, int &Count,
                  const QList<TEntity *> *Pages = nullptr);
    void UncountEntity(TEntity *Entity);
    void PrepareRescan();
    // The scan has ended (done or stopped): anchors still waiting for a page
    // that was not checked are kept in the page's "WAITEDANCHORS" list, as
    // addresses, for a Continue scan and the session.
    void FinishScan();
    // After a scan: empty when a page was read; else what the user is told,
    // the start address with its state text (the socket error, the HTTP
    // status or the redirect that gave no page).
    QString NoPageReadText();
    // After a scan, main thread: whether the forms question is to be asked
    // (the option to suggest filling out forms is on, pages with forms were
    // found, and the saved submissions do not already answer for them).
    bool FillFormsQuestionDue();
    void ShowOrphanCount(int Count);
    // A bound of the scan's limits (Configurator.h) was met: the message log
    // says Message once per scan and kind. Any thread.
    enum class LimitKind { Urls = 1, UrlLength = 2, PageSize = 4, OrphanFolders = 8, OrphanFiles = 16, Listing = 32 };
    void NoteLimit(LimitKind Kind, const QString &Message);
    // The orphaned files; nullptr while no search is configured and no
    // session brought any.
    TOrphanFiles *OrphanFiles() { return FOrphanFiles.get(); }
    // The orphaned files, created when missing.
    TOrphanFiles &MakeOrphanFiles();
    // Queues one URL check in the scan group.
    void AddCheckJob(TEntity *Entity);
    // Anchor checks are a lookup each, far cheaper than a job: the record
    // joins the site's anchor queue, and a job is queued only when none is
    // queued or running; that job checks the queue's anchors in batches
    // until none is left (TakeAnchors). A caller adds a page's anchors at
    // once, so that a running job does not take them one at a time.
    void AddAnchorJobs(const std::vector<TEntity *> &Entities);
    // The anchors queued so far, all at once. Empty when none is left or
    // Thread is stopped: the anchor job then ends, and the next AddAnchorJobs
    // queues another.
    std::vector<TEntity *> TakeAnchors(TBaseThread *Thread);
    // Anchors that wait for their page's check (the page's write lock held
    // by the caller, who has seen the page not yet checked), and the page's
    // check taking them when it ends (its write lock held), each once, in the
    // order they came. Held by the site, not in the page's lists: the check
    // that ends the page then has their records at hand and never waits for
    // the records' lock, which checks registering links hold.
    void WaitForPage(TEntity *Page, const std::vector<TEntity *> &Anchors);
    std::vector<TEntity *> TakeWaitingAnchors(TEntity *Page);

    // ---- progress for the window
    void PostProgress(zb::audit::ScanEvent::Kind Kind, TEntity *Entity);
    void PostProgress(zb::audit::ScanEvent::Kind Kind, const QList<TEntity *> &Entities);
    std::vector<zb::audit::ScanEvent> TakeProgress();

    // ---- HTTP clients of the scan: kept between jobs so that connections
    // to a server are reused; one job uses a client at a time. A job takes
    // the client its own thread gave back last when one is kept (the body
    // buffers below too): a client's buffers are then freed and grown by
    // the thread whose heap they came from. Taken by whichever worker came
    // next, each such free waited on another worker's heap lock: on
    // postgresql-doc-15 at 8 threads that was half of zbscan's 5,700-6,100
    // futex calls, and a run took 0.74 s of CPU, 0.70 s with the rule (the
    // medians of 20 alternating runs).
    std::unique_ptr<TTimedHttpCli> AcquireClient();
    void ReleaseClient(std::unique_ptr<TTimedHttpCli> Client);
    // ---- the buffers pages' bodies are read into, kept between pages
    // while the checks run: a page of 128 KB or more is given a mapping of
    // its own (zb::platform::fixMmapThreshold), and mapping and unmapping
    // one a page stopped every processor running a worker each time. A
    // check takes one and gives it back; the site keeps buffers of up to
    // kKeptBodyBytes each and kKeptBodiesBytes in all (their room counted),
    // and lets a buffer still shared go. Bounded so, the kept buffers took
    // the processor time of the mappings (on a busy machine 0.6-0.9 s of
    // 4-5 s on apache2-doc's manual at 8 threads) and raised no peak; kept
    // up to 512 KB each and one a worker, they raised python3.11-doc's by
    // 2 MB.
    static constexpr qsizetype kKeptBodyBytes = 256 * 1024;
    static constexpr qsizetype kKeptBodiesBytes = 1024 * 1024;
    // An empty buffer, with the room of a page read before when one is kept.
    QByteArray TakeBodyBuffer();
    void GiveBodyBuffer(QByteArray &&Body);
    // Lets the kept buffers go (the checks are done).
    void DropBodyBuffers();

    // ---- SiteModelHost
    TConfig *Config() override { return FConfig.get(); }
    void Talk(const QString &Message, int Status) override;
    bool IsElementSource(const QString &Source) const override;
    void SetModified() override { Modified = true; }
    // Adds the depth rule, kept incrementally (see Site.cpp).
    void RegisterLink(TLink *Link, TEntity *Target, TEntity *Parent) override;
    QList<zb::audit::StoredForm> StoredForms() override;
    void AppendStoredForm(const zb::audit::StoredForm &Form) override;

    // ---- ConfigHost
    QString SiteID() const override { return FSiteID; }
    QString StartUrl() const override { return FStartUrl; }
    QString SiteDataFolder() const override { return SessionFolder; }
    QString RegProjects() const override;
    void ReadVistrelProfile(const QString &ProfileName, THostConfiguration &Config) override;
    zb::audit::AuditConfigurator *Configurator() override;
    zb::audit::ScanSnapshot &SiteSnapshot() override { return Snapshot; }

    // The options: made by the window after the site, owned here.
    void SetConfig(std::unique_ptr<TConfig> Config);

    std::atomic<std::uint8_t> ScanState{0};
    std::atomic<std::int32_t> PageCount{0};
    std::atomic<std::int32_t> CheckedCount{0};
    std::atomic<std::int32_t> ErrorCount{0};
    zb::audit::SiteWindow *Form;
    QStringList ElementSources;
    QString LinksFile, ReferencesFile, PagesFile, OrphanedFile, FormDataFile;
    QString SessionFolder;
    std::unique_ptr<TEntities> Entities;
    std::unique_ptr<TLinks> Links;
    zb::com::ComPtr<IJobManager> JobManager;
    JobGroupId ScanGroup = 0;
    JobGroupId SaveGroup = 0;
    JobGroupId LoadGroup = 0;
    zb::com::ComPtr<IJob> CheckJob;
    zb::com::ComPtr<IJob> OrphanJob;
    zb::com::ComPtr<IJob> AnchorJob;
    TEntity *SelectedEntity = nullptr;
    std::atomic<bool> Modified{false};
    zb::com::ComPtr<IHost> Host;
    std::uint32_t ScanDate = 0;  // DOS date-time
    std::atomic<std::int32_t> ElapsedSeconds{0};
    zb::audit::ScanSnapshot Snapshot;
    QString Description;
    std::unique_ptr<TDomainsIPList> HostCache;
    std::unique_ptr<TCustomCookManager> CookieManager;
    // Trusted certificates (PEM) for https; empty: the system's.
    QString CaFile;

    // The site whose model holds the record; nullptr outside a site.
    static TSite *Of(TEntity *Entity) { return dynamic_cast<TSite *>(Entity->Host()); }
    // Now as a DOS date-time (local time, two-second steps).
    static std::uint32_t DosNow();

private:
    // Shows the list (then resets the filters when asked) and queues its URLs.
    void queueList(const QList<TEntity *> &List, bool &Queued, bool ResetFilters = false);
    void forgetFailedLookups();
    // The records that Take accepts, in collection order.
    QList<TEntity *> collect(const std::function<bool(TEntity *)> &Take);

    QString FSiteID;
    QString FStartUrl;
    std::unique_ptr<TConfig> FConfig;
    std::unique_ptr<TOrphanFiles> FOrphanFiles;

    std::atomic<int> FLimitNotes{0};

    zb::common::ProgressBuffer<zb::audit::ScanEvent> FProgress{[this] { Form->ProgressPending(); }};

    // Drops the anchors a stopped scan left queued (main thread, no scan runs).
    void resetAnchorQueue();

    std::mutex FAnchorLock;
    std::vector<TEntity *> FAnchors;
    bool FAnchorJobQueued = false;
    // After a page's lock (WaitForPage, TakeWaitingAnchors), never before one.
    std::mutex FWaitingLock;
    std::unordered_map<const TEntity *, std::vector<TEntity *>> FWaiting;

    // Each kept client and buffer remembers the thread that gave it back.
    std::mutex FClientLock;
    std::vector<std::pair<std::thread::id, std::unique_ptr<TTimedHttpCli>>> FClients;
    std::vector<std::pair<std::thread::id, QByteArray>> FBodies;  // guarded by FClientLock

    std::mutex FFormsLock;
    QList<zb::audit::StoredForm> FForms;
};
