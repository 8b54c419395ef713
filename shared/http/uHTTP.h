#pragma once
// The suite's HTTP client: TTimedHttpCli turns the asynchronous client into
// blocking calls with an inactivity time-out, a cancel question asked of the
// caller while it waits, a proxy by-pass list, a host-name/address cache
// shared by several clients and a hand-over of cookies to a cookie manager.
//
//   TTimedHttpCli cli;
//   cli.URL = "http://host/page";
//   cli.RcvdStream = &buffer;
//   cli.HostCache = &cache;            // optional, shared, outlives the client
//   switch (cli.TimedGet(30000)) {     // 0 ended, 1 timed out, 2 cancelled
//   case 0: ... cli.StatusCode(), cli.ReasonPhrase(), cli.RcvdHeader() ...
//   }
//
// Result of TimedGet/TimedPost/TimedHead/TimedWait: 0 = the request ended
// (with whatever status: 404 and LastError() != 0 when the host could not be
// resolved or reached), 1 = no progress within the time-out, the application
// is closing, or the connection timed out (10060), 2 = cancelled, by OnWait,
// CancelRequest or Abort. The time-out is an inactivity time-out: the
// connection, every header line and every block received or sent move the
// deadline on.
//
// Threads: one thread uses a client. CancelRequest and Abort may be called
// from any thread; the waiting call then answers 2 at once.

#include "shared/http/HostLookups.h"
#include "shared/http/HttpCli.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <initializer_list>
#include <memory>
#include <shared_mutex>

// The cookie store a client hands cookies to. Implementations are shared by
// the clients of one owner across threads and must be thread-safe.
class TCustomCookManager
{
public:
    virtual ~TCustomCookManager() = default;
    // 0 off (no cookies are handed over), 1 the persistent store, 2 an own list.
    virtual quint8 Mode() const = 0;
    // The cookies for URL as "name=value" pairs joined by "; "; empty when none.
    virtual void GetCookie(const QString &URL, QString &Cookies) = 0;
    // Stores the Set-Cookie text received from URL; false when not stored.
    virtual bool SetCookie(const QString &URL, const QString &Cookie) = 0;
};

// Host-name/address cache. Entry i pairs name i with address i; searches are
// case-insensitive and answer the first pair; duplicates are kept; nothing
// expires. Searches take the read lock, additions the write lock. At most
// MaxPairs pairs are kept: beyond them a lookup's pairs are not stored (its
// clients still get its answer).
//
// The clients that share a cache also share its lookups (Lookups()): one
// lookup per name at a time, failed ones remembered for a short lifetime,
// found ones stored here before their clients are told.
class TDomainsIPList
{
public:
    static constexpr int MaxPairs = 65536;

    TDomainsIPList();
    ~TDomainsIPList();
    zb::http::HostLookups &Lookups() { return m_lookups; }
    bool FindAddress(const QString &Name, QString &Address) const;
    bool FindHostName(const QString &Address, QString &Name) const;
    void AddAddresses(const QStringList &Addresses, const QString &Name);
    void AddHostNames(const QStringList &Names, const QString &Address);
    // Adds one pair only when both texts are non-empty.
    void AddPair(const QString &Address, const QString &Name);
    int Count() const;

private:
    void addLocked(const QString &Name, const QString &Address);
    mutable std::shared_mutex m_lock;
    QStringList m_names;
    QStringList m_addresses;
    QHash<QString, int> m_firstByName;     // folded name -> first index
    QHash<QString, int> m_firstByAddress;  // folded address -> first index
    // Last: it goes first, so that no lookup still running stores into the
    // lists after they are gone.
    zb::http::HostLookups m_lookups;
};

// The proxy by-pass list: sorted patterns written like addresses (optional
// scheme, host mask, optional port); "<local>" stands for every host name
// without a dot.
class TProxyOverrideList
{
public:
    TProxyOverrideList();
    void SetText(const QString &Text);
    QString Text() const { return m_text; }
    bool Matches(const QString &Host, const QString &Scheme, const QString &Port) const;
    int Count() const { return static_cast<int>(m_items.size()); }
    const QStringList &Items() const { return m_items; }

private:
    QStringList m_items;
    QString m_text;
};

// The parts of a Set-Cookie text.
struct TParsedCookie
{
    QString Name;
    QString Value;
    QString Expires;
    QString Domain;
    QString Path;
    bool IsSecure = false;
};
TParsedCookie ParseCookieText(const QString &RawData);

