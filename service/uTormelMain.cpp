/*
 * Takes service commands, sends them through the plain or the secure HTTP client and passes the
 * answers to event sinks. Communicate goes through serviceCall, which moves the work to a worker
 * thread when the caller has an event loop, to communicate; that handles local commands itself and
 * sends the others by way of sendCommand and finishAnswer. Results go to the command's sink
 * through callSink and to the connected sinks through broadcast, on the sinks' own threads. Log-on
 * state, sinks, running works and the provider each have their own lock; a further lock orders the
 * requests.
 */
#include "service/uTormelMain.h"

#include "service/TrafficLog.h"
#include "service/uCOMHttpCli.h"
#include "shared/http/uCookManager.h"
#include "service/uHTTP_SSL.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/ComServer.h"
#include "platform/core/CorePath.h"
#include "platform/text/StringList.h"
#include "shared/zbcommon/uOle.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QUrl>

#include <atomic>
#include <thread>
#include <type_traits>

namespace tormel {

namespace {

const QString kSource = QStringLiteral("Tormel.TormelMain");

// One request at a time passes from its start until its response headers
// arrive; the thread holding it may start nested requests.
std::recursive_mutex &requestLock()
{
    // One lock for the process, so requests of different TTormelMain objects also wait for each
    // other.
    static std::recursive_mutex lock;
    return lock;
}

// The request lock as one send holds it: taken just before the request
// starts, given back at the end of the response headers or at the end of the
// send, whichever comes first (and only once).
class RequestLockHold
{
public:
    RequestLockHold() = default;
    RequestLockHold(const RequestLockHold &) = delete;
    RequestLockHold &operator=(const RequestLockHold &) = delete;
    ~RequestLockHold() { release(); }
    void take()
    {
        requestLock().lock();
        m_held = true;
    }
    // Has to run on the thread that called take, because a mutex belongs to the thread that locked
    // it. Clearing m_held first makes the later calls, from the clean-up and the destructor, do
    // nothing.
    void release()
    {
        if (m_held) {
            m_held = false;
            requestLock().unlock();
        }
    }

private:
    bool m_held = false;
};

// A QObject living in the calling thread, through which other threads run
// calls on it; null when the thread runs no event loop.
QObject *threadAnchor()
{
    QThread *t = QThread::currentThread();
    if (!t->eventDispatcher())
        return nullptr;
    if (QCoreApplication::instance() && t == QCoreApplication::instance()->thread()) {
        static QObject *mainAnchor = new QObject; // lives as long as the process
        return mainAnchor;
    }
    // Every other thread gets its own anchor, destroyed when the thread ends.
    thread_local std::unique_ptr<QObject> anchor;
    if (!anchor)
        anchor = std::make_unique<QObject>();
    return anchor.get();
}

// Never returns. serviceCall turns the exception into the HRESULT and error information its caller
// sees.
[[noreturn]] void raise(int number, const QString &text)
{
    throw zb::com::ComError(ErrorNumberToHResult(number), text, kSource);
}

// The profile holds seconds, the clients take milliseconds: 30 gives 30000, and 0 or less gives
// 60000.
int timeoutMs(const THostConfiguration &c)
{
    // A profile that never set its time-out waits a minute, as the updater does.
    return (c.Timeout > 0 ? c.Timeout : 60) * 1000;
}

// Points a client of either kind at the proxy field of the settings, unless
// they ask for a direct connection.
template <typename Client>
void useProxy(Client &cli, const THostConfiguration &cfg, const QString &proxyField)
{
    if (cfg.Proxy_Mode == 1)
        return;
    QString host, port;
    SplitProxy(proxyField, host, port);
    cli.Proxy = host;
    cli.ProxyPort = port;
    // The same log-on serves both proxy fields, the one for plain and the one for secure requests.
    if (cfg.HTTP_Authentication) {
        cli.ProxyUsername = cfg.HTTP_UserName;
        cli.ProxyPassword = cfg.HTTP_Password;
    }
}

// Addresses a command: a form posted to the service's address when the flags
// hold "/POST" (body and sent carry it and must outlive the request), else a
// GET of the command's query address. Answers whether it posts.
template <typename Client>
bool addressCommand(Client &cli, const QString &Name, const QString &Option, const QString &Flags,
                    const THostConfiguration &cfg, QByteArray &body, QBuffer &sent)
{
    // communicate has put the flags in upper case, so a case-sensitive search is enough.
    if (!Flags.contains(QLatin1String("/POST"))) {
        cli.URL = ServiceGetAddress(cfg.ServiceURL, Name, cfg.Language, Option);
        return false;
    }
    // The text has to be in place before the buffer is opened, since the QBuffer reads straight
    // from this array.
    body = ServicePostBody(Name, cfg.Language, Option);
    sent.open(QIODevice::ReadOnly);
    cli.SendStream = &sent;
    cli.ContentTypePost = QStringLiteral("application/x-www-form-urlencoded");
    cli.URL = EscapeServiceUrl(cfg.ServiceURL);
    return true;
}

} // namespace

TCookManager &ModuleCookieManager()
{
    // Built on first use and kept, so the switch is read once and both kinds of client share the
    // same cookies.
    static TCookManager manager(HasCommandLineSwitch(QStringLiteral("cookie:ie")) ? 1 : 2);
    return manager;
}

TDomainsIPList &ModuleHostCache()
{
    static TDomainsIPList cache;
    return cache;
}

TTormelMain::TTormelMain()
{
    m_events.setOnChanged([this] { onSinksChanged(); });
    // A weak registration does not keep the object alive, so the destructor has to revoke it.
    zb::com::RegisterActiveObject(static_cast<ITormel *>(this), CLASS_TormelMain, zb::com::ACTIVEOBJECT_WEAK,
                                  &m_rotCookie);
    try {
        m_provider = zb::com::activeOrNewInstance<ITavrinProvider>(CLASS_TavrinProvider);
    } catch (const zb::com::ComError &) {
        // Tried again by every send; a send without a provider fails with its reason.
    }
    // Sent with each request until the service hands out a session cookie of its own.
    m_sessionCookie = kInitialSessionCookie;
}

TTormelMain::~TTormelMain()
{
    // Goes first: unadviseAll would otherwise call onSinksChanged on an object being destroyed.
    m_events.setOnChanged({});
    m_events.unadviseAll();
    m_provider.reset();
    {
        std::lock_guard g(m_workLock);
        m_works.clear();
    }
    if (m_rotCookie)
        zb::com::RevokeActiveObject(m_rotCookie);
}

// ---- connection points and sinks -----------------------------------------

HRESULT TTormelMain::EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *out)
{
    return m_points.enumerate(out);
}

