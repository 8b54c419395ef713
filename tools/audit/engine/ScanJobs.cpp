#include "tools/audit/engine/ScanJobs.h"

#include "tools/audit/engine/ContentChecks.h"
#include "tools/audit/engine/SchemeChecks.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/SiteReports.h"

#include "shared/zbcommon/BaseThread.h"
#include "shared/http/CurlTransfer.h"
#include "shared/http/uHTTP.h"

#include <QtCore/QThread>

#include <algorithm>
#include <chrono>

#include <malloc.h>

using zb::audit::SiteAction;

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const QString kUnknownError = QStringLiteral("Unknown error. It is recommended that you restart Dezezev");

// The group is polled this often; the elapsed time shown moves on with it.
// A scan's end is noticed at most this late, so the poll is short: a count
// of the group is cheap, and the elapsed time is shown only when it changes.
constexpr int kPollMs = 10;
// Once no job of the group waits for a worker (or those waiting would end
// within a poll), the last pages are being read: the poll is shorter, so
// that the results and the session save follow the last page within a
// millisecond.
constexpr int kLastPollMs = 1;

} // namespace

TEntity *EntityOfParam(const QVariant &Param)
{
    if (!Param.isValid() || Param.isNull())
        return nullptr;
    return reinterpret_cast<TEntity *>(static_cast<quintptr>(Param.toULongLong()));
}

// ---------------------------------------------------------------- TUrlCheckJob

HRESULT TUrlCheckJob::JobRun(TBaseThread *Thread, const QVariant &Param)
{
    TEntity *e = EntityOfParam(Param);
    if (!e || Stopped(Thread))
        return S_OK;
    e->SchemeBehavior().CheckLink(Thread, e);
    return S_OK;
}

// ---------------------------------------------------------------- TAnchorJob

namespace {

// Anchors a chunk: a batch of at least two chunks is shared out. A check
// costs a microsecond or two once the pages are read, so a chunk is under a
// millisecond of work. Most anchors come in one batch as the last pages are
// read (about 2,000 on a documentation site of 1,200 pages): shared out, it
// takes a millisecond or two instead of 4-5 ms on one thread after them.
constexpr size_t kAnchorChunk = 256;
constexpr size_t kMostAnchorHelpers = 7;

} // namespace

void TAnchorJob::check(TBaseThread *Thread, TEntity *Entity, TAnchorNames &Names, TEntity *Page)
{
    try {
        CheckAnchorLink(Thread, Entity, &Names, Page);
    } catch (const std::exception &) {
        FSite->Talk(kUnknownError, zb::audit::mpError);
    }
}

void TAnchorJob::checkChunk(TBaseThread *Thread, const std::vector<TEntity *> &Chunk, TAnchorNames &Names)
{
    // The pages of the chunk's anchors, found under one hold of the
    // records' lock: a hold per anchor would wait behind every check that
    // registers links.
    const std::vector<TEntity *> pages =
        FSite->Entities ? FSite->Entities->FindPagesOf(Chunk) : std::vector<TEntity *>(Chunk.size(), nullptr);
    // The window is told of the chunk's anchors at once: a post per anchor
    // from each of the job's runs would make them wait for one another.
    QList<TEntity *> checked;
    checked.reserve(qsizetype(Chunk.size()));
    for (size_t i = 0; i < Chunk.size(); ++i) {
        if (Stopped(Thread))
            break;
        check(Thread, Chunk[i], Names, pages[i]);
        checked.append(Chunk[i]);
    }
    FSite->PostProgress(zb::audit::ScanEvent::UpdateRow, checked);
}

void TAnchorJob::checkChunks(TBaseThread *Thread)
{
    TAnchorNames names;
    for (;;) {
        std::vector<TEntity *> chunk;
        {
            std::lock_guard guard(FChunkLock);
            if (FChunks.empty())
                return;
            if (Stopped(Thread)) {
                FChunks.clear();
                return;
            }
            chunk = std::move(FChunks.back());
            FChunks.pop_back();
        }
        checkChunk(Thread, chunk, names);
    }
}

void TAnchorJob::checkBatch(TBaseThread *Thread, std::vector<TEntity *> &&Batch)
{
    const size_t chunks = Batch.size() / kAnchorChunk;
    if (chunks < 2 || !FSite->JobManager) {
        TAnchorNames names;
        checkChunk(Thread, Batch, names);
        return;
    }
    {
        // Taken from the back: the chunks are stored last first, so that
        // the batch is checked in its order, a page's anchors together.
        std::lock_guard guard(FChunkLock);
        for (size_t c = chunks; c-- > 0;) {
            const auto from = Batch.begin() + std::ptrdiff_t(c * kAnchorChunk);
            FChunks.emplace_back(from, c + 1 == chunks ? Batch.end() : from + std::ptrdiff_t(kAnchorChunk));
        }
    }
    // A helper that comes when every chunk is taken ends at once.
    const size_t helpers = std::min(chunks - 1, kMostAnchorHelpers);
    for (size_t i = 0; i < helpers; ++i)
        FSite->JobManager->AddJob(FSite->ScanGroup, this, QVariant(), QVariant(true), QVariant());
    checkChunks(Thread);
}

