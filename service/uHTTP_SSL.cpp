/*
 * Runs HTTP requests over TLS on the thread that asks for them. GetSync, PostSync and HeadSync
 * lead to runSync, which clears the answer record and calls runTransfer for the address and again
 * for each redirection it follows. runTransfer builds the request and pumps the transfer core,
 * which reports back through Transfer to onHeaderLine, onBody and onSendBody; these fill the
 * shared record m_a and fire the events. A callback can end the transfer early by returning 0.
 * Failures are noted by fail and raised at the end of runSync; InitContext has to come first.
 */
#include "service/uHTTP_SSL.h"

#include "shared/http/uCookManager.h"

#include "platform/errors/ErrorTable.h"
#include "shared/http/CurlTransfer.h"
#include "shared/http/HttpCli.h"
#include "shared/http/UrlReference.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrl>

#include <utility>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <chrono>
#include <mutex>

namespace tormel {

namespace {

using Clock = std::chrono::steady_clock;

// Counts the line's ending too: a header line of 8191 bytes still passes, one of 8192 ends the
// request.
constexpr int kMaxLine = 8192;
// Upper limit for one read from SendStream; a smaller buffer offered by the core lowers it
// further.
constexpr int kSendPiece = 8193;
// Hops count from 0 and the limit is tested after the transfer, so a request makes at most 11
// connections. If the eleventh answer redirects too, that answer is the result.
constexpr int kMaxRedirections = 10;
// Longest single wait of the pump loop, and so the delay after which it looks at the abort flag
// and the idle clock even when nothing arrives.
constexpr int kPollMs = 100;

struct UrlParts
{
    // The path keeps its query, so host, port and path can be joined again without further
    // separators than ":".
    QString scheme; // without "://", empty when the URL names none
    QString user;
    QString password;
    QString host;
    QString port;   // empty when the URL names none
    QString path;   // from the first "/" or "?", "/" when empty
};

UrlParts splitUrl(const QString &url)
{
    UrlParts p;
    ParseURL(url.trimmed(), p.scheme, p.user, p.password, p.host, p.port, p.path);
    // Callers put the path straight after the port, so it must not be empty.
    if (p.path.isEmpty())
        p.path = QStringLiteral("/");
    return p;
}

// "Mon, 02 Jan 2006 15:04:05 GMT" from days since 1899-12-30.
QString httpDate(double days)
{
    // Three letters a name, cut out by position: Qt numbers Monday 1 (offset 0) and Sunday 7
    // (offset 18). HTTP dates need English names, so the locale's are not used.
    static const char *const dayNames = "MonTueWedThuFriSatSun";
    static const char *const monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // The cast to qint64 cuts towards zero, so half a millisecond is added in the direction of the
    // sign to round to the nearest one. 1.5 days gives 129600000 ms, which is noon on 31 December
    // 1899.
    const QDateTime t = epoch.addMSecs(qint64(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5)));
    const QDate d = t.date();
    const QTime tm = t.time();
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 GMT")
        .arg(QLatin1String(dayNames + (d.dayOfWeek() - 1) * 3, 3))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(monthNames + (d.month() - 1) * 3, 3))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(tm.hour(), 2, 10, QLatin1Char('0'))
        .arg(tm.minute(), 2, 10, QLatin1Char('0'))
        .arg(tm.second(), 2, 10, QLatin1Char('0'));
}

// An address with "https://" put before it when it names no scheme made of
// letters, digits, "+", "-" and ".".
QString withScheme(const QString &url)
{
    const qsizetype sep = url.indexOf(QLatin1String("://"));
    return sep > 0 && zb::http::isValidScheme(url.left(sep)) ? url : QStringLiteral("https://") + url;
}

