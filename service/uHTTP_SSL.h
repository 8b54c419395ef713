#pragma once
// THTTPSCli: the HTTP/1.0 client over TLS that carries the online service's
// secure commands, over libcurl with OpenSSL, on the suite's transfer core
// (shared/http/CurlTransfer.h), which it shares with the timed client.
//
// Whatever the scheme of URL, the request goes over TLS, to the URL's port or
// 443. Through a proxy the client opens a tunnel with CONNECT (with the proxy
// log-on when set) and asks for the absolute address inside it.
//
// TLS: TLS 1.2 or later, the cipher selection of the context (default "HIGH"),
// the peer's chain verified against the certificates of the context's CA
// folder (an OpenSSL hashed folder) and CA file only, with a chain depth of at
// most VerifyDepth, and the certificate's name checked against the host.
//
// Failures raise the suite's EHttpException (shared/http/HttpCli.h): code
// 1 busy, 2 nothing to post, 4 line too long, 100 context not initialised, or
// the HTTP status of the answer.
//
// Threads: a request runs on the thread that calls GetSync/PostSync, and
// every event fires there. Abort() may be called from any thread.
//
// Time-out: with Timeout set (milliseconds), a request that neither receives
// nor sends anything for that long is cancelled and TimedOut() answers true;
// every piece of header or data moves the deadline on.

#include "shared/http/HttpCli.h"

#include <QtCore/QIODevice>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

class TCookManager;

namespace tormel {

enum class THttpsState {
    httpReady,
    httpNotConnected,
    httpConnected,
    httpDnsLookup,
    httpWaitingHeader,
    httpWaitingBody,
    httpAborting,
    httpTunnel, // a CONNECT exchange with the proxy
};

enum class THttpsRequest { httpGET, httpPOST, httpHEAD };

// Settings of the TLS context and of each connection made with it.
struct TSSLContext
{
    QString Name;
    QString CAFile;          // PEM file of trusted authorities, may be empty
    QString CAPath;          // OpenSSL hashed folder of trusted authorities
    int VerifyDepth = 6;     // longest chain accepted below the peer's certificate
    bool VerifyPeer = true;
    QString CipherList = QStringLiteral("HIGH");
    QString CertFile;        // client certificate and its key (PEM), may be empty
};

class THTTPSCli
{
public:
    using TNotifyEvent = std::function<void(THTTPSCli *Sender)>;
    using TDataEvent = std::function<void(THTTPSCli *Sender, const char *Buffer, int Len)>;
    using TCookieEvent = std::function<void(THTTPSCli *Sender, const QString &Data, bool &Accept)>;
    using TRequestDoneEvent = std::function<void(THTTPSCli *Sender, THttpsRequest RqType, int Error)>;
    using TPassPhraseEvent = std::function<void(THTTPSCli *Sender, QString &Password)>;

    THTTPSCli();
    ~THTTPSCli();
    THTTPSCli(const THTTPSCli &) = delete;
    THTTPSCli &operator=(const THTTPSCli &) = delete;

    // ---- request settings
    QString URL;
    QString Proxy;                              // empty: direct; "host" or "host:port"
    QString ProxyPort = QStringLiteral("443");
    QString ProxyUsername;                      // Basic proxy log-on
    QString ProxyPassword;
    QString Username;                           // Basic server log-on; also from URL
    QString Password;
    QString Agent = QStringLiteral("Mozilla/3.0 (compatible)"); // empty: the suite's own agent
    QString Accept = QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    QString Reference;                          // "Referer"
    QString Sender;                             // "From"
    QString ContentTypePost = QStringLiteral("application/x-www-form-urlencoded");
    bool NoCache = false;
    double ModifiedSince = 0;                   // days since 1899-12-30 (UTC); 0: not sent
    QString Cookie;
    // Before a request: its "Range" (used by that request only). After it: the
    // range of the answer's "Content-Range", empty when it had none.
    QString ContentRangeBegin;
    QString ContentRangeEnd;
    bool AutoRedirect = true;
    bool MultiThreaded = false;                 // kept for callers; the client always runs on its caller's thread
    int Timeout = 0;                            // milliseconds without traffic; 0: none
    TSSLContext SSLContext;
    TCookManager *CookieManager = nullptr;      // not owned
    QIODevice *RcvdStream = nullptr;            // not owned
    QIODevice *SendStream = nullptr;            // not owned; read from its current position

