#pragma once
// zbsearchd's HTTP server: the local search-engine stand-in on 127.0.0.1.
//
//   Scenario scenario;  Scenario::load(path, scenario);
//   SearchServer server(scenario, {.port = 0});
//   if (!server.start(&error)) ...;   // server.port() is the bound port
//   ...
//   server.stop();                    // also by the destructor
//
// Addresses (one request per connection, answered with "Connection: close",
// unless ServerOptions::keepAlive):
//   /<key>/                   the engine's home page
//   /<key>/search?q=&p=&num=  result page p (0-based) of query q, num entries a page
//   /<key>/links?q=host       link-popularity page of a host (its total is the figure)
//   /<key>/add                the engine's submission form page
//   /<key>/submit             a submission (any method): the raw request is recorded
//   /dir/search?q=host[&c=N][&s=N]  directory pages (categories from N, sites from N)
//   /status                   "name: value" lines: per engine key requests, active
//                             and peak concurrent requests, and the submissions
//   /status?reset=1           the same, then the counters and submissions start anew
//   /submissions              every recorded submission, each after a line
//                             "--- submission N (B bytes)"
//
// A request runs on one of a fixed number of worker threads; connections
// beyond them wait in a bounded queue and are closed unanswered when it is
// full. Request heads are limited to 64 KiB and bodies to 1 MiB, and every
// read gives up after 10 s, so no client holds a worker for ever; a stall
// ends at its scenario time or at stop(). Thread-safe.

#include "testing/searchengine/Scenario.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zb::testing::searchengine {

struct ServerOptions
{
    quint16 port = 0;     // 0: an ephemeral port
    int workers = 64;     // concurrent requests served
    QString recordDir;    // when set, each submission is also written there as submission-N.txt
    // Keeps an HTTP/1.1 connection open after an answer ("Connection:
    // keep-alive") unless the request asks to close it; the next request on
    // it is served by the same worker, which lets an idle connection go
    // after 5 s. Off: every answer closes its connection.
    bool keepAlive = false;
};

struct EngineCounters
{
    qint64 requests = 0;
    int active = 0;
    int peak = 0;
};

class SearchServer
{
public:
    SearchServer(Scenario scenario, ServerOptions options);
    ~SearchServer();
    SearchServer(const SearchServer &) = delete;
    SearchServer &operator=(const SearchServer &) = delete;

    bool start(QString *error);
    void stop();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QString origin() const;

    QMap<QString, EngineCounters> counters() const;
    // Connections accepted since the start (a kept connection counts once).
    qint64 connections() const { return m_connections; }
    QList<QByteArray> submissions() const;
    void reset();

private:
    struct Request;
    struct Reply;

    void acceptLoop();
    void workerLoop();
    // True when the connection stays open for the next request.
    bool serve(int fd, bool first);
    bool readRequest(int fd, Request &request, int idleMs);
    Reply route(const Request &request);
    Reply engineRequest(const EngineScenario &engine, const QString &action, const Request &request);
    // The first rule that applies, counted as used; "redirect" rules are
    // skipped for the address their redirect leads to.
    const FailRule *takeFailure(const EngineScenario &engine, RequestKind kind, const QString &query, int page,
                                bool redirected);
    Reply statusReply(bool reset);
    void recordSubmission(const QByteArray &raw);
    // Waits ms milliseconds; false (at once) when the server stops.
    bool pause(int ms);
    void enter(const QString &key);
    void leave(const QString &key);

    const Scenario m_scenario;
    const ServerOptions m_options;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_connections{0};
    std::thread m_acceptThread;
    std::vector<std::thread> m_workers;

    mutable std::mutex m_mutex;  // guards everything below
    std::condition_variable m_queued;  // workers: a connection waits, or stop
    std::condition_variable m_stopped; // stalls: stop
    std::deque<int> m_queue;     // accepted connections waiting for a worker
    std::set<int> m_openFds;     // connections a worker holds
    QMap<QString, EngineCounters> m_counters;
    QList<int> m_failUses;       // per failure rule: requests it has failed
    QList<QByteArray> m_submissions;
    int m_submissionCount = 0;   // numbering of the recorded files, kept over resets
};

} // namespace zb::testing::searchengine
