#pragma once
// The jobs of a scan on the host's job manager, all in the site's scan group:
//
// - TAuditControlJob: one per window, queued for each scan of any kind. It
//   starts the site operation of the kind, waits on its worker until the
//   group holds only itself (polling the job manager, never the main
//   thread; while it waits its worker's place in the pool is lent to the
//   group's jobs), offers to fill in forms, starts the orphaned-file
//   search after a full scan, queues the report build and puts the window
//   into its after-scan state.
// - TBuildReportJob: builds every report of the report list through the
//   engine (BuildSiteReports) on its worker; the window only shows the
//   progress and the result.
// - TAnchorJob: one per site; checks the anchor of the URL record passed as
//   its run parameter or, without one, the site's queued anchors until none
//   is left (TSite::AddAnchorJobs). A large batch of them (the anchors that
//   waited for a large page, often the last one read) is cut in chunks,
//   and runs of the job are queued beside it to check them on the workers
//   the pages have left.
// - TUrlCheckJob: runs the scheme check of the URL record passed as its run
//   parameter; the site's check job when the window brings none of its own.
//
// Run parameters that carry a URL record hold its address as an integer.
// Window work of the control and report jobs runs in the main thread through
// the window (SiteWindow, the jobs' main-thread caller).

#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QVariant>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TAuditForm;
class TEntity;
struct TAnchorNames;
class TSite;

// Scan kinds.
enum TScanKind : int {
    skEntireSite = 1,
    skOrphanedOnly = 2,
    skMarkedOnly = 4,
    skContinue = 5,
    skList = 6,
    skBadOnly = 7,
};

// What the control job reads from its before-run parameter: the scan kind
// and, for skList, the URL records of the list to scan.
struct TScanRequest
{
    int Kind = skEntireSite;
    QList<TEntity *> List;
};

// The URL record carried by a run parameter; nullptr when it holds none.
TEntity *EntityOfParam(const QVariant &Param);

// {FEB80657-B5CD-4BF8-9AB9-800E45407556}
struct IAuditControlJob : IUnknown
{
    static constexpr QUuid IID = QUuid{0xFEB80657, 0xB5CD, 0x4BF8, 0x9A, 0xB9, 0x80, 0x0E, 0x45, 0x40, 0x75, 0x56};
    virtual HRESULT GetScanKind(std::int32_t *Kind) = 0;

protected:
    ~IAuditControlJob() = default;
};

class TAuditControlJob : public zb::common::ToolJob<TAuditControlJob, IAuditControlJob>
{
public:
    explicit TAuditControlJob(TSite *Site);
    ~TAuditControlJob();

    // The before-run parameter of a scan: the address of a new TScanRequest
    // that BeforeJobRun frees.
    static QVariant MakeParam(int Kind, const QList<TEntity *> &List = {});

    HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT GetScanKind(std::int32_t *Kind) override;

    bool Failed() const { return FFailed; }
    bool Stopped() const { return FStopped; }

private:
    using ToolJob::Stopped;
    void waitForGroup(TBaseThread *Thread, bool UpdateTime);
    void finishScan(TBaseThread *Thread);
    void showElapsedAtLeastOne(TBaseThread *Thread);

    TSite *FSite;
    bool FFailed = false;
    int FKind = 0;
    bool FStopped = false;
    std::unique_ptr<std::int32_t> FFillFormsAnswer;
    QString FNoPageText;  // the scan read no page: why (empty when it did)
    double FStartTime = 0;  // steady seconds
};

// The parameters of the before and after steps: flags, 1 refreshes the
// window's report view after a build, 2 locks the window's controls while
// it runs.
class TBuildReportJob : public zb::common::ToolJob<TBuildReportJob>
{
public:
    explicit TBuildReportJob(TSite *Site);
    HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) override;

    // The last run built the report list (false also when it did not run).
    bool Built() const { return FBuilt; }

private:
    TSite *FSite;
    bool FFailed = false;
    bool FBuilt = false;
};

class TAnchorJob : public zb::common::ToolJob<TAnchorJob>
{
public:
    explicit TAnchorJob(TSite *Site) : FSite(Site) {}
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;

private:
    // Checks the chunks of FChunks until none is left.
    void checkChunks(TBaseThread *Thread);
    // Checks the anchors, a chunk at a time while runs of this job queued
    // to help (run parameter true) check the other chunks beside it;
    // returns once every chunk is taken.
    void checkBatch(TBaseThread *Thread, std::vector<TEntity *> &&Batch);
    // Checks a chunk's anchors, their pages found first.
    void checkChunk(TBaseThread *Thread, const std::vector<TEntity *> &Chunk, TAnchorNames &Names);
    void check(TBaseThread *Thread, TEntity *Entity, TAnchorNames &Names, TEntity *Page = nullptr);

    TSite *FSite;
    std::mutex FChunkLock;
    // The chunks of the batch being checked not yet taken; only the run
    // that cut them leaves them, once none is left (or on a stop, dropped).
    std::vector<std::vector<TEntity *>> FChunks;
};

class TUrlCheckJob : public zb::common::ToolJob<TUrlCheckJob>
{
public:
    explicit TUrlCheckJob(TSite *Site) : FSite(Site) {}
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;

private:
    TSite *FSite;
};
