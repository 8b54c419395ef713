#include "platform/com/RunningObjectTable.h"

#include "platform/com/ComObject.h"

#include <mutex>
#include <vector>

namespace zb::com {

WeakTarget::~WeakTarget() = default;

namespace {

struct Entry
{
    ULONG cookie;
    QUuid clsid;
    IUnknown *object;   // a reference of its own when strong
    WeakTarget *weak;   // for weak entries of objects that support it
    bool strong;
};

struct Table
{
    std::mutex mutex;
    std::vector<Entry> entries; // registration order
    ULONG nextCookie = 1;
};

// Never destroyed: objects still registered at exit belong to modules that
// may be gone by then.
Table &table()
{
    static Table *t = new Table;
    return *t;
}

} // namespace

HRESULT RegisterActiveObject(IUnknown *object, const QUuid &clsid, ULONG flags, ULONG *cookie)
{
    if (!object || !cookie)
        return E_POINTER;
    const bool strong = !(flags & ACTIVEOBJECT_WEAK);
    if (strong)
        object->AddRef();
    Table &t = table();
    std::lock_guard lock(t.mutex);
    bool taken = false;
    for (const Entry &e : t.entries)
        taken = taken || e.clsid == clsid;
    *cookie = t.nextCookie++;
    t.entries.push_back({*cookie, clsid, object, strong ? nullptr : dynamic_cast<WeakTarget *>(object), strong});
    return taken ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT RevokeActiveObject(ULONG cookie)
{
    IUnknown *release = nullptr;
    {
        Table &t = table();
        std::lock_guard lock(t.mutex);
        auto it = std::find_if(t.entries.begin(), t.entries.end(), [&](const Entry &e) { return e.cookie == cookie; });
        if (it == t.entries.end())
            return E_INVALIDARG;
        if (it->strong)
            release = it->object;
        t.entries.erase(it);
    }
    // Outside the lock: the last release may run a destructor that revokes.
    if (release)
        release->Release();
    return S_OK;
}

HRESULT GetActiveObject(const QUuid &clsid, IUnknown **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    Table &t = table();
    std::lock_guard lock(t.mutex);
    for (const Entry &e : t.entries) {
        if (e.clsid != clsid)
            continue;
        if (e.weak) {
            if (!e.weak->tryAddRef())
                continue; // being destroyed; its revoke is on the way
        } else {
            e.object->AddRef();
        }
        *out = e.object;
        return S_OK;
    }
    return MK_E_UNAVAILABLE;
}

} // namespace zb::com
