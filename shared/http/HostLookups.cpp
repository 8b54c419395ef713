/*
 * Answers host-name and address lookups by joining one that is running, by replaying a remembered
 * answer or failure, or by starting a detached thread that calls the resolver. Start() picks among
 * these under the state mutex, and finish() later stores the outcome, fills in the DnsJob and
 * wakes its waiting multi handles. The tables sit in a State held by shared_ptr, so a lookup
 * thread can outlive the HostLookups object. Where both mutexes are held together, the state mutex
 * is taken before the job mutex.
 */
#include "shared/http/HostLookups.h"

#include "shared/http/SocketErrors.h"

#include <QtCore/QHash>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <deque>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace zb::http {

namespace {

qint64 nowMs()
{
    // A steady clock keeps expiry times right when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString stripBrackets(const QString &host)
{
    // Turns a bracketed IPv6 literal such as "[::1]" into "::1", the form getaddrinfo accepts.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return host.mid(1, host.size() - 2);
    return host;
}

QString keyOf(const QString &text, bool reverse)
{
    return (reverse ? QLatin1String("r ") : QLatin1String("f ")) + text.toLower();
}

int reverseLookup(const QByteArray &text, QStringList &results)
{
    // The storage is large enough for either family; length stays 0 when the text parses as
    // neither, which yields EAI_NONAME without a resolver call.
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
    }
    char name[NI_MAXHOST] = {};
    const int rc = length == 0 ? EAI_NONAME
                               : getnameinfo(reinterpret_cast<sockaddr *>(&storage), length, name, sizeof name,
                                             nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
        return rc == EAI_NONAME ? WsaNoData : socketErrorFromResolver(rc, errno);
    results << QString::fromUtf8(name);
    return 0;
}

int forwardLookup(const QByteArray &text, QStringList &results)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int rc = text.isEmpty() ? EAI_NONAME : getaddrinfo(text.constData(), nullptr, &hints, &list);
    if (rc != 0)
        return socketErrorFromResolver(rc, errno);
    // Collected per family so that IPv4 comes first in the result, while the resolver's order is
    // kept within each family.
    QStringList v4, v6;
    for (addrinfo *a = list; a; a = a->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr, buffer, sizeof buffer);
            const QString s = QString::fromLatin1(buffer);
            if (!v4.contains(s))
                v4 << s;
        } else if (a->ai_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr, buffer, sizeof buffer);
            const QString s = QString::fromLatin1(buffer);
            if (!v6.contains(s))
                v6 << s;
        }
    }
    freeaddrinfo(list);
    results = v4 + v6;
    return 0;
}

} // namespace

int SystemResolve(const QString &Text, bool Reverse, QStringList &Results)
{
    Results.clear();
    return Reverse ? reverseLookup(Text.trimmed().toLatin1(), Results)
                   : forwardLookup(stripBrackets(Text).toUtf8(), Results);
}

// Shared between the owner and its lookup threads. The mutex guards the tables, the handlers and
// the counters.
struct HostLookups::State
{
    struct Failure
    {
        int error = 0;
        qint64 expires = 0;  // steady clock, ms
        quint64 order = 0;
    };

    std::mutex mutex;
    ResolveFunction resolve;
    FoundFunction found;
    // Atomic because FailedLifetime() reads it without the mutex.
    std::atomic<int> failedLifetimeMs{DefaultFailedLifetimeMs};
    int capacity = DefaultCapacity;
    QHash<QString, std::shared_ptr<DnsJob>> running;
    QHash<QString, Failure> failures;
    // Names found, with their results: a client that missed the owner's pairs
    // just before a lookup finished gets the answer, not a second lookup.
    QHash<QString, QStringList> found_;
    // Failures in the order they were kept; an entry whose order no longer
    // matches the table's was dropped or replaced meanwhile.
    std::deque<std::pair<QString, quint64>> failureOrder;
    quint64 nextOrder = 0;
    qint64 started = 0;

    // Drops what is due (stale and expired entries at the front) and, while
    // the table is full, the oldest. Under the mutex.
    void makeRoom(qint64 now)
    {
        while (!failureOrder.empty()) {
            const auto &[key, order] = failureOrder.front();
            const auto it = failures.constFind(key);
            const bool stale = it == failures.cend() || it->order != order;
            if (!stale && it->expires > now && failures.size() < capacity)
                break;
            // Erase before pop_front, since key refers into the front entry. With a capacity of
            // 4096 and 4096 live failures, one is dropped and the loop stops at 4095, leaving room
            // for the insert that follows.
            if (!stale)
                failures.erase(it);
            failureOrder.pop_front();
        }
    }

    void finish(const QString &key, const QString &text, bool reverse, const std::shared_ptr<DnsJob> &job,
                int error, const QStringList &results)
    {
        {
            std::lock_guard lock(mutex);
            // The handler runs with the state mutex held, so it must not call back into members
            // that lock it, such as Start(): that would deadlock.
            if (error == 0 && found)
                found(text, reverse, results);
            if (error == 0 && found_.size() < MaxFound)
                found_.insert(key, results);
            // Removed in the same locked section that stores the result, so a concurrent Start()
            // sees either the running job or its remembered outcome.
            running.remove(key);
            if (error != 0 && failedLifetimeMs > 0) {
                const qint64 now = nowMs();
                makeRoom(now);
                const quint64 order = nextOrder++;
                const int lifetime = failedLifetimeMs;
                // KeepFailures needs its own case: added to now as plain milliseconds, it would
                // expire after about 24.8 days.
                const qint64 expires = lifetime == KeepFailures ? std::numeric_limits<qint64>::max() : now + lifetime;
                failures.insert(key, Failure{error, expires, order});
                failureOrder.emplace_back(key, order);
            }
        }
        // Taken only after the state mutex is released. Waking under the job mutex means that once
        // Leave() has removed a handle, this loop can no longer reach it.
        std::lock_guard lock(job->mutex);
        job->error = error;
        job->results = results;
        job->done = true;
        for (CURLM *wake : job->wakes)
            curl_multi_wakeup(wake);
    }
};

