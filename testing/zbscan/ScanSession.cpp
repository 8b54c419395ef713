#include "testing/zbscan/ScanSession.h"

#include "tools/audit/engine/SessionFiles.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/uAuditDatas.h"

#include "platform/core/CorePath.h"

#include <QtCore/QStringList>

namespace zb::testing {

namespace {

// The session files' view of the audited site; the messages of a failed
// save or load are kept for the caller.
class SessionBinding final : public zb::audit::SessionSite
{
public:
    explicit SessionBinding(TSite &Site)
        : m_site(Site), m_datas(zb::platform::corePath(), Site.SessionFolder), m_session(*this, m_datas)
    {
    }

    TSiteSession &session() { return m_session; }
    QString messages() const { return m_talks.join(QLatin1Char('\n')); }

    QString SiteID() const override { return m_site.SiteID(); }
    QString SessionFolderPath() const override { return m_site.SessionFolderPath(); }
    QString RegProjects() const override { return m_site.RegProjects(); }
    TLinks &Links() override { return *m_site.Links; }
    TEntities &Entities() override { return *m_site.Entities; }
    TOrphanFiles *OrphanFiles() override { return m_site.OrphanFiles(); }
    TOrphanFiles &MakeOrphanFiles() override { return m_site.MakeOrphanFiles(); }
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
    void Talk(const QString &Message, int Status) override
    {
        m_talks << QString::number(Status) + QLatin1Char(':') + Message;
        m_site.Talk(Message, Status);
    }
    void ReleaseRecords() override { m_site.SelectedEntity = nullptr; }

private:
    TSite &m_site;
    TDatas m_datas;
    TSiteSession m_session;
    QStringList m_talks;
};

} // namespace

bool saveScanSession(TSite &Site, QString &Error)
{
    SessionBinding binding(Site);
    if (binding.session().SaveAndClean())
        return true;
    Error = binding.messages();
    return false;
}

bool loadScanSession(TSite &Site, QString &Error)
{
    SessionBinding binding(Site);
    if (binding.session().LoadSession(QLatin1Char('.') + Site.SiteID()))
        return true;
    Error = binding.messages();
    return false;
}

} // namespace zb::testing
