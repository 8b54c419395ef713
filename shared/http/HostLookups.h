#pragma once
// HostLookups: the host-name lookups of the HTTP clients that share one host
// cache (TDomainsIPList, uHTTP.h), and the lookups of a lone client.
//
// - One lookup of a name runs at a time: a client that asks for a name being
//   looked up waits for that lookup's answer instead of starting another.
// - A failed lookup is remembered for the failed lifetime (default 60 s), so
//   that the many links to a host that does not resolve cost one lookup, not
//   one each; after that the name is looked up again. A lifetime of 0 keeps
//   no failure; KeepFailures keeps them until ForgetFailures (an audit scan
//   keeps its failures for the whole scan).
// - Found names are not kept here: the found handler (the owning cache) stores
//   them, and it runs before the waiting clients are told, so a client asking
//   after the answer finds the name in the cache.
// - At most the capacity of failures is kept; the oldest go first.
//
// Each lookup runs on a thread of its own with the resolve function: the
// system's resolver unless another is set. Tests and benchmarks set a stub,
// so that none of their lookups leaves the machine.
//
// Threads: every operation may be called from any thread. A lookup that
// outlives its HostLookups ends quietly (its result reaches only the clients
// still waiting).

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <curl/curl.h>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace zb::http {

// One lookup as its clients see it.
struct DnsJob
{
    std::mutex mutex;
    bool done = false;
    int error = 0;              // a socket error number (SocketErrors.h); 0 found
    QStringList results;        // the addresses (IPv4 first), or the names of a reverse lookup
    std::vector<CURLM *> wakes; // the waiting clients, woken with curl_multi_wakeup when done
};

// A lookup: Text a host name and Results its addresses, or (Reverse) Text an
// address and Results its names. Answers a socket error number, 0 when found;
// a forward lookup that answers no address counts as 11004.
using ResolveFunction = std::function<int(const QString &Text, bool Reverse, QStringList &Results)>;

// The system's resolver (getaddrinfo, getnameinfo).
int SystemResolve(const QString &Text, bool Reverse, QStringList &Results);

class HostLookups
{
public:
    using FoundFunction = std::function<void(const QString &Text, bool Reverse, const QStringList &Results)>;

    static constexpr int DefaultFailedLifetimeMs = 60000;
    // A failed lifetime without end: failures stay until ForgetFailures.
    static constexpr int KeepFailures = std::numeric_limits<int>::max();
    static constexpr int DefaultCapacity = 4096;
    // Names (and addresses) whose answers are kept for the lookups' lifetime.
    static constexpr int MaxFound = 65536;

    HostLookups();
    ~HostLookups();
    HostLookups(const HostLookups &) = delete;
    HostLookups &operator=(const HostLookups &) = delete;

    // Empty: the system's resolver. Lookups already running keep theirs.
    void SetResolver(ResolveFunction Resolve);
    void SetFoundHandler(FoundFunction Found);
    // Milliseconds a failure is answered without a new lookup; 0 or less keeps none.
    void SetFailedLifetime(int Ms);
    int FailedLifetime() const;
    // Drops every failure kept: the next request for those names looks them up again.
    void ForgetFailures();
    // Failures kept at most (at least 1).
    void SetCapacity(int Count);

    // The lookup of Text: the answer or failure remembered, the lookup
    // running, or a new one. Wake (may be nullptr) is woken when the job is done; a job already
    // done comes back done.
    std::shared_ptr<DnsJob> Start(const QString &Text, bool Reverse, CURLM *Wake);
    // The client no longer waits: Wake is not woken for Job.
    static void Leave(const std::shared_ptr<DnsJob> &Job, CURLM *Wake);

    // Lookups started so far (each ran the resolve function once).
    qint64 Started() const;
    // Failures kept now (expired ones may still count until they are dropped).
    int FailureCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace zb::http