// A "Location" target resolved against the current address: a relative one
// keeps the current scheme, host and port; an absolute one without a port
// gets 443.
QString resolveLocation(const QString &current, const QString &target)
{
    if (target.contains(QLatin1String("://"))) {
        const UrlParts t = splitUrl(target);
        // A user name or password inside the target is dropped here, because only scheme, host,
        // port and path are put together again.
        return QStringLiteral("%1://%2:%3%4")
            .arg(t.scheme, t.host, t.port.isEmpty() ? QStringLiteral("443") : t.port, t.path);
    }
    // resolved() needs a base with a scheme, hence withScheme. Target "b" against a current path
    // "/x/a" gives "/x/b".
    return QUrl(withScheme(current)).resolved(QUrl(target)).toString();
}

} // namespace

// The client's transfer: the shared core, with the client's callbacks, the
// idle clock of the time-out and the TLS context's set-up.
struct THTTPSCli::Transfer final : zb::http::TransferEvents
{
    // The client owns this object through m_t, so the reference stays good for the object's whole
    // life.
    THTTPSCli &cli;
    zb::http::CurlTransfer core;
    // Set by noteActivity and compared with Timeout in runTransfer's loop.
    Clock::time_point lastActivity;
    // The counts seen by the last progress call, reset for every connection by runTransfer.
    qint64 lastDown = 0;
    qint64 lastUp = 0;
    QByteArray certPassword;

    explicit Transfer(THTTPSCli &c) : cli(c), core(*this) {}

    size_t transferHeader(const char *data, size_t len) override { return cli.onHeaderLine(data, len); }
    size_t transferBody(const char *data, size_t len) override { return cli.onBody(data, len); }
    size_t transferSend(char *buffer, size_t len) override { return cli.onSendBody(buffer, len); }
    bool transferConnected() override
    {
        cli.onConnected();
        return true;
    }
    void transferHeaderOut(const char *data, size_t len) override { cli.onHeaderOut(data, len); }
    bool transferProgress(qint64 received, qint64 sent) override
    {
        // libcurl reports progress even while nothing moves. Only a changed count may restart the
        // idle clock, otherwise a silent server would never time out.
        if (received != lastDown || sent != lastUp) {
            lastDown = received;
            lastUp = sent;
            cli.noteActivity();
        }
        // False makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which runTransfer reads as an
        // abort when the flag is set.
        return !cli.m_abortRequested.load();
    }
    // Trust only the context's own authorities, never the system's, and limit
    // the chain's depth.
    static CURLcode sslContext(CURL *, void *sslctx, void *self)
    {
        // The pointer is the client itself, as given to CURLOPT_SSL_CTX_DATA, not the Transfer;
        // the two must be changed together.
        auto *cli = static_cast<THTTPSCli *>(self);
        SSL_CTX *ctx = static_cast<SSL_CTX *>(sslctx);
        // libcurl calls this after applying its own TLS options, so the store made here replaces
        // the one it set up. Until the context takes the store over, every early return has to
        // free it.
        X509_STORE *store = X509_STORE_new();
        if (!store)
            return CURLE_OUT_OF_MEMORY;
        const QByteArray path = cli->SSLContext.CAPath.toLocal8Bit();
        const QByteArray file = cli->SSLContext.CAFile.toLocal8Bit();
        if (!path.isEmpty()) {
            // The lookup belongs to the store and is freed with it. The folder's certificates are
            // looked up by name hash when a chain needs them, so a missing one shows up as a
            // failed verification and not here.
            X509_LOOKUP *lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
            if (!lookup || X509_LOOKUP_add_dir(lookup, path.constData(), X509_FILETYPE_PEM) != 1) {
                X509_STORE_free(store);
                return CURLE_SSL_CACERT_BADFILE;
            }
        }
        // The file, unlike the folder, is read at once, and one that cannot be loaded stops the
        // connection. With neither file nor folder the store stays empty and no chain passes
        // verification.
        if (!file.isEmpty() && X509_STORE_load_file(store, file.constData()) != 1) {
            X509_STORE_free(store);
            return CURLE_SSL_CACERT_BADFILE;
        }
        // The context now owns the store and frees the one it had, so the store must not be freed
        // after this call.
        SSL_CTX_set_cert_store(ctx, store);
        SSL_CTX_set_verify_depth(ctx, cli->SSLContext.VerifyDepth);
        return CURLE_OK;
    }
};

