#pragma once
// The session files of an audited site (SessionFiles.h) bound to TSite: the
// site's collections, counters, options and message log as the session
// needs them. The window's session jobs, zbscan and the tests load and save
// through it.
//
// Records the session drops or clears may still be shown by the window:
// before they go (ReleaseRecords) the window empties its lists and the
// selection in the main thread, reached through the worker thread the
// session runs on (Thread; none: the caller is the main thread). The window
// also chooses there which of several sets of session files to load.

#include "tools/audit/engine/SessionFiles.h"

#include <QtCore/QStringList>

class TBaseThread;
class TDatas;
class TSite;

class TSiteSessionBinding final : public zb::audit::SessionSite
{
public:
    TSiteSessionBinding(TSite &Site, TDatas &Datas, TBaseThread *Thread = nullptr);

    TSiteSession &Session() { return m_session; }
    // The messages of the last load or save, "status:text" each.
    QStringList Messages() const { return m_talks; }

    QString SiteID() const override;
    QString SessionFolderPath() const override;
    QString RegProjects() const override;
    TLinks &Links() override;
    TEntities &Entities() override;
    TOrphanFiles *OrphanFiles() override;
    TOrphanFiles &MakeOrphanFiles() override;
    TConfig *Config() override;
    zb::audit::ScanSnapshot &SiteSnapshot() override;
    zb::audit::SessionCounters Counters() override;
    void SetCounters(const zb::audit::SessionCounters &Value) override;
    void SetSessionModified(bool Value) override;
    void Talk(const QString &Message, int Status) override;
    void ReleaseRecords() override;
    // The window's choice, asked in the main thread.
    int ChooseSessionSet(int Flags) override;

    // True once ReleaseRecords emptied the window's lists.
    bool RecordsReleased() const { return m_released; }

private:
    TSite &m_site;
    TBaseThread *m_thread;
    TSiteSession m_session;
    QStringList m_talks;
    bool m_released = false;
};