class TTimedHttpCli : public THttpCli
{
public:
    using TWaitProcEvent = std::function<void(TTimedHttpCli *Sender, bool &CanAbort)>;
    using TCookieReceivedEvent = std::function<void(TTimedHttpCli *Sender, const QString &Name, const QString &Value,
                                                    const QString &Expires, const QString &Domain,
                                                    const QString &Path, bool IsSecure, const QString &RawData,
                                                    bool &Accept)>;

    TTimedHttpCli();
    ~TTimedHttpCli() override;

    quint8 TimedGet(int Timeout);
    quint8 TimedPost(int Timeout);  // set SendStream first
    quint8 TimedHead(int Timeout);
    // Waits until the state is one of States; the stored time-out applies.
    quint8 TimedWait(int Timeout, std::initializer_list<THttpState> States);
    // Ends a running request (RequestDoneError 3) without touching its status;
    // on a ready client closes the kept connection. Any thread.
    void CancelRequest();

    QString ProxyOverride() const { return m_proxyOverride; }
    void SetProxyOverride(const QString &Value);
    // The by-pass list; null until ProxyOverride is first set.
    const TProxyOverrideList *ProxyOverrideList() const { return m_byPass.get(); }
    bool CookieManagerActive() const;
    // The address cookies are stored and looked up for: the current
    // location, "http://" put in front unless it starts with a scheme of
    // lower-case letters, digits, "+", "-", "." followed by "://".
    QString CookieUrl() const;

    TWaitProcEvent OnWait;
    TCookieReceivedEvent OnCookieParsed;
    TDomainsIPList *HostCache = nullptr;         // not owned
    TCustomCookManager *CookieManager = nullptr;  // not owned

    // What a kept client holds on to while it waits for its next job.
    enum class TKeep {
        Nothing,  // the host cache and cookie manager go too (a pool that outlives their owners)
        Stores,   // they stay: an owner that keeps its clients no longer than its stores
    };
    // Lets go of everything a job gave the client, so that nothing of the job
    // stays reachable from it: every event handler, the streams, the server
    // and proxy settings with their log-ons, the Referer and Cookie texts and
    // the tag; with TKeep::Nothing the host cache and the cookie manager as
    // well. The kept connection, the user agent and the other settings of
    // the owner stay. Only between requests (the client ready).
    void ForgetJob(TKeep Keep);

    // Marks the process as closing: every waiting call gives up with 1.
    // Also set when the application object announces that it quits.
    static void SetApplicationTerminating(bool Terminating);
    static bool ApplicationTerminating();

protected:
    void StartConnection() override;
    void SocketDnsLookupDone(int Error) override;
    void TriggerSessionConnected(int ErrCode) override;
    void TriggerDocData(const char *Data, int Len) override;
    void TriggerSendData(const char *Data, int Len) override;
    void TriggerCookie(const QString &Data, bool &Accept) override;
    void TriggerRequestHeaderBegin() override;

    void HookHeaderHandler(int Timeout);
    void RestoreHeaderHandler();
    void ResetDeadline();
    void HeaderDataHook(THttpCli *Sender);
    virtual void DnsLookup(const QString &Text, bool StopOnFailure);
    void DnsLookupDone(THttpCli *Sender, int Error);

private:
    quint8 timedRequest(int Timeout, THttpRequest type);
    bool resolveHost(bool stopOnFailure, QString &name, QString &address);

    qint64 m_deadline = 0;  // steady clock, ms
    int m_timeout = 0;
    TNotifyEvent m_savedHeaderHandler;
    quint8 m_lookupKind = 1;  // 0 reverse, 1 forward
    QString m_lookupText;
    bool m_stopOnFailure = false;
    QString m_proxyOverride;
    std::unique_ptr<TProxyOverrideList> m_byPass;
};

// The part of Text before the first Delimiter; with Delete that part and the
// delimiter are removed from Text. Without the delimiter the whole text is
// answered (and, with Delete, Text emptied).
QString CutField(QString &Text, QChar Delimiter, bool Delete);
// Four "."-separated parts, each an integer 0..255, and nothing more.
bool IsDottedQuad(const QString &Text);
// Text without every character of code 32 or less.
QString RemoveBlanks(const QString &Text);
// Resolves Relative against Base (RFC 3986); blanks, control characters and
// non-ASCII characters before the query are percent-encoded as UTF-8, the
// query and fragment are left as they stand. Result is empty when Base is not
// an absolute address.
void JoinUrl(const QString &Base, const QString &Relative, QString &Result);