HRESULT TTormelMain::FindConnectionPoint(const QUuid &iid, zb::com::IConnectionPoint **out)
{
    return m_points.find(iid, out);
}

void TTormelMain::onSinksChanged()
{
    // Runs on the thread that advised or unadvised: a new sink belongs to it.
    QList<zb::com::ConnectData> now;
    m_events.EnumConnections(&now);
    QObject *here = threadAnchor();
    std::lock_guard g(m_sinkLock);
    std::vector<SinkEntry> next;
    for (const auto &c : now) {
        // A sink already known keeps its entry, and with it its own thread, even when another
        // thread's advise caused this call.
        auto old = std::find_if(m_sinks.begin(), m_sinks.end(),
                                [&](const SinkEntry &e) { return e.Cookie == c.cookie; });
        if (old != m_sinks.end()) {
            next.push_back(*old);
            continue;
        }
        SinkEntry e;
        e.Cookie = c.cookie;
        e.Sink = c.sink.as<ITormelEvents>();
        e.Thread = here;
        // Keeps apart a sink that never had an event loop, which is called directly, from one
        // whose thread has ended, which is skipped.
        e.HasThread = here != nullptr;
        // A sink that does not offer ITormelEvents is left out of the list.
        if (e.Sink)
            next.push_back(std::move(e));
    }
    m_sinks.swap(next);
}

