/*
 * Runs HTTP requests to their end within an idle time-out, resolving hosts, choosing between proxy
 * and direct connection, and passing cookies to and from a cookie manager. A timed call hooks the
 * header event, starts the asynchronous request and pumps messages in TimedWait, while the Trigger
 * overrides push the deadline forward as the transfer makes progress. StartConnection resolves the
 * proxy first and the target second, each through resolveHost, which asks the shared host cache
 * before it starts a lookup and waits for it. The by-pass list then decides whether the proxy is
 * skipped. Deadline and time-out live in the client object, so they must be set before a wait
 * begins; the termination flag is shared by every client in the process.
 */
#include "shared/http/uHTTP.h"

#include "shared/http/SocketErrors.h"
#include "shared/http/UrlReference.h"

#include "platform/text/Format.h"
#include "platform/text/Mask.h"
#include "platform/text/StringList.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <algorithm>
#include <chrono>
#include <mutex>

using namespace zb::http;

namespace {

// Atomic because the quit signal or a setter writes it while clients waiting on other threads read
// it once a round.
std::atomic<bool> g_terminating{false};

// Taken from the steady clock, so that setting the system time neither shortens nor stretches a
// running deadline.
qint64 clockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watchApplicationQuit()
{
    static std::once_flag once;
    // Returning before call_once leaves the flag unused, so a client created before the
    // application object does not keep a later one from making the connection.
    if (!QCoreApplication::instance())
        return;
    std::call_once(once, [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [] { g_terminating = true; });
    });
}

// False without an application object; TimedWait then does not try to process application events.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool isCookieScheme(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.'))
            return false;
    }
    return true;
}

QString fold(const QString &s) { return s.toCaseFolded(); }

} // namespace

// ---------------------------------------------------------------- free routines

QString CutField(QString &Text, QChar Delimiter, bool Delete)
{
    const qsizetype pos = Text.indexOf(Delimiter);
    if (pos < 0) {
        QString all = Text;
        if (Delete)
            Text.clear();
        return all;
    }
    QString part = Text.left(pos);
    if (Delete)
        Text.remove(0, pos + 1);
    return part;
}

bool IsDottedQuad(const QString &Text)
{
    // Four runs of one to three digits (a request's host, nearly always) are
    // read here; any other text goes through the integer conversion, which
    // also takes signs, blanks, hexadecimal and leading zeros.
    int dots = 0;
    int digits = 0;
    int value = 0;
    bool plain = true;
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9' && digits < 3) {
            value = value * 10 + (u - '0');
            ++digits;
        } else if (u == '.' && digits > 0 && dots < 3) {
            if (value > 255)
                return false;
            ++dots;
            digits = 0;
            value = 0;
        } else {
            plain = false;
            break;
        }
    }
    if (plain && dots == 3 && digits > 0)
        return value <= 255;
    QString rest = Text;
    for (int i = 0; i < 4; ++i) {
        // The fourth part is all that remains, further dots included: of "1.2.3.4.5" it is "4.5",
        // which has to convert as one number.
        const QString part = i < 3 ? CutField(rest, QLatin1Char('.'), true) : rest;
        int v = 0;
        if (!zb::platform::tryStrToInt(part, v) || v < 0 || v > 255)
            return false;
    }
    return true;
}

QString RemoveBlanks(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        // Drops control characters such as tabs and line ends along with the space; blanks above
        // code 32, such as the no-break space, stay.
        if (c.unicode() > 32)
            out += c;
    }
    return out;
}

void JoinUrl(const QString &Base, const QString &Relative, QString &Result)
{
    // The first routine settles the common cases; what it declines goes through the general
    // resolver. Result is emptied before Base and Relative are read again, so it must not be the
    // same object as either. It stays empty when the reference cannot be resolved.
    if (resolveCommonReference(Base, Relative, Result))
        return;
    Result.clear();
    QString joined;
    if (resolveReference(Base, Relative, joined))
        Result = encodeUnsafeBeforeQuery(joined);
}

