/*
 * Lends HTTP clients out by key and keeps the idle ones in one stack a key, with a single mutex
 * over the stacks and the count of clients made. Creating or closing a client happens outside that
 * mutex, so a slow connection does not hold up other threads.
 */
#include "tools/searchengine/ClientPool.h"

#include "shared/http/uHTTP.h"

#include <QtCore/QtGlobal>

TClientPool::TClientPool(int Capacity) : m_capacity(qMax(1, Capacity)) {}

TClientPool::~TClientPool() = default;

std::unique_ptr<TTimedHttpCli> TClientPool::Take(const QString &Key)
{
    {
        std::lock_guard guard(m_lock);
        auto it = m_idle.find(Key);
        if (it != m_idle.end() && !it->second.empty()) {
            std::unique_ptr<TTimedHttpCli> client = std::move(it->second.back());
            it->second.pop_back();
            return client;
        }
        // Counted under the lock, before the client is built below without it.
        ++m_made;
    }
    return std::make_unique<TTimedHttpCli>();
}

void TClientPool::Give(const QString &Key, std::unique_ptr<TTimedHttpCli> Client)
{
    if (!Client)
        return;
    // Nothing of the last job stays reachable from an idle client; log-ons
    // and cookies are the next request's own to give.
    Client->ForgetJob(TTimedHttpCli::TKeep::Nothing);
    // Declared before the guard, so it is destroyed after the guard has unlocked; swapping the two
    // would close the connection under the lock.
    std::unique_ptr<TTimedHttpCli> dropped;
    std::lock_guard guard(m_lock);
    auto &idle = m_idle[Key];
    if (int(idle.size()) >= m_capacity)
        dropped = std::move(Client);  // closed outside the lock, below
    else
        idle.push_back(std::move(Client));
}

int TClientPool::Idle() const
{
    std::lock_guard guard(m_lock);
    int n = 0;
    for (const auto &[key, idle] : m_idle)
        n += int(idle.size());
    return n;
}

int TClientPool::Made() const
{
    std::lock_guard guard(m_lock);
    return m_made;
}