// m_a refers to the record inside the core, so m_t has to be built first. Members are initialised
// in the order of their declaration: keep m_t above m_a in the class.
THTTPSCli::THTTPSCli() : m_t(std::make_unique<Transfer>(*this)), m_a(m_t->core.answer())
{
    SSLContext.Name = QStringLiteral("CTX");
}

// Defaulted here and not in the header, because unique_ptr needs the complete Transfer to delete
// it.
THTTPSCli::~THTTPSCli() = default;

// Only checks and marks the context as ready; nothing is loaded yet. runTransfer reads SSLContext
// anew for every connection, so settings changed after this call still count.
void THTTPSCli::InitContext()
{
    if (SSLContext.CipherList.trimmed().isEmpty())
        throw EHttpException(QStringLiteral("Error setting the cipher list"), 100);
    if (!m_t->core.easy())
        throw EHttpException(QStringLiteral("Cannot create the TLS context"), 100);
    m_contextReady = true;
}

void THTTPSCli::GetSync()
{
    runSync(THttpsRequest::httpGET);
}

void THTTPSCli::PostSync()
{
    runSync(THttpsRequest::httpPOST);
}

void THTTPSCli::HeadSync()
{
    runSync(THttpsRequest::httpHEAD);
}

void THTTPSCli::Abort()
{
    // The flag goes first, then the wake-up, so that the loop finds it set when its poll returns
    // early.
    m_abortRequested = true;
    m_t->core.wake();
}

// Stays silent when the state does not change, so OnStateChange fires once per real change, with
// State() already answering the new one.
void THTTPSCli::setState(THttpsState s)
{
    if (m_state == s)
        return;
    m_state = s;
    if (OnStateChange)
        OnStateChange(this);
}

// Only records the failure. runSync raises it later from the status, which is why connection
// failures get 404 although no server sent it; the precise cause is in error.
void THTTPSCli::fail(int status, const QString &reason, int error)
{
    m_a.statusCode = status;
    m_a.reasonPhrase = reason;
    m_a.requestDoneError = error;
}

void THTTPSCli::noteActivity()
{
    m_t->lastActivity = Clock::now();
}

// Runs before runSync touches anything: a refused call leaves the previous answer readable and
// fires no OnRequestDone. A call made from an event while a transfer runs finds the state not
// ready and gets code 1.
void THTTPSCli::startChecks(THttpsRequest type)
{
    if (!m_contextReady)
        throw EHttpException(QStringLiteral("HTTPS context not initialized"), 100);
    if (m_state != THttpsState::httpReady)
        throw EHttpException(QStringLiteral("HTTP component is busy"), 1);
    if (type == THttpsRequest::httpPOST && !SendStream)
        throw EHttpException(QStringLiteral("HTTP component has nothing to post"), 2);
}

