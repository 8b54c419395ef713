/*
 * Implements the COM objects through which other code reaches the host, and the class factories
 * that create them. THost looks up the main window at each call and forwards to its IHost; THost2
 * and TUpdateRunningList call the form directly. TProjects instead works on clones of the folder
 * and site lists taken when it is created. RegisterHostClassObjects puts the factories in service
 * and collects their cookies, which RevokeHostClassObjects needs to withdraw them.
 */
#include "host/ui/uHost.h"

#include "host/core/ProjectsData.h"
#include "host/ui/Main.h"
#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/dataset/Field.h"

namespace zb::host {

namespace {

// Gives the caller a readable reason along with the E_UNEXPECTED code when the main window is
// needed but absent.
HRESULT noWindow()
{
    return zb::com::setErrorInfo(E_UNEXPECTED, QStringLiteral("ZEMBRAKRNL"), QStringLiteral("The main window does not exist"));
}

// Looked up for each call and not kept, so a THost object may outlive the main window. Null means
// there is no window or it offers no interface; callers must test for it.
IHost *hostOf()
{
    THostForm *form = HostForm();
    return form ? form->HostInterface() : nullptr;
}

// A clone of a list that sees every row, with its own primary index.
std::unique_ptr<zb::dataset::DataSet> cloneOf(zb::dataset::DataSet &source, const QString &index, const QString &field)
{
    auto clone = std::make_unique<zb::dataset::DataSet>();
    // An inactive source gives an inactive clone, not a null one. TProjects relies on the
    // difference: null means there was no main window, inactive means the list was not open.
    if (!source.Active())
        return clone;
    clone->CloneCursor(source, true);
    clone->AddIndex(index, field, zb::dataset::ixPrimary);
    clone->SetIndexName(index);
    return clone;
}

// The packet of a list; an empty list of the same fields when there is none.
QByteArray packetOf(zb::dataset::DataSet &clone, void (*define)(zb::dataset::DataSet &))
{
    if (clone.Active())
        return clone.SaveToBytes(zb::dataset::dfBinary);
    // The fields have to be defined before CreateDataSet. The receiver then gets a packet with the
    // usual columns and no rows, and needs no special case.
    zb::dataset::DataSet empty;
    define(empty);
    empty.CreateDataSet();
    return empty.SaveToBytes(zb::dataset::dfBinary);
}

} // namespace

// ---- THost ------------------------------------------------------------------------

bool THost::queryExtra(const QUuid &iid, void **out)
{
    // The cast selects the IHost part of the object; storing plain "this" in a void pointer could
    // give a wrong address when there are several bases. For other ids *out is left untouched.
    if (iid == IHost::IID) {
        *out = static_cast<IHost *>(this);
        return true;
    }
    return false;
}

HRESULT THost::GetApplication(std::uintptr_t *Value)
{
    IHost *h = hostOf();
    return h ? h->GetApplication(Value) : noWindow();
}

HRESULT THost::GetScreen(std::uintptr_t *Value)
{
    IHost *h = hostOf();
    return h ? h->GetScreen(Value) : noWindow();
}

HRESULT THost::OnPluginFormActivate(zb::platform::HWND Handle)
{
    IHost *h = hostOf();
    return h ? h->OnPluginFormActivate(Handle) : noWindow();
}

HRESULT THost::OnPluginFormDeactivate(zb::platform::HWND Handle)
{
    IHost *h = hostOf();
    return h ? h->OnPluginFormDeactivate(Handle) : noWindow();
}

HRESULT THost::OnPluginFormHide(zb::platform::HWND Handle)
{
    IHost *h = hostOf();
    return h ? h->OnPluginFormHide(Handle) : noWindow();
}

// Has no result code to return, so a missing main window looks the same as an empty parameter
// list.
QStringList THost::GetSiteParameters()
{
    IHost *h = hostOf();
    return h ? h->GetSiteParameters() : QStringList();
}

zb::com::ComPtr<IJobManager> THost::GetJobManager()
{
    IHost *h = hostOf();
    return h ? h->GetJobManager() : zb::com::ComPtr<IJobManager>();
}

// ---- THost2 -----------------------------------------------------------------------

bool THost2::queryExtra(const QUuid &iid, void **out)
{
    if (iid == IHost2::IID) {
        *out = static_cast<IHost2 *>(this);
        return true;
    }
    return false;
}

// Returns 1 only when the form exists and its Talk reports success; a missing window and a refusal
// both give 0.
std::int32_t THost2::Talk(const QString &PluginName, const QString &SiteID, const QString &Message,
                          std::int32_t Status, double TimeStamp)
{
    THostForm *form = HostForm();
    return form && form->Talk(PluginName, SiteID, Message, Status, TimeStamp) ? 1 : 0;
}

// ---- TProjects --------------------------------------------------------------------

TProjects::TProjects()
{
    // Happens once. An object created without a main window keeps null clones for its whole life,
    // even if the window appears later.
    if (THostForm *form = HostForm()) {
        m_foldersClone = cloneOf(form->Data().FoldersCDS(), QStringLiteral("IdxFID"), QStringLiteral("FolderID"));
        m_sitesClone = cloneOf(form->Data().SitesCDS(), QStringLiteral("IdxSID"), QStringLiteral("SiteID"));
    }
}

TProjects::~TProjects()
{
    m_events.unadviseAll();
}

// Returns the site as "name=value" lines. S_FALSE with an empty list means that the site list is
// not open or has no such ID; a missing main window is an error. Locate moves the cursor of the
// clone, so the row selected in the source list is not disturbed.
HRESULT TProjects::GetProjectInfo(const QString &ID, QStringList *Value)
{
    return zb::com::safeCall(QStringLiteral("ZEMBRAKRNL.Projects"), [&]() -> HRESULT {
        if (!Value)
            return E_POINTER;
        // Both lists are emptied before the lookup, so a failed call does not leave the previous
        // site's lines behind.
        m_lines.clear();
        Value->clear();
        if (!m_sitesClone || !m_sitesClone->Active())
            return m_sitesClone ? S_FALSE : noWindow();
        zb::dataset::DataSet &sites = *m_sitesClone;
        if (!sites.Locate(QStringLiteral("SiteID"), ID))
            return S_FALSE;
        auto text = [&](const char *name) { return sites.FieldByName(QLatin1String(name))->AsString(); };
        m_lines << QStringLiteral("URL=") + text("SiteURL") << QStringLiteral("DESC=") + text("SiteDesc")
                << QStringLiteral("ID=") + text("SiteID") << QStringLiteral("FID=") + text("FolderID")
                << QStringLiteral("STAT=") + text("StatActive")
                << QStringLiteral("TZBIAS=%1").arg(sites.FieldByName(QStringLiteral("TZ_Bias"))->AsInteger())
                << QStringLiteral("TZDISP=") + text("TZ_Display");
        // The folder line is optional: a site whose folder is found yields eight lines, otherwise
        // seven without FDESC, and the call still succeeds.
        if (m_foldersClone && m_foldersClone->Active()
            && m_foldersClone->Locate(QStringLiteral("FolderID"), text("FolderID")))
            m_lines << QStringLiteral("FDESC=") + m_foldersClone->FieldByName(QStringLiteral("FolderDesc"))->AsString();
        *Value = m_lines;
        return S_OK;
    });
}

// A folder list that is not open still gives S_OK, with a packet without rows; only a null clone
// counts as an error. GetSites follows the same rule.
HRESULT TProjects::GetFolders(QByteArray *Value)
{
    return zb::com::safeCall(QStringLiteral("ZEMBRAKRNL.Projects"), [&]() -> HRESULT {
        if (!Value)
            return E_POINTER;
        if (!m_foldersClone)
            return noWindow();
        *Value = packetOf(*m_foldersClone, &DefineFolderFields);
        return S_OK;
    });
}

HRESULT TProjects::GetSites(QByteArray *Value)
{
    return zb::com::safeCall(QStringLiteral("ZEMBRAKRNL.Projects"), [&]() -> HRESULT {
        if (!Value)
            return E_POINTER;
        if (!m_sitesClone)
            return noWindow();
        *Value = packetOf(*m_sitesClone, &DefineSiteFields);
        return S_OK;
    });
}

HRESULT TProjects::EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *out)
{
    return m_points.enumerate(out);
}

