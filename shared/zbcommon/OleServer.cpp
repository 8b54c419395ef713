/*
 * Connects a client component to a COM server and its events. Connect obtains an object by
 * ConnectKind and ConnectTo takes one from the caller; both end in attach, which queries the
 * default interface and advises the sink. Disconnect undoes this, and defaultInterface connects on
 * demand.
 */
#include "shared/zbcommon/OleServer.h"

#include "platform/com/ConnectionPoint.h"
#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"

using namespace zb::com;

ULONG zb::common::adviseEvents(IUnknown *source, const QUuid &eventsId, IUnknown *sink)
{
    ComPtr<IConnectionPoint> point;
    ULONG cookie = 0;
    // A cookie of 0 stands for "not advised", so a missing sink, a missing connection point and a
    // refused Advise look alike to the caller.
    if (sink && SUCCEEDED(findConnectionPoint(source, eventsId, point)) && SUCCEEDED(point->Advise(sink, &cookie)))
        return cookie;
    return 0;
}

void zb::common::unadviseEvents(IUnknown *source, const QUuid &eventsId, ULONG cookie)
{
    ComPtr<IConnectionPoint> point;
    if (cookie && SUCCEEDED(findConnectionPoint(source, eventsId, point)))
        point->Unadvise(cookie);
}

TOleServer::TOleServer(const QUuid &classId, const QUuid &interfaceId, const QUuid &eventsId,
                       TConnectKind kind, QObject *parent)
    : QObject(parent), ConnectKind(kind), m_classId(classId), m_interfaceId(interfaceId), m_eventsId(eventsId)
{
}

TOleServer::~TOleServer()
{
    // Derived components unadvise in their own destructors (their sinks go
    // first); this only drops what is left.
    Disconnect();
}

void TOleServer::Connect()
{
    if (m_server)
        return;
    ComPtr<IUnknown> unk;
    HRESULT hr = MK_E_UNAVAILABLE;
    switch (ConnectKind) {
    case ckRunningOrNew:
        hr = GetActiveObject(m_classId, unk.put());
        if (FAILED(hr) || !unk)
            hr = CoCreateInstance(m_classId, IUnknown::IID, unk.putVoid());
        break;
    case ckNewInstance:
        hr = CoCreateInstance(m_classId, IUnknown::IID, unk.putVoid());
        break;
    case ckRunningInstance:
        hr = GetActiveObject(m_classId, unk.put());
        break;
    case ckAttachToInterface:
        // This kind works only after ConnectTo, when the test at the top returns early; otherwise
        // the call raises E_POINTER.
        hr = E_POINTER;
        break;
    }
    // Must come before attach, which uses the pointer without testing it.
    checkHr(hr);
    attach(unk);
}

void TOleServer::ConnectTo(IUnknown *Server)
{
    // Runs before the null test, so a null Server still ends the old connection before the error
    // is raised.
    Disconnect();
    if (!Server)
        checkHr(E_POINTER);
    attach(ComPtr<IUnknown>(Server));
}

void TOleServer::attach(ComPtr<IUnknown> server)
{
    ComPtr<IUnknown> intf;
    // Queried before advising, so a server without the default interface raises an error with
    // nothing to undo.
    checkHr(server->QueryInterface(m_interfaceId, intf.putVoid()));
    // A server without the event interface is connected all the same, with
    // its events left unheard (as the platform's interface connection does).
    if (IUnknown *sink = eventSink(); sink && !m_eventsId.isNull()) {
        m_cookie = zb::common::adviseEvents(server.get(), m_eventsId, sink);
        // Keeps the object that was advised, because the cookie is valid only at that source's
        // connection point.
        if (m_cookie)
            m_advised = server;
    }
    m_server = intf;
}

void TOleServer::Disconnect()
{
    // Events are cut before the interface is released; clearing both members makes a second call
    // do nothing.
    if (m_advised) {
        zb::common::unadviseEvents(m_advised.get(), m_eventsId, m_cookie);
        m_advised.reset();
        m_cookie = 0;
    }
    m_server.reset();
}

IUnknown *TOleServer::defaultInterface()
{
    Connect();
    return m_server.get();
}
