// The module Pelagor: the audit configurator TPelagor (coclass Pelagor).
#include "components/Pelagor/AuditProfiles.h"
#include "components/Pelagor/DezezevGenCfgBox.h"

#include "components/controls/ConfiguratorObject.h"

#include "shared/zbcommon/uOle.h"

#include "platform/com/ComModule.h"

namespace zb::pelagor {

namespace {

const QString kSource = QStringLiteral("PelagorLib.Pelagor");

} // namespace

// The configurator object, which joins the settings page to the stored profiles. Record methods go
// straight to the registry functions; Load, Save and SaveTo work on the page made by FrameFactory,
// so that must come first. Exceptions from the registry functions and the page are caught at the
// interface by safeCall, which gives an HRESULT with kSource as the error's source.
class TPelagor final : public TConfiguratorObject<TPelagor, IPelagor, IPelagorEvents>
{
public:
    TPelagor() : TConfiguratorObject(CLASS_Pelagor)
    {
        // The second path is built from the first, so the order matters: a root R gives R\Dezezev
        // and then R\Dezezev\Profiles.
        m_regDezezev = provider().Get_RegVistrelRoot() + QStringLiteral("\\Dezezev");
        m_profilesKey = m_regDezezev + QStringLiteral("\\Profiles");
    }

    // ---- IPluginConfigurator
    HRESULT FrameFactory(QWidget *Owner, QWidget **Frame) override
    {
        // A page that cannot be made leaves Frame as it is; the call succeeds.
        zb::com::safeCall(kSource, [&] {
            // The page is remembered before Frame is looked at, so Load and Save reach it even
            // when the caller passes null. After a second call they work on the newer page.
            m_frame = new TAuditGenCfgBox(Owner, this);
            if (Frame)
                *Frame = m_frame;
        });
        return S_OK;
    }
    HRESULT Save() override
    {
        return zb::com::safeCall(kSource, [&] {
            // Checked ahead of saveTo, so that without a page the call ends before "LastProfile"
            // is written or OnChange is fired.
            page(AuditError::Save);
            saveTo(QStringLiteral("default"));
        });
    }
    HRESULT Load(const QString &ProfileName) override
    {
        return zb::com::safeCall(kSource, [&] {
            TAuditGenCfgBox *box = page(AuditError::Read);
            // An empty name means the last profile here, not "default" as in the record methods;
            // it becomes "default" only when no last profile is stored.
            box->LoadProfile(ProfileName.isEmpty() ? readLastProfile(m_profilesKey) : ProfileName);
        });
    }
    HRESULT ProfileChangeNotify(const QString &, const QString &) override { return S_OK; }

