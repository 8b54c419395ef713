#include "testing/zbscan/HeadlessScan.h"

#include "testing/zbscan/LocalHost.h"

#include "host/core/Queue.h"
#include "platform/com/ComObject.h"
#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/uOrhpaned.h"

#include <QtCore/QDir>
#include <QtCore/QThread>

#include <algorithm>
#include <chrono>
#include <set>

namespace zb::testing {

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

class HeadlessScan::FixedConfigurator : public zb::audit::AuditConfigurator
{
public:
    explicit FixedConfigurator(const TAuditGenReg &Record) : m_record(Record) {}
    void GetRecord(TAuditGenReg &Value, const QString &) override { Value = m_record; }
    QString LastProfile() override { return QStringLiteral("default"); }
    QString GetProjectLastProfile(const QString &, QString &General, QString &Plugin, const QString &) override
    {
        General = QStringLiteral("default");
        Plugin = QStringLiteral("default");
        return QStringLiteral("default");
    }

private:
    TAuditGenReg m_record;
};

void HeadlessScan::configureOrphanSearch(TConfig &Config)
{
    if (!m_options.orphansLocal.isEmpty()) {
        Config.CheckOrphaned = 2;
        Config.locStartDir = QDir(m_options.orphansLocal).absolutePath() + QLatin1Char('/');
    } else if (m_options.orphansFtp.isValid()) {
        const QUrl &u = m_options.orphansFtp;
        Config.CheckOrphaned = 1;
        Config.ftpServer = u.host();
        Config.ftpPort = QString::number(u.port(21));
        Config.ftpUser = u.userName().isEmpty() ? QStringLiteral("anonymous") : u.userName();
        Config.ftpPassive = true;
        Config.ftpStartDir = u.path();
        Config.ftpCheckAll = false;
        Config.ftpStartFrom = Config.UrlFolder;
    } else {
        return;
    }
    // Stored as the options dialog would store them, and read back.
    Config.SaveSiteOptions();
    Config.ReadSiteOptions(Config.SiteProfile);
    Config.Refresh();
    // The password never goes to the registry.
    if (m_options.orphansFtp.isValid())
        Config.ftpPassw = m_options.orphansFtp.password();
}

HeadlessScan::HeadlessScan(const HeadlessScanOptions &Options) : m_options(Options)
{
    m_jobs = std::make_unique<zb::host::TJobManager>();
    m_jobs->QueueCreate(qMax(1, m_options.threads));
    m_configurator = std::make_unique<FixedConfigurator>(m_options.general);
    m_host = zb::com::ComPtr<IHost>(zb::com::makeObject<LocalHost>(
        m_jobs.get(), [this] { return SiteParameters(); },
        [this](const QString &Message, int Status) { talk(QString::number(Status) + QLatin1Char(':') + Message); })
                                     .get());
    m_site = std::make_unique<TSite>(this, m_ok, m_host.get());
    m_site->CaFile = m_options.caFile;
    auto config = std::make_unique<TConfig>(*m_site);
    if (!m_options.localRoot.isEmpty()) {
        config->IsLocalScan = true;
        config->LSHomePage = QDir(m_options.localRoot).absolutePath() + QStringLiteral("/index.html");
        config->SaveSiteOptions();
        config->ReadSiteOptions(config->SiteProfile);
        config->Refresh();
    }
    configureOrphanSearch(*config);
    config->Limits = m_options.limits;
    m_site->SetConfig(std::move(config));
    m_site->JobManager = m_host->GetJobManager();
    m_control = zb::com::ComPtr<IJob>(zb::com::makeObject<TAuditControlJob>(m_site.get()).get());
}

HeadlessScan::~HeadlessScan()
{
    if (m_jobs) {
        m_jobs->KillJobs(ScanGroup(), QString());
        m_jobs->QueueFree();
    }
    m_control = nullptr;
    m_site.reset();
    m_host = nullptr;
    m_jobs.reset();
}

QStringList HeadlessScan::SiteParameters()
{
    return {QStringLiteral("URL=") + m_options.url, QStringLiteral("DESC=zbscan"),
            QStringLiteral("ID=") + m_options.siteId};
}

zb::audit::AuditConfigurator *HeadlessScan::Configurator()
{
    return m_configurator.get();
}

void HeadlessScan::ReadVistrelProfile(const QString &, THostConfiguration &Config)
{
    Config = m_options.host;
}

void HeadlessScan::ProgressPending()
{
    // What a window would show: drained at once, never waited for.
    m_rowEvents += static_cast<int>(m_site->TakeProgress().size());
}

void HeadlessScan::RunInMainThread(TBaseThread *, const std::function<void()> &Call)
{
    Call();
}

void HeadlessScan::UpdateScanButton(bool Interrupted)
{
    std::lock_guard guard(m_lock);
    m_interrupted = Interrupted;
    m_finished = true;
    m_seconds = steadySeconds() - m_startedAt;
    m_cv.notify_all();
}

void HeadlessScan::StartOrphanSearch()
{
    StartOrphanedFilesSearch(*m_site);
}

QStringList HeadlessScan::orphanLines()
{
    TOrphanFiles *orphans = m_site->OrphanFiles();
    TConfig *config = m_site->Config();
    if (!orphans || !config)
        return {};
    // The URL a file was given, back to its path below the searched folder.
    const QString root = config->CheckOrphaned == 1 ? config->FtpRootUrl : config->UrlFolder;
    QStringList lines;
    TReadLock lock(orphans->Lock());
    for (int i = 0; i < orphans->Count(); ++i) {
        QString url = orphans->GetItem(i)->GetUrl();
        if (!root.isEmpty() && url.startsWith(root, Qt::CaseInsensitive))
            url = url.mid(root.size());
        lines << QStringLiteral("ORPHAN ") + url;
    }
    lines.sort();
    return lines;
}

void HeadlessScan::talk(const QString &Message)
{
    std::lock_guard guard(m_lock);
    m_messages << Message;
}

QStringList HeadlessScan::messages() const
{
    std::lock_guard guard(m_lock);
    return m_messages;
}

void HeadlessScan::start(int Kind, const QList<TEntity *> &List)
{
    {
        std::lock_guard guard(m_lock);
        m_finished = false;
        m_startedAt = steadySeconds();
    }
    m_jobs->AddJob(ScanGroup(), m_control.get(), TAuditControlJob::MakeParam(Kind, List), QVariant(), QVariant());
}

bool HeadlessScan::waitFinished(int TimeoutMs)
{
    std::unique_lock guard(m_lock);
    if (!m_cv.wait_for(guard, std::chrono::milliseconds(TimeoutMs), [this] { return m_finished; }))
        return false;
    guard.unlock();
    // The control job's last step has returned once the group is empty; it
    // returns right after the button's update, so the polls are short.
    const double deadline = steadySeconds() + TimeoutMs / 1000.0;
    for (;;) {
        std::int32_t jobs = 0, running = 0;
        m_jobs->GetGroupCounts(ScanGroup(), &jobs, &running);
        if (jobs == 0)
            return true;
        if (steadySeconds() > deadline)
            return false;
        QThread::msleep(1);
    }
}

void HeadlessScan::stop()
{
    m_jobs->KillJobs(ScanGroup(), QString());
}

bool HeadlessScan::waitChecked(int Count, int TimeoutMs)
{
    const double deadline = steadySeconds() + TimeoutMs / 1000.0;
    while (m_site->CheckedCount < Count) {
        if (steadySeconds() > deadline)
            return false;
        QThread::msleep(1);
    }
    return true;
}

namespace {

bool isBroken(TEntity *e)
{
    return e->SchemeBehavior().IsError();
}

bool isRedirect(TEntity *e)
{
    return (e->GetFlags() & esRedirect) != 0;
}

QString statusOf(TEntity *e)
{
    if (e->RespCode != 0)
        return QString::number(e->RespCode);
    return e->ContentBehavior()->IsAnchor() ? QStringLiteral("anchor") : QStringLiteral("error");
}

} // namespace

QStringList HeadlessScan::problemLines()
{
    QStringList lines;
    for (const QByteArray &line : problemLinesUtf8())
        lines << QString::fromUtf8(line);
    lines.sort();
    return lines;
}

std::vector<QByteArray> HeadlessScan::problemLinesUtf8()
{
    return siteProblemLines(*m_site);
}

std::vector<QByteArray> siteProblemLines(TSite &Site)
{
    return siteProblems(Site).lines;
}

SiteProblems siteProblems(TSite &Site)
{
    SiteProblems problems;
    // Each URL record is asked once whether it failed or redirects: a site
    // has far fewer of them than links, and few of them are either. The
    // marks go by the records' numbers, which the links hold: the links are
    // walked without reading their targets.
    enum : std::uint8_t { kBroken = 1, kRedirect = 2 };
    std::vector<std::uint8_t> marked;
    {
        TEntities &entities = *Site.Entities;
        TReadLock lock(entities.Lock());
        for (int i = 0; i < entities.Count(); ++i) {
            TEntity *e = entities.GetItem(i);
            const std::uint8_t mark = (isBroken(e) ? kBroken : 0) | (isRedirect(e) ? kRedirect : 0);
            if (!mark)
                continue;
            const std::uint32_t n = e->Number();
            if (n >= marked.size())
                marked.resize(size_t(n) + 1, 0);
            marked[n] = mark;
        }
    }
    std::vector<QByteArray> &lines = problems.lines;
    TLinks &links = *Site.Links;
    TReadLock lock(links.Lock());
    for (int i = 0; i < links.Count() && !marked.empty(); ++i) {
        TLink *l = links.GetItem(i);
        const std::uint32_t n = l->TargetNumber();
        const std::uint8_t mark = n < marked.size() ? marked[n] : 0;
        if (!mark)
            continue;
        TEntity *t = l->Target();
        if (mark & kBroken)
            ++problems.brokenLinks;
        const QString source = l->Parent() ? l->Parent()->GetUrl() : QStringLiteral("-");
        QByteArray line = (statusOf(t) + QLatin1Char(' ') + source + QStringLiteral(" -> ") + t->GetUrl()).toUtf8();
        // The encoder leaves room for three bytes a unit: keep only the line.
        line.squeeze();
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return problems;
}

} // namespace zb::testing
