#pragma once
// A headless audit window for the scan engine: the host's job manager
// (started here), a host object that serves it with the message log, the
// audited site with default options, and the scan control job. Used by the
// zbscan program, the engine's tests and the crawl benchmark.
//
//   HeadlessScan scan(options);
//   scan.start(skEntireSite);
//   scan.waitFinished();
//   for (const QString &line : scan.problemLines()) ...
//
// Window operations run in the calling worker (there is no main window to
// post to); they only record what a window would show.

#include "tools/audit/engine/ScanJobs.h"
#include "tools/audit/engine/Site.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace zb::host {
class TJobManager;
}

namespace zb::testing {

struct HeadlessScanOptions
{
    QString url;
    QString siteId = QStringLiteral("zbscan");
    int threads = 8;
    QString localRoot;  // not empty: a local scan of this folder
    // Reports are built only when asked for (zbscan --reports, or a test that
    // builds them), not after every scan as the window's default does: the
    // headless core path holds no report templates.
    TAuditGenReg general = [] {
        TAuditGenReg r = zb::audit::DefaultGeneralOptions();
        r.repBuildAfterScan = 0;
        return r;
    }();
    THostConfiguration host = zb::audit::DefaultHostConfiguration();
    QString caFile;     // trusted certificates for https
    // After a full scan, the orphaned-file search in this folder or on this
    // FTP folder (ftp://user:password@host:port/path), mapped to the start
    // URL's folder; at most one of them.
    QString orphansLocal;
    QUrl orphansFtp;
    // The site's limits, in place of those its options hold.
    zb::audit::ScanLimits limits;
};

// "STATUS SOURCE -> TARGET" for each link of the site to a broken or
// redirecting URL, each once, in byte order (UTF-8): what zbscan prints of
// a scan, also for a site the audit window scanned.
std::vector<QByteArray> siteProblemLines(TSite &Site);

// Those lines and how many links lead to a broken URL, from one pass over
// the links.
struct SiteProblems
{
    std::vector<QByteArray> lines;
    int brokenLinks = 0;
};
SiteProblems siteProblems(TSite &Site);

class HeadlessScan : public zb::audit::SiteWindow
{
public:
    // The core path must be set (the session folder and the registry store
    // live there).
    explicit HeadlessScan(const HeadlessScanOptions &Options);
    ~HeadlessScan() override;

    bool ok() const { return m_ok; }
    TSite &site() { return *m_site; }

    // Queues the control job for a scan of that kind.
    void start(int Kind, const QList<TEntity *> &List = {});
    // Waits until the control job has ended (bounded); false on time-out.
    bool waitFinished(int TimeoutMs = 600000);
    // Stops the scan as the window's Stop does: kills the group's jobs.
    void stop();
    // Waits until Count URLs have been checked (bounded); false on time-out.
    bool waitChecked(int Count, int TimeoutMs = 60000);
    double seconds() const { return m_seconds; }
    bool interrupted() const { return m_interrupted; }

    // "STATUS SOURCE -> TARGET" for each link to a broken or redirecting
    // URL, sorted, each once; "-" as the source of the start link.
    QStringList problemLines();
    // The same lines in UTF-8, in byte (code point) order: what zbscan
    // prints. Held as bytes in one vector, not as a tree of texts: a site
    // with many broken links gives as many lines at the model's peak.
    std::vector<QByteArray> problemLinesUtf8();
    QStringList messages() const;
    // "ORPHAN PATH" for each orphaned file, PATH relative to the searched
    // folder, sorted.
    QStringList orphanLines();
    int orphanCount() const { return m_orphanCount; }
    // Rows the window would have been asked to add and to refresh.
    int rowEvents() const { return m_rowEvents; }

    // SiteWindow
    QStringList SiteParameters() override;
    zb::audit::AuditConfigurator *Configurator() override;
    void ReadVistrelProfile(const QString &ProfileName, THostConfiguration &Config) override;
    JobGroupId ScanGroup() const override { return 0x5C4; }
    void ProgressPending() override;
    void RunInMainThread(TBaseThread *Thread, const std::function<void()> &Call) override;
    void UpdateScanButton(bool Interrupted) override;
    void StartOrphanSearch() override;
    void ShowOrphanCount(int Count) override { m_orphanCount = Count; }

    void talk(const QString &Message);

private:
    class FixedConfigurator;
    void configureOrphanSearch(TConfig &Config);

    HeadlessScanOptions m_options;
    std::unique_ptr<zb::host::TJobManager> m_jobs;
    std::unique_ptr<FixedConfigurator> m_configurator;
    zb::com::ComPtr<IHost> m_host;
    std::unique_ptr<TSite> m_site;
    zb::com::ComPtr<IJob> m_control;
    bool m_ok = false;

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_finished = true;
    bool m_interrupted = false;
    double m_startedAt = 0;
    double m_seconds = 0;
    QStringList m_messages;
    std::atomic<int> m_rowEvents{0};
    std::atomic<int> m_orphanCount{0};
};

} // namespace zb::testing