void THTTPSCli::runSync(THttpsRequest type)
{
    startChecks(type);
    // Keeps the kind the caller asked for, which OnRequestDone reports; the local type may turn
    // into a get on the way.
    m_requestType = type;
    m_a.statusCode = 0;
    m_a.reasonPhrase.clear();
    m_a.rcvdHeader.clear();
    m_a.sentHeader.clear();
    m_a.contentLength = -1;
    m_a.contentType.clear();
    m_wwwAuthenticate.clear();
    m_acceptRanges.clear();
    // The range asked for is used by this request only; from here on the two
    // fields hold the range of the answer (empty when it has none).
    m_requestRangeBegin = std::exchange(ContentRangeBegin, QString());
    m_requestRangeEnd = std::exchange(ContentRangeEnd, QString());
    m_a.rcvdCount = 0;
    m_a.sentCount = 0;
    m_a.requestDoneError = 0;
    m_timedOut = false;
    // Leaving httpReady is what makes a second call count as busy, so it has to follow the checks.
    setState(THttpsState::httpNotConnected);

    // Redirections change this copy only. The URL field keeps the address asked for, and
    // Location() answers the last one used.
    QString url = URL;
    for (int hop = 0;; ++hop) {
        if (!runTransfer(type, url) || hop >= kMaxRedirections)
            break;
        // Copied, because the next runTransfer clears m_redirectTarget at its start while still
        // using the address it was given.
        url = m_redirectTarget;
        if (OnLocationChange)
            OnLocationChange(this);
        if (type == THttpsRequest::httpPOST)
            type = THttpsRequest::httpGET; // a redirected post continues as a get
    }
    // Cleared at the end and not at the start, so that an Abort arriving before the request still
    // ends it, while the next one is not hit.
    m_abortRequested = false;
    setState(THttpsState::httpReady);
    // Fires for failed requests too, and before the exception below, so a listener hears of the
    // end either way.
    if (OnRequestDone)
        OnRequestDone(this, m_requestType, m_a.requestDoneError);
    // A time-out is left to TimedOut(), even when an error status had come in before it.
    if (!m_timedOut && m_a.statusCode >= 400)
        throw EHttpException(m_a.reasonPhrase, m_a.statusCode);
}

