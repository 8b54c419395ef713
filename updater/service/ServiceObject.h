#pragma once
// The shape every automation class of the update service and of the update
// engine shares: its dual interface answered by name as well (IDispatch from
// the interface's dispatch table), one connection point for its events
// interface that takes at most one sink, and, for an interface derived from
// IUCanRollback, that base answered too.
//
//   class TUFoo final : public ServiceObject<TUFoo, IUFoo, IUFooEvents> { ... };
//   // An interface without members of its own calls by its base's table:
//   class TUMain final : public ServiceObject<TUMain, IUMain, IUMainEvents, IUCanRollback> { ... };

#include "updater/service/KalumetDispatch.h"
#include "updater/service/Kalumet_TLB.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"

#include <type_traits>

namespace zb::updater {

template<typename Self, typename Interface, typename Events, typename Dispatched = Interface>
class ServiceObject : public zb::com::ComObject<Self, Interface, zb::com::IConnectionPointContainer, IDispatch>
{
public:
    // Its members by name, with the interface's own dispids.
    HRESULT GetIDsOfNames(const QStringList &names, QList<qint32> *dispids) override
    {
        return Kalumet_TLB::dispatchTable<Dispatched>().GetIDsOfNames(names, dispids);
    }
    HRESULT Invoke(qint32 dispid, QVariantList &args, QVariant *result) override
    {
        return Kalumet_TLB::dispatchTable<Dispatched>().Invoke(*static_cast<Dispatched *>(static_cast<Interface *>(this)),
                                                               dispid, args, result);
    }
    HRESULT EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *out) override
    {
        return m_points.enumerate(out);
    }
    HRESULT FindConnectionPoint(const QUuid &iid, zb::com::IConnectionPoint **out) override
    {
        return m_points.find(iid, out);
    }
    // Interfaces derived from IUCanRollback answer it as well.
    bool queryExtra(const QUuid &iid, void **out)
    {
        if constexpr (std::is_base_of_v<Kalumet_TLB::IUCanRollback, Interface>) {
            if (iid == Kalumet_TLB::IUCanRollback::IID) {
                *out = static_cast<Kalumet_TLB::IUCanRollback *>(static_cast<Interface *>(this));
                return true;
            }
        }
        return false;
    }

protected:
    zb::com::ConnectionPoint<Events> m_events{this, 1};
    zb::com::ConnectionPointList m_points{&m_events};
};

} // namespace zb::updater