HRESULT TAnchorJob::JobRun(TBaseThread *Thread, const QVariant &Param)
{
    if (Param.userType() == QMetaType::Bool) {
        checkChunks(Thread);
        return S_OK;
    }
    if (TEntity *e = EntityOfParam(Param)) {
        TAnchorNames names;
        check(Thread, e, names);
        FSite->PostProgress(zb::audit::ScanEvent::UpdateRow, e);
        return S_OK;
    }
    // Anchors left when the worker is stopped stay "not checked", as those
    // of killed jobs do.
    for (std::vector<TEntity *> batch; !(batch = FSite->TakeAnchors(Thread)).empty();)
        checkBatch(Thread, std::move(batch));
    return S_OK;
}

// ---------------------------------------------------------------- TAuditControlJob

TAuditControlJob::TAuditControlJob(TSite *Site)
    : ToolJob(Site->Form), FSite(Site), FFillFormsAnswer(std::make_unique<std::int32_t>(0))
{
}

TAuditControlJob::~TAuditControlJob() = default;

QVariant TAuditControlJob::MakeParam(int Kind, const QList<TEntity *> &List)
{
    auto *request = new TScanRequest{Kind, List};
    return QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(request));
}

HRESULT TAuditControlJob::GetScanKind(std::int32_t *Kind)
{
    if (Kind)
        *Kind = FKind;
    return S_OK;
}

HRESULT TAuditControlJob::BeforeJobRun(TBaseThread *Thread, const QVariant &Param)
{
    FFailed = false;
    *FFillFormsAnswer = 0;
    FStopped = false;
    FNoPageText.clear();
    std::unique_ptr<TScanRequest> request(
        reinterpret_cast<TScanRequest *>(static_cast<quintptr>(Param.toULongLong())));
    try {
        zb::audit::SiteWindow *w = FSite->Form;
        InMainThread(Thread, [w] {
            w->SetStatusText(QStringLiteral("Processing..."));
            w->ExecuteAction(SiteAction::LockInterface);
        });
        FKind = request ? request->Kind : skEntireSite;
        const QList<TEntity *> list = request ? request->List : QList<TEntity *>();
        InMainThread(Thread, [w] { w->ShowGauge(); });
        // The site's first address is read as soon as the scan starts.
        if (FKind != skOrphanedOnly)
            zb::http::CurlTransfer::PrepareAhead();
        TSite *site = FSite;
        const int kind = FKind;
        InMainThread(Thread, [site, w, kind, list] {
            switch (kind) {
            case skEntireSite: site->StartScan(); break;
            case skOrphanedOnly:
                w->ClearProperties();
                w->StartOrphanSearch();
                break;
            case skMarkedOnly: site->RescanSelected(); break;
            case skContinue: site->ContinueScan(); break;
            case skList: site->RescanUrl(list); break;
            case skBadOnly: site->RescanBad(); break;
            default: break;
            }
        });
    } catch (const std::exception &) {
        FFailed = true;
    }
    return S_OK;
}

void TAuditControlJob::showElapsedAtLeastOne(TBaseThread *Thread)
{
    if (FSite->ElapsedSeconds == 0) {
        FSite->ElapsedSeconds = 1;
        zb::audit::SiteWindow *w = FSite->Form;
        InMainThread(Thread, [w] { w->ShowElapsed(1); });
    }
}

