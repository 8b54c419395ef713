#pragma once
// The orphaned-file search: files of the site that lie on its FTP server
// (TOrphanedFilesJob) or in a local folder that mirrors it
// (TOrphanedLocalFilesJob, uOrhpanedLocal.h) but that no URL of the scan
// designates. Each file is turned into the URL it would have on the site and
// offered to the site's orphan collection, which keeps the orphans.
//
// Both jobs run in the site's scan group: BeforeRunParam is the window
// (zb::audit::SiteWindow) and RunParam the site (TSite), both as integers.
// Window work (progress window, orphan counter) runs in the main thread
// through the window (SiteWindow, a main-thread caller).
//
// Both walks guard against cycles (a link leading back to a parent folder)
// with a set of the folders listed, stop at kMaxOrphanDepth levels, and enter
// no more folders than the site's limit (ScanLimits.h).

#include "tools/audit/engine/ScanLimits.h"

#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TSite;

namespace zb::ftp {
class FtpClient;
}
namespace zb::audit {
class SiteWindow;
}

// Folder levels below the start folder that a search enters.
inline constexpr int kMaxOrphanDepth = 64;

// Queues the search that the site's CheckOrphaned option names (1 FTP,
// 2 local folder) in the site's scan group, after copying the orphan options
// into the site model; the job becomes the site's OrphanJob. False when the
// option names no search or the job manager refused the job.
bool StartOrphanedFilesSearch(TSite &Site);

namespace zb::audit::orphans {

// What both jobs share: the window and site of the run, the count of
// orphans found, and the steps before and after the walk.
class SearchState
{
public:
    // Keeps the window and shows the progress window with Text.
    void before(TBaseThread *Thread, const QVariant &Window, const QString &Text);
    // Takes the site and empties (or creates) its orphan collection.
    TSite *begin(const QVariant &Site);
    // Offers one file to the collection; counts and shows an orphan. Past
    // the limit of addresses no orphan is recorded.
    void offer(const QString &Url, const QString &SizeText);
    // Whether one more folder may be entered, Entered having been; the
    // message log says once when the folder limit is met.
    bool roomForFolder(qsizetype Entered);
    // Shows the final count and closes the progress window.
    void after();
    bool stopped() const;

    TBaseThread *Thread = nullptr;
    SiteWindow *Form = nullptr;
    TSite *Site = nullptr;
    int Count = 0;
    zb::audit::ScanLimits Limits;

private:
    void inMainThread(const std::function<void()> &Call);
};

// "/a//b/./c/../d" gives "/a/b/d"; never climbs above "/".
QString normalizeFtpPath(const QString &Path);

} // namespace zb::audit::orphans

// The steps that both jobs share. Job provides ProgressText(), the walk
// Search(site) and Finish(), which runs after the walk in any case.
// Exceptions end the walk silently; the orphans found so far stay recorded.
template <class Job>
class TOrphanSearchJob : public zb::common::ToolJob<Job>
{
public:
    HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &Param) override
    {
        try {
            FState.before(Thread, Param, Job::ProgressText());
        } catch (...) {
        }
        return S_OK;
    }
    HRESULT JobRun(TBaseThread *, const QVariant &Param) override
    {
        Job *self = static_cast<Job *>(this);
        try {
            if (TSite *site = FState.begin(Param))
                self->Search(*site);
        } catch (...) {
        }
        try {
            self->Finish();
        } catch (...) {
        }
        return S_OK;
    }
    HRESULT AfterJobRun(TBaseThread *, const QVariant &) override
    {
        try {
            FState.after();
        } catch (...) {
        }
        return S_OK;
    }

    // Orphans found.
    int Count() const { return FState.Count; }

protected:
    zb::audit::orphans::SearchState FState;
};

class TOrphanedFilesJob : public TOrphanSearchJob<TOrphanedFilesJob>
{
public:
    TOrphanedFilesJob();
    ~TOrphanedFilesJob();

    static QString ProgressText() { return QStringLiteral("Search for orphaned files..."); }
    void Search(TSite &Site);
    // QUIT when still connected.
    void Finish();

private:
    bool EnsureReady();
    // Lists the folder as the listing comes (a listing longer than the
    // limit is read that far), then enters its subfolders.
    bool ListFtpFolder(const QString &Path, int Depth);

    std::unique_ptr<zb::ftp::FtpClient> Client;
    QString FRootDir, FRootUrl;
    // Folders listed or being listed, normalized.
    QSet<QString> FVisited;
};
