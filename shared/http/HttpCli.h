#pragma once
// THttpCli: the asynchronous HTTP/1.1 client component the suite's timed
// client (TTimedHttpCli, uHTTP.h) stands on, built over libcurl.
//
// Model. A request is started with GetASync/PostASync/HeadASync and then
// advances only while its owner pumps it with ProcessMessages (the role of a
// socket's message loop): every event below fires inside ProcessMessages, on
// the pumping thread. The client becomes httpReady again when the request has
// ended; OnRequestDone then tells how (error 0, a socket error number, or 3 =
// aborted). Redirections are followed by the client itself (AutoRedirect),
// each hop connecting anew through StartConnection, so that every hop's
// cookies, headers and events are seen.
//
// Connections: one transfer core (CurlTransfer.h: a libcurl easy handle and
// its connection pool) per client, kept for the client's life, so that
// requests of one client to one server reuse the connection (HTTP keep-alive).
//
// Threads: a client is used by one thread at a time. Abort (and
// TTimedHttpCli::CancelRequest) may also be called from any other thread
// while a request runs: the pumping thread carries it out at once (its wait
// is woken). Event handlers must not start a new request or free the client.
//
// Failures: starting a request on a busy client, or a POST without
// SendStream, throws EHttpException. A request that cannot resolve, connect
// or finish ends with status code 404 (unless a status had already arrived),
// a reason text "... (Error #n)" and RequestDoneError()/LastError() = n, the
// socket error number (see SocketErrors.h).

#include "shared/http/TransferAnswer.h"

#include <QtCore/QIODevice>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

// The client's HTTP failure: the message and the component's error code
// (1 busy, 2 nothing to post).
class EHttpException : public std::runtime_error
{
public:
    EHttpException(const QString &Msg, int ErrorCode);
    QString Message() const { return m_message; }
    int ErrorCode() const { return m_errorCode; }

private:
    QString m_message;
    int m_errorCode;
};

enum class THttpState {
    httpReady,
    httpNotConnected,
    httpConnected,
    httpDnsLookup,
    httpDnsLookupDone,
    httpWaitingHeader,
    httpWaitingBody,
    httpAborting,
};

enum class THttpRequest { httpGET, httpPOST, httpHEAD };

// Splits an address into scheme (without "://"), user, password, host, port
// and path (from the first "/" or "?", without the fragment). A text without
// "://" is taken as host, port and path. Missing parts come back empty.
void ParseURL(const QString &URL, QString &Proto, QString &User, QString &Pass, QString &Host, QString &Port,
              QString &Path);
// The document name of a request path: the last segment of the path without
// its query (trailing "/" dropped); "document.htm" when that is empty.
QString DocNameOfPath(const QString &Path);
// The parts of a status line "HTTP/1.1 200 OK": the code is the text between
// the first and the second blank (0 when it is not a number), the reason all
// that follows the second blank.
void ParseStatusLine(const QString &Line, int &Code, QString &Reason);

namespace zb::http {
struct HttpCliTransfer;
struct DnsJob;
class HostLookups;

// The suite's own User-Agent, "Zembra/<product version> (compatible;
// zembrabot)": what every request carries when the general settings name no
// agent, so that the sites' own statistics count the suite's crawls and page
// checks as a robot's, never as visitors' views ("bot" is the word that the
// common crawler lists look for).
QString suiteAgent();
} // namespace zb::http

class THttpCli
{
public:
    using TNotifyEvent = std::function<void(THttpCli *Sender)>;
    using TSessionConnectedEvent = std::function<void(THttpCli *Sender, int ErrCode)>;
    using TDataEvent = std::function<void(THttpCli *Sender, const char *Buffer, int Len)>;
    using TCookieRcvdEvent = std::function<void(THttpCli *Sender, const QString &Data, bool &Accept)>;
    using TRequestDoneEvent = std::function<void(THttpCli *Sender, THttpRequest RqType, int ErrCode)>;

