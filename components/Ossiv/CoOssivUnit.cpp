// The module Ossiv: the statistics configurator TCoOssiv (coclass CoOssiv).
#include "components/Ossiv/RepSetupFormUnit.h"

#include "components/controls/ConfiguratorObject.h"

#include "shared/zbcommon/Ossiv_TLB.h"

#include "platform/com/ComModule.h"

namespace zb::ossiv {

namespace {

const QString kSource = QStringLiteral("Ossiv.CoOssiv");

} // namespace

class TCoOssiv final : public TConfiguratorObject<TCoOssiv, ICoOssiv, ICoOssivEvents>
{
public:
    TCoOssiv() : TConfiguratorObject(CLASS_CoOssiv)
    {
        m_keyPath = provider().Get_RegVistrelRoot() + QStringLiteral("\\Stat\\Profiles");
    }

    // ---- IPluginConfigurator
    HRESULT FrameFactory(QWidget *Owner, QWidget **Frame) override
    {
        // A frame that cannot be made leaves Frame as it is; the call succeeds.
        zb::com::safeCall(kSource, [&] {
            m_frame = new TRepSetupForm(Owner);
            if (Owner)
                m_frame->resize(Owner->size()); // fills the owner's client area
            m_frame->SetKeyPath(m_keyPath);
            if (Frame)
                *Frame = m_frame;
        });
        return S_OK;
    }
    HRESULT Save() override { return SaveTo(QString()); }
    HRESULT Load(const QString &) override
    {
        return zb::com::safeCall(kSource, [&] { frame()->Load(); });
    }
    HRESULT ProfileChangeNotify(const QString &, const QString &) override { return S_OK; }

    // ---- ICoOssiv
    HRESULT Get_LastProfile(QString *Value) override { return answer(Value, QStringLiteral("default")); }
    HRESULT Set_LastProfile(const QString &) override { return S_OK; }
    HRESULT SaveTo(const QString &) override
    {
        const HRESULT hr = zb::com::safeCall(kSource, [&] { frame()->SaveTo(); });
        // The statistics tool reads the values again on every change notice,
        // also after a failed write.
        m_events.fire([](ICoOssivEvents *s) { s->OnChange(); });
        return hr;
    }

private:
    TRepSetupForm *frame() { return requireFrame(m_frame, E_FAIL); }

    QString m_keyPath;
    QPointer<TRepSetupForm> m_frame;
};

} // namespace zb::ossiv

namespace {

zb::com::ModuleDefinition definition()
{
    zb::com::ClassRegistration r(CLASS_CoOssiv, QStringLiteral("Ossiv Library"), QStringLiteral("Ossiv.CoOssiv"),
                                 QStringLiteral("Both"));
    r.typeLib = LIBID_Ossiv;
    r.version = QStringLiteral("1.0");
    return {{zb::com::classEntry<zb::ossiv::TCoOssiv>(r)}, {}, {}};
}

} // namespace

ZB_COM_MODULE(definition)
