// The lookups that the clients of one host cache share: one lookup per name
// however many clients ask at once, failures remembered for their lifetime
// and within the capacity, the failure reported to each client. Every lookup
// here goes to a stub resolver; none reaches the machine's.
#include "shared/http/HostLookups.h"
#include "shared/http/uHTTP.h"

#include "testing/httpserver/StubResolver.h"
#include "testing/httpserver/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace zb::testing;
using zb::http::DnsJob;
using zb::http::HostLookups;

namespace {

// Waits (bounded) until the job is done; its error, or -1 when it never ends.
int waitFor(const std::shared_ptr<DnsJob> &job)
{
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard lock(job->mutex);
            if (job->done)
                return job->error;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

} // namespace

// Eight clients on eight threads fetch many addresses on a few working and a
// few failing hosts and on an address literal: each name is looked up once,
// each failing host's requests carry the lookup failure, the others reach
// the server.
TEST(HostLookups, SharedClientsLookEachNameUpOnce)
{
    TestHttpServer::Options so;
    so.threads = 16;
    TestHttpServer server(so);
    ASSERT_TRUE(server.isListening());
    server.setFallback([](const RecordedRequest &) { return ScriptedReply::text("page"); });

    StubResolver stub;
    stub.known = QStringList{QStringLiteral("good1.test"), QStringLiteral("good2.test")};
    stub.delayMs = 20;
    TDomainsIPList cache;
    cache.Lookups().SetResolver(stub.function());

    const QStringList hosts = {QStringLiteral("good1.test"), QStringLiteral("bad1.test"),
                               QStringLiteral("good2.test"), QStringLiteral("bad2.test"),
                               QStringLiteral("BAD1.test"),  QStringLiteral("bad3.test"),
                               QStringLiteral("127.0.0.1")};
    constexpr int kThreads = 8;
    constexpr int kPerThread = 21;
    struct Result
    {
        QString host;
        quint8 timed = 0;
        int status = 0, error = 0;
        QString reason;
    };
    std::vector<std::vector<Result>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TTimedHttpCli cli;
            cli.HostCache = &cache;
            for (int i = 0; i < kPerThread; ++i) {
                const QString host = hosts.at((t + i) % hosts.size());
                cli.URL = QStringLiteral("http://%1:%2/p%3-%4").arg(host).arg(server.port()).arg(t).arg(i);
                Result r;
                r.host = host;
                r.timed = cli.TimedGet(10000);
                r.status = cli.StatusCode();
                r.error = cli.LastError();
                r.reason = cli.ReasonPhrase();
                results[t].push_back(r);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();

    int good = 0;
    for (const auto &list : results) {
        for (const Result &r : list) {
            EXPECT_EQ(r.timed, 0) << r.host.toStdString();
            if (r.host.startsWith(QLatin1String("bad"), Qt::CaseInsensitive)) {
                EXPECT_EQ(r.status, 404) << r.host.toStdString();
                EXPECT_EQ(r.error, 11001) << r.host.toStdString();
                EXPECT_EQ(r.reason, QStringLiteral("can't resolve hostname (%1) to IP address").arg(r.host));
            } else {
                ++good;
                EXPECT_EQ(r.status, 200) << r.host.toStdString();
                EXPECT_EQ(r.error, 0) << r.host.toStdString();
            }
        }
    }
    EXPECT_EQ(server.requestCount(), good);
    // Names are compared without case: "BAD1.test" is "bad1.test"'s lookup.
    const QHash<QString, int> counts = stub.counts();
    int lookups = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        lookups += it.value();
    }
    // The address's reverse lookup is made only when no client had stored the
    // pair of a good name (which the stub resolves to the same address) by then.
    const int reverse = counts.value(QStringLiteral("reverse 127.0.0.1"));
    EXPECT_EQ(lookups - reverse, 5);
    EXPECT_EQ(cache.Lookups().Started(), lookups);
    EXPECT_EQ(cache.Lookups().FailureCount(), 3 + reverse); // three names, and a reverse lookup the stub cannot answer
    QString address;
    EXPECT_TRUE(cache.FindAddress(QStringLiteral("good2.test"), address));
    EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(cache.Count(), 2);  // one pair per found name, however many clients waited for it
}

// A failure is answered without a lookup for its lifetime, then looked up
// again; with a lifetime of 0 nothing is kept; beyond the capacity the oldest
// failure goes.
TEST(HostLookups, FailuresAreKeptForTheirLifetimeAndWithinTheCapacity)
{
    StubResolver stub;
    const auto lookupsOf = [&](const char *name) { return stub.counts().value(QLatin1String(name)); };
    const auto ask = [](HostLookups &lookups, const char *name) {
        return waitFor(lookups.Start(QLatin1String(name), false, nullptr));
    };

    HostLookups kept;
    kept.SetResolver(stub.function());
    EXPECT_EQ(ask(kept, "gone.test"), 11001);
    EXPECT_EQ(ask(kept, "gone.test"), 11001);
    EXPECT_EQ(lookupsOf("gone.test"), 1);

    kept.SetFailedLifetime(1);
    EXPECT_EQ(ask(kept, "short.test"), 11001);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ask(kept, "short.test"), 11001);
    EXPECT_EQ(lookupsOf("short.test"), 2);

    // Kept without end until forgotten (an audit scan's failures, for the scan).
    HostLookups scan;
    scan.SetResolver(stub.function());
    scan.SetFailedLifetime(HostLookups::KeepFailures);
    EXPECT_EQ(ask(scan, "dead.test"), 11001);
    EXPECT_EQ(ask(scan, "dead.test"), 11001);
    EXPECT_EQ(lookupsOf("dead.test"), 1);
    scan.ForgetFailures();
    EXPECT_EQ(scan.FailureCount(), 0);
    EXPECT_EQ(ask(scan, "dead.test"), 11001);
    EXPECT_EQ(lookupsOf("dead.test"), 2);

    HostLookups none;
    none.SetResolver(stub.function());
    none.SetFailedLifetime(0);
    EXPECT_EQ(ask(none, "none.test"), 11001);
    EXPECT_EQ(ask(none, "none.test"), 11001);
    EXPECT_EQ(lookupsOf("none.test"), 2);
    EXPECT_EQ(none.FailureCount(), 0);

    HostLookups small;
    small.SetResolver(stub.function());
    small.SetCapacity(2);
    for (const char *name : {"one.test", "two.test", "three.test", "two.test", "three.test", "one.test"})
        EXPECT_EQ(ask(small, name), 11001) << name;
    EXPECT_EQ(small.FailureCount(), 2);
    EXPECT_EQ(lookupsOf("one.test"), 2);  // dropped for "three.test", looked up again
    EXPECT_EQ(lookupsOf("two.test"), 1);
    EXPECT_EQ(lookupsOf("three.test"), 1);
}

// A lookup that outlives the lookups that started it (a scan's site closed
// while a name was being looked up) ends quietly and still answers its job.
TEST(HostLookups, LookupOutlivingItsOwnerEndsQuietly)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::shared_ptr<DnsJob> job;
    {
        TDomainsIPList cache;
        cache.Lookups().SetResolver([&](const QString &, bool, QStringList &Results) {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
            Results = QStringList{QStringLiteral("127.0.0.1")};
            return 0;
        });
        job = cache.Lookups().Start(QStringLiteral("late.test"), false, nullptr);
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(waitFor(job), 0);
    std::lock_guard lock(job->mutex);
    EXPECT_EQ(job->results, QStringList{QStringLiteral("127.0.0.1")});
}
