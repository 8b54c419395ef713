#pragma once
// TOleServer: the base of the client components of the suite's COM classes
// (TTavrinProvider, THostConfigBox, THost, THost2, TProjects, TTormelMain).
// A component names a class, its default interface and its event interface;
// the first call that needs the interface connects it, by ConnectKind:
//   ckRunningOrNew      the running object of the class, else a new instance
//   ckNewInstance       always a new instance
//   ckRunningInstance   only the running object (fails with MK_E_UNAVAILABLE)
//   ckAttachToInterface only what ConnectTo hands over
// A component with events advises its own sink while connected (when the
// server offers the event interface) and unadvises it on Disconnect and on
// destruction. Failures of the connection
// and of forwarded calls raise zb::com::ComError.

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

#include <QtCore/QObject>
#include <QtCore/QUuid>

enum TConnectKind { ckRunningOrNew, ckNewInstance, ckRunningInstance, ckAttachToInterface };

namespace zb::common {
// Advises sink on source's connection point of eventsId; 0 when the source
// offers none (its events then stay unheard). Unadvising cookie 0 does nothing.
ULONG adviseEvents(IUnknown *source, const QUuid &eventsId, IUnknown *sink);
void unadviseEvents(IUnknown *source, const QUuid &eventsId, ULONG cookie);

// A component's event sink (a ComObject with an `owner` pointer), made on
// first use. The holder is a member of the component, so it goes before the
// component's bases: the sink is cut loose first and a late event reaches
// nobody. The component's destructor must be defined where Sink is complete.
template<typename Sink>
class SinkHolder
{
public:
    SinkHolder() = default;
    SinkHolder(const SinkHolder &) = delete;
    SinkHolder &operator=(const SinkHolder &) = delete;
    ~SinkHolder()
    {
        if (m_sink)
            m_sink->owner = nullptr;
    }
    template<typename Owner>
    Sink *get(Owner *owner)
    {
        if (!m_sink) {
            m_sink = zb::com::ComPtr<Sink>(new Sink);
            m_sink->owner = owner;
        }
        return m_sink.get();
    }

private:
    zb::com::ComPtr<Sink> m_sink;
};
} // namespace zb::common

class TOleServer : public QObject
{
public:
    ~TOleServer() override;

    TConnectKind ConnectKind;

    // Connects by ConnectKind unless connected.
    void Connect();
    // Disconnects, then takes Server (queried for the default interface) and
    // advises the events on it.
    void ConnectTo(IUnknown *Server);
    // Unadvises the events and releases the interface; harmless when not connected.
    void Disconnect();
    bool Connected() const { return bool(m_server); }

protected:
    TOleServer(const QUuid &classId, const QUuid &interfaceId, const QUuid &eventsId,
               TConnectKind kind, QObject *parent);

    // The default interface (connecting first); its IUnknown base.
    IUnknown *defaultInterface();
    // The component's event sink, or null for a class without events.
    virtual IUnknown *eventSink() { return nullptr; }

private:
    void attach(zb::com::ComPtr<IUnknown> server);

    QUuid m_classId, m_interfaceId, m_eventsId;
    zb::com::ComPtr<IUnknown> m_server; // the default interface
    zb::com::ComPtr<IUnknown> m_advised;
    ULONG m_cookie = 0;
};

// The typed view of a component's default interface.
template<typename Intf>
class TOleServerOf : public TOleServer
{
public:
    Intf *DefaultInterface() { return static_cast<Intf *>(defaultInterface()); }
    void ConnectTo(Intf *Server) { TOleServer::ConnectTo(Server); }

protected:
    TOleServerOf(const QUuid &classId, const QUuid &eventsId, TConnectKind kind, QObject *parent)
        : TOleServer(classId, Intf::IID, eventsId, kind, parent)
    {
    }
};