std::vector<TTormelMain::SinkEntry> TTormelMain::connectedSinks() const
{
    // Answers a copy, so that sinks are called without the lock held; a sink that advises or
    // unadvises in its handler would otherwise block on it.
    std::lock_guard g(m_sinkLock);
    return m_sinks;
}

void TTormelMain::callSink(QObject *thread, bool hasThread, const std::function<HRESULT()> &fn)
{
    HRESULT hr = S_OK;
    QString text;
    // Exceptions are caught inside the call because it may run in another thread's event loop,
    // which they must not cross. They travel back as code and text and are raised again below.
    auto call = [&] {
        try {
            // Removes leftovers, so that error information found afterwards comes from this call.
            zb::com::clearErrorInfo();
            hr = fn();
            if (FAILED(hr)) {
                const auto info = zb::com::takeErrorInfo();
                // The description counts only when it belongs to the same code; otherwise the
                // general text for the code is used.
                text = info && info->code == hr ? info->description : zb::com::hrMessage(hr);
            }
        } catch (const zb::com::ComError &e) {
            hr = e.code();
            text = e.description();
        } catch (const std::exception &e) {
            hr = E_FAIL;
            text = QString::fromUtf8(e.what());
        } catch (...) {
            hr = E_UNEXPECTED;
            text = zb::com::hrMessage(E_UNEXPECTED);
        }
    };
    // A call on the sink's own thread must be direct, since a blocking queued call to the current
    // thread would wait for itself. From elsewhere the call waits until the sink's event loop has
    // run it.
    if (!hasThread || (thread && thread->thread() == QThread::currentThread()))
        call();
    else if (!thread)
        return; // the sink's thread has ended: nobody is there to tell
    else
        QMetaObject::invokeMethod(thread, call, Qt::BlockingQueuedConnection);
    if (FAILED(hr))
        raise(status::sinkFailed,
              QStringLiteral("Client-side exception \"%1\".\r\nTry to repeat the operation. In case it fails "
                             "again, contact Zembra Support")
                  .arg(text));
}

// ---- state ---------------------------------------------------------------

bool TTormelMain::logged() const
{
    std::lock_guard g(m_stateLock);
    return m_logged;
}

void TTormelMain::setLogged(bool v)
{
    std::lock_guard g(m_stateLock);
    m_logged = v;
}

QString TTormelMain::sessionCookie() const
{
    std::lock_guard g(m_stateLock);
    return m_sessionCookie;
}

HRESULT TTormelMain::Get_Logged(bool *Value)
{
    if (!Value)
        return E_POINTER;
    *Value = logged();
    return S_OK;
}

HRESULT TTormelMain::Get_DataEventsEnabled(bool *Value)
{
    if (!Value)
        return E_POINTER;
    *Value = m_dataEvents;
    return S_OK;
}

HRESULT TTormelMain::Set_DataEventsEnabled(bool)
{
    // The flag stays off: the data events have no listener in the suite.
    return S_OK;
}

// ---- calls ---------------------------------------------------------------

