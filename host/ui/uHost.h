#pragma once
// The host's automation classes, served by the host process to any component
// that creates them by class identifier:
//   Host (THost, IHostExt): the main window's IHost, call by call;
//   Host2 (THost2, IHostExt2): the main window's Talk;
//   Projects (TProjects, IProjects): project lines and the folder and site
//     lists as dataset packets, with one connection point for IProjectsEvents
//     (the host raises no Update event);
//   UpdateRunningList (TUpdateRunningList, IUpdateRunningList).
// They hold no state of their own and act on the main window, which must
// exist when they are called (E_UNEXPECTED otherwise).

#include "shared/zbcommon/UpdateRunningList.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/dataset/DataSet.h"
#include "shared/zbcommon/mdiapp_TLB_cmp.h"

#include <QtCore/QList>

#include <memory>

namespace zb::host {

class THost : public zb::com::ComObject<THost, IHostExt>
{
public:
    bool queryExtra(const QUuid &iid, void **out);
    HRESULT GetApplication(std::uintptr_t *Value) override;
    HRESULT GetScreen(std::uintptr_t *Value) override;
    HRESULT OnPluginFormActivate(zb::platform::HWND Handle) override;
    HRESULT OnPluginFormDeactivate(zb::platform::HWND Handle) override;
    HRESULT OnPluginFormHide(zb::platform::HWND Handle) override;
    QStringList GetSiteParameters() override;
    zb::com::ComPtr<IJobManager> GetJobManager() override;
};

class THost2 : public zb::com::ComObject<THost2, IHostExt2>
{
public:
    bool queryExtra(const QUuid &iid, void **out);
    std::int32_t Talk(const QString &PluginName, const QString &SiteID, const QString &Message, std::int32_t Status,
                      double TimeStamp) override;
};

class TProjects : public zb::com::ComObject<TProjects, IProjects, zb::com::IConnectionPointContainer>
{
public:
    TProjects();
    ~TProjects() override;

    // Not found: S_FALSE and no lines.
    HRESULT GetProjectInfo(const QString &ID, QStringList *Value) override;
    HRESULT GetFolders(QByteArray *Value) override;
    HRESULT GetSites(QByteArray *Value) override;

    HRESULT EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *out) override;
    HRESULT FindConnectionPoint(const QUuid &iid, zb::com::IConnectionPoint **out) override;

private:
    std::unique_ptr<zb::dataset::DataSet> m_foldersClone, m_sitesClone;
    QStringList m_lines;
    zb::com::ConnectionPoint<IProjectsEvents> m_events{this, 1};
    zb::com::ConnectionPointList m_points{&m_events};
};

class TUpdateRunningList : public zb::com::ComObject<TUpdateRunningList, IUpdateRunningList>
{
public:
    HRESULT UpdateRunningPlugin(const QUuid &ClassID, const QString &OldSiteID, const QString &NewSiteID,
                                const QString &NewSiteURL, const QString &NewSiteDesc) override;
};

// Serves the four classes from this process (until revoked).
void RegisterHostClassObjects();
void RevokeHostClassObjects();

} // namespace zb::host
