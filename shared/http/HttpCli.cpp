/*
 * Runs HTTP requests over libcurl, hop by hop, from a loop that the owner has to pump. Starting a
 * request just records it; ProcessMessages calls runPending, which carries out one due step at a
 * time: a stop, a start or a finished lookup. StartConnection and ConnectTransfer turn the current
 * location and settings into a transfer, whose callbacks come back through HttpCliTransfer and
 * fill the answer record m_a. finishTransfer then either queues a redirection as a new start or
 * ends the request. m_startPending and m_transferActive tell which stage is due, and m_pendingStop
 * is atomic because another thread may set it.
 */
#include "shared/http/HttpCli.h"

#include "shared/http/CurlTransfer.h"
#include "shared/http/HostLookups.h"
#include "shared/http/SocketErrors.h"
#include "shared/http/UrlReference.h"

#include "platform/core/VersionRecord.h"

#include <QtCore/QStringDecoder>

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/socket.h>

// The text is held twice: what() returns it as UTF-8 bytes, Message() as the original QString.
EHttpException::EHttpException(const QString &Msg, int ErrorCode)
    : std::runtime_error(Msg.toStdString()), m_message(Msg), m_errorCode(ErrorCode)
{
}

namespace zb::http {

namespace {

// Identifies a thread by the address of its own thread-local variable, which no other living
// thread shares. startRequest stores it and CalledFromOtherThread compares against it.
const void *currentThreadMarker()
{
    static thread_local char marker;
    return &marker;
}

// Header bytes as text: UTF-8 when they are valid UTF-8, else byte for byte.
QString headerText(const char *data, size_t len)
{
    // The line end goes first, so the blank line that closes a header block comes back as an empty
    // string, which is what onHeaderLine tests for.
    while (len > 0 && (data[len - 1] == '\n' || data[len - 1] == '\r'))
        --len;
    // Nearly every line is ASCII, which reads the same either way.
    if (QtPrivate::isAscii(QLatin1StringView(data, static_cast<qsizetype>(len))))
        return QString::fromLatin1(data, static_cast<qsizetype>(len));
    // Stateless makes a sequence cut off at the end of the line count as an error instead of being
    // held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(data, static_cast<qsizetype>(len)));
    // The decoder works when its result is converted to the QString above, so hasError() means
    // something from here on, not before.
    if (utf8.hasError())
        return QString::fromLatin1(data, static_cast<qsizetype>(len));
    return text;
}

// The request target as libcurl takes it: no user part, no fragment, blanks,
// control characters and non-ASCII characters percent-encoded.
QString wireUrl(const QString &location)
{
    // A scheme "://", an authority without a user part, printable ASCII and
    // no fragment: the address as it stands (nearly every request's).
    const QStringView text(location);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon > 0 && isValidScheme(text.left(colon)) && text.mid(colon + 1).startsWith(QLatin1String("//"))) {
        bool asItStands = true;
        // Skips "://" to the start of the authority. The scan ends at the first "/", "?" or "#",
        // so an "@" in the path or query does not force the slow way.
        qsizetype i = colon + 3;
        for (; i < text.size() && asItStands; ++i) {
            const char16_t u = text[i].unicode();
            if (u == '/' || u == '?' || u == '#')
                break;
            asItStands = u != '@';
        }
        // Here the whole address is checked, fragment sign included. One blank, control or
        // non-ASCII character anywhere sends it through the rebuild below.
        for (const QChar c : text)
            asItStands = asItStands && c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char('#');
        if (asItStands)
            return location;
    }
    UrlReference r = splitReference(location);
    if (!r.hasScheme || !r.hasAuthority)
        r = splitReference(QStringLiteral("http://") + location);
    // The last "@" divides user part and host, because a password may itself contain one.
    const qsizetype at = r.authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        r.authority = r.authority.mid(at + 1);
    r.hasFragment = false;
    r.fragment.clear();
    const QByteArray bytes = r.compose().toUtf8();
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b <= 0x20 || b >= 0x7F) {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        } else {
            out += QLatin1Char(static_cast<char>(b));
        }
    }
    return out;
}

// Any scheme other than https, the empty one included, gives 80.
QString defaultPort(const QString &scheme)
{
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? QStringLiteral("443")
                                                                              : QStringLiteral("80");
}

