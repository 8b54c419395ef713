#include "testing/zbscan/ScanSession.h"

#include "tools/audit/engine/SessionFiles.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/uAuditDatas.h"

#include "platform/core/CorePath.h"

namespace zb::testing {

namespace {

// The session files' view of the audited site.
class SessionOfSite : public zb::audit::SessionSite
{
public:
    explicit SessionOfSite(TSite &Site) : m_site(Site) {}

    QString SiteID() const override { return m_site.SiteID(); }
    QString SessionFolderPath() const override { return m_site.SessionFolderPath(); }
    QString RegProjects() const override { return m_site.RegProjects(); }
    TLinks &Links() override { return *m_site.Links; }
    TEntities &Entities() override { return *m_site.Entities; }
    TOrphanFiles *OrphanFiles() override { return nullptr; }
    TOrphanFiles &MakeOrphanFiles() override
    {
        if (!m_orphans)
            m_orphans = std::make_unique<TOrphanFiles>(&m_site, m_site.Entities.get());
        return *m_orphans;
    }
    TConfig *Config() override { return m_site.Config(); }
    zb::audit::ScanSnapshot &SiteSnapshot() override { return m_site.Snapshot; }
    zb::audit::SessionCounters Counters() override
    {
        return {m_site.ScanDate, m_site.ElapsedSeconds.load(), m_site.PageCount.load(), m_site.CheckedCount.load(),
                m_site.ErrorCount.load()};
    }
    void SetCounters(const zb::audit::SessionCounters &Value) override
    {
        m_site.ScanDate = Value.ScanDate;
        m_site.ElapsedSeconds = Value.ElapsedSeconds;
        m_site.PageCount = Value.PageCount;
        m_site.CheckedCount = Value.CheckedCount;
        m_site.ErrorCount = Value.ErrorCount;
    }
    void SetSessionModified(bool Value) override { m_site.Modified = Value; }
    void Talk(const QString &Message, int Status) override { m_site.Talk(Message, Status); }

private:
    TSite &m_site;
    std::unique_ptr<TOrphanFiles> m_orphans;
};

} // namespace

bool saveScanSession(TSite &Site, QString &Error)
{
    SessionOfSite site(Site);
    TDatas datas(zb::platform::corePath(), Site.SessionFolder);
    TSiteSession session(site, datas);
    if (session.SaveSession())
        return true;
    Error = QStringLiteral("the session files could not be written in %1").arg(Site.SessionFolderPath());
    return false;
}

} // namespace zb::testing