// One connection: answers true when the answer redirects to m_redirectTarget.
bool THTTPSCli::runTransfer(THttpsRequest type, const QString &url)
{
    Transfer &t = *m_t;
    t.lastDown = t.lastUp = 0;
    // From here down the state of one connection is reset; what counts over the whole request was
    // reset in runSync.
    m_a.headerDone = false;
    m_docBegun = false;
    m_a.sendBegun = false;
    m_a.sendEnded = false;
    m_postSize = 0;
    m_a.discardBody = false;
    m_tunnelOpen = false;
    m_redirectTarget.clear();

    const UrlParts u = splitUrl(url);
    // A log-on in the address overwrites the two fields and stays in them for the connections that
    // follow.
    if (!u.user.isEmpty()) {
        Username = u.user;
        Password = u.password;
    }
    m_a.location = url;
    m_a.docName = DocNameOfPath(u.path);
    const QString port = u.port.isEmpty() ? QStringLiteral("443") : u.port;
    zb::http::TransferRequest request;
    request.url = QStringLiteral("https://%1:%2%3").arg(u.host, port, u.path).toUtf8();
    request.http10 = true;

    QString proxyHost = Proxy.trimmed();
    QString proxyPort = ProxyPort;
    // "proxy:3128" gives host "proxy" and port "3128", overriding ProxyPort, which counts only
    // when there is no colon.
    const qsizetype colon = proxyHost.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        proxyPort = proxyHost.mid(colon + 1);
        proxyHost.truncate(colon);
    }
    // Together with m_tunnelOpen this tells the callbacks whether a header belongs to the CONNECT
    // exchange or to the request itself.
    m_viaProxy = !proxyHost.isEmpty();
    if (m_viaProxy) {
        request.proxy = QStringLiteral("http://%1:%2").arg(proxyHost, proxyPort).toUtf8();
        request.proxyUsername = ProxyUsername;
        request.proxyPassword = ProxyPassword;
    }
    const QByteArray certFile = SSLContext.CertFile.toLocal8Bit();
    if (!certFile.isEmpty()) {
        QString pass;
        if (OnCertPassPhrase)
            OnCertPassPhrase(this, pass);
        t.certPassword = pass.toUtf8();
    }

    // Request header. Stored cookies follow the caller's cookie text.
    if (OnRequestHeaderBegin)
        OnRequestHeaderBegin(this);
    // Read only after OnRequestHeaderBegin, whose handler may still change Cookie.
    QString cookie = Cookie;
    if (CookieManager && CookieManager->Mode() != 0) {
        // Caller's "a=1" and stored "b=2" go out as "a=1; b=2"; when the caller's text is blank
        // the stored one goes alone.
        const QString stored = CookieManager->GetCookie(withScheme(url));
        if (!stored.isEmpty())
            cookie = cookie.trimmed().isEmpty() ? stored : cookie + QStringLiteral("; ") + stored;
    }
    QStringList &lines = request.headerLines;
    if (!Sender.isEmpty())
        lines << QStringLiteral("From: ") + Sender;
    // In a libcurl header list a name without a value removes that header, so an empty Accept
    // sends none instead of libcurl's default.
    lines << (Accept.isEmpty() ? QStringLiteral("Accept:") : QStringLiteral("Accept: ") + Accept);
    if (!Reference.isEmpty())
        lines << QStringLiteral("Referer: ") + Reference;
    if (type == THttpsRequest::httpPOST && !ContentTypePost.isEmpty())
        lines << QStringLiteral("Content-Type: ") + ContentTypePost;
    // Never without one: a request without an agent counts as a visitor's.
    lines << QStringLiteral("User-Agent: ") + (Agent.isEmpty() ? zb::http::suiteAgent() : Agent);
    if (NoCache)
        lines << QStringLiteral("Pragma: no-cache");
    if (ModifiedSince != 0)
        lines << QStringLiteral("If-Modified-Since: ") + httpDate(ModifiedSince);
    if (!cookie.isEmpty())
        lines << QStringLiteral("Cookie: ") + cookie;
    // Uses the saved copies, since the public fields were emptied for the answer. One end is
    // enough: begin "100" gives "bytes=100-", end "500" alone gives "bytes=-500", the last 500
    // bytes.
    if (!m_requestRangeBegin.isEmpty() || !m_requestRangeEnd.isEmpty())
        lines << QStringLiteral("Range: bytes=") + m_requestRangeBegin + QLatin1Char('-') + m_requestRangeEnd;
    lines << QStringLiteral("Expect:");
    request.username = Username;
    request.password = Password;
    if (type == THttpsRequest::httpPOST) {
        // A sequential device has no size, so what it has ready now is the body. Otherwise it runs
        // from the current position to the end: size 100 at position 20 posts 80 bytes. onSendBody
        // stops at this count.
        const qint64 size = SendStream->isSequential() ? SendStream->bytesAvailable()
                                                       : SendStream->size() - SendStream->pos();
        m_postSize = size;
        request.method = zb::http::TransferRequest::Method::Post;
        request.postSize = size;
    } else if (type == THttpsRequest::httpHEAD) {
        request.method = zb::http::TransferRequest::Method::Head;
    }
    request.watchHeaderOut = true;
    request.watchProgress = true;
    // prepare goes before the options below: they are set on the same handle, and with libcurl the
    // last value set counts.
    t.core.prepare(request);

    // This client's own options: the tunnel, TLS, HTTP/0.9 answers.
    CURL *c = t.core.easy();
    QByteArray absolute;
    if (m_viaProxy) {
        curl_easy_setopt(c, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP_1_0));
        curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
        // Inside the tunnel the request names the absolute address.
        absolute = ((u.scheme.isEmpty() ? QStringLiteral("https") : u.scheme) + QStringLiteral("://") + u.host
                    + (u.port.isEmpty() ? QString() : QLatin1Char(':') + u.port) + u.path)
                       .toUtf8();
        // The port appears in this address only when the URL named one, while request.url always
        // carries it.
        curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, absolute.constData());
    }
    // This sets the lowest version allowed, so newer ones can still be agreed on.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    const QByteArray ciphers = SSLContext.CipherList.toUtf8();
    // The list rules the suites up to TLS 1.2; libcurl has a separate option for those of TLS 1.3.
    curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, ciphers.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, SSLContext.VerifyPeer ? 1L : 0L);
    // 2 demands that the certificate names the host. It follows VerifyPeer, so switching that off
    // drops the name check as well.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, SSLContext.VerifyPeer ? 2L : 0L);
    // Keeps libcurl from reusing a certificate store cached from an earlier connection.
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &Transfer::sslContext);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);
    if (!certFile.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_SSLCERT, certFile.constData());
        curl_easy_setopt(c, CURLOPT_SSLKEY, certFile.constData());
        curl_easy_setopt(c, CURLOPT_KEYPASSWD, t.certPassword.constData());
    }
    // libcurl refuses an answer without a status line by default; onBody handles such answers.
    curl_easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 1L);
    // runSync follows redirections itself, so that events, cookies and the reset of the
    // connection's state happen for each hop.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);

    // Run it, pumping the transfer until it ends, is aborted or times out.
    setState(THttpsState::httpDnsLookup);
    t.core.start();
    // Starts the idle clock now; without it the time left from an earlier request would count.
    noteActivity();
    bool aborted = false;
    CURLcode code = CURLE_OK;
    for (;;) {
        int result = CURLE_OK;
        // Asked before the abort flag, so a transfer that has just ended keeps its result even if
        // an abort comes at the same moment.
        if (t.core.perform(result)) {
            code = CURLcode(result);
            break;
        }
        if (m_abortRequested) {
            aborted = true;
            break;
        }
        int waitMs = kPollMs;
        if (Timeout > 0) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.lastActivity);
            if (idle.count() >= Timeout) {
                m_timedOut = true;
                break;
            }
            // Shortens the last wait to hit the deadline: with Timeout 5000 and 4960 ms idle it
            // waits 40 ms instead of 100.
            waitMs = int(std::min<qint64>(waitMs, Timeout - idle.count()));
        }
        t.core.poll(waitMs);
    }
    // This and the verification result are read before stop() ends the transfer.
    const long osErrno = t.core.osErrno();
    long verifyResult = 0;
    curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    t.core.stop();
    // An abort shows in two ways: the loop saw the flag itself, or transferProgress answered false
    // and libcurl stopped.
    if (aborted || (code == CURLE_ABORTED_BY_CALLBACK && m_abortRequested)) {
        setState(THttpsState::httpAborting);
        fail(404, QStringLiteral("Connection aborted on request"), 3);
        return false;
    }
    if (m_timedOut) {
        m_a.requestDoneError = 10060;
        return false;
    }

    // These ends count as an answer. A callback that returned 0 makes libcurl report an error, but
    // discardBody shows it was meant. Once the header is complete, a connection cut early also
    // ends the document with what has arrived.
    const bool tunnelRefused = m_viaProxy && !m_tunnelOpen && m_a.statusCode >= 400;
    if (tunnelRefused || m_a.discardBody || code == CURLE_OK || (m_a.headerDone && code == CURLE_PARTIAL_FILE)
        || (m_a.headerDone && (code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING))) {
        // Pairs with OnDocBegin, so it does not fire when no body came.
        if (m_docBegun && OnDocEnd)
            OnDocEnd(this);
        return !m_redirectTarget.isEmpty();
    }
    const QString text = t.core.errorText(code);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        fail(404, QStringLiteral("can't resolve hostname to IP address"), 11001);
        break;
    case CURLE_COULDNT_CONNECT: {
        const int err = zb::platform::socketErrorFromCurl(code, osErrno);
        fail(404, QStringLiteral("can't connect: %1 (Error #%2)").arg(zb::platform::socketErrorText(err)).arg(err),
             err);
        break;
    }
    default: {
        // A certificate's verification result says most; else the socket's error.
        int err = int(verifyResult);
        // 0 is OpenSSL's X509_V_OK, so the cause lies elsewhere. An expired certificate gives 10,
        // and the reason ends in "(Error #10)".
        if (!err)
            err = zb::platform::socketErrorFromCurl(code, osErrno);
        fail(404, QStringLiteral("%1 (Error #%2)").arg(text).arg(err), err);
        break;
    }
    }
    return false;
}

