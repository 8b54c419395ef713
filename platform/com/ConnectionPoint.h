#pragma once
// Events: an object that raises events is a connection point container; each
// of its event interfaces (a vtable interface with one method per event) has a
// connection point where clients advise their sinks.
//
//   class TFoo : public ComObject<TFoo, IFoo, IConnectionPointContainer>
//   {
//       ConnectionPoint<IFooEvents> m_events{this};
//       ConnectionPointList m_points{&m_events};
//   public:
//       HRESULT FindConnectionPoint(const QUuid &iid, IConnectionPoint **out) override
//       { return m_points.find(iid, out); }
//       HRESULT EnumConnectionPoints(QList<ComPtr<IConnectionPoint>> *out) override
//       { return m_points.enumerate(out); }
//       void changed() { m_events.fire([](IFooEvents *s) { s->Changed(); }); }
//   };
//
// A connection point lives inside its container and shares its reference
// count, so a client holding the point keeps the container alive and the
// point never outlives it. The point holds a strong reference to each sink
// until it is unadvised or the container goes away; a client whose sink holds
// the container must unadvise to break the cycle.

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

#include <QtCore/QList>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace zb::com {

struct IConnectionPointContainer;

struct ConnectData
{
    ComPtr<IUnknown> sink;
    ULONG cookie = 0;
};

struct IConnectionPoint : IUnknown
{
    static constexpr QUuid IID{0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07};

