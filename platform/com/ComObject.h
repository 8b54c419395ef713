#pragma once
// ComObject<Impl, Interfaces...>: reference counting and QueryInterface for a
// class implementing several interfaces.
//
//   class TFoo : public zb::com::ComObject<TFoo, IFoo, IBar> { ... };
//   auto foo = zb::com::makeObject<TFoo>(args...);   // ComPtr<TFoo>, count 1
//
// QueryInterface answers IUnknown (always through the first interface, so the
// identity rule holds), every listed interface and every base interface that
// declares an IID reachable through them (listed as extra Bases with
// ComBases<...> if they are not listed directly), else E_NOINTERFACE.
//
// The count starts at 0 in the constructor: a constructor may register the
// object weakly in the running object table or create its connection points,
// but must not hand out references to itself that are released again before
// makeObject() takes the first one (that would delete the object).
// Instantiate objects in the module that serves them (header templates do):
// the object counts in that binary's DllCanUnloadNow.

#include "platform/com/ComPtr.h"
#include "platform/com/ModuleLock.h"

#include <atomic>
#include <tuple>

namespace zb::com {

template<typename... Extra>
struct ComBases {};

namespace detail {

template<typename Self, typename I>
bool tryCast(Self *self, const QUuid &iid, void **out)
{
    if (iid == I::IID) {
        *out = static_cast<I *>(self);
        return true;
    }
    return false;
}

} // namespace detail

// Lets the running object table hand out a weakly registered object only
// while it lives: tryAddRef() adds a reference unless the count already
// reached zero (the object is being destroyed).
class WeakTarget
{
public:
    virtual bool tryAddRef() = 0;

protected:
    virtual ~WeakTarget(); // out of line: one type identity for every module
};

template<typename Impl, typename First, typename... Rest>
class ComObject : public First, public Rest..., public WeakTarget
{
public:
    ComObject() { moduleLock(); }
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;

    HRESULT QueryInterface(const QUuid &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IUnknown::IID) {
            *out = static_cast<IUnknown *>(static_cast<First *>(this));
        } else if (!(detail::tryCast<ComObject, First>(this, iid, out)
                     || (detail::tryCast<ComObject, Rest>(this, iid, out) || ...))) {
            if (!static_cast<Impl *>(this)->queryExtra(iid, out))
                return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG n = --m_refs;
        if (n == 0)
            delete static_cast<Impl *>(this);
        return n;
    }

    bool tryAddRef() override
    {
        ULONG n = m_refs.load();
        while (n != 0) {
            if (m_refs.compare_exchange_weak(n, n + 1))
                return true;
        }
        return false;
    }

    ULONG refCount() const { return m_refs.load(); }

protected:
    virtual ~ComObject() { moduleUnlock(); }
    // Hook for base interfaces that are not listed (e.g. an IPlugin2 that
    // derives from IPlugin); set *out to the right static_cast and answer true.
    bool queryExtra(const QUuid &, void **) { return false; }

private:
    std::atomic<ULONG> m_refs{0};
};

template<typename Impl, typename... Args>
ComPtr<Impl> makeObject(Args &&...args)
{
    return ComPtr<Impl>(new Impl(std::forward<Args>(args)...));
}

} // namespace zb::com