    THttpCli();
    virtual ~THttpCli();
    THttpCli(const THttpCli &) = delete;
    THttpCli &operator=(const THttpCli &) = delete;

    // ---- request settings
    QString URL;                 // "host/path" without scheme counts as http
    QString Proxy;               // empty: direct; "host", "host:port" or "http://host:port"
    QString ProxyPort = QStringLiteral("80");
    QString ProxyUsername;       // Basic proxy log-on when set
    QString ProxyPassword;
    QString Username;            // Basic server log-on when set; also taken from the URL
    QString Password;
    QString Agent = zb::http::suiteAgent(); // empty: the suite's own agent all the same
    QString Accept = QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    QString Reference;           // "Referer"
    QString ContentTypePost = QStringLiteral("application/x-www-form-urlencoded");
    // "Cookie" header text. Handlers of OnRequestHeaderBegin may add to it;
    // every hop of a request and the end of a request put back the caller's text.
    QString Cookie;
    bool NoCache = false;        // "Pragma: no-cache"
    bool AutoRedirect = true;
    bool MultiThreaded = false;  // kept for callers; every client pumps on its own thread
    QIODevice *SendStream = nullptr;  // POST body, read from its current position; not owned
    QIODevice *RcvdStream = nullptr;  // answer body; not owned
    qint64 Tag = 0;              // free for the caller
    QString CaFile;              // TLS: trusted certificates (PEM); empty: the system's

    // ---- events (all on the pumping thread)
    TNotifyEvent OnStateChange;
    TSessionConnectedEvent OnSessionConnected;
    TNotifyEvent OnRequestHeaderBegin;   // Cookie and the other settings may still change
    TNotifyEvent OnRequestHeaderEnd;     // SentHeader() holds the lines as sent
    TNotifyEvent OnHeaderBegin;
    TNotifyEvent OnHeaderData;           // LastResponse() holds the line
    TCookieRcvdEvent OnCookie;           // per Set-Cookie value
    TNotifyEvent OnHeaderEnd;
    TNotifyEvent OnLocationChange;       // a redirection is followed; Location() is the target
    TNotifyEvent OnDocBegin;
    TDataEvent OnDocData;
    TNotifyEvent OnDocEnd;
    TNotifyEvent OnSendBegin;
    TDataEvent OnSendData;
    TNotifyEvent OnSendEnd;
    TRequestDoneEvent OnRequestDone;

    // ---- requests
    void GetASync();
    void PostASync();
    void HeadASync();
    // Ends a running request: status 404, "Connection aborted on request",
    // RequestDoneError 3. On a ready client, closes its kept connection.
    // Any thread.
    void Abort();
    // One round of the client's message loop: carries out what is due and
    // waits at most MaxWaitMs for the network. Returns at once after a step.
    void ProcessMessages(int MaxWaitMs);

    // ---- answer (read from the transfer core's answer record, TransferAnswer.h)
    THttpState State() const { return m_state; }
    THttpRequest RequestType() const { return m_requestType; }
    int StatusCode() const { return m_a.statusCode; }
    const QString &ReasonPhrase() const { return m_a.reasonPhrase; }
    const QStringList &RcvdHeader() const { return m_a.rcvdHeader; }  // status line first
    const QStringList &SentHeader() const { return m_a.sentHeader; }
    const QString &LastResponse() const { return m_a.lastResponse; }
    const QString &Location() const { return m_a.location; }  // the request URL or a redirection's target
    qint64 ContentLength() const { return m_a.contentLength; }  // -1: not announced
    const QString &ContentType() const { return m_a.contentType; }  // lower case
    const QString &DocName() const { return m_a.docName; }
    qint64 RcvdCount() const { return m_a.rcvdCount; }
    qint64 SentCount() const { return m_a.sentCount; }
    int RequestDoneError() const { return m_a.requestDoneError; }
    int LastError() const { return m_lastError; }  // socket error of the last request, 0 when none
    static constexpr int MaxRedirections = 10;

protected:
    // Connect step of a request or of a followed redirection. The default
    // lets the transfer resolve the names itself and connects through Proxy
    // when one is set.
    virtual void StartConnection();