void THTTPSCli::onConnected()
{
    noteActivity();
    setState(THttpsState::httpConnected);
    if (OnSessionConnected)
        OnSessionConnected(this);
    setState(THttpsState::httpWaitingHeader);
}

void THTTPSCli::onHeaderOut(const char *, size_t)
{
    noteActivity();  // the core has put the header's lines into the answer
    // Through a proxy the first header sent is the CONNECT itself. OnRequestHeaderEnd fires for it
    // too, but OnSendBegin waits for the header inside the tunnel.
    if (m_viaProxy && !m_tunnelOpen)
        setState(THttpsState::httpTunnel);
    if (OnRequestHeaderEnd)
        OnRequestHeaderEnd(this);
    if (m_requestType == THttpsRequest::httpPOST && !m_a.sendBegun && !(m_viaProxy && !m_tunnelOpen)) {
        m_a.sendBegun = true;
        if (OnSendBegin)
            OnSendBegin(this);
    }
}

size_t THTTPSCli::onHeaderLine(const char *data, size_t len)
{
    noteActivity();
    if (len >= size_t(kMaxLine)) {
        fail(m_a.statusCode ? m_a.statusCode : 404, QStringLiteral("HTTP line too long"), 4);
        m_a.discardBody = true;
        return 0;
    }
    QByteArray raw(data, qsizetype(len));
    while (raw.endsWith('\n') || raw.endsWith('\r'))
        raw.chop(1);
    // Latin-1 maps every byte to one character, so no header text is lost whatever its encoding.
    const QString line = QString::fromLatin1(raw);
    const bool inTunnel = m_viaProxy && !m_tunnelOpen;

    if (line.startsWith(QLatin1String("HTTP/"))) {
        // A new answer: the proxy's to CONNECT, a redirection's, or the final one.
        m_a.beginHeader(line);
        // Each status line starts the collection over, so the lists end up describing the last
        // answer only.
        m_a.rcvdHeader.clear();
        m_wwwAuthenticate.clear();
        ContentRangeBegin.clear();
        ContentRangeEnd.clear();
        setState(inTunnel ? THttpsState::httpTunnel : THttpsState::httpWaitingHeader);
        if (OnHeaderBegin)
            OnHeaderBegin(this);
        // An error status closes the connection at once: no header or body is read.
        if (m_a.statusCode >= 400) {
            // OnHeaderEnd does not fire for such an answer. Whoever waits for it must also act on
            // the end of the request.
            m_a.discardBody = true;
            return 0;
        }
        return len;
    }

    if (!line.isEmpty()) {
        m_a.rcvdHeader.append(line);
        m_a.lastResponse = line;
        if (OnHeaderData)
            OnHeaderData(this);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // The proxy's own fields are recorded but not interpreted, so that its cookies or location
        // are not taken for the server's.
        if (colon <= 0 || inTunnel)
            return len;
        const QString name = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (name == QLatin1String("location")) {
            m_redirectTarget = value;
        } else if (name == QLatin1String("content-range")) {
            // "bytes B-E/L"
            const QString range = value.section(QLatin1Char(' '), 1).section(QLatin1Char('/'), 0, 0);
            // From "bytes 0-499/1234" the range is "0-499", giving begin "0" and end "499".
            ContentRangeBegin = range.section(QLatin1Char('-'), 0, 0);
            ContentRangeEnd = range.section(QLatin1Char('-'), 1, 1);
        } else if (name == QLatin1String("accept-ranges")) {
            m_acceptRanges = value;
        } else if (name == QLatin1String("www-authenticate")) {
            m_wwwAuthenticate.append(value);
        } else if (name == QLatin1String("set-cookie")) {
            // The handler is asked even without a cookie manager and can keep the cookie out of
            // the store by clearing accept.
            bool accept = true;
            if (OnCookie)
                OnCookie(this, value, accept);
            if (accept && CookieManager && CookieManager->Mode() != 0)
                CookieManager->SetCookie(withScheme(m_a.location), value);
        } else {
            m_a.headerField(name, value);
        }
        return len;
    }

    // The blank line: the end of a header.
    if (inTunnel) {
        // Fires while the state is still httpTunnel, which is how a handler tells this header from
        // the server's; the state may change only afterwards.
        if (OnHeaderEnd)
            OnHeaderEnd(this);
        m_a.rcvdHeader.clear();
        m_tunnelOpen = true;
        setState(THttpsState::httpConnected);
        return len;
    }
    m_a.headerDone = true;
    QString redirect;
    if (AutoRedirect && m_a.statusCode >= 300 && m_a.statusCode < 400 && !m_redirectTarget.isEmpty()) {
        redirect = resolveLocation(m_a.location, m_redirectTarget);
        if (redirect == withScheme(m_a.location))
            redirect.clear(); // the same address is not followed again
    }
    // Replaces the raw "Location" text with the full address, or empties it when it is not to be
    // followed, since runTransfer takes a filled target as a redirection.
    m_redirectTarget = redirect;
    if (!redirect.isEmpty() || m_a.contentLength == 0 || m_requestType == THttpsRequest::httpHEAD) {
        if (OnHeaderEnd)
            OnHeaderEnd(this);
        m_a.discardBody = true;
        // A redirection cuts the connection here. The other cases let it end by itself, and onBody
        // stops it should a body come after all.
        return redirect.isEmpty() ? len : 0;
    }
    if (m_a.docName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)
        && m_a.contentType.startsWith(QLatin1String("text/html"))) {
        // Chops the letters but leaves the dot: "report.exe" becomes "report.htm".
        m_a.docName.chop(3);
        m_a.docName += QLatin1String("htm");
    }
    if (OnHeaderEnd)
        OnHeaderEnd(this);
    setState(THttpsState::httpWaitingBody);
    return len;
}

