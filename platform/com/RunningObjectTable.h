#pragma once
// The process's running object table: objects registered under their class
// identifier so that every module of the process attaches to the same
// instance (the online service, the settings box, the configurators).
//
// Strong registration holds a reference until revoked. Weak registration holds
// none: the object must revoke it in its destructor at the latest. A weakly
// registered ComObject is never handed out once its count has reached zero,
// even while its destructor has not revoked yet (any thread may look up).
// Several objects may be registered under one class identifier; lookups
// answer the earliest registration still in force.

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace zb::com {

inline constexpr ULONG ACTIVEOBJECT_STRONG = 0;
inline constexpr ULONG ACTIVEOBJECT_WEAK = 1;

// S_OK, or MK_S_MONIKERALREADYREGISTERED (a success) when another object is
// registered under clsid already. *cookie identifies the registration.
HRESULT RegisterActiveObject(IUnknown *object, const QUuid &clsid, ULONG flags, ULONG *cookie);
// S_OK, or E_INVALIDARG for a cookie that is not (or no longer) registered.
HRESULT RevokeActiveObject(ULONG cookie);
// A new reference to the registered object, or MK_E_UNAVAILABLE.
HRESULT GetActiveObject(const QUuid &clsid, IUnknown **out);

template<typename T>
HRESULT GetActiveObject(const QUuid &clsid, ComPtr<T> &out)
{
    ComPtr<IUnknown> unk;
    out.reset();
    HRESULT hr = GetActiveObject(clsid, unk.put());
    if (FAILED(hr))
        return hr;
    out = unk.as<T>(&hr);
    return hr;
}

} // namespace zb::com
