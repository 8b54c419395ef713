#pragma once
// What the crawl benchmarks share: the generated site of linked pages, nginx
// serving a folder on loopback, children run to their end with their wall
// time, CPU time and peak memory (wait4), and an environment whose proxy
// variables all point at a loopback port that refuses connections, so that
// a child that would leave the machine fails at once instead.

#include "bench/support/BenchSupport.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class QProcess;

namespace zb::bench {

// The value after Name, as an integer; Fallback without one.
int argValue(const QStringList &args, const QString &name, int fallback);

// Writes the site of Pages pages under Root (index.html and p/<i>.html):
// about 20 links a page (a tree that reaches every page, the rest across the
// site), 2% of the links to pages that do not exist, and a few large files.
// Answers the number of distinct broken addresses, -1 on a failed write.
int writeSite(const QString &root, int pages);

// A loopback socket bound to an ephemeral port that never listens: the port
// refuses every connection while the socket is open. -1 on failure.
int boundSocket(quint16 &port);
quint16 freePort();
bool portAnswers(quint16 port);

struct RunResult
{
    int exitCode = -1;
    bool timedOut = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system of the child
    double peakRssMb = 0;
};

// Runs a program to its end (or kills it after TimeoutS seconds) with its
// output in a file (stderr in OutFile + ".err") and Env as its environment.
RunResult run(const QString &program, const QStringList &args, const QString &outFile,
              const std::vector<QByteArray> &env, int timeoutS);
QString readAll(const QString &file);

// What a program costs from its start to its first request: Program is
// started with "http://127.0.0.1:PORT/" and then Args, PORT a loopback
// listener of this process that reads the request's head and then reads the
// CPU time (user and system, in nanoseconds, of every thread) the program
// has used, and kills it. Ok false when no request came within TimeoutS.
struct FirstRequestCost
{
    bool ok = false;
    double cpuSeconds = 0;
    double seconds = 0;
};
FirstRequestCost firstRequestCost(const QString &program, const QStringList &args,
                                  const std::vector<QByteArray> &env, int timeoutS);

// Opens a folder to other users: nginx's workers may run as another user
// and must read the site below it.
void readableByOthers(const QString &folder);

// nginx serving a folder on a free loopback port, and the environment of
// the children that crawl it: this process's, with every proxy variable set
// to a loopback port that refuses connections and no_proxy covering loopback.
class BenchServer
{
public:
    BenchServer();
    ~BenchServer();  // stop()
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    // nginx (the program Nginx) for Root, its files in Work; false with the
    // error told on stderr.
    bool start(const QString &nginx, const QString &work, const QString &root);
    void stop();
    quint16 port() const { return m_port; }
    const std::vector<QByteArray> &env() const { return m_env; }

private:
    std::unique_ptr<QProcess> m_server;
    int m_stub = -1;
    quint16 m_port = 0;
    std::vector<QByteArray> m_env;
};

} // namespace zb::bench
