#include "bench/support/BenchSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace zb::bench {

double median(std::vector<double> Values)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

namespace {

double usageSeconds(int Who)
{
    rusage u{};
    getrusage(Who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime + cutime + cstime of /proc/Pid/stat, in clock ticks; -1
// when the process is not there.
long long statTicks(qint64 Pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The command name is in parentheses and may hold blanks.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Fields 14 to 17 of the line; the state (field 3) is the first here.
    if (fields.size() < 15)
        return -1;
    long long ticks = 0;
    for (int i = 11; i <= 14; ++i)
        ticks += fields[i].toLongLong();
    return ticks;
}

} // namespace

double processCpuSeconds() { return usageSeconds(RUSAGE_SELF); }

double childrenCpuSeconds() { return usageSeconds(RUSAGE_CHILDREN); }

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double processTreeCpuSeconds(qint64 Pid)
{
    // Bounded by the processes there are: each is visited once from its parent.
    long long ticks = 0;
    std::vector<qint64> pending{Pid};
    for (size_t i = 0; i < pending.size() && i < 4096; ++i) {
        const long long own = statTicks(pending[i]);
        if (own < 0)
            continue;
        ticks += own;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pending[i]);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.readAll().simplified().split(' '))
                if (const qint64 pid = child.toLongLong(); pid > 0)
                    pending.push_back(pid);
        }
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

long statusKb(const char *Field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray field(Field);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

bool processEventsUntil(const std::function<bool()> &Done, int TimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() >= TimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void processEventsFor(int Ms)
{
    processEventsUntil([] { return false; }, Ms);
}

bool writeRandomFile(const QString &Path, qint64 Bytes, QRandomGenerator &Gen)
{
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < Bytes; done += chunk.size()) {
        const qsizetype n = qsizetype(std::min<qint64>(chunk.size(), Bytes - done));
        for (qsizetype i = 0; i + 4 <= chunk.size(); i += 4)
            *reinterpret_cast<quint32 *>(chunk.data() + i) = Gen.generate();
        if (f.write(chunk.constData(), n) != n)
            return false;
    }
    return true;
}

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::max(1u, std::thread::hardware_concurrency()));
    return CPU_COUNT(&set);
}

double loadAverage()
{
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

namespace {

// A processor kept busy with arithmetic alone, no memory traffic, until the
// process is ended.
[[noreturn]] void spin()
{
    unsigned x = 1;
    for (;;) {
        for (int i = 0; i < 1 << 20; ++i)
            x = x * 1103515245u + 12345u;
        // Kept, so that the loop is not dropped.
        asm volatile("" : : "r"(x));
    }
}

} // namespace

BusyLoad::BusyLoad(int Threads, int MaxSeconds)
{
    if (Threads <= 0)
        return;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child: a session of its own, ended with its parent or after
        // MaxSeconds (SIGALRM ends it), whichever comes first. Only
        // async-signal-safe calls and plain threads: no Qt here.
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        alarm(unsigned(std::max(1, MaxSeconds)));
        for (int i = 1; i < Threads; ++i)
            std::thread(spin).detach();
        spin();
    }
    if (pid < 0)
        std::fprintf(stderr, "no busy load: fork failed\n");
    m_pid = pid;
}

BusyLoad::~BusyLoad()
{
    if (m_pid <= 0)
        return;
    kill(pid_t(m_pid), SIGKILL);
    waitpid(pid_t(m_pid), nullptr, 0);
}

} // namespace zb::bench