HRESULT TAuditControlJob::JobRun(TBaseThread *Thread, const QVariant &)
{
    if (FFailed)
        return S_OK;
    zb::audit::SiteWindow *w = FSite->Form;
    try {
        TConfig *config = FSite->Config();
        if (config)
            config->ScanInterrupted = 0;
        // Elapsed time is kept in whole seconds, so that it never wraps; a
        // resumed scan counts on from what it had.
        if (FKind == skEntireSite) {
            FStartTime = steadySeconds();
            const int elapsed = FSite->ElapsedSeconds;
            InMainThread(Thread, [w, elapsed] { w->ShowElapsed(elapsed); });
        } else {
            FStartTime = steadySeconds() - FSite->ElapsedSeconds;
        }
        QString status;
        if (config && config->IsLocalScan) {
            status = QStringLiteral("Checking links local");
        } else {
            THostConfiguration host;
            if (config)
                config->GetHostConfiguration(host);
            if (!config || host.Proxy_Mode == 1) {
                status = QStringLiteral("Checking links (no proxy)");
            } else {
                TProxyOverrideList bypass;
                bypass.SetText(config->ProxyExclude);
                QString proto, user, pass, hostName, port, path;
                ParseURL(FSite->StartUrl(), proto, user, pass, hostName, port, path);
                if (bypass.Matches(hostName, proto, port))
                    status = QStringLiteral("Checking links (no proxy)");
                else
                    status = QStringLiteral("Checking links (via %1)").arg(host.HTTP_Proxy);
            }
        }
        InMainThread(Thread, [w, status] { w->SetStatusText(status); });
        waitForGroup(Thread, true);
        FSite->Entities->RecalcStates();
        FStopped = Stopped(Thread);
        if (!FStopped && FKind != skOrphanedOnly) {
            // An address that cannot be reached is not "finished" in silence.
            FNoPageText = FSite->NoPageReadText();
            if (!FNoPageText.isEmpty())
                FSite->Talk(FNoPageText, zb::audit::mpError);
        }
        if (!FStopped) {
            std::int32_t *answer = FFillFormsAnswer.get();
            InMainThread(Thread, [w, answer] { w->AskFillForms(*answer); });
        }
        if (*FFillFormsAnswer != 0)
            return S_OK;
        if (config && config->CheckOrphaned != 0 && FKind == skEntireSite) {
            w->StartOrphanSearch();
            waitForGroup(Thread, true);
        }
        showElapsedAtLeastOne(Thread);
        FStopped = Stopped(Thread);
        if (!FStopped && config) {
            TAuditGenReg general;
            config->GetGeneralOptions(general);
            if (general.repBuildAfterScan && FSite->JobManager) {
                auto job = zb::com::makeObject<TBuildReportJob>(FSite);
                FSite->JobManager->AddJob(FSite->ScanGroup, job.get(), QVariant(), QVariant(), QVariant());
                waitForGroup(Thread, false);
            }
        }
    } catch (const std::exception &) {
        FFailed = true;
    }
    return S_OK;
}

void TAuditControlJob::waitForGroup(TBaseThread *Thread, bool UpdateTime)
{
    if (!FSite->JobManager)
        return;
    zb::audit::SiteWindow *w = FSite->Form;
    int lastShown = -1;
    // The group's jobs may need this worker's place: a pool of one worker
    // would otherwise never run them.
    TJobWait waiting(Thread);
    // The allocator is not trimmed while the checks run: the workers' heaps
    // hold a few megabytes of free room at most (the model keeps blocks of
    // its own), which the next pages take again, and each trim gave those
    // pages back to the system one call each, every call stopping every
    // processor that runs a worker to drop their translations, and each page
    // taken again cost a fault. On a busy machine the trims took a third of
    // the scan's processor time and lowered no peak.
    bool queued = true;
    std::int32_t lastJobs = -1;
    for (;;) {
        const int slept = queued ? kPollMs : kLastPollMs;
        QThread::msleep(slept);
        std::int32_t jobs = 0, running = 0;
        FSite->JobManager->GetGroupCounts(FSite->ScanGroup, &jobs, &running);
        // This job may count as one not running while it waits here. Jobs
        // that would end within a long poll, going as fast as in the last
        // poll, count as the last ones: the last pages of a site of small
        // ones are read at tens a millisecond.
        const std::int32_t waiting = jobs - running - 1;
        const std::int64_t drained = lastJobs < 0 ? 0 : std::int64_t(lastJobs - jobs) * kPollMs / slept;
        queued = waiting > 0 && waiting > drained;
        lastJobs = jobs;
        if (UpdateTime) {
            const int elapsed = static_cast<int>(steadySeconds() - FStartTime);
            FSite->ElapsedSeconds = elapsed;
            if (elapsed != lastShown) {
                lastShown = elapsed;
                InMainThread(Thread, [w, elapsed] { w->ShowElapsed(elapsed); });
            }
        }
        if (jobs <= 1)
            break;
    }
    // The group's workers are done with their pages: the buffers kept for
    // pages' bodies and what the workers let go go back before the next
    // step (the results, the session save) takes memory of its own.
    FSite->DropBodyBuffers();
    malloc_trim(0);
}