// Takes the first part as the cookie itself and the later ones as attributes, so a cookie that is
// named "path" is still read as a cookie. Unknown attributes are skipped, and of a repeated one
// the last wins.
TParsedCookie ParseCookieText(const QString &RawData)
{
    TParsedCookie c;
    const QStringList parts = RawData.split(QLatin1Char(';'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        // Only the first "=" separates, so "a=b=c" gives the name "a" and the value "b=c". Without
        // one, the part is a name with an empty value, as "secure" is.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? part : part.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        if (i == 0) {
            c.Name = name;
            c.Value = value;
            continue;
        }
        if (name.compare(QLatin1String("expires"), Qt::CaseInsensitive) == 0)
            c.Expires = value;
        else if (name.compare(QLatin1String("domain"), Qt::CaseInsensitive) == 0)
            c.Domain = value;
        else if (name.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0)
            c.Path = value;
        else if (name.compare(QLatin1String("secure"), Qt::CaseInsensitive) == 0)
            c.IsSecure = true;
    }
    return c;
}

// ---------------------------------------------------------------- TDomainsIPList

TDomainsIPList::TDomainsIPList()
{
    // Feeds lookups made through the cache back into it. In a reverse lookup Text is the address
    // and the results are names; in a forward one it is the other way round.
    m_lookups.SetFoundHandler([this](const QString &Text, bool Reverse, const QStringList &Results) {
        if (Reverse)
            AddHostNames(Results, Text);
        else
            AddAddresses(Results, Text);
    });
}

TDomainsIPList::~TDomainsIPList() = default;

bool TDomainsIPList::FindAddress(const QString &Name, QString &Address) const
{
    Address.clear();
    std::shared_lock lock(m_lock);
    // The index maps a case-folded name to a position that is valid in both m_names and
    // m_addresses. Address has already been emptied, so a miss leaves it empty.
    const int i = m_firstByName.value(fold(Name), -1);
    if (i < 0)
        return false;
    Address = m_addresses.at(i);
    return true;
}

bool TDomainsIPList::FindHostName(const QString &Address, QString &Name) const
{
    Name.clear();
    std::shared_lock lock(m_lock);
    const int i = m_firstByAddress.value(fold(Address), -1);
    if (i < 0)
        return false;
    Name = m_names.at(i);
    return true;
}

// The caller must hold m_lock exclusively. Name and address go to the same position of two
// parallel lists, which have to grow together. Once MaxPairs is reached, further pairs are dropped
// without notice and the older ones stay.
void TDomainsIPList::addLocked(const QString &Name, const QString &Address)
{
    if (m_names.size() >= MaxPairs)
        return;
    const int i = static_cast<int>(m_names.size());
    m_names << Name;
    m_addresses << Address;
    // Writes back an existing index, so the first pair of a name goes on answering: a name first
    // stored at 2 and added again at 5 still maps to 2. The later pair is kept in the lists and
    // counted.
    m_firstByName.insert(fold(Name), m_firstByName.value(fold(Name), i));
    m_firstByAddress.insert(fold(Address), m_firstByAddress.value(fold(Address), i));
}

void TDomainsIPList::AddAddresses(const QStringList &Addresses, const QString &Name)
{
    // One lock spans the whole result, so a reader does not see only part of a lookup's addresses.
    std::unique_lock lock(m_lock);
    for (const QString &a : Addresses)
        addLocked(Name, a);
}

void TDomainsIPList::AddHostNames(const QStringList &Names, const QString &Address)
{
    std::unique_lock lock(m_lock);
    for (const QString &n : Names)
        addLocked(n, Address);
}

void TDomainsIPList::AddPair(const QString &Address, const QString &Name)
{
    // A pair with an empty half would answer a search with nothing to use. Note the order of the
    // arguments, address first, which is the reverse of addLocked.
    if (Address.isEmpty() || Name.isEmpty())
        return;
    std::unique_lock lock(m_lock);
    addLocked(Name, Address);
}