HRESULT TTormelMain::serviceCall(const QString &where, const std::function<void(QObject *caller)> &body)
{
    zb::com::clearErrorInfo();
    // Taken here, on the caller's thread; inside the worker threadAnchor would answer for the
    // wrong one.
    QObject *caller = threadAnchor();
    const QString source = kSource + QLatin1Char('.') + where;
    HRESULT hr = S_OK;
    std::optional<zb::com::ErrorInfo> info;
    auto run = [&] {
        hr = zb::com::safeCall(source, [&] { body(caller); });
        info = zb::com::takeErrorInfo();
    };
    if (!caller) {
        run();
    } else {
        // The caller keeps processing its events while a worker runs the call.
        QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
        // Set by the worker and read by the waiting thread, hence atomic.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            run();
            done = true;
            // Follows done = true. Woken before that, the caller could look at the flag, find it
            // unset and go back to sleep with nothing left to wake it.
            dispatcher->wakeUp();
        });
        // Sink calls made by the worker are delivered in this loop, which is why the caller must
        // not simply block. Other events run too, so further calls into this object can start
        // before this one has returned.
        while (!done.load())
            dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // The worker uses this function's locals by reference, so it must have ended before they
        // go.
        worker.join();
    }
    // The information was collected on the thread that ran the body; it is set again here, where
    // the caller looks for it.
    if (info)
        zb::com::setErrorInfo(*info);
    return hr;
}

HRESULT TTormelMain::OpenSession(const QString &User, const QString &Password, ITormelEvents *Sink)
{
    // The values are encoded, so that a "&", "=", "+" or "%" in a password
    // arrives whole; the data centre decodes them.
    const QString option = QStringLiteral("&user=%1&password=%2")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(User)),
                                    QString::fromLatin1(QUrl::toPercentEncoding(Password)));
    // Always secure, as the option carries the password: "a&b" travels as "a%26b".
    return Communicate(QStringLiteral("open"), option, Sink, true);
}

HRESULT TTormelMain::CloseSession(ITormelEvents *Sink)
{
    const HRESULT hr = Communicate(QStringLiteral("close"), QString(), Sink, false);
    if (SUCCEEDED(hr))
        setLogged(false);
    return hr;
}

HRESULT TTormelMain::Communicate(const QString &Command, const QString &Option, ITormelEvents *Sink, bool IsSecure)
{
    return serviceCall(QStringLiteral("Communicate"),
                       [&](QObject *caller) { communicate(Command, Option, Sink, IsSecure, caller); });
}

HRESULT TTormelMain::Abort(std::uintptr_t ASink)
{
    // Held while the client is told to stop. The sending thread needs the same lock in removeWork
    // before its client can go, so the pointers in the list stay usable here.
    std::lock_guard g(m_workLock);
    for (auto it = m_works.begin(); it != m_works.end(); ++it) {
        TWorksItem &w = **it;
        // The sink's address serves as the key. Only the first match is ended, and no match at all
        // still answers S_OK.
        if (reinterpret_cast<std::uintptr_t>(w.Sink) != ASink)
            continue;
        if (w.IsSecure && w.Client)
            w.Client->Abort();
        else if (w.HttpClient)
            w.HttpClient->Abort();
        m_works.erase(it);
        break;
    }
    return S_OK;
}