// inet_pton does not accept brackets, so an IPv6 host from ParseURL has to go through unbracketed
// first.
bool isIpLiteral(const QString &host)
{
    const QByteArray h = host.toLatin1();
    in_addr a4;
    in6_addr a6;
    return inet_pton(AF_INET, h.constData(), &a4) == 1 || inet_pton(AF_INET6, h.constData(), &a6) == 1;
}

QString unbracketed(const QString &host)
{
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return host.mid(1, host.size() - 2);
    return host;
}

// Supplies the reason text for a refused proxy tunnel. finishTransfer has just the numeric code
// there, since the proxy's own header lines are kept from onHeaderLine.
QString proxyReason(long code)
{
    switch (code) {
    case 400: return QStringLiteral("Bad Request");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return QStringLiteral("Proxy tunnel refused");
    }
}

} // namespace


// The client's transfer: the shared core, with the client's callbacks and
// what only this client keeps per request.
struct HttpCliTransfer final : TransferEvents
{
    THttpCli &cli;
    // pinned name resolution of the current hop; outlives the handle that reads it
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve{nullptr, &curl_slist_free_all};
    // Declared after resolve: members are destroyed in reverse order, so the handle goes before
    // the list it points to.
    CurlTransfer core;
    // the lookups of a client without a shared host cache: no failure is kept
    HostLookups ownLookups;
    CURLM *lookupWake = nullptr;  // what the running lookup wakes
    // Position of SendStream when the request started; followRedirection seeks back to it when the
    // body must be sent again.
    qint64 sendStart = 0;
    // Bytes from the stream's current position to its end, or -1 when the stream is sequential and
    // its size cannot be known.
    qint64 sendTotal = -1;

    explicit HttpCliTransfer(THttpCli &c) : cli(c), core(*this) { ownLookups.SetFailedLifetime(0); }

    size_t transferHeader(const char *data, size_t len) override { return cli.onHeaderLine(data, len); }
    size_t transferBody(const char *data, size_t len) override { return cli.onBody(data, len); }
    size_t transferSend(char *buffer, size_t len) override { return cli.onSendBody(buffer, len); }
    bool transferConnected() override { return cli.onConnected() == CURL_PREREQFUNC_OK; }
    void transferHeaderOut(const char *data, size_t len) override { cli.onDebug(CURLINFO_HEADER_OUT, data, len); }
};

QString suiteAgent()
{
    // Built on the first call and kept; C++ makes this initialisation happen once even when
    // several threads arrive together.
    static const QString agent = QStringLiteral("Zembra/%1 (compatible; zembrabot)")
                                     .arg(zb::platform::versionRecord().productVersion);
    return agent;
}

} // namespace zb::http

using namespace zb::http;

namespace {

// Counts the callbacks the client is inside, so that a stop asked by an event
// handler is deferred to the client's loop.
struct CallbackGuard
{
    int &depth;
    explicit CallbackGuard(int &d) : depth(d) { ++depth; }
    ~CallbackGuard() { --depth; }
};

} // namespace

void ParseURL(const QString &URL, QString &Proto, QString &User, QString &Pass, QString &Host, QString &Port,
              QString &Path)
{
    Proto.clear();
    User.clear();
    Pass.clear();
    Host.clear();
    Port.clear();
    Path.clear();
    QString rest = URL;
    const qsizetype sep = rest.indexOf(QLatin1String("://"));
    if (sep > 0 && isValidScheme(rest.left(sep))) {
        Proto = rest.left(sep);
        rest = rest.mid(sep + 3);
    }
    qsizetype end = 0;
    while (end < rest.size() && rest.at(end) != QLatin1Char('/') && rest.at(end) != QLatin1Char('?')
           && rest.at(end) != QLatin1Char('#'))
        ++end;
    QString authority = rest.left(end);
    Path = rest.mid(end);
    const qsizetype hash = Path.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        Path.truncate(hash);
    if (Path.startsWith(QLatin1Char('?')))
        Path.prepend(QLatin1Char('/'));

    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        User = colon < 0 ? userInfo : userInfo.left(colon);
        Pass = colon < 0 ? QString() : userInfo.mid(colon + 1);
    }
    // The colons inside a bracketed IPv6 host must not be taken for the port sign. "[::1]:81"
    // gives host "[::1]", brackets kept, and port "81".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close > 0) {
            Host = authority.left(close + 1);
            if (authority.mid(close + 1, 1) == QLatin1String(":"))
                Port = authority.mid(close + 2);
            return;
        }
    }
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        Host = authority.left(colon);
        Port = authority.mid(colon + 1);
    } else {
        Host = authority;
    }
}

