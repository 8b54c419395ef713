// The module Pendra: the general settings box THostConfigBox (coclass
// HostConfigBox, apartment threading).
#include "components/Pendra/GenSettingsBox.h"

#include "components/controls/ConfiguratorObject.h"

#include "platform/com/ComModule.h"

namespace zb::pendra {

namespace {

const QString kSource = QStringLiteral("pendra.HostConfigBox");

} // namespace

class THostConfigBox final : public TConfiguratorObject<THostConfigBox, IHostConfigBox, IHostConfigBoxEvents>
{
public:
    // Connecting here means the provider is already set up when Load asks it for the last profile.
    THostConfigBox() : TConfiguratorObject(CLASS_HostConfigBox) { provider().Connect(); }

    HRESULT FrameFactory(QWidget *Owner, QWidget **Frame) override
    {
        // A page that cannot be made leaves Frame as it is; the call succeeds.
        zb::com::safeCall(kSource, [&] {
            m_frame = new TGenSettingsBox(Owner);
            if (Frame)
                *Frame = m_frame;
        });
        return S_OK;
    }
    HRESULT Save() override
    {
        // The target is fixed: whichever profile Load last showed, the controls are written to
        // "default".
        return zb::com::safeCall(kSource, [&] { page()->Save(QStringLiteral("default")); });
    }
    HRESULT Load(const QString &ProfileName) override
    {
        return zb::com::safeCall(kSource, [&] {
            TGenSettingsBox *box = page();
            // An empty name selects the provider's last profile; any other name is passed on
            // unchanged.
            box->Load(ProfileName.isEmpty() ? provider().Get_LastProfile() : ProfileName);
        });
    }
    HRESULT ProfileChangeNotify(const QString &AName, const QString &ADescription) override
    {
        return zb::com::safeCall(kSource, [&] {
            // Called only for its frame check, so the returned pointer is dropped; it stands first
            // so that the check comes before any sink is told.
            page();
            QString name = AName, description = ADescription;
            // The substitution needs both texts empty: "" and "" become "default" and "<default>",
            // while "" with "Main" goes out as it came.
            if (name.isEmpty() && description.isEmpty()) {
                name = QStringLiteral("default");
                description = QStringLiteral("<default>");
            }
            m_events.fire([&](IHostConfigBoxEvents *s) {
                // Each sink hears the texts as given, not another sink's edits.
                QString n = name, d = description;
                s->ProfileChange(n, d);
            });
        });
    }

private:
    TGenSettingsBox *page() { return requireFrame(m_frame, E_FAIL); }

    // QPointer resets to null when the box is destroyed, for example by its Qt parent, so page()
    // tests a null pointer and not a dangling one.
    QPointer<TGenSettingsBox> m_frame;
};

} // namespace zb::pendra

namespace {

zb::com::ModuleDefinition definition()
{
    zb::com::ClassRegistration r(CLASS_HostConfigBox, QStringLiteral("pendra HostConfigBox"),
                                 QStringLiteral("pendra.HostConfigBox"), QStringLiteral("Apartment"));
    r.typeLib = LIBID_pendra;
    r.version = QStringLiteral("1.0");
    return {{zb::com::classEntry<zb::pendra::THostConfigBox>(r)}, {}, {}};
}

} // namespace

ZB_COM_MODULE(definition)
