#pragma once
// TSiteList: the job that fills the page list of the submission window,
// either by scanning the site from its root breadth-first to the chosen link
// depth, or by checking one page address that the user typed.
//
//   auto scan = zb::com::makeObject<TSiteList>(&submitter);
//   scan->SiteAddress = "http://www.site.test";   // no trailing "/"
//   scan->ScanType = 2;                            // 1..3: that many link levels; 4: no limit
//   jobs->AddJob(group, scan.get(), {}, "Scan", {});   // or a page path to check
//   ... events: Status (panel 1), PageFound (Text the path, Depth), Progress,
//       ScanEnded (Flag: complete; Text: why it ended early)
//   scan->Stop();                                   // any thread
//
// Every candidate link costs a HEAD request; one that answers 200 with an
// HTML or text type is fetched with GET at once (its links kept for its
// turn, so a page is fetched once). The candidates of the pages whose turns
// come next (a page and the fetched pages after it) are asked a window at a
// time by up to TSubmitSettings::ScanConnections clients at once, each
// keeping its connection, and their answers are then taken in the scan's
// order: what the scan finds, and where it ends, is what asking them one
// after another gives. A link that answers 200 with an HTML
// type (or whose name says HTML) is a page; pages are read for links in
// breadth-first order. Links to another host are no pages of the site and
// are never asked (ExtractSiteLinks leaves them out). Links
// already found or rejected are not asked again; two links that differ only
// in letter case, blanks or a trailing "/" are one page. The scan ends at
// the first page that cannot be fetched (time-out, abort, 400 to 599), at
// the page cap (TSubmitSettings::ScanPageCap) and at the time limit
// (ScanTimeLimitS); the pages found so far stay.
//
// Threads: runs on a worker (no registration lock); Stop from any thread.

#include "tools/submission/engine/MarkupText.h"

#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TSubmitter;
class TTimedHttpCli;

// The question before a typed page that could not be fetched is added.
inline const QString kMissingPageQuestion =
    QStringLiteral("This page has not been found on your site. Do you want add it anyway ?");
// 1, 2, 3 for scan types 1..3; -1 (no limit) otherwise.
int MaxDepthOfScanType(int ScanType);

class TSiteList : public zb::common::ToolJob<TSiteList>
{
public:
    explicit TSiteList(TSubmitter *Owner);
    ~TSiteList();
    // Param "Scan": the scan; any other text: a page path to check.
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    void Stop();

    QString SiteAddress;
    int ScanType = 4;
    // Asked (in the main thread) whether a page that could not be fetched is
    // added anyway; none: it is not.
    std::function<bool(const QString &Address)> ConfirmMissingPage;

    // Counts of the last run, for drivers and benchmarks.
    int PagesFound() const { return FPagesFound; }
    int Requests() const { return FRequests; }

private:
    struct LinkCheck;
    void scan(TBaseThread *Thread);
    // HEAD of a candidate link, and GET when it is HTML or text.
    LinkCheck check(TTimedHttpCli &Client, const QString &Link);
    // Checks of the links on up to ScanConnections clients at once.
    void checkAll(TBaseThread *Thread, const QStringList &Links, std::vector<LinkCheck> &Out);
    void checkPage(TBaseThread *Thread, const QString &Path);
    bool stopped(TBaseThread *Thread) const { return FStopped || Stopped(Thread); }
    // GET (into Body) or HEAD of Address; the client's outcome.
    quint8 request(TTimedHttpCli &Client, const QString &Address, QByteArray *Body);
    void found(const QString &Path, int Depth);
    void ended(bool Complete, const QString &Why);

    TSubmitter *FOwner;
    std::atomic<bool> FStopped{false};
    std::mutex FClientLock;
    TTimedHttpCli *FClient = nullptr;
    std::vector<std::unique_ptr<TTimedHttpCli>> FCheckers; // the scan's further clients
    int FPagesFound = 0;
    std::atomic<int> FRequests{0};
};