// "/a/b/?x=/c" loses its query, then the trailing slash, and gives "b"; "/" is chopped to nothing
// and gives "document.htm".
QString DocNameOfPath(const QString &Path)
{
    // the query goes first, so that a "/" inside it cannot pass for a segment
    QString name = Path.left(Path.indexOf(QLatin1Char('?')) < 0 ? Path.size() : Path.indexOf(QLatin1Char('?')));
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? QStringLiteral("document.htm") : name;
}

void ParseStatusLine(const QString &Line, int &Code, QString &Reason)
{
    // For "HTTP/1.1 200 OK" the blanks are at 8 and 12, so three characters from 9 are the code.
    // Without a second blank the code runs to the end of the line and the reason is empty.
    const qsizetype sp1 = Line.indexOf(QLatin1Char(' '));
    const qsizetype sp2 = sp1 < 0 ? -1 : Line.indexOf(QLatin1Char(' '), sp1 + 1);
    Code = sp1 < 0 ? 0 : Line.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1).toInt();
    Reason = sp2 < 0 ? QString() : Line.mid(sp2 + 1);
}

// ---------------------------------------------------------------- THttpCli

THttpCli::THttpCli() : m_curl(std::make_unique<HttpCliTransfer>(*this)), m_a(m_curl->core.answer()) {}

THttpCli::~THttpCli()
{
    // Must happen while m_curl exists, since leaving the job needs the lookupWake kept there.
    CancelDnsLookup();
}

// Before the first request no owner is recorded, and any caller counts as being on the client's
// own thread.
bool THttpCli::CalledFromOtherThread() const
{
    const void *owner = m_ownerThread.load();
    return owner != nullptr && owner != currentThreadMarker();
}

void THttpCli::SetState(THttpState State)
{
    // Setting the same state again fires nothing, so handlers see changes only. The field is
    // written before the event, and State() already gives the new value inside the handler.
    if (m_state == State)
        return;
    m_state = State;
    if (OnStateChange)
        OnStateChange(this);
}

void THttpCli::SetStatus(int Code, const QString &Reason)
{
    m_a.statusCode = Code;
    m_a.reasonPhrase = Reason;
}

// Clears what belongs to one hop's answer. The location is left alone on purpose: ConnectTransfer
// calls this after followRedirection has put the next target there.
void THttpCli::resetAnswer()
{
    m_a.statusCode = 0;
    m_a.reasonPhrase.clear();
    m_a.rcvdHeader.clear();
    m_a.sentHeader.clear();
    m_a.lastResponse.clear();
    m_locationHeader.clear();
    m_a.contentLength = -1;
    m_a.contentType.clear();
    m_a.rcvdCount = 0;
    m_a.headerDone = false;
    m_a.discardBody = false;
}

void THttpCli::GetASync() { startRequest(THttpRequest::httpGET); }
void THttpCli::PostASync() { startRequest(THttpRequest::httpPOST); }
void THttpCli::HeadASync() { startRequest(THttpRequest::httpHEAD); }

// Records the request without touching the network. Both checks throw before anything is changed,
// so a refused call leaves a running request and its answer as they were. The next runPending sees
// m_startPending and calls StartConnection.
void THttpCli::startRequest(THttpRequest type)
{
    if (m_state != THttpState::httpReady)
        throw EHttpException(QStringLiteral("HTTP component is busy"), 1);
    if (type == THttpRequest::httpPOST && !SendStream)
        throw EHttpException(QStringLiteral("HTTP component has nothing to post"), 2);
    m_ownerThread = currentThreadMarker();
    // A stop asked before this request must not end it.
    m_pendingStop = 0;
    m_requestType = type;
    resetAnswer();
    m_a.sentCount = 0;
    m_a.requestDoneError = 0;
    m_lastError = 0;
    m_redirections = 0;
    m_a.location = URL;
    // The caller's cookie text is saved because OnRequestHeaderBegin handlers may add to Cookie;
    // buildRequest and the end of the request restore it from here.
    m_requestCookie = Cookie;
    m_curl->sendStart = SendStream ? SendStream->pos() : 0;
    m_startPending = true;
    // Last, because OnStateChange handlers run in this call and should find the request fully set
    // up.
    SetState(THttpState::httpNotConnected);
}