    // ---- events, on the requesting thread
    TNotifyEvent OnSessionConnected;
    TNotifyEvent OnRequestHeaderBegin;          // Cookie may still change
    TNotifyEvent OnRequestHeaderEnd;            // SentHeader() holds the lines as sent
    TNotifyEvent OnHeaderBegin;
    TNotifyEvent OnHeaderData;                  // LastResponse() holds the line
    TCookieEvent OnCookie;
    TNotifyEvent OnHeaderEnd;                   // also at the end of a proxy's CONNECT answer (State() httpTunnel)
    TNotifyEvent OnLocationChange;
    TNotifyEvent OnDocBegin;
    TDataEvent OnDocData;
    TNotifyEvent OnDocEnd;
    TNotifyEvent OnSendBegin;
    TDataEvent OnSendData;
    TNotifyEvent OnSendEnd;
    TNotifyEvent OnStateChange;
    TRequestDoneEvent OnRequestDone;
    TPassPhraseEvent OnCertPassPhrase;

    // A request needs the context initialised first.
    void InitContext();
    // Run a request to its end on this thread. A status of 400 or more raises
    // EHttpException with the reason phrase and the status; so does a request
    // that could not be started. A time-out returns normally (TimedOut()).
    void GetSync();
    void PostSync();
    void HeadSync();
    // Ends a running request: status 404, "Connection aborted on request",
    // request-done error 3. Any thread. Called before the request starts, it
    // ends that request as soon as it starts.
    void Abort();

    // ---- answer (read from the transfer core's answer record, TransferAnswer.h)
    THttpsState State() const { return m_state; }
    int StatusCode() const { return m_a.statusCode; }
    const QString &ReasonPhrase() const { return m_a.reasonPhrase; }
    const QStringList &RcvdHeader() const { return m_a.rcvdHeader; }
    const QStringList &SentHeader() const { return m_a.sentHeader; }
    const QString &LastResponse() const { return m_a.lastResponse; }
    const QString &Location() const { return m_a.location; }
    qint64 ContentLength() const { return m_a.contentLength; } // -1: unknown
    const QString &ContentType() const { return m_a.contentType; }
    const QString &DocName() const { return m_a.docName; }
    const QStringList &AuthorizationRequest() const { return m_wwwAuthenticate; }
    const QString &AcceptRanges() const { return m_acceptRanges; }
    qint64 RcvdCount() const { return m_a.rcvdCount; }
    qint64 SentCount() const { return m_a.sentCount; }
    int RequestDoneError() const { return m_a.requestDoneError; }
    bool TimedOut() const { return m_timedOut; }

    struct Transfer;

private:
    friend struct Transfer;
    void runSync(THttpsRequest type);
    void startChecks(THttpsRequest type);
    bool runTransfer(THttpsRequest type, const QString &url);
    void setState(THttpsState s);
    void fail(int status, const QString &reason, int error);

    // libcurl callbacks
    size_t onHeaderLine(const char *data, size_t len);
    size_t onBody(const char *data, size_t len);
    size_t onSendBody(char *buffer, size_t len);
    void onConnected();
    void onHeaderOut(const char *data, size_t len);
    void noteActivity();

    std::unique_ptr<Transfer> m_t;
    std::atomic<bool> m_abortRequested{false};
    bool m_contextReady = false;

    THttpsState m_state = THttpsState::httpReady;
    THttpsRequest m_requestType = THttpsRequest::httpGET;
    // the answer record of the transfer core
    zb::http::TransferAnswer &m_a;
    QString m_redirectTarget;
    QStringList m_wwwAuthenticate;
    QString m_acceptRanges;
    QString m_requestRangeBegin;
    QString m_requestRangeEnd;
    bool m_timedOut = false;
    bool m_viaProxy = false;
    bool m_tunnelOpen = false;
    bool m_docBegun = false;
    qint64 m_postSize = 0;
};

} // namespace tormel
