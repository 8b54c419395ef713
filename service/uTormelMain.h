#pragma once
// TTormelMain: the online service object. One instance serves a process: it
// registers itself (weakly) as the running object of CLASS_TormelMain, so that
// every module attaches to the same log-on, session cookie and request lock.
//
// A call made on a thread that runs an event loop runs on a worker thread
// while the caller keeps processing its events (so it may call Abort, and its
// sink's events can reach it); a call from a thread without an event loop
// runs on that thread. Every event reaches its sink on the sink's own thread
// (the thread that advised it, or for the caller's Sink the calling thread)
// before the call returns; a sink whose thread has no event loop is called
// directly.

#include "service/ServiceProtocol.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "shared/zbcommon/Tormel_TLB.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include <QtCore/QPointer>

#include <list>
#include <memory>
#include <mutex>

class TCookManager;
class TDomainsIPList;

namespace tormel {

class TCOMHttpCli;
class THTTPSCli;

// One request in flight.
struct TWorksItem
{
    ITormelEvents *Sink = nullptr;
    TCOMHttpCli *HttpClient = nullptr; // the plain client, or
    THTTPSCli *Client = nullptr;       // the TLS client
    bool IsSecure = false;
};

// What one send needs of the host configuration.
struct TServiceSettings
{
    THostConfiguration Config;
    QString CorePath;
};

class TTormelMain final
    : public zb::com::ComObject<TTormelMain, ITormel, zb::com::IConnectionPointContainer>
{
public:
    TTormelMain();
    ~TTormelMain() override;

    // ITormel
    HRESULT OpenSession(const QString &User, const QString &Password, ITormelEvents *Sink) override;
    HRESULT CloseSession(ITormelEvents *Sink) override;
    HRESULT Communicate(const QString &Command, const QString &Option, ITormelEvents *Sink,
                        bool IsSecure) override;
    HRESULT Get_DataEventsEnabled(bool *Value) override;
    HRESULT Set_DataEventsEnabled(bool Value) override;
    HRESULT Abort(std::uintptr_t ASink) override;
    HRESULT Get_Logged(bool *Value) override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *out) override;
    HRESULT FindConnectionPoint(const QUuid &iid, zb::com::IConnectionPoint **out) override;

    struct SinkEntry
    {
        ULONG Cookie = 0;
        zb::com::ComPtr<ITormelEvents> Sink;
        QPointer<QObject> Thread; // null: call directly
        bool HasThread = false;
    };

private:
    // Runs body as a service call (see the class comment); answers its HRESULT
    // and leaves the failure's error info on the calling thread.
    HRESULT serviceCall(const QString &where, const std::function<void(QObject *caller)> &body);
    void communicate(const QString &Command, const QString &Option, ITormelEvents *Sink, bool IsSecure,
                     QObject *caller);
    void broadcast(const TSession &Session, ITormelEvents *Sink, QObject *sinkThread, bool sinkHasThread,
                   const QString &Name);

    void SendRequest(const QString &Name, const QString &Option, ITormelEvents *Sink, const QString &Flags,
                     QStringList &Answer, TSession &Session);
    void SendSecureRequest(const QString &Name, const QString &Option, ITormelEvents *Sink, const QString &Flags,
                           QStringList &Answer, TSession &Session);
    // What both send: the header logs, the session cookie, the proxy, the
    // request lock, the post or get and the answer, over either client.
    template <typename Client>
    void sendCommand(Client &Cli, const TServiceSettings &Settings, const QString &Name, const QString &Option,
                     ITormelEvents *Sink, const QString &Flags, QStringList &Answer, TSession &Session);
    TServiceSettings readSettings();
    TWorksItem *addWork(ITormelEvents *Sink, TCOMHttpCli *Plain, THTTPSCli *Secure);
    void removeWork(TWorksItem *Item);
    // Keeps a "Tormel=" cookie as the session cookie; false for any other.
    bool takeSessionCookie(const QString &CookieText);
    void finishAnswer(bool Secure, const QByteArray &Body, QStringList &Answer, TSession &Session,
                      const QString &CorePath);
    [[noreturn]] void failSend(int Number, const QString &Text, TSession &Session);

    void onSinksChanged();
    std::vector<SinkEntry> connectedSinks() const;
    // Calls fn on the thread of a sink; a failure of the sink raises error 101.
    void callSink(QObject *thread, bool hasThread, const std::function<HRESULT()> &fn);

    bool logged() const;
    void setLogged(bool v);
    QString sessionCookie() const;

    zb::com::ConnectionPoint<ITormelEvents> m_events{this};
    zb::com::ConnectionPointList m_points{&m_events};
    mutable std::mutex m_sinkLock;
    std::vector<SinkEntry> m_sinks; // kept current on every change of the connections
    ULONG m_rotCookie = 0;

    zb::com::ComPtr<ITavrinProvider> m_provider;
    std::mutex m_providerLock;
    bool m_dataEvents = false;

    std::mutex m_workLock;
    std::list<std::unique_ptr<TWorksItem>> m_works;

    mutable std::mutex m_stateLock;
    bool m_logged = false;
    bool m_locked = false;
    QString m_lockMessage;
    QString m_sessionCookie;
};

// The module-wide state: created on first use, alive until the module unloads.
// The cookie manager works in mode 1 (the shared jar) when the process's
// command line has the switch "cookie:ie", else in mode 2.
TCookManager &ModuleCookieManager();
TDomainsIPList &ModuleHostCache();

} // namespace tormel