// Runs once per hop, so host, port and document name follow the redirection's target and not the
// first URL. No address is passed on, which leaves name resolution to libcurl.
void THttpCli::StartConnection()
{
    QString proto, user, pass, host, port, path;
    ParseURL(m_a.location, proto, user, pass, host, port, path);
    m_hostName = host;
    m_targetHost = host;
    m_targetPort = port.isEmpty() ? defaultPort(proto) : port;
    if (!user.isEmpty())
        Username = user;
    if (!pass.isEmpty())
        Password = pass;
    m_a.docName = DocNameOfPath(path);
    if (Proxy.isEmpty()) {
        ConnectTransfer(false, QString(), QString(), QString());
        return;
    }
    QString pProto, pUser, pPass, pHost, pPort, pPath;
    ParseURL(Proxy, pProto, pUser, pPass, pHost, pPort, pPath);
    // A port written in Proxy wins over ProxyPort: "host:3128" uses 3128, plain "host" uses
    // ProxyPort.
    ConnectTransfer(true, pHost, pPort.isEmpty() ? ProxyPort : pPort, QString());
}

// Prepares and starts the transfer for the current location. StartConnection ends in this call; an
// override that has looked up the host itself can pass the result as ConnectAddress and so pin the
// connection to it.
void THttpCli::ConnectTransfer(bool ViaProxy, const QString &ProxyHost, const QString &ProxyPortText,
                               const QString &ConnectAddress)
{
    m_viaProxy = ViaProxy;
    const int hopRedirections = m_redirections;
    resetAnswer();
    m_redirections = hopRedirections;
    // Reset per hop, so a body that is sent again after a redirection fires OnSendBegin again.
    m_a.sendBegun = false;

    QString proto, user, pass, host, port, path;
    ParseURL(m_a.location, proto, user, pass, host, port, path);
    if (proto.isEmpty())
        proto = QStringLiteral("http");
    if (port.isEmpty())
        port = defaultPort(proto);

    TransferRequest request;
    request.url = wireUrl(m_a.location).toUtf8();
    if (ViaProxy) {
        request.proxy = (QStringLiteral("http://") + ProxyHost + QLatin1Char(':') + ProxyPortText).toUtf8();
        request.proxyUsername = ProxyUsername;
        request.proxyPassword = ProxyPassword;
    }
    request.username = Username;
    request.password = Password;
    switch (m_requestType) {
    case THttpRequest::httpGET: request.method = TransferRequest::Method::Get; break;
    case THttpRequest::httpHEAD: request.method = TransferRequest::Method::Head; break;
    case THttpRequest::httpPOST:
        request.method = TransferRequest::Method::Post;
        // Counts from the current position, not from the stream's start: size 100 at position 20
        // announces 80 bytes.
        m_curl->sendTotal = SendStream->isSequential() ? -1 : SendStream->size() - SendStream->pos();
        request.postSize = m_curl->sendTotal;
        break;
    }
    // buildRequest fires OnRequestHeaderBegin. What a handler changes there reaches the header
    // lines, but the log-on and proxy values were already read above.
    request.headerLines = buildRequest();
    request.watchHeaderOut = static_cast<bool>(OnRequestHeaderEnd);
    m_curl->core.prepare(request);

    // this client's own options
    CURL *easy = m_curl->core.easy();
    m_curl->resolve.reset();
    if (!ConnectAddress.isEmpty()) {
        // The pinned name is the one actually connected to: the proxy's when there is one, else
        // the server's. An IP literal needs no entry, as there is nothing to resolve.
        const QString name = ViaProxy ? ProxyHost : host;
        const QString namePort = ViaProxy ? ProxyPortText : port;
        if (!name.isEmpty() && !isIpLiteral(unbracketed(name))) {
            const QString address = ConnectAddress.contains(QLatin1Char(':')) ? QLatin1Char('[') + ConnectAddress + QLatin1Char(']')
                                                                              : ConnectAddress;
            // libcurl expects "name:port:address", with an IPv6 address in brackets: "host", "80"
            // and "::1" give "host:80:[::1]". It splits at colons, hence the brackets.
            const QByteArray entry = (name + QLatin1Char(':') + namePort + QLatin1Char(':') + address).toUtf8();
            m_curl->resolve.reset(curl_slist_append(nullptr, entry.constData()));
            // libcurl keeps the pointer to this list and does not copy it, so the list lives in
            // m_curl and not in a local variable.
            curl_easy_setopt(easy, CURLOPT_RESOLVE, m_curl->resolve.get());
        }
    }
    // Without this libcurl folds "/./" and "/../" out of the path before sending, and the server
    // would get another path than the one asked for.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Otherwise the proxy's answer to CONNECT would reach onHeaderLine, which would take its
    // status line for the server's.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!CaFile.isEmpty()) {
        const QByteArray ca = CaFile.toLocal8Bit();
        // libcurl copies string options, so the local byte array may end with this block.
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.constData());
    }

    SetState(THttpState::httpNotConnected);
    m_curl->core.start();
    m_transferActive = true;
}