void TTormelMain::communicate(const QString &Command, const QString &Option, ITormelEvents *Sink, bool IsSecure,
                              QObject *caller)
{
    // 1. Name and flags.
    QString name = Command;
    QString flags;
    const qsizetype slash = Command.indexOf(QLatin1Char('/'));
    // "list/post" gives name "list" and flags "/POST". The slash stays in the flags, since they
    // are searched for with it.
    if (slash >= 0) {
        flags = Command.mid(slash).toUpper().trimmed();
        name = Command.left(slash).trimmed();
    }

    // 2, 3. Local commands.
    const bool tm = name.startsWith(QLatin1String("tm:"));
    bool local = false;
    if (tm) {
        std::lock_guard g(m_stateLock);
        // These commands only change the state under the lock; all but "tm:broadcast" are finished
        // at the return below, without a word to the sinks.
        if (name == QLatin1String("tm:lock")) {
            m_locked = true;
            m_lockMessage = Option;
        } else if (name == QLatin1String("tm:unlock")) {
            m_locked = false;
            m_lockMessage.clear();
        } else if (name == QLatin1String("tm:close")) {
            m_logged = false;
        } else if (name == QLatin1String("tm:broadcast")) {
            local = true;
        }
    }
    if (flags.contains(QLatin1String("/OFFLINE")))
        local = true;
    if (tm && name != QLatin1String("tm:broadcast"))
        return;

    // 4. A server command while logged off tells every sink first.
    if (!local && name != QLatin1String("open") && !logged()) {
        // Made up here to look like the service's own report of a closed session, so that sinks
        // can log on again. The command is sent afterwards whether they did or not.
        TSession closed;
        closed.SessionStatus = status::sessionClosed;
        closed.CommandConfirm = name;
        broadcast(closed, Sink, caller, caller != nullptr, name);
    }

    // 5.
    for (int pass = 0; pass < 2; ++pass) {
        // A command is tried at most twice; the condition at the end of the loop decides on the
        // second pass.
        QStringList answer;
        TSession session;
        ITormelEvents *target = Sink;
        QObject *targetThread = caller;
        bool targetHasThread = caller != nullptr;
        QString deliver = name;
        bool locked;
        QString lockMessage;
        {
            // Copied so that the lock is free while the request runs and the sinks are called.
            std::lock_guard g(m_stateLock);
            locked = m_locked;
            lockMessage = m_lockMessage;
        }
        if (locked) {
            // Written in the "Name=value" form of a service answer, so a sink reads both alike. A
            // locked module answers local commands this way too.
            answer << QStringLiteral("SessionStatus=%1").arg(status::locked)
                   << QStringLiteral("SessionMessage=") + lockMessage;
            session.SessionStatus = status::locked;
            session.SessionMessage = lockMessage;
        } else if (!local) {
            if (IsSecure)
                SendSecureRequest(name, Option, Sink, flags, answer, session);
            else
                SendRequest(name, Option, Sink, flags, answer, session);
        } else {
            if (name == QLatin1String("tm:broadcast")) {
                const auto sinks = connectedSinks();
                if (!sinks.empty()) {
                    // A broadcast has its answer delivered to the first connected sink instead of
                    // the caller's; with none connected the caller's stays.
                    target = sinks.front().Sink.get();
                    targetThread = sinks.front().Thread;
                    targetHasThread = sinks.front().HasThread;
                }
            }
            // For a local command Option is the answer itself, as comma text.
            answer = zb::platform::fromCommaText(Option);
            if (!ReadSession(answer, session)) {
                throw zb::com::ComError(E_FAIL,
                                        QStringLiteral("'%1' is not a valid integer value")
                                            .arg(AnswerValue(answer, QStringLiteral("SessionStatus")).trimmed()),
                                        kSource);
            }
            // The sink is told the name in CommandConfirm, so the name the command was given with
            // is kept in the answer. Readers have to use this exact spelling of the key.
            zb::platform::setValue(answer, QStringLiteral("OriginalCommad"), name);
            deliver = session.CommandConfirm;
        }

        const int st = session.SessionStatus;
        // Statuses in this range are raised as errors to the caller; neither the command's sink
        // nor the others are told.
        if (st >= 2000 && st <= 2999)
            raise(st, session.SessionMessage);
        if (st == status::ok || st == status::dataChanged || st == status::okAlso) {
            // The log-on state changes before the sinks are called, so a command sent from a
            // handler already finds the new one.
            if (deliver == QLatin1String("open"))
                setLogged(true);
            else if (deliver == QLatin1String("close"))
                setLogged(false);
            if (target) {
                callSink(targetThread, targetHasThread, [&] {
                    // A copy, so that the name used by broadcast below stays as it is whatever the
                    // sink does with its argument.
                    QString c = deliver;
                    return target->CommandComplete(c, answer);
                });
            }
        } else if (target) {
            callSink(targetThread, targetHasThread, [&] {
                QString c = deliver;
                return target->CommandAborted(c, answer);
            });
        }
        broadcast(session, target, targetThread, targetHasThread, deliver);
        // Only a session reported closed leads to a second pass. broadcast has just called
        // SessionClosed on the sinks, which may have logged on, and the command is sent once more.
        // "open" is exempt, as logging on again would not help it.
        if (!(st == status::sessionClosed && deliver != QLatin1String("open")))
            break;
    }
}