HRESULT TProjects::FindConnectionPoint(const QUuid &iid, zb::com::IConnectionPoint **out)
{
    return m_points.find(iid, out);
}

// ---- TUpdateRunningList -------------------------------------------------------------

HRESULT TUpdateRunningList::UpdateRunningPlugin(const QUuid &ClassID, const QString &OldSiteID,
                                                const QString &NewSiteID, const QString &NewSiteURL,
                                                const QString &NewSiteDesc)
{
    THostForm *form = HostForm();
    if (!form)
        return noWindow();
    // The lambda returns no value, so nothing that the form's method might report reaches the
    // caller.
    return zb::com::safeCall(QStringLiteral("ZEMBRAKRNL.UpdateRunningList"), [&] {
        form->UpdateRunningPlugin(ClassID, OldSiteID, NewSiteID, NewSiteURL, NewSiteDesc);
    });
}

// ---- class objects -------------------------------------------------------------------

namespace {

// One factory class serves all the host's objects; T is the class to create.
template<typename T>
class THostClassFactory : public zb::com::ComObject<THostClassFactory<T>, IClassFactory>
{
public:
    // *out is cleared before the other tests, so a refused call leaves null. Each call makes a new
    // object. The temporary pointer holds it only during QueryInterface, so an object that lacks
    // the requested interface is released at once.
    HRESULT CreateInstance(IUnknown *outer, const QUuid &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return zb::com::safeCall(QString(), [&] { return zb::com::makeObject<T>()->QueryInterface(iid, out); });
    }
    // Accepts the call but keeps no count; the factories stay until RevokeHostClassObjects.
    HRESULT LockServer(bool) override { return S_OK; }
};

// Holds the cookies of successful registrations only; a class that failed to register is not
// revoked later.
QList<ULONG> g_cookies;

template<typename T>
void serve(const QUuid &clsid)
{
    auto factory = zb::com::makeObject<THostClassFactory<T>>();
    ULONG cookie = 0;
    if (SUCCEEDED(zb::com::CoRegisterClassObject(clsid, factory.get(), &cookie)))
        g_cookies << cookie;
}

} // namespace

void RegisterHostClassObjects()
{
    serve<THost>(CLASS_Host);
    serve<THost2>(CLASS_Host2);
    serve<TProjects>(CLASS_Projects);
    serve<TUpdateRunningList>(CLASS_UpdateRunningList);
}

// Clearing the list makes a second call harmless and lets the classes be registered again.
void RevokeHostClassObjects()
{
    for (ULONG cookie : std::as_const(g_cookies))
        zb::com::CoRevokeClassObject(cookie);
    g_cookies.clear();
}

} // namespace zb::host