QStringList THttpCli::buildRequest()
{
    // Back to the caller's text before the event fires, or additions made by handlers would pile
    // up from hop to hop.
    Cookie = m_requestCookie;
    TriggerRequestHeaderBegin();
    QStringList lines;
    auto add = [&lines](const QString &line) { lines << line; };
    // In a libcurl header list a name with nothing after the colon means "do not send this
    // header". The same form is used for Expect below, which keeps libcurl from waiting for a 100
    // answer before the body.
    add(Accept.isEmpty() ? QStringLiteral("Accept:") : QStringLiteral("Accept: ") + Accept);
    if (!Reference.isEmpty())
        add(QStringLiteral("Referer: ") + Reference);
    if (m_requestType == THttpRequest::httpPOST) {
        if (!ContentTypePost.isEmpty())
            add(QStringLiteral("Content-Type: ") + ContentTypePost);
        add(QStringLiteral("Expect:"));
    }
    // Never without one: a request without an agent counts as a visitor's.
    add(QStringLiteral("User-Agent: ") + (Agent.isEmpty() ? suiteAgent() : Agent));
    if (NoCache)
        add(QStringLiteral("Pragma: no-cache"));
    if (!Cookie.isEmpty())
        add(QStringLiteral("Cookie: ") + Cookie);
    return lines;
}

void THttpCli::ProcessMessages(int MaxWaitMs)
{
    if (m_state == THttpState::httpReady && m_pendingStop.load() == 0 && !m_transferActive) {
        // nothing runs: wait for a wake-up only
        m_curl->core.poll(MaxWaitMs);
        runPending();
        return;
    }
    runPending();
    // A request that has just ended has nothing to wait for, so the caller gets control back
    // without the poll below.
    if (m_startPending || m_state == THttpState::httpReady)
        return;
    if (m_transferActive) {
        performTransfer();
        // A finished hop may have queued a redirection; running it now starts the next hop without
        // first sitting out a wait.
        if (!m_transferActive || m_pendingStop.load() != 0) {
            runPending();
            return;
        }
    }
    // Ends early on network activity or on a wake, which RequestStop sends from another thread.
    // What became due meanwhile is handled before the transfer moves on.
    m_curl->core.poll(MaxWaitMs);
    runPending();
    if (m_transferActive)
        performTransfer();
    runPending();
}

// Does at most one step per call, and the order matters: a stop goes before a start or a lookup
// result, so a request being stopped does not connect first.
void THttpCli::runPending()
{
    // Reads and clears in one atomic step, so a stop set by another thread is neither lost nor run
    // twice.
    const int stop = m_pendingStop.exchange(0);
    if (stop != 0) {
        ExecuteStop(static_cast<PendingStop>(stop));
        return;
    }
    if (m_startPending) {
        m_startPending = false;
        StartConnection();
        return;
    }
    if (m_dnsJob) {
        int error = 0;
        QStringList results;
        {
            // The results are copied under the job's lock, and the lock is released before Leave
            // and the hook run.
            std::lock_guard lock(m_dnsJob->mutex);
            if (!m_dnsJob->done)
                return;
            error = m_dnsJob->error;
            results = m_dnsJob->results;
        }
        HostLookups::Leave(m_dnsJob, m_curl->lookupWake);
        // Let go before the hook is called, so that an override of SocketDnsLookupDone finds no
        // lookup running and may start the next one.
        m_dnsJob.reset();
        DnsResultList = results;
        SocketDnsLookupDone(error);
    }
}

void THttpCli::performTransfer()
{
    int code = 0;
    // Handlers run inside perform(), so the flag is tested afterwards: a transfer that was closed
    // meanwhile must not be finished a second time.
    if (m_curl->core.perform(code) && m_transferActive)
        finishTransfer(code);
}