void TTormelMain::broadcast(const TSession &Session, ITormelEvents *Sink, QObject *sinkThread, bool sinkHasThread,
                            const QString &Name)
{
    const int st = Session.SessionStatus;
    // A refused log-on concerns only the sink that asked for it; the connected sinks hear nothing.
    if ((st == status::wrongUser || st == status::wrongLogin) && Sink) {
        callSink(sinkThread, sinkHasThread,
                 [&] { return st == status::wrongUser ? Sink->WrongUser() : Sink->WrongLogin(); });
        return;
    }
    // The four statuses named here reach the connected sinks; the rest end with the command's own
    // sink.
    if (st != status::ok && st != status::sessionClosed && st != status::dataChanged && st != status::okAlso)
        return;
    for (const SinkEntry &e : connectedSinks()) {
        // The list is a copy taken at the start, and a handler called earlier in this loop may
        // have disconnected a later sink.
        if (!m_events.isConnected(e.Cookie))
            continue; // unadvised meanwhile
        ITormelEvents *s = e.Sink.get();
        callSink(e.Thread, e.HasThread, [&]() -> HRESULT {
            HRESULT hr = S_OK;
            if (st == status::sessionClosed) {
                QString c = Session.CommandConfirm;
                hr = s->SessionClosed(c);
            } else if (st == status::dataChanged) {
                QString c = Session.ServerMessage;
                hr = s->DataChanged(c);
            }
            // A closed session is reported as such and nothing more. After a data change the sink
            // still gets Login or Logoff when the command was "open" or "close".
            if (FAILED(hr) || st == status::sessionClosed)
                return hr;
            if (Name == QLatin1String("open"))
                hr = s->Login();
            else if (Name == QLatin1String("close"))
                hr = s->Logoff();
            return hr;
        });
    }
}

// ---- sending -------------------------------------------------------------

TServiceSettings TTormelMain::readSettings()
{
    // Covers both the creation of the provider and the reads, so sends on several threads use it
    // one after another. The profile is read anew for every send, and changed settings count from
    // the next command on.
    std::lock_guard g(m_providerLock);
    if (!m_provider)
        m_provider = zb::com::activeOrNewInstance<ITavrinProvider>(CLASS_TavrinProvider);
    TServiceSettings s;
    QString profile;
    zb::com::checkHr(m_provider->Get_LastProfile(&profile));
    zb::com::checkHr(m_provider->ReadVistrelProfile(profile, &s.Config));
    zb::com::checkHr(m_provider->Get_CorePath(&s.CorePath));
    if (s.CorePath.isEmpty())
        s.CorePath = zb::platform::corePath();
    return s;
}

// Fills the session first, then raises, so it never returns and code after a call to it runs only
// when nothing failed.
void TTormelMain::failSend(int Number, const QString &Text, TSession &Session)
{
    Session.SessionStatus = Number;
    Session.SessionMessage = Text;
    raise(Number, Text);
}

void TTormelMain::finishAnswer(bool Secure, const QByteArray &Body, QStringList &Answer, TSession &Session,
                               const QString &CorePath)
{
    Answer.clear();
    if (!Body.isEmpty()) {
        Answer = AnswerLines(Body);
        WriteTrafficLog(CorePath, Secure ? QStringLiteral("sec.Answer") : QStringLiteral("unsec.Answer"), Body);
    }
    // An answer whose session part cannot be read is treated like a failed connection.
    if (!ReadSession(Answer, Session))
        failSend(status::networkFailure, NetworkErrorText(Secure, QStringLiteral(" Server busy")), Session);
    const int st = Session.SessionStatus;
    // For these statuses the service's own message is raised to the caller, so they never reach
    // CommandAborted in communicate.
    if (st == 5 || st == 8 || st == 9 || st == 99)
        failSend(st, Session.SessionMessage, Session);
}

