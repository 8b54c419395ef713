#pragma once
// What the suite's configurator objects (the general settings box, the
// statistics and the audit configurators) share: a COM object answering
// IPluginConfigurator under its own interface Intf, with one connection point
// for Events (any number of sinks), registered weakly in the running object
// table under its class so that every module of the process attaches to the
// same instance, holding a host-configuration provider client for its life,
// and knowing the settings page it made last (gone when its owner frees it).
//
// Header only: instantiate it in the module that serves the class, so the
// object counts in that module's DllCanUnloadNow.

#include "shared/zbcommon/ServerComponents.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

template<typename Impl, typename Intf, typename Events>
class TConfiguratorObject : public zb::com::ComObject<Impl, Intf, zb::com::IConnectionPointContainer>
{
public:
    explicit TConfiguratorObject(const QUuid &classId) : m_provider(std::make_unique<TTavrinProvider>())
    {
        zb::com::RegisterActiveObject(static_cast<Intf *>(this), classId, zb::com::ACTIVEOBJECT_WEAK, &m_rotCookie);
    }
    ~TConfiguratorObject() override
    {
        m_provider->Disconnect();
        if (m_rotCookie)
            zb::com::RevokeActiveObject(m_rotCookie);
    }

    bool queryExtra(const QUuid &iid, void **out)
    {
        if (iid != IPluginConfigurator::IID)
            return false;
        *out = static_cast<IPluginConfigurator *>(static_cast<Intf *>(this));
        return true;
    }

    // ---- IConnectionPointContainer
    HRESULT EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *out) override
    {
        return m_points.enumerate(out);
    }
    HRESULT FindConnectionPoint(const QUuid &iid, zb::com::IConnectionPoint **out) override
    {
        return m_points.find(iid, out);
    }

    // ---- IPluginConfigurator: every configurator answers the one profile.
    HRESULT Get_ProfileName(QString *Value) override { return answer(Value, QStringLiteral("default")); }
    HRESULT Get_ProfileDescription(QString *Value) override { return answer(Value, QStringLiteral("<default>")); }

protected:
    static HRESULT answer(QString *out, const QString &value)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    TTavrinProvider &provider() { return *m_provider; }

    zb::com::ConnectionPoint<Events> m_events{this};
    zb::com::ConnectionPointList m_points{&m_events};

private:
    std::unique_ptr<TTavrinProvider> m_provider;
    ULONG m_rotCookie = 0;
};

// The page a configurator made last; fails with "Frame not created" and
// code while there is none (never made, or freed by its owner).
template<typename Page>
Page *requireFrame(const QPointer<Page> &frame, HRESULT code)
{
    if (!frame)
        throw zb::com::ComError(code, QStringLiteral("Frame not created"));
    return frame.data();
}

// Runs body with the provider's profile list of regKey locked; the list is
// unlocked afterwards whatever happens (an unlock error is not reported over
// the body's own).
template<typename F>
void withProfilesListLocked(TTavrinProvider &provider, const QString &regKey, F &&body)
{
    provider.LockProfilesList(regKey, 0);
    try {
        body();
    } catch (...) {
        try {
            provider.UnLockProfilesList(regKey);
        } catch (...) {
        }
        throw;
    }
    provider.UnLockProfilesList(regKey);
}