// Decides how a hop ends: redirection, complete answer, tunnel refused by the proxy, or failure.
// The transfer is stopped first, since every way out either starts a new hop or reports the end.
void THttpCli::finishTransfer(int curlCode)
{
    m_curl->core.stop();
    m_transferActive = false;
    if (m_pendingStop.load() != 0)
        return;  // the stop ends the request

    if (curlCode == CURLE_OK) {
        if (m_a.discardBody) {
            followRedirection();
            return;
        }
        if (m_a.headerDone && OnDocEnd)
            OnDocEnd(this);
        SessionClosed(0);
        return;
    }

    long connectCode = 0;
    curl_easy_getinfo(m_curl->core.easy(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // The proxy answered but refused the tunnel, and no server header came. Its code becomes the
    // status, for example 407 with "Proxy Authentication Required", and the request ends with
    // error 0 because there was no socket failure.
    if (m_viaProxy && connectCode >= 300 && !m_a.headerDone) {
        SetStatus(static_cast<int>(connectCode), proxyReason(connectCode));
        SessionClosed(0);
        return;
    }
    const long osErrno = m_curl->core.osErrno();
    const int error = socketErrorFromCurl(curlCode, osErrno);
    QString reason;
    if (curlCode == CURLE_COULDNT_CONNECT) {
        reason = QStringLiteral("can't connect: ") + SocketErrorText(error) + QStringLiteral(" (Error #")
                 + QString::number(error) + QLatin1Char(')');
    } else if (curlCode == CURLE_COULDNT_RESOLVE_HOST || curlCode == CURLE_COULDNT_RESOLVE_PROXY) {
        reason = QStringLiteral("can't resolve hostname (%1) to IP address").arg(m_hostName);
    } else {
        const QString text = m_curl->core.errorText(curlCode);
        reason = text + QStringLiteral(" (Error #") + QString::number(error) + QLatin1Char(')');
    }
    // An answer cut off inside its header block reads 404, while one cut off in its body keeps the
    // status it had and reports the failure through the error number alone.
    if (!m_a.headerDone)
        SetStatus(404, reason);
    // Set before SessionClosed, whose OnRequestDone handlers may read LastError().
    m_lastError = error;
    SessionClosed(error);
}

void THttpCli::followRedirection()
{
    QString base = m_a.location;
    if (!splitReference(base).hasScheme)
        base = QStringLiteral("http://") + base;
    QString target;
    // A Location that cannot be resolved against the current address ends the request without an
    // error; the redirection's own status stays as the answer.
    if (!resolveReference(base, m_locationHeader, target)) {
        SessionClosed(0);
        return;
    }
    ++m_redirections;
    const int code = m_a.statusCode;
    // A POST answered with 301, 302 or 303 goes on as GET without a body. With 307 or 308 it stays
    // a POST, so the stream is set back to where the body began. GET and HEAD keep their method in
    // all cases.
    if (code == 303 && m_requestType == THttpRequest::httpPOST)
        m_requestType = THttpRequest::httpGET;
    else if ((code == 301 || code == 302) && m_requestType == THttpRequest::httpPOST)
        m_requestType = THttpRequest::httpGET;
    else if (m_requestType == THttpRequest::httpPOST && SendStream)
        SendStream->seek(m_curl->sendStart);
    m_a.location = target;
    if (OnLocationChange)
        OnLocationChange(this);
    // The next hop is not started here; runPending does it, which keeps every connect going
    // through StartConnection.
    m_startPending = true;
    SetState(THttpState::httpNotConnected);
}

void THttpCli::SessionClosed(int Error)
{
    // Keeps OnRequestDone from firing twice when a request is closed again after its end.
    if (m_state == THttpState::httpReady)
        return;
    m_a.requestDoneError = Error;
    m_startPending = false;
    if (m_transferActive) {
        m_curl->core.stop();
        m_transferActive = false;
    }
    Cookie = m_requestCookie;
    SetState(THttpState::httpReady);
    // Runs after the state is ready and Cookie is restored. The type passed is that of the last
    // hop, so a POST that was redirected with 302 reports httpGET.
    if (OnRequestDone)
        OnRequestDone(this, m_requestType, m_a.requestDoneError);
}

// With no transfer active and a request still open, as during a host lookup, this does nothing;
// the kept connection is closed only on a ready client.
void THttpCli::CloseSocket()
{
    if (m_transferActive) {
        // an unfinished transfer's connection is closed, never reused
        m_curl->core.stop();
        m_transferActive = false;
        return;
    }
    if (m_state == THttpState::httpReady)
        closeKeptConnection();
}

void THttpCli::closeKeptConnection()
{
    m_curl->core.closeConnections();
}

void THttpCli::Abort() { RequestStop(PendingStop::Abort); }

// Stops at once on the owning thread outside callbacks. Inside a callback libcurl is still working
// on the handle, so the stop is recorded instead and the callbacks return their abort values. The
// stop is stored before the wake, so the woken loop is sure to find it.
void THttpCli::RequestStop(PendingStop Kind)
{
    if (!CalledFromOtherThread() && !InsideTransferCallback()) {
        ExecuteStop(Kind);
        return;
    }
    m_pendingStop = static_cast<int>(Kind);
    m_curl->core.wake();
}

void THttpCli::ExecuteStop(PendingStop Kind)
{
    if (m_state == THttpState::httpReady) {
        CloseSocket();
        return;
    }
    // Remembered because SetState overwrites it, and a lookup has to be left only if one was the
    // current step.
    const THttpState old = m_state;
    SetState(THttpState::httpAborting);
    if (old == THttpState::httpDnsLookup)
        CancelDnsLookup();
    // A Cancel leaves status and reason as they are; both kinds end with error 3.
    if (Kind == PendingStop::Abort)
        SetStatus(404, QStringLiteral("Connection aborted on request"));
    m_a.requestDoneError = 3;
    CloseSocket();
    m_startPending = false;
    Cookie = m_requestCookie;
    SetState(THttpState::httpReady);
    if (OnRequestDone)
        OnRequestDone(this, m_requestType, 3);
}

// ---------------------------------------------------------------- host lookup

void THttpCli::DnsLookupStart(const QString &HostName, HostLookups *Shared)
{
    CancelDnsLookup();
    m_curl->lookupWake = m_curl->core.wakeTarget();
    m_dnsJob = (Shared ? Shared : &m_curl->ownLookups)->Start(HostName, false, m_curl->lookupWake);
}

void THttpCli::ReverseDnsLookupStart(const QString &Address, HostLookups *Shared)
{
    CancelDnsLookup();
    m_curl->lookupWake = m_curl->core.wakeTarget();
    // The flag true asks for names of an address, where DnsLookupStart passes false for addresses
    // of a name.
    m_dnsJob = (Shared ? Shared : &m_curl->ownLookups)->Start(Address, true, m_curl->lookupWake);
}

void THttpCli::CancelDnsLookup()
{
    if (!m_dnsJob)
        return;
    HostLookups::Leave(m_dnsJob, m_curl->lookupWake);
    m_dnsJob.reset();
}

// Empty because this class starts no lookup itself; a derived class that does receives the result
// by overriding this, with DnsResultList already filled.
void THttpCli::SocketDnsLookupDone(int) {}

// ---------------------------------------------------------------- hooks

void THttpCli::TriggerSessionConnected(int ErrCode)
{
    if (OnSessionConnected)
        OnSessionConnected(this, ErrCode);
}

void THttpCli::TriggerDocData(const char *Data, int Len)
{
    if (OnDocData)
        OnDocData(this, Data, Len);
}

void THttpCli::TriggerSendData(const char *Data, int Len)
{
    if (OnSendData)
        OnSendData(this, Data, Len);
}

void THttpCli::TriggerCookie(const QString &Data, bool &Accept)
{
    if (OnCookie)
        OnCookie(this, Data, Accept);
}

void THttpCli::TriggerRequestHeaderBegin()
{
    if (OnRequestHeaderBegin)
        OnRequestHeaderBegin(this);
}

void THttpCli::TriggerHeaderData()
{
    if (OnHeaderData)
        OnHeaderData(this);
}

// ---------------------------------------------------------------- transfer callbacks

size_t THttpCli::onHeaderLine(const char *data, size_t len)
{
    CallbackGuard guard(m_inCallback);
    if (m_pendingStop.load() != 0)
        return 0;
    const QString line = headerText(data, len);
    if (line.startsWith(QLatin1String("HTTP/"))) {
        // a status line opens a header block (1xx blocks are passed over)
        m_a.beginHeader(line);
        // Starts the list anew, so the lines of an earlier 1xx block do not stay in front of the
        // final answer's.
        m_a.rcvdHeader = QStringList{line};
        m_locationHeader.clear();
        m_a.headerDone = false;
        SetState(THttpState::httpWaitingHeader);
        if (m_a.statusCode >= 200 && OnHeaderBegin)
            OnHeaderBegin(this);
        TriggerHeaderData();
        return m_pendingStop.load() != 0 ? 0 : len;
    }
    if (m_a.headerDone)
        return len;  // trailer lines of a chunked body
    if (line.isEmpty()) {
        // The blank line after a 1xx block does not end the header; the final status line is still
        // to come.
        if (m_a.statusCode >= 100 && m_a.statusCode < 200)
            return len;
        m_a.headerDone = true;
        static const int redirections[] = {301, 302, 303, 307, 308};
        const bool isRedirection = std::find(std::begin(redirections), std::end(redirections), m_a.statusCode)
                                   != std::end(redirections);
        // Settled before the body arrives, as it also decides whether OnDocBegin fires. After 10
        // followed redirections the next one is no longer followed, and its body is delivered like
        // a normal document.
        m_a.discardBody = AutoRedirect && isRedirection && !m_locationHeader.isEmpty()
                        && m_redirections < MaxRedirections;
        SetState(THttpState::httpWaitingBody);
        if (OnHeaderEnd)
            OnHeaderEnd(this);
        if (!m_a.discardBody && OnDocBegin)
            OnDocBegin(this);
        return m_pendingStop.load() != 0 ? 0 : len;
    }
    m_a.rcvdHeader << line;
    m_a.lastResponse = line;
    TriggerHeaderData();
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // A line without a colon, or with nothing before it, stays in the received header but is not
    // interpreted.
    if (colon > 0) {
        const QStringView name = QStringView(line).left(colon).trimmed();
        // a view: the fields kept make their own copies
        const QStringView value = QStringView(line).mid(colon + 1).trimmed();
        const auto is = [name](QLatin1StringView Known) {
            return name.size() == Known.size() && name.compare(Known, Qt::CaseInsensitive) == 0;
        };
        if (is(QLatin1StringView("Set-Cookie"))) {
            bool accept = true;
            TriggerCookie(value.toString(), accept);
        } else if (is(QLatin1StringView("Location"))) {
            m_locationHeader = value.toString();
        } else {
            m_a.headerField(name, value);
        }
    }
    return m_pendingStop.load() != 0 ? 0 : len;
}

size_t THttpCli::onBody(const char *data, size_t len)
{
    CallbackGuard guard(m_inCallback);
    if (m_pendingStop.load() != 0)
        return 0;
    // The body of a followed redirection is accepted and dropped, not refused: refusing would fail
    // the transfer, and finishTransfer follows a redirection only after CURLE_OK.
    if (m_a.discardBody)
        return len;
    if (RcvdStream)
        RcvdStream->write(data, static_cast<qint64>(len));
    TriggerDocData(data, static_cast<int>(len));
    return m_pendingStop.load() != 0 ? 0 : len;
}

// Fills libcurl's buffer from SendStream. The abort value fails the transfer, whereas 0 would mean
// that the body is complete.
size_t THttpCli::onSendBody(char *buffer, size_t len)
{
    CallbackGuard guard(m_inCallback);
    if (m_pendingStop.load() != 0 || !SendStream)
        return CURL_READFUNC_ABORT;
    if (!m_a.sendBegun) {
        m_a.sendBegun = true;
        if (OnSendBegin)
            OnSendBegin(this);
    }
    const qint64 n = SendStream->read(buffer, static_cast<qint64>(len));
    if (n <= 0) {
        if (OnSendEnd)
            OnSendEnd(this);
        return 0;
    }
    m_a.sentCount += n;
    TriggerSendData(buffer, static_cast<int>(n));
    if (m_curl->sendTotal >= 0 && m_a.sentCount >= m_curl->sendTotal && OnSendEnd)
        OnSendEnd(this);
    return m_pendingStop.load() != 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

// libcurl calls this once the connection is ready and before the request is sent, for a reused
// connection as well, so OnSessionConnected does not imply a new one.
int THttpCli::onConnected()
{
    CallbackGuard guard(m_inCallback);
    if (m_pendingStop.load() != 0)
        return CURL_PREREQFUNC_ABORT;
    SetState(THttpState::httpConnected);
    TriggerSessionConnected(0);
    SetState(THttpState::httpWaitingHeader);
    return m_pendingStop.load() != 0 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

void THttpCli::onDebug(int type, const char *, size_t)
{
    if (type != CURLINFO_HEADER_OUT)
        return;
    // This callback has no result to abort with; a stop asked by the handler waits for the next
    // callback or for runPending.
    CallbackGuard guard(m_inCallback);
    // the core has put the header's lines into the answer
    if (OnRequestHeaderEnd)
        OnRequestHeaderEnd(this);
}