// The entry points at a client living on the sender's stack and does not own it. It must be
// removed before the client goes.
TWorksItem *TTormelMain::addWork(ITormelEvents *Sink, TCOMHttpCli *Plain, THTTPSCli *Secure)
{
    auto w = std::make_unique<TWorksItem>();
    w->Sink = Sink;
    w->HttpClient = Plain;
    w->Client = Secure;
    w->IsSecure = Secure != nullptr;
    TWorksItem *item = w.get();
    std::lock_guard g(m_workLock);
    m_works.push_back(std::move(w));
    return item;
}

void TTormelMain::removeWork(TWorksItem *Item)
{
    // Abort may have removed it already.
    std::lock_guard g(m_workLock);
    // Compares addresses without looking into the item, which may no longer exist.
    m_works.remove_if([Item](const std::unique_ptr<TWorksItem> &w) { return w.get() == Item; });
}

bool TTormelMain::takeSessionCookie(const QString &CookieText)
{
    if (!CookieText.startsWith(QLatin1String("Tormel="), Qt::CaseInsensitive))
        return false;
    std::lock_guard g(m_stateLock);
    // "Tormel=abc; path=/" is kept as "Tormel=abc". Without a ";" indexOf answers -1, and left(-1)
    // returns the whole text.
    m_sessionCookie = CookieText.left(CookieText.indexOf(QLatin1Char(';')));
    return true;
}

void TTormelMain::SendRequest(const QString &Name, const QString &Option, ITormelEvents *Sink,
                              const QString &Flags, QStringList &Answer, TSession &Session)
{
    const TServiceSettings st = readSettings();
    TCOMHttpCli cli;
    cli.Sink = Sink;
    cli.Command = Name;
    cli.HostCache = &ModuleHostCache();
    cli.CookieManager = &ModuleCookieManager();
    // The exclusion list matters only when a proxy is in use.
    if (st.Config.Proxy_Mode != 1)
        cli.SetProxyOverride(st.Config.Proxy_Exclude);
    sendCommand(cli, st, Name, Option, Sink, Flags, Answer, Session);
}

void TTormelMain::SendSecureRequest(const QString &Name, const QString &Option, ITormelEvents *Sink,
                                    const QString &Flags, QStringList &Answer, TSession &Session)
{
    const TServiceSettings st = readSettings();
    THTTPSCli cli;
    cli.SSLContext.Name = QStringLiteral("CTX");
    // The authorities' certificates are looked up in the core folder, under OpenSSL's hashed file
    // names.
    cli.SSLContext.CAPath = st.CorePath;
    cli.SSLContext.VerifyDepth = 6;
    cli.SSLContext.VerifyPeer = true;
    cli.SSLContext.CipherList = QStringLiteral("HIGH");
    cli.CookieManager = &ModuleCookieManager();
    // The secure client takes its time-out as a setting; the plain one gets the same value from
    // sendCommand as an argument.
    cli.Timeout = timeoutMs(st.Config);
    sendCommand(cli, st, Name, Option, Sink, Flags, Answer, Session);
}

namespace {

// The proxy's answer to CONNECT ends a header before the request has begun.
bool isTunnelAnswer(const THttpCli &) { return false; }
// The secure client keeps this state until the handler has returned, so the two headers can be
// told apart there.
bool isTunnelAnswer(const THTTPSCli &Cli) { return Cli.State() == THttpsState::httpTunnel; }

} // namespace

