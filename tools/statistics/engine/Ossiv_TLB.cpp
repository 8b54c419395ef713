/*
 * Client side of the configurator: calls go out through DefaultInterface() with their results
 * passed to checkHr, and events come back through a sink object that forwards them to the
 * component's handlers.
 */
#include "tools/statistics/engine/Ossiv_TLB.h"

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"

namespace zb::stat {

using namespace zb::com;

// Cleared by SinkHolder when the component goes, so that a late event finds
// nobody to call.
class TCoOssiv::Sink final : public ComObject<TCoOssiv::Sink, ICoOssivEvents>
{
public:
    TCoOssiv *owner = nullptr;

    HRESULT OnChange() override
    {
        return safeCall(QString(), [this] {
            if (owner && owner->OnChange)
                owner->OnChange(owner);
        });
    }
    HRESULT OnProfileChange(const QString &AName, const QString &ADescription) override
    {
        // The handler is tested as well as the owner, because calling an empty std::function
        // throws.
        return safeCall(QString(), [&] {
            if (owner && owner->OnProfileChange)
                owner->OnProfileChange(owner, AName, ADescription);
        });
    }
};

TCoOssiv::TCoOssiv(QObject *parent) : TConfiguratorClient(CLASS_CoOssiv, ICoOssivEvents::IID, ckRunningOrNew, parent) {}

// Defined here because Sink is a complete type only in this file; the header just declares it.
TCoOssiv::~TCoOssiv() = default;

IUnknown *TCoOssiv::eventSink() { return static_cast<ICoOssivEvents *>(m_sink.get(this)); }

QString TCoOssiv::Get_LastProfile()
{
    QString v;
    checkHr(DefaultInterface()->Get_LastProfile(&v));
    return v;
}

void TCoOssiv::Set_LastProfile(const QString &Value) { checkHr(DefaultInterface()->Set_LastProfile(Value)); }

void TCoOssiv::SaveTo(const QString &Last) { checkHr(DefaultInterface()->SaveTo(Last)); }

} // namespace zb::stat