size_t THTTPSCli::onBody(const char *data, size_t len)
{
    if (m_a.discardBody)
        return 0;
    noteActivity();
    // The status stays 0 for such an answer, so runSync does not raise.
    if (!m_a.headerDone && m_a.statusCode == 0) {
        // An answer without a header ("<HTML>..."): all of it is the body.
        m_a.headerDone = true;
        m_a.contentType = QStringLiteral("text/html");
    }
    if (!m_docBegun) {
        m_docBegun = true;
        if (OnDocBegin)
            OnDocBegin(this);
    }
    if (RcvdStream)
        RcvdStream->write(data, qint64(len));
    if (OnDocData)
        OnDocData(this, data, int(len));
    return len;
}

size_t THTTPSCli::onSendBody(char *buffer, size_t len)
{
    noteActivity();
    // The smallest of buffer, piece and remainder: a post of 10000 bytes into a buffer of 16384
    // goes as 8193 and then 1807.
    const qint64 want = std::min<qint64>(qint64(std::min<size_t>(len, kSendPiece)), m_postSize - m_a.sentCount);
    const qint64 n = want > 0 ? SendStream->read(buffer, want) : 0;
    if (n > 0) {
        m_a.sentCount += n;
        if (OnSendData)
            OnSendData(this, buffer, int(n));
    }
    // Also reached when the stream runs dry early or the post is empty. sendEnded keeps OnSendEnd
    // to one call if the body is asked for again.
    if (n <= 0 || m_a.sentCount >= m_postSize) {
        if (!m_a.sendEnded && OnSendEnd)
            OnSendEnd(this);
        m_a.sendEnded = true;
    }
    return n > 0 ? size_t(n) : 0;
}

} // namespace tormel