// The path common to both clients: register the work, set the events, send under the request lock,
// then turn the outcome into an answer or an error. The clients have different methods, so their
// calls stand in "if constexpr", which compiles only the fitting branch.
template <typename Client>
void TTormelMain::sendCommand(Client &cli, const TServiceSettings &st, const QString &Name, const QString &Option,
                              ITormelEvents *Sink, const QString &Flags, QStringList &Answer, TSession &Session)
{
    constexpr bool secure = std::is_same_v<Client, THTTPSCli>;
    const THostConfiguration &cfg = st.Config;
    Answer.clear();

    RequestLockHold lock;
    TWorksItem *item = nullptr;
    if constexpr (secure)
        item = addWork(Sink, nullptr, &cli);
    else
        item = addWork(Sink, &cli, nullptr);
    QBuffer received;
    received.open(QIODevice::WriteOnly);
    QByteArray body;
    QBuffer sent(&body);
    // Runs on every way out, exceptions included. It is declared after the buffers and therefore
    // runs before they are destroyed, while the client still exists: a plain client not yet
    // finished is stopped before its streams go.
    auto cleanup = qScopeGuard([&] {
        lock.release();
        if constexpr (!secure) {
            if (cli.State() != THttpState::httpReady)
                cli.Abort();
        }
        removeWork(item);
    });

    cli.OnRequestHeaderEnd = [&](auto *c) {
        WriteTrafficLog(st.CorePath, QStringLiteral("Request"), c->SentHeader().join(QStringLiteral("\r\n")).toUtf8());
    };
    cli.OnHeaderEnd = [&](auto *c) {
        WriteTrafficLog(st.CorePath, secure ? QStringLiteral("sec.Header") : QStringLiteral("unsec.Header"),
                        c->RcvdHeader().join(QStringLiteral("\r\n")).toUtf8());
        if (isTunnelAnswer(*c))
            return;
        // The next request may start from here on, while this one's body is still coming in.
        lock.release();
    };
    cli.OnCookie = [&](auto *, const QString &data, bool &accept) {
        // The session cookie is kept by this object and sent through cli.Cookie. Refusing it here
        // keeps it out of the shared store, from which it would be sent a second time.
        if (takeSessionCookie(data))
            accept = false;
    };
    cli.NoCache = true;
    cli.MultiThreaded = true;
    useProxy(cli, cfg, secure ? cfg.HTTPS_Proxy : cfg.HTTP_Proxy);
    cli.Agent = cfg.HTTP_UserAgent;
    cli.RcvdStream = &received;

    bool timedOut = false;
    try {
        if constexpr (secure)
            cli.InitContext();
        // Taken after InitContext, so other requests do not wait for the set-up.
        lock.take();
        // Read under the request lock: the request before has received its header by then, or has
        // ended, so a session cookie it brought is already in place.
        cli.Cookie = sessionCookie();
        const bool post = addressCommand(cli, Name, Option, Flags, cfg, body, sent);
        if constexpr (secure) {
            if (post)
                cli.PostSync();
            else
                cli.GetSync();
        } else {
            timedOut = (post ? cli.TimedPost(timeoutMs(cfg)) : cli.TimedGet(timeoutMs(cfg))) == 1;
        }
    } catch (const EHttpException &e) {
        // Turns the client's exception into the service's network error; the secure client's error
        // statuses arrive this way too.
        failSend(status::networkFailure, NetworkErrorText(secure, e.Message()), Session);
    }
    if constexpr (secure)
        timedOut = cli.TimedOut();
    // Tested before the status, because a request that timed out may have no usable one.
    if (timedOut)
        failSend(status::timeout, kTimeoutText, Session);
    // the secure client raises for an error status itself
    if (!secure && cli.StatusCode() >= 400)
        failSend(status::networkFailure, HttpStatusErrorText(cli.ReasonPhrase(), cli.StatusCode()), Session);
    finishAnswer(secure, received.data(), Answer, Session, st.CorePath);
}

} // namespace tormel
