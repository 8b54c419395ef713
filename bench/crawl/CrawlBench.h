#pragma once
// What the crawl benchmarks share: the generated site of linked pages, nginx
// serving a folder on loopback, children run to their end with their wall
// time, CPU time and peak memory (wait4), and an environment whose proxy
// variables all point at a loopback port that refuses connections, so that
// a child that would leave the machine fails at once instead.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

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
double median(std::vector<double> values);

// Starts nginx (the program Nginx) serving Root on a free loopback port, its
// files in Work; the port, or 0 (with the error told on stderr).
quint16 startNginx(const QString &nginx, const QString &work, const QString &root, QProcess &server);
// This process's environment with every proxy variable set to the refusing
// port and no_proxy covering loopback.
std::vector<QByteArray> childEnvironment(quint16 stubPort);

} // namespace zb::bench