int TDomainsIPList::Count() const
{
    std::shared_lock lock(m_lock);
    return static_cast<int>(m_names.size());
}

// ---------------------------------------------------------------- TProxyOverrideList

namespace {

// Splits a by-pass entry into scheme, host mask and port; "?" and "*" are
// mask characters here, never a query.
void splitEntry(const QString &entry, QString &scheme, QString &host, QString &port)
{
    QString rest = entry;
    scheme.clear();
    port.clear();
    const qsizetype sep = rest.indexOf(QLatin1String("://"));
    if (sep >= 0) {
        scheme = rest.left(sep);
        rest = rest.mid(sep + 3);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        rest.truncate(slash);
    // Anything up to the last "@" is taken as user information and dropped; the path was cut
    // before, so an "@" in it plays no part.
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        rest = rest.mid(at + 1);
    const qsizetype close = rest.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    // A colon counts as the port separator only after the last "]". "[::1]:8080" splits into
    // "[::1]" and "8080", whereas "[::1]" alone has its last colon inside the brackets and stays
    // whole.
    if (colon >= 0 && colon > close) {
        host = rest.left(colon);
        port = rest.mid(colon + 1);
    } else {
        host = rest;
    }
}

// An invalid mask in the list matches nothing: a typing error in the
// settings must not make a request fail.
bool maskMatches(const QString &text, const QString &mask)
{
    try {
        return zb::platform::matchesMask(text, mask);
    } catch (const zb::platform::MaskError &) {
        return false;
    }
}

} // namespace

TProxyOverrideList::TProxyOverrideList() = default;

// Keeps the text as given and builds the entries from a tidied copy: "a.com; b.com;;" becomes
// "a.com,b.com" and so two entries.
void TProxyOverrideList::SetText(const QString &Text)
{
    m_text = Text;
    QString t = Text;
    if (t.endsWith(QLatin1Char(';')))
        t.chop(1);
    t = RemoveBlanks(t);
    t.replace(QLatin1Char(';'), QLatin1Char(','));
    // One pass turns ",,," into ",,", so it is repeated until no empty entry is left between two
    // others.
    while (t.contains(QLatin1String(",,")))
        t.replace(QLatin1String(",,"), QLatin1String(","));
    if (t.endsWith(QLatin1Char(',')))
        t.chop(1);
    m_items = zb::platform::fromCommaText(t);
    std::stable_sort(m_items.begin(), m_items.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

bool TProxyOverrideList::Matches(const QString &Host, const QString &Scheme, const QString &Port) const
{
    if (Host.isEmpty() || m_items.isEmpty())
        return false;
    // A host without a dot counts as local, whatever its scheme and port.
    if (!Host.contains(QLatin1Char('.')) && m_items.contains(QStringLiteral("<local>"), Qt::CaseInsensitive))
        return true;
    const QString scheme = Scheme.isEmpty() ? QStringLiteral("http") : Scheme;
    const QString port = Port.isEmpty() ? QStringLiteral("80") : Port;
    for (const QString &entry : m_items) {
        QString eScheme, eHost, ePort;
        splitEntry(entry, eScheme, eHost, ePort);
        if (!eScheme.isEmpty() && !maskMatches(scheme, eScheme))
            continue;
        if (!ePort.isEmpty() && !maskMatches(port, ePort))
            continue;
        if (maskMatches(Host, eHost))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- TTimedHttpCli

TTimedHttpCli::TTimedHttpCli()
{
    watchApplicationQuit();
}

TTimedHttpCli::~TTimedHttpCli() = default;

void TTimedHttpCli::SetApplicationTerminating(bool Terminating) { g_terminating = Terminating; }

bool TTimedHttpCli::ApplicationTerminating()
{
    return g_terminating.load() || QCoreApplication::closingDown();
}

void TTimedHttpCli::SetProxyOverride(const QString &Value)
{
    // Unchanged text does not rebuild the list. Until a different text has been set m_byPass stays
    // null, which StartConnection takes as no by-pass at all.
    if (Value == m_proxyOverride)
        return;
    m_proxyOverride = Value;
    if (!m_byPass)
        m_byPass = std::make_unique<TProxyOverrideList>();
    m_byPass->SetText(Value);
}

bool TTimedHttpCli::CookieManagerActive() const
{
    return CookieManager && CookieManager->Mode() != 0;
}

QString TTimedHttpCli::CookieUrl() const
{
    const QString &loc = Location();
    const qsizetype sep = loc.indexOf(QLatin1String("://"));
    if (sep > 0 && isCookieScheme(QStringView(loc).left(sep)))
        return loc;
    return QStringLiteral("http://") + loc;
}

// Must be paired with RestoreHeaderHandler. A second hook before that would save the wrapper
// itself, and HeaderDataHook would then call itself without end. It also sets m_timeout, on which
// the later deadlines rest.
void TTimedHttpCli::HookHeaderHandler(int Timeout)
{
    m_savedHeaderHandler = OnHeaderData;
    OnHeaderData = [this](THttpCli *Sender) { HeaderDataHook(Sender); };
    m_timeout = Timeout;
}

void TTimedHttpCli::RestoreHeaderHandler()
{
    OnHeaderData = m_savedHeaderHandler;
    m_savedHeaderHandler = nullptr;
}

// The time-out, in milliseconds, limits the silence between two signs of progress and not the
// whole request: with 30000, a download that brings data every 20 seconds goes on.
void TTimedHttpCli::ResetDeadline() { m_deadline = clockMs() + m_timeout; }

void TTimedHttpCli::HeaderDataHook(THttpCli *Sender)
{
    ResetDeadline();
    if (m_savedHeaderHandler)
        m_savedHeaderHandler(Sender);
}

quint8 TTimedHttpCli::TimedGet(int Timeout) { return timedRequest(Timeout, THttpRequest::httpGET); }
quint8 TTimedHttpCli::TimedPost(int Timeout) { return timedRequest(Timeout, THttpRequest::httpPOST); }
quint8 TTimedHttpCli::TimedHead(int Timeout) { return timedRequest(Timeout, THttpRequest::httpHEAD); }

// Answers 0 when the request ended, 1 when it timed out or the application is closing, and 2 when
// it was cancelled. A request that ended with an HTTP or socket error may also give 0, so callers
// have to look at the status too.
quint8 TTimedHttpCli::timedRequest(int Timeout, THttpRequest type)
{
    HookHeaderHandler(Timeout);
    quint8 result = 0;
    try {
        switch (type) {
        case THttpRequest::httpGET: GetASync(); break;
        case THttpRequest::httpPOST: PostASync(); break;
        case THttpRequest::httpHEAD: HeadASync(); break;
        }
        result = TimedWait(Timeout, {THttpState::httpReady});
    } catch (...) {
        // The caller's own handler has to come back on this path as well, or the wrapper would
        // stay installed and be saved by the next hook.
        RestoreHeaderHandler();
        throw;
    }
    RestoreHeaderHandler();
    return result;
}

// The time-out argument is not used: the wait goes by m_timeout, which must have been set before.
// When a wanted state is already reached, it returns without pumping.
quint8 TTimedHttpCli::TimedWait(int, std::initializer_list<THttpState> States)
{
    auto reached = [&] { return std::find(States.begin(), States.end(), State()) != States.end(); };
    ResetDeadline();
    quint8 result = 0;
    const bool mainThread = onMainThread();
    // Lets the request's own error correct the result. An end caused by a time-out inside the
    // request, such as that of a host lookup, is reported as 1 even though the loop ended
    // normally; a result of 1 is left alone.
    auto fixUp = [&] {
        if (result != 1) {
            if (RequestDoneError() == 3)
                result = 2;
            else if (RequestDoneError() == WsaeTimedOut)
                result = 1;
        }
    };
    try {
        while (!reached()) {
            const qint64 left = std::max<qint64>(0, m_deadline - clockMs());
            // The main thread waits in slices of at most 5 ms and handles application events
            // between them, so the interface stays responsive. Other threads use 50 ms, which
            // still lets them notice termination and OnWait soon.
            if (mainThread) {
                QCoreApplication::processEvents();
                ProcessMessages(static_cast<int>(std::min<qint64>(left, 5)));
            } else {
                ProcessMessages(static_cast<int>(std::min<qint64>(left, 50)));
            }
            if (reached())
                break;  // a request that ended in this round has ended, deadline or not
            if (ApplicationTerminating() || clockMs() > m_deadline || StatusCode() == WsaeTimedOut) {
                CancelRequest();
                result = 1;
                break;
            }
            // Asked once a round, after the deadline test; the handler must set CanAbort each time
            // it wants to stop, as it starts out false.
            if (OnWait) {
                bool CanAbort = false;
                OnWait(this, CanAbort);
                if (CanAbort) {
                    CancelRequest();
                    result = 2;
                    break;
                }
            }
        }
    } catch (...) {
        fixUp();
        throw;
    }
    fixUp();
    return result;
}

void TTimedHttpCli::CancelRequest() { RequestStop(PendingStop::Cancel); }

// Strips the object of one job's handlers, streams, credentials and proxy, so that it can serve
// another. The proxy override and the time-out are left as they are; the host cache and cookie
// manager go only with TKeep::Nothing.
void TTimedHttpCli::ForgetJob(TKeep Keep)
{
    OnStateChange = nullptr;
    OnSessionConnected = nullptr;
    OnRequestHeaderBegin = nullptr;
    OnRequestHeaderEnd = nullptr;
    OnHeaderBegin = nullptr;
    OnHeaderData = nullptr;
    OnCookie = nullptr;
    OnHeaderEnd = nullptr;
    OnLocationChange = nullptr;
    OnDocBegin = nullptr;
    OnDocData = nullptr;
    OnDocEnd = nullptr;
    OnSendBegin = nullptr;
    OnSendData = nullptr;
    OnSendEnd = nullptr;
    OnRequestDone = nullptr;
    OnWait = nullptr;
    OnCookieParsed = nullptr;
    // Otherwise a RestoreHeaderHandler still to come would put the old job's handler back into
    // OnHeaderData.
    m_savedHeaderHandler = nullptr;
    SendStream = nullptr;
    RcvdStream = nullptr;
    Tag = 0;
    Username.clear();
    Password.clear();
    Reference.clear();
    Cookie.clear();
    Proxy.clear();
    ProxyPort = QStringLiteral("80");
    ProxyUsername.clear();
    ProxyPassword.clear();
    if (Keep == TKeep::Nothing) {
        HostCache = nullptr;
        CookieManager = nullptr;
    }
}

void TTimedHttpCli::DnsLookup(const QString &Text, bool StopOnFailure)
{
    DnsResult.clear();
    DnsResultList.clear();
    m_stopOnFailure = StopOnFailure;
    // Has to precede the start of the lookup. With a proxy, the state may still be
    // httpDnsLookupDone from the proxy's lookup, and the wait for the target would then end at
    // once with the old answer.
    SetState(THttpState::httpDnsLookup);
    // 0 is a reverse lookup, from address to name, and 1 a forward one. DnsLookupDone reads this
    // and m_lookupText when the answer arrives.
    m_lookupKind = IsDottedQuad(Text) ? 0 : 1;
    m_lookupText = Text;
    try {
        zb::http::HostLookups *shared = HostCache ? &HostCache->Lookups() : nullptr;
        if (m_lookupKind == 0)
            ReverseDnsLookupStart(Text, shared);
        else
            DnsLookupStart(Text, shared);
    } catch (const std::exception &e) {
        // A lookup that cannot be started ends the request: the ready state releases the wait in
        // resolveHost, which reports failure because of the 404.
        SetStatus(404, QString::fromUtf8(e.what()));
        SetState(THttpState::httpReady);
    }
}

void TTimedHttpCli::SocketDnsLookupDone(int Error) { DnsLookupDone(this, Error); }

void TTimedHttpCli::DnsLookupDone(THttpCli *, int Error)
{
    DnsResult.clear();
    // The request is being aborted, so a late answer must not move it to another state.
    if (State() == THttpState::httpAborting)
        return;
    // A forward lookup that found no address fails like an unknown name:
    // there is nothing to connect to.
    if (m_lookupKind == 1 && Error == 0 && DnsResultList.isEmpty())
        Error = WsaNoData;
    // An address needs no name to be reached: a reverse lookup that finds
    // none, for whatever reason, leaves the address to be used.
    const bool failed = Error != 0 && m_lookupKind == 1;
    if (failed) {
        SetRequestDoneError(Error);
        SetLastError(Error);
        SetStatus(404, m_lookupKind == 0
                           ? QStringLiteral("can't resolve IP address (%1) to hostname").arg(m_lookupText)
                           : QStringLiteral("can't resolve hostname (%1) to IP address").arg(m_lookupText));
        // Either the failure ends the request, or it is only recorded and the state moves on, so
        // that a proxied request can continue without the target's address.
        if (m_stopOnFailure)
            SessionClosed(Error);
        else
            SetState(THttpState::httpDnsLookupDone);
        return;
    }
    // The cache's lookups stored the pairs of a lookup made through them.
    DnsResult = m_lookupKind == 0 ? m_lookupText : DnsResultList.value(0);
    SetState(THttpState::httpDnsLookupDone);
}

// Fills in whichever of name and address the host in m_hostName is not. On failure the half given
// by the host itself stays set, so a caller can still use a numeric address whose name could not
// be found.
bool TTimedHttpCli::resolveHost(bool stopOnFailure, QString &name, QString &address)
{
    const QString host = m_hostName;
    const bool quad = IsDottedQuad(host);
    name.clear();
    address.clear();
    if (quad)
        address = host;
    else
        name = host;
    if (HostCache) {
        if (quad ? HostCache->FindHostName(address, name) : HostCache->FindAddress(name, address))
            return true;
        if (quad)
            name.clear();
        else
            address.clear();
        if (quad)
            address = host;
        else
            name = host;
    }
    DnsLookup(host, stopOnFailure);
    // Both states are needed: a failure that stops the request ends in httpReady, while a success
    // or a tolerated failure ends in httpDnsLookupDone.
    const quint8 r = TimedWait(m_timeout, {THttpState::httpReady, THttpState::httpDnsLookupDone});
    if (r == 1) {
        // the lookup outlived the time-out: the request timed out, it was not cancelled
        SetRequestDoneError(WsaeTimedOut);
        return false;
    }
    if (r == 2 || StatusCode() == 404)
        return false;
    // The cache's first pair when it holds the name (it may be full); else
    // the lookup's own answer.
    QString counterpart;
    if (!HostCache
        || !(quad ? HostCache->FindHostName(address, counterpart) : HostCache->FindAddress(name, counterpart)))
        counterpart = DnsResult;  // of a reverse lookup: the address itself
    if (quad)
        name = counterpart;
    else
        address = counterpart;
    return true;
}

void TTimedHttpCli::StartConnection()
{
    QString connectAddress;
    QString proxyHost, proxyPortText;
    const bool proxied = !Proxy.isEmpty();
    QString proto, user, pass, host, port, path;

    if (proxied) {
        ParseURL(Proxy, proto, user, pass, host, port, path);
        m_hostName = host;
        QString name, address;
        const bool ok = resolveHost(!IsDottedQuad(host), name, address);
        // The request may have ended during the wait, and going on would connect for a request
        // that is already over.
        if (State() == THttpState::httpReady)
            return;  // cancelled or ended while looking up
        if (!ok && address.isEmpty()) {
            SessionClosed(RequestDoneError());
            return;
        }
        connectAddress = address;
        proxyHost = host;
        // A port within the proxy's address takes precedence over ProxyPort.
        proxyPortText = port.isEmpty() ? ProxyPort : port;
    }

    ParseURL(Location(), proto, user, pass, host, port, path);
    m_hostName = host;
    QString hostName, hostAddress;
    // The target is looked up even behind a proxy, because by-pass masks are matched against both
    // its name and its address. A failure is then tolerated, as the connection goes to the proxy's
    // address.
    const bool ok = resolveHost(!proxied && !IsDottedQuad(host), hostName, hostAddress);
    if (State() == THttpState::httpReady)
        return;
    // Without a proxy connectAddress is still empty here, so a failed lookup ends the request;
    // with one it holds the proxy's address and the request goes on.
    if (!ok && connectAddress.isEmpty()) {
        SessionClosed(RequestDoneError());
        return;
    }

    const bool direct = !proxied
                        || (m_byPass && (m_byPass->Matches(hostName, proto, port)
                                         || m_byPass->Matches(hostAddress, proto, port)));
    m_targetHost = host;
    // Credentials in the URL replace those set on the client; absent ones leave them untouched.
    if (!user.isEmpty())
        Username = user;
    if (!pass.isEmpty())
        Password = pass;
    if (direct) {
        m_targetPort = port.isEmpty() ? (proto.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                                             ? QStringLiteral("443")
                                             : QStringLiteral("80"))
                                      : port;
        connectAddress = hostAddress;
    } else {
        if (connectAddress.isEmpty())
            connectAddress = hostAddress;
        m_targetPort = proxyPortText;
    }
    SetDocName(DocNameOfPath(path));

    // Reached, for instance, when a by-pass mask matches the target's name but its lookup failed:
    // a direct connection then has no address to go to.
    if (connectAddress.isEmpty()) {
        SessionClosed(RequestDoneError());
        return;
    }
    // Clears what a tolerated lookup failure left behind. Otherwise its 404 or time-out error
    // would remain and TimedWait could report a successful transfer as timed out.
    SetRequestDoneError(0);
    SetLastError(0);
    SetStatus(0, QString());
    ConnectTransfer(!direct, proxyHost, proxyPortText, connectAddress);
}

void TTimedHttpCli::TriggerSessionConnected(int ErrCode)
{
    ResetDeadline();
    THttpCli::TriggerSessionConnected(ErrCode);
}

void TTimedHttpCli::TriggerDocData(const char *Data, int Len)
{
    ResetDeadline();
    THttpCli::TriggerDocData(Data, Len);
}

void TTimedHttpCli::TriggerSendData(const char *Data, int Len)
{
    ResetDeadline();
    THttpCli::TriggerSendData(Data, Len);
}

// The cookie passes up to two checks before it is stored: the inherited trigger, then
// OnCookieParsed, which is called only with an active manager. Either can refuse it through
// Accept.
void TTimedHttpCli::TriggerCookie(const QString &Data, bool &Accept)
{
    THttpCli::TriggerCookie(Data, Accept);
    if (!Accept || !CookieManagerActive())
        return;
    if (OnCookieParsed) {
        const TParsedCookie c = ParseCookieText(Data);
        OnCookieParsed(this, c.Name, c.Value, c.Expires, c.Domain, c.Path, c.IsSecure, Data, Accept);
    }
    // The manager gets the raw text and parses it itself, so changes a handler makes to its parsed
    // copies do not reach the store.
    if (Accept)
        CookieManager->SetCookie(CookieUrl(), Data);
}

void TTimedHttpCli::TriggerRequestHeaderBegin()
{
    THttpCli::TriggerRequestHeaderBegin();
    if (!CookieManagerActive())
        return;
    QString cookies;
    CookieManager->GetCookie(CookieUrl(), cookies);
    // The caller's own cookies come first and the manager's are appended: "a=1" and "b=2" are sent
    // as "a=1; b=2". A Cookie of blanks only counts as empty, which avoids a leading separator.
    if (Cookie.trimmed().isEmpty())
        Cookie = cookies;
    else if (!cookies.isEmpty())
        Cookie += QStringLiteral("; ") + cookies;
}
