#pragma once
// TClientPool: the kept-alive HTTP clients of a run. A job takes a client
// for a fetch and gives it back after, so that the next request of that
// kind (an engine's result pages) goes over the connection the last one
// left open, when the server keeps it, and no fetch pays for a client of
// its own (its transfer core, its wake-up pair). Clients are kept by key
// (the engine), at most Capacity idle ones a key; one whose request failed
// is not given back, so a broken connection is never used again.
//
//   auto pool = std::make_shared<TClientPool>(10);
//   std::unique_ptr<TTimedHttpCli> client = pool->Take(QStringLiteral("Finder"));
//   ... client->TimedGet(30000) ...
//   pool->Give(QStringLiteral("Finder"), std::move(client));   // only after a clean answer
//
// Threads: any; a client is used by one thread at a time.

#include <QtCore/QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TTimedHttpCli;

class TClientPool
{
public:
    explicit TClientPool(int Capacity);
    ~TClientPool();
    TClientPool(const TClientPool &) = delete;
    TClientPool &operator=(const TClientPool &) = delete;

    // An idle client of Key (the one given back last), else a new one.
    std::unique_ptr<TTimedHttpCli> Take(const QString &Key);
    // Keeps Client for the next Take of Key: its stream and handlers are
    // let go first. Dropped (its connection closed) when Key has Capacity
    // idle clients already.
    void Give(const QString &Key, std::unique_ptr<TTimedHttpCli> Client);
    int Capacity() const { return m_capacity; }
    // Idle clients of every key.
    int Idle() const;
    // Clients made so far (Take without an idle one).
    int Made() const;

private:
    mutable std::mutex m_lock;
    std::map<QString, std::vector<std::unique_ptr<TTimedHttpCli>>> m_idle;
    int m_capacity;
    int m_made = 0;
};