    // What the connect step hands over: the host name to connect to (the
    // Location's host, or the proxy's), its address when known (empty: the
    // transfer resolves it), and the proxy when the request goes through one.
    void ConnectTransfer(bool ViaProxy, const QString &ProxyHost, const QString &ProxyPortText,
                         const QString &ConnectAddress);
    // Ends the request (state ready, OnRequestDone); nothing when already ready.
    void SessionClosed(int Error);
    // Closes the kept connection, ending a transfer in progress.
    void CloseSocket();
    void SetState(THttpState State);
    void SetStatus(int Code, const QString &Reason);
    void SetRequestDoneError(int Error) { m_a.requestDoneError = Error; }
    void SetLastError(int Error) { m_lastError = Error; }
    void SetDocName(const QString &Name) { m_a.docName = Name; }

    // ---- the socket's host lookup: one at a time; the result arrives through
    // SocketDnsLookupDone inside ProcessMessages. With Shared, the lookup goes
    // through those lookups (one per name at a time, failures remembered);
    // without, the client looks up on its own.
    void DnsLookupStart(const QString &HostName, zb::http::HostLookups *Shared = nullptr);
    void ReverseDnsLookupStart(const QString &Address, zb::http::HostLookups *Shared = nullptr);
    void CancelDnsLookup();
    bool DnsLookupRunning() const { return m_dnsJob != nullptr; }
    QString DnsResult;           // written by the lookup's receiver
    QStringList DnsResultList;   // the lookup's results: addresses (IPv4 first) or names
    virtual void SocketDnsLookupDone(int Error);

    // Hooks: each fires the event of the same name.
    virtual void TriggerSessionConnected(int ErrCode);
    virtual void TriggerDocData(const char *Data, int Len);
    virtual void TriggerSendData(const char *Data, int Len);
    virtual void TriggerCookie(const QString &Data, bool &Accept);
    virtual void TriggerRequestHeaderBegin();
    virtual void TriggerHeaderData();

    // Abort requested from another thread or from inside an event handler:
    // carried out by the next ProcessMessages round.
    enum class PendingStop { None, Cancel, Abort };
    void RequestStop(PendingStop Kind);
    // Runs a stop in the client's own thread.
    virtual void ExecuteStop(PendingStop Kind);
    bool InsideTransferCallback() const { return m_inCallback > 0; }
    bool CalledFromOtherThread() const;

    // The host part of Location and the parts the connect step works with.
    QString m_hostName;
    QString m_targetHost;
    QString m_targetPort;

private:
    friend struct zb::http::HttpCliTransfer;
    void startRequest(THttpRequest type);
    void runPending();
    void performTransfer();
    void finishTransfer(int curlCode);
    void followRedirection();
    void resetAnswer();
    QStringList buildRequest();  // fires OnRequestHeaderBegin; the request header lines
    void closeKeptConnection();

    // libcurl callbacks
    size_t onHeaderLine(const char *data, size_t len);
    size_t onBody(const char *data, size_t len);
    size_t onSendBody(char *buffer, size_t len);
    int onConnected();
    void onDebug(int type, const char *data, size_t len);

    std::unique_ptr<zb::http::HttpCliTransfer> m_curl;
    std::shared_ptr<zb::http::DnsJob> m_dnsJob;

    THttpState m_state = THttpState::httpReady;
    THttpRequest m_requestType = THttpRequest::httpGET;
    // the answer record of the transfer core
    zb::http::TransferAnswer &m_a;
    QString m_locationHeader;
    QString m_requestCookie;
    int m_lastError = 0;
    int m_redirections = 0;
    bool m_startPending = false;
    bool m_transferActive = false;
    bool m_viaProxy = false;
    int m_inCallback = 0;
    std::atomic<int> m_pendingStop{0};
    std::atomic<const void *> m_ownerThread{nullptr};
};