    // ---- IPelagor
    HRESULT GetRecord(TAuditGenReg *Value, const QString &AProfileName) override
    {
        if (!Value)
            return E_POINTER;
        const HRESULT hr = zb::com::safeCall(kSource, [&] { *Value = readAuditProfile(m_profilesKey, AProfileName); });
        // On failure the caller gets a fresh record and the Read error, whatever went wrong; a
        // KeyNotFound is replaced too. Registry2Record differs: it passes the original error on
        // and leaves the caller's record alone.
        if (FAILED(hr)) {
            *Value = TAuditGenReg();
            return zb::com::setErrorInfo(ErrorNumberToHResult(int(AuditError::Read)), kSource,
                                         QStringLiteral("Configuration read error"));
        }
        return hr;
    }
    HRESULT Get_LastProfile(QString *Value) override
    {
        return out(Value, [&] { return readLastProfile(m_profilesKey); });
    }
    HRESULT Set_LastProfile(const QString &Value) override
    {
        return zb::com::safeCall(kSource, [&] { writeLastProfile(m_profilesKey, Value); });
    }
    HRESULT Get_RegDezezev(QString *Value) override
    {
        return out(Value, [&] { return m_regDezezev; });
    }
    HRESULT Record2Registry(const QString &AProfileName, const TAuditGenReg &Value) override
    {
        return zb::com::safeCall(kSource, [&] { writeAuditProfile(m_profilesKey, AProfileName, Value); });
    }
    HRESULT Registry2Record(const QString &AProfileName, TAuditGenReg *Value) override
    {
        return out(Value, [&] { return readAuditProfile(m_profilesKey, AProfileName); });
    }
    HRESULT GetProjectLastProfile(const QString &, QString *General, QString *Plugin, const QString &,
                                  QString *Value) override
    {
        // All three pointers are checked before the first is written, so a refused call changes
        // none of them.
        if (!General || !Plugin || !Value)
            return E_POINTER;
        *General = *Plugin = *Value = QStringLiteral("default");
        return S_OK;
    }
    HRESULT SetProjectLastProfile(const QString &RegProjectKey, const QString &General, const QString &Plugin,
                                  const QString &Value) override
    {
        return zb::com::safeCall(kSource, [&] { writeProjectLastProfile(RegProjectKey, General, Plugin, Value); });
    }
    HRESULT SaveTo(const QString &Last) override
    {
        return zb::com::safeCall(kSource, [&] { saveTo(Last); });
    }
    HRESULT Get_PathToRepTpl(QString *Value) override
    {
        // A QString, not the concatenation's builder, which would name the
        // core path's temporary after it has gone.
        return out(Value, [&]() -> QString {
            return provider().Get_CorePath() + QStringLiteral("/Dezezev/ReportTemplates");
        });
    }

private:
    // Shared body of the getters. The null check comes before get runs, because get may touch the
    // registry and create a key. The assignment happens only once get has returned, so an
    // exception from it leaves *value unchanged.
    template<typename T, typename F>
    HRESULT out(T *value, F &&get)
    {
        if (!value)
            return E_POINTER;
        return zb::com::safeCall(kSource, [&] { *value = get(); });
    }

    // The caller passes the error number that fits its task, so a missing page is reported as Read
    // when loading and as Save when saving.
    TAuditGenCfgBox *page(AuditError number) { return requireFrame(m_frame, ErrorNumberToHResult(int(number))); }

    // The page as profile last ("default" for an empty name), made the last
    // profile; OnChange follows whatever happened.
    void saveTo(const QString &last)
    {
        // Fires from its destructor, on success and on an exception alike. It is declared before
        // the locked section, so the event goes out after withProfilesListLocked has ended.
        struct FireOnChange
        {
            TPelagor *self;
            ~FireOnChange()
            {
                self->m_events.fire([](IPelagorEvents *s) { s->OnChange(); });
            }
        } fireAfterwards{this};
        const QString name = profileKeyName(last);
        withProfilesListLocked(provider(), m_regDezezev, [&] {
            writeLastProfile(m_profilesKey, name);
            writeAuditProfile(m_profilesKey, name, page(AuditError::Save)->GetRecord());
        });
    }

    QString m_regDezezev;
    QString m_profilesKey;
    // Does not own the page: a QPointer turns null when the widget is deleted, so page() then
    // finds no frame instead of a dangling pointer.
    QPointer<TAuditGenCfgBox> m_frame;
};

} // namespace zb::pelagor

namespace {

zb::com::ModuleDefinition definition()
{
    // "Both" is the COM threading model that lets the object be created in a single-threaded or a
    // multithreaded apartment.
    zb::com::ClassRegistration r(CLASS_Pelagor, QStringLiteral("Zembra Dezezev Configuration Library"),
                                 QStringLiteral("PelagorLib.Pelagor"), QStringLiteral("Both"));
    r.typeLib = LIBID_PelagorLib;
    r.version = QStringLiteral("1.3");
    return {{zb::com::classEntry<zb::pelagor::TPelagor>(r)}, {}, {}};
}

} // namespace

ZB_COM_MODULE(definition)