void TAuditControlJob::finishScan(TBaseThread *)
{
    FSite->Form->ExecuteAction(SiteAction::FinishScan);
    TEntities &entities = *FSite->Entities;
    {
        TReadLock lock(entities.Lock());
        for (int i = 0; i < entities.Count(); ++i) {
            TEntity *e = entities.GetItem(i);
            TWriteLock entityLock(e->Lock());
            const int flags = e->GetFlags();
            if (flags & esQueued)
                e->SetFlags(flags & ~esQueued);
        }
    }
    if (TConfig *config = FSite->Config())
        config->LastScanTime = zb::platform::now();
    FSite->FinishScan();
    FSite->Form->CheckReportsCurrent(FSite->ScanDate, FSite->ElapsedSeconds);
}

HRESULT TAuditControlJob::AfterJobRun(TBaseThread *Thread, const QVariant &)
{
    zb::audit::SiteWindow *w = FSite->Form;
    try {
        InMainThread(Thread, [w] { w->ExecuteAction(SiteAction::UnlockInterface); });
    } catch (const std::exception &) {
        FFailed = true;
    }
    try {
        InMainThread(Thread, [this, Thread] { finishScan(Thread); });
    } catch (const std::exception &) {
        FFailed = true;
    }
    try {
        showElapsedAtLeastOne(Thread);
        if (FFailed)
            return S_OK;
        TConfig *config = FSite->Config();
        if (FStopped) {
            InMainThread(Thread, [w] { w->ShowResults(); });
            if ((FKind == skEntireSite || FKind == skContinue) && config)
                config->ScanInterrupted = 1;
        } else if (*FFillFormsAnswer != 0) {
            InMainThread(Thread, [w] { w->ShowFormsList(); });
        } else {
            InMainThread(Thread, [w] { w->ShowResults(); });
            if (config) {
                TAuditGenReg general;
                config->GetGeneralOptions(general);
                if (general.repShowAfterScan)
                    InMainThread(Thread, [w] { w->ShowReportPage(); });
            }
        }
        const bool interrupted = config && config->ScanInterrupted == 1;
        InMainThread(Thread, [w, interrupted] {
            w->UpdateScanButton(interrupted);
            w->SetStatusText(w->FinalMessage());
        });
        if (!FNoPageText.isEmpty()) {
            const QString text = FNoPageText;
            InMainThread(Thread, [w, text] { w->ShowScanFailure(text); });
        }
    } catch (const std::exception &) {
        FFailed = true;
    }
    return S_OK;
}

// ---------------------------------------------------------------- TBuildReportJob

TBuildReportJob::TBuildReportJob(TSite *Site) : ToolJob(Site->Form), FSite(Site) {}

HRESULT TBuildReportJob::BeforeJobRun(TBaseThread *Thread, const QVariant &Param)
{
    FFailed = false;
    FBuilt = false;
    zb::audit::SiteWindow *w = FSite->Form;
    const int flags = Param.isValid() && !Param.isNull() ? Param.toInt() : 0;
    try {
        InMainThread(Thread, [w] { w->ShowBuildProgress(true); });
        if (flags & 2)
            InMainThread(Thread, [w] { w->ExecuteAction(SiteAction::LockControls); });
    } catch (const std::exception &) {
        FFailed = true;
        FSite->Talk(kUnknownError, zb::audit::mpError);
    }
    return S_OK;
}

HRESULT TBuildReportJob::JobRun(TBaseThread *, const QVariant &)
{
    if (FFailed)
        return S_OK;
    try {
        FBuilt = BuildSiteReports(*FSite);
    } catch (const std::exception &) {
        FFailed = true;
        FSite->Talk(kUnknownError, zb::audit::mpError);
    }
    return S_OK;
}

HRESULT TBuildReportJob::AfterJobRun(TBaseThread *Thread, const QVariant &Param)
{
    zb::audit::SiteWindow *w = FSite->Form;
    const int flags = Param.isValid() && !Param.isNull() ? Param.toInt() : 0;
    try {
        // Reports that were not built are not current.
        if (FBuilt)
            InMainThread(Thread, [w] { w->RecordReportsBuilt(); });
        InMainThread(Thread, [w] { w->ResetBuildButton(); });
        if ((flags & 1) && !FFailed)
            InMainThread(Thread, [w] { w->RefreshReportView(); });
    } catch (const std::exception &) {
        FSite->Talk(kUnknownError, zb::audit::mpError);
    }
    try {
        if (flags & 2)
            InMainThread(Thread, [w] { w->ExecuteAction(SiteAction::UnlockControls); });
        InMainThread(Thread, [w] { w->ShowBuildProgress(false); });
    } catch (const std::exception &) {
        FSite->Talk(kUnknownError, zb::audit::mpError);
    }
    return S_OK;
}