HostLookups::HostLookups() : m_state(std::make_shared<State>()) {}

HostLookups::~HostLookups()
{
    // Lookups still running hold the state; they must not call an owner
    // that is gone.
    std::lock_guard lock(m_state->mutex);
    // Locking also waits for a handler call in progress, because finish() makes it under the same
    // mutex.
    m_state->found = nullptr;
}

void HostLookups::SetResolver(ResolveFunction Resolve)
{
    // Affects lookups started from now on; remembered answers and failures are still served
    // without asking the new resolver.
    std::lock_guard lock(m_state->mutex);
    m_state->resolve = std::move(Resolve);
}

void HostLookups::SetFoundHandler(FoundFunction Found)
{
    std::lock_guard lock(m_state->mutex);
    m_state->found = std::move(Found);
}

void HostLookups::SetFailedLifetime(int Ms)
{
    std::lock_guard lock(m_state->mutex);
    // Failures already kept retain the expiry they were given; only a value of 0 or less drops
    // them.
    m_state->failedLifetimeMs = Ms > 0 ? Ms : 0;
    if (Ms <= 0) {
        m_state->failures.clear();
        m_state->failureOrder.clear();
    }
}

int HostLookups::FailedLifetime() const
{
    return m_state->failedLifetimeMs.load();
}

void HostLookups::ForgetFailures()
{
    std::lock_guard lock(m_state->mutex);
    m_state->failures.clear();
    m_state->failureOrder.clear();
}

void HostLookups::SetCapacity(int Count)
{
    std::lock_guard lock(m_state->mutex);
    // Lowering the capacity drops nothing at once; the surplus goes when the next failure is
    // stored.
    m_state->capacity = Count > 0 ? Count : 1;
}

// Returns a job that may already be done, in which case Wake is not registered and gets no
// wake-up, so the caller must check done under the job's mutex before waiting.
std::shared_ptr<DnsJob> HostLookups::Start(const QString &Text, bool Reverse, CURLM *Wake)
{
    const std::shared_ptr<State> state = m_state;
    const QString key = keyOf(Text, Reverse);
    auto job = std::make_shared<DnsJob>();
    ResolveFunction resolve;
    {
        std::lock_guard lock(state->mutex);
        if (const auto r = state->running.constFind(key); r != state->running.cend()) {
            const std::shared_ptr<DnsJob> &runningJob = r.value();
            // No wake-up is lost here: finish() must take the state mutex to remove the job before
            // it marks it done, so a job found in running has not yet woken its clients.
            std::lock_guard jobLock(runningJob->mutex);
            if (Wake)
                runningJob->wakes.push_back(Wake);
            return runningJob;
        }
        if (const auto f = state->found_.constFind(key); f != state->found_.cend()) {
            job->results = f.value();
            job->done = true;
            return job;
        }
        if (const auto f = state->failures.constFind(key); f != state->failures.cend()) {
            if (f->expires > nowMs()) {
                job->error = f->error;
                job->done = true;
                return job;
            }
            // The matching failureOrder entry stays behind; makeRoom() recognises it as stale by
            // its order number, even if the same name fails again.
            state->failures.erase(f);
        }
        if (Wake)
            job->wakes.push_back(Wake);
        state->running.insert(key, job);
        ++state->started;
        // Copied under the lock, so the thread can call it without the mutex and a later
        // SetResolver() does not disturb it.
        resolve = state->resolve ? state->resolve : ResolveFunction(&SystemResolve);
    }
    std::thread([state, key, Text, Reverse, job, resolve] {
        QStringList results;
        int error = WsaNoData;
        // An exception leaving a thread function would terminate the process; here it becomes a
        // failed lookup with WsaNoData.
        try {
            error = resolve(Text, Reverse, results);
        } catch (...) {
            results.clear();
        }
        if (error == 0 && results.isEmpty())
            error = WsaNoData;  // nothing to connect to, or no name for the address
        if (error != 0)
            results.clear();
        state->finish(key, Text, Reverse, job, error, results);
    }).detach();
    return job;
}

void HostLookups::Leave(const std::shared_ptr<DnsJob> &Job, CURLM *Wake)
{
    if (!Job)
        return;
    std::lock_guard lock(Job->mutex);
    auto &wakes = Job->wakes;
    // Removes one entry per call, so a handle registered twice for a job needs two calls.
    const auto it = std::find(wakes.begin(), wakes.end(), Wake);
    if (it != wakes.end())
        wakes.erase(it);
}

qint64 HostLookups::Started() const
{
    std::lock_guard lock(m_state->mutex);
    // Joined lookups and remembered answers are not counted.
    return m_state->started;
}

int HostLookups::FailureCount() const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->failures.size());
}

} // namespace zb::http