    virtual HRESULT GetConnectionInterface(QUuid *iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer **out) = 0;
    // Queries sink for the event interface (CONNECT_E_CANNOTCONNECT when it
    // lacks it); CONNECT_E_ADVISELIMIT when the point takes no more sinks.
    virtual HRESULT Advise(IUnknown *sink, ULONG *cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not connected (also the
    // second time for the same cookie, which changes nothing).
    virtual HRESULT Unadvise(ULONG cookie) = 0;
    // The connected sinks (as their event interface) in advise order.
    virtual HRESULT EnumConnections(QList<ConnectData> *out) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown
{
    static constexpr QUuid IID{0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07};

    virtual HRESULT EnumConnectionPoints(QList<ComPtr<IConnectionPoint>> *out) = 0;
    // The point of the event interface iid, or CONNECT_E_NOCONNECTION.
    virtual HRESULT FindConnectionPoint(const QUuid &iid, IConnectionPoint **out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

template<typename Sink>
class ConnectionPoint final : public IConnectionPoint
{
public:
    // owner: the container this point lives in. maxSinks 0: any number.
    explicit ConnectionPoint(IConnectionPointContainer *owner, int maxSinks = 0)
        : m_owner(owner), m_maxSinks(maxSinks)
    {
    }
    ConnectionPoint(const ConnectionPoint &) = delete;
    ConnectionPoint &operator=(const ConnectionPoint &) = delete;
    ~ConnectionPoint() { unadviseAll(); }

    HRESULT QueryInterface(const QUuid &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IUnknown::IID && iid != IConnectionPoint::IID)
            return E_NOINTERFACE;
        *out = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }

    HRESULT GetConnectionInterface(QUuid *iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = Sink::IID;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer **out) override
    {
        if (!out)
            return E_POINTER;
        m_owner->AddRef();
        *out = m_owner;
        return S_OK;
    }
    HRESULT Advise(IUnknown *sink, ULONG *cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        ComPtr<Sink> typed;
        if (FAILED(sink->QueryInterface(Sink::IID, typed.putVoid())) || !typed)
            return CONNECT_E_CANNOTCONNECT;
        {
            std::lock_guard lock(m_mutex);
            if (m_maxSinks > 0 && int(m_sinks.size()) >= m_maxSinks)
                return CONNECT_E_ADVISELIMIT;
            *cookie = m_nextCookie++;
            m_sinks.push_back({*cookie, std::move(typed)});
        }
        notifyChanged();
        return S_OK;
    }
    HRESULT Unadvise(ULONG cookie) override
    {
        ComPtr<Sink> gone; // released after the lock
        {
            std::lock_guard lock(m_mutex);
            auto it = findCookie(m_sinks, cookie);
            if (it == m_sinks.end())
                return CONNECT_E_NOCONNECTION;
            gone = std::move(it->sink);
            m_sinks.erase(it);
        }
        notifyChanged();
        return S_OK;
    }
    HRESULT EnumConnections(QList<ConnectData> *out) override
    {
        if (!out)
            return E_POINTER;
        out->clear();
        std::lock_guard lock(m_mutex);
        for (const Entry &e : m_sinks) {
            ComPtr<IUnknown> unk;
            e.sink->QueryInterface(IUnknown::IID, unk.putVoid());
            out->append({unk, e.cookie});
        }
        return S_OK;
    }

    // ---- The container's side ----

    // Calls call(sink) for each sink connected when firing starts, in advise
    // order, skipping those unadvised before their turn. Sinks may advise or
    // unadvise (themselves or others) from inside the call; each is held by a
    // reference while it is called.
    template<typename F>
    void fire(F &&call)
    {
        const std::vector<Entry> snapshot = connected();
        for (const Entry &e : snapshot) {
            if (isConnected(e.cookie))
                call(e.sink.get());
        }
    }
    // The connected sinks in advise order.
    QList<ComPtr<Sink>> sinks() const
    {
        QList<ComPtr<Sink>> out;
        for (const Entry &e : connected())
            out.append(e.sink);
        return out;
    }
    bool isConnected(ULONG cookie) const
    {
        std::lock_guard lock(m_mutex);
        return findCookie(m_sinks, cookie) != m_sinks.end();
    }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_sinks.size());
    }
    // Drops every sink (the container is going away).
    void unadviseAll()
    {
        std::vector<Entry> gone;
        {
            std::lock_guard lock(m_mutex);
            gone.swap(m_sinks);
        }
    }
    // Called after every advise and unadvise, outside the point's lock.
    void setOnChanged(std::function<void()> f) { m_onChanged = std::move(f); }

private:
    struct Entry
    {
        ULONG cookie;
        ComPtr<Sink> sink;
    };

    template<typename Entries>
    static auto findCookie(Entries &entries, ULONG cookie)
    {
        return std::find_if(entries.begin(), entries.end(), [cookie](const Entry &e) { return e.cookie == cookie; });
    }
    std::vector<Entry> connected() const
    {
        std::lock_guard lock(m_mutex);
        return m_sinks;
    }
    void notifyChanged()
    {
        if (m_onChanged)
            m_onChanged();
    }

    IConnectionPointContainer *m_owner;
    int m_maxSinks;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_sinks;
    ULONG m_nextCookie = 1;
    std::function<void()> m_onChanged;
};

// The points of a container, for FindConnectionPoint/EnumConnectionPoints.
class ConnectionPointList
{
public:
    ConnectionPointList(std::initializer_list<IConnectionPoint *> points) : m_points(points) {}

    HRESULT find(const QUuid &iid, IConnectionPoint **out) const
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        for (IConnectionPoint *p : m_points) {
            QUuid id;
            if (SUCCEEDED(p->GetConnectionInterface(&id)) && id == iid) {
                p->AddRef();
                *out = p;
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
    HRESULT enumerate(QList<ComPtr<IConnectionPoint>> *out) const
    {
        if (!out)
            return E_POINTER;
        out->clear();
        for (IConnectionPoint *p : m_points)
            out->append(ComPtr<IConnectionPoint>(p));
        return S_OK;
    }

private:
    std::vector<IConnectionPoint *> m_points;
};

// Client side: the point of interface iid on source.
inline HRESULT findConnectionPoint(IUnknown *source, const QUuid &iid, ComPtr<IConnectionPoint> &point)
{
    if (!source)
        return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    const HRESULT hr = source->QueryInterface(IConnectionPointContainer::IID, container.putVoid());
    if (FAILED(hr))
        return hr;
    return container->FindConnectionPoint(iid, point.put());
}

// Client side: finds the point of Sink's interface on source and advises sink.
template<typename Sink>
HRESULT adviseSink(IUnknown *source, Sink *sink, ULONG *cookie)
{
    if (!source || !sink || !cookie)
        return E_POINTER;
    ComPtr<IConnectionPoint> point;
    const HRESULT hr = findConnectionPoint(source, Sink::IID, point);
    return FAILED(hr) ? hr : point->Advise(sink, cookie);
}

template<typename Sink>
HRESULT unadviseSink(IUnknown *source, ULONG cookie)
{
    ComPtr<IConnectionPoint> point;
    const HRESULT hr = findConnectionPoint(source, Sink::IID, point);
    return FAILED(hr) ? hr : point->Unadvise(cookie);
}

} // namespace zb::com
