/*
 * Lets the session code load and save a site through an interface, without knowing the site's
 * class. Collections, options and snapshot are handed out by reference or pointer, so a load
 * changes the site itself, while the counters travel as one copied value. Work on the window goes
 * through RunInMainThread with the session's thread.
 */
#include "tools/audit/engine/SiteSession.h"

#include "tools/audit/engine/Site.h"

// m_session is built before m_talks and m_released, so its constructor may keep the reference to
// this object but must not call Talk or ReleaseRecords.
TSiteSessionBinding::TSiteSessionBinding(TSite &Site, TDatas &Datas, TBaseThread *Thread)
    : m_site(Site), m_thread(Thread), m_session(*this, Datas)
{
}

QString TSiteSessionBinding::SiteID() const
{
    return m_site.SiteID();
}

QString TSiteSessionBinding::SessionFolderPath() const
{
    return m_site.SessionFolderPath();
}

QString TSiteSessionBinding::RegProjects() const
{
    return m_site.RegProjects();
}

TLinks &TSiteSessionBinding::Links()
{
    return *m_site.Links;
}

TEntities &TSiteSessionBinding::Entities()
{
    return *m_site.Entities;
}

TOrphanFiles *TSiteSessionBinding::OrphanFiles()
{
    return m_site.OrphanFiles();
}

TOrphanFiles &TSiteSessionBinding::MakeOrphanFiles()
{
    return m_site.MakeOrphanFiles();
}

TConfig *TSiteSessionBinding::Config()
{
    return m_site.Config();
}

zb::audit::ScanSnapshot &TSiteSessionBinding::SiteSnapshot()
{
    return m_site.Snapshot;
}

zb::audit::SessionCounters TSiteSessionBinding::Counters()
{
    // Filled by position: the order must match the fields of SessionCounters. Each atomic is
    // loaded on its own, so counters changing meanwhile may not belong together.
    return {m_site.ScanDate, m_site.ElapsedSeconds.load(), m_site.PageCount.load(), m_site.CheckedCount.load(),
            m_site.ErrorCount.load()};
}

void TSiteSessionBinding::SetCounters(const zb::audit::SessionCounters &Value)
{
    m_site.ScanDate = Value.ScanDate;
    m_site.ElapsedSeconds = Value.ElapsedSeconds;
    m_site.PageCount = Value.PageCount;
    m_site.CheckedCount = Value.CheckedCount;
    m_site.ErrorCount = Value.ErrorCount;
}

void TSiteSessionBinding::SetSessionModified(bool Value)
{
    m_site.Modified = Value;
}

void TSiteSessionBinding::Talk(const QString &Message, int Status)
{
    m_talks << QString::number(Status) + QLatin1Char(':') + Message;
    m_site.Talk(Message, Status);
}

void TSiteSessionBinding::ReleaseRecords()
{
    m_released = true;
    TSite *site = &m_site;
    zb::audit::SiteWindow *window = m_site.Form;
    window->RunInMainThread(m_thread, [site, window] {
        // The selection goes first, so that the window operations below find no selected record
        // that is about to go.
        site->SelectedEntity = nullptr;
        window->ExecuteAction(zb::audit::SiteAction::ClearInterface);
        window->ShowEntityList({});
    });
}

int TSiteSessionBinding::ChooseSessionSet(int Flags)
{
    zb::audit::SiteWindow *window = m_site.Form;
    int choice = Flags;
    // The choice is written through a reference to a local, so the call must not return before the
    // lambda has run.
    window->RunInMainThread(m_thread, [window, Flags, &choice] { choice = window->ChooseSessionSet(Flags); });
    return choice;
}
