#pragma once
// CurlTransfer: the one libcurl transfer core under the suite's HTTP clients:
// the timed client's THttpCli (HttpCli.h) and the online service's TLS client
// THTTPSCli. It owns a libcurl easy handle and a multi handle (the connection
// pool, kept for the core's life, so that consecutive requests of one client
// to one server reuse their connection), sets the options every client
// shares, and turns libcurl's callbacks into calls on the client's
// TransferEvents. What only one client needs (TLS settings, a proxy tunnel,
// pinned name resolution, ...) the client sets on easy() after prepare().
//
//   CurlTransfer core(events);
//   core.prepare(request);                  // resets the handle, shared options
//   curl_easy_setopt(core.easy(), ...);     // the client's own options
//   core.start();
//   int code;
//   while (!core.perform(code)) core.poll(100);
//   core.stop();
//
// Threads: one thread drives a transfer and receives every event; wake() and
// wakeTarget() may be used from any thread.

#include "shared/http/TransferAnswer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <curl/curl.h>

#include <mutex>

namespace zb::http {

// The client's side of a transfer; each call runs inside perform().
class TransferEvents
{
public:
    // A header line as received, line end included; an answer other than len
    // ends the transfer.
    virtual size_t transferHeader(const char *data, size_t len) = 0;
    // Body bytes; an answer other than len ends the transfer.
    virtual size_t transferBody(const char *data, size_t len) = 0;
    // Fills the buffer with request body bytes: the count, 0 at the end, or
    // CURL_READFUNC_ABORT.
    virtual size_t transferSend(char *buffer, size_t len) = 0;
    // The connection stands and the request is about to be sent; false ends
    // the transfer.
    virtual bool transferConnected() = 0;
    // A whole request header as sent (with TransferRequest::watchHeaderOut),
    // once the answer's sentHeader holds its lines.
    virtual void transferHeaderOut(const char *data, size_t len) = 0;
    // Byte totals so far (with TransferRequest::watchProgress); false ends
    // the transfer.
    virtual bool transferProgress(qint64 received, qint64 sent) { return true; }

protected:
    ~TransferEvents() = default;
};

// What prepare() sets: the options the clients share.
struct TransferRequest
{
    enum class Method { Get, Head, Post };

    QByteArray url;           // as sent (already encoded)
    bool http10 = false;      // HTTP/1.0; else HTTP/1.1
    Method method = Method::Get;
    qint64 postSize = -1;     // Post: body bytes; -1: not known (sent chunked)
    QByteArray proxy;         // "http://host:port"; empty: direct, never a proxy from the environment
    QString proxyUsername;    // Basic log-on at the proxy when not empty
    QString proxyPassword;
    QString username;         // Basic log-on at the server when not empty
    QString password;
    QStringList headerLines;  // "Name: value"; "Name:" removes libcurl's own line
    bool watchHeaderOut = false;
    bool watchProgress = false;
};

class CurlTransfer
{
public:
    explicit CurlTransfer(TransferEvents &Events);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    // Sets libcurl up (a few milliseconds, its TLS library's set-up with it)
    // on a thread of its own, once a process: called where transfers are
    // about to start, the first of them finds it done instead of doing it.
    static void PrepareAhead();

    CURL *easy() const { return m_easy; }
    // The answer both clients read; the core counts the body bytes and keeps
    // the sent header in it (TransferAnswer.h).
    TransferAnswer &answer() { return m_answer; }

    // Resets the handle (the pool stays) and sets the shared options.
    void prepare(const TransferRequest &Request);
    void start();
    // Carries out what is due; true when the transfer has ended, with
    // libcurl's result in Code.
    bool perform(int &Code);
    // Waits at most MaxWaitMs for the network or a wake().
    void poll(int MaxWaitMs);
    // Detaches the transfer; the connection of an unfinished one is closed,
    // never reused.
    void stop();
    bool active() const { return m_active; }

    // Drops the kept connections (a new pool).
    void closeConnections();
    // Ends a poll() at once. Any thread.
    void wake();
    // The handle a helper thread wakes with curl_multi_wakeup; valid until
    // closeConnections() or the core's end.
    CURLM *wakeTarget();

    // The error text of a failed transfer: libcurl's detailed message when it
    // gave one, else its text for Code.
    QString errorText(int Code) const;
    // The system error number of the last failed connect.
    long osErrno() const;

    // Transfers of this process whose receive buffer was the one an earlier
    // transfer of the same thread left (diagnostics and tests).
    static quint64 reusedReceiveBuffers();

private:
    static size_t bodyCallback(char *data, size_t size, size_t n, void *self);
    static int debugCallback(CURL *, curl_infotype type, char *data, size_t len, void *self);

    TransferEvents &m_events;
    TransferAnswer m_answer;
    QByteArray m_headerOut;  // request header bytes until the header is whole
    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    curl_slist *m_headers = nullptr;
    bool m_active = false;
    std::mutex m_wakeMutex;  // guards m_multi against a wake-up while it is replaced
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};

} // namespace zb::http
