#pragma once
// What the benchmarks measure and set up alike.

#include <QtCore/QString>

#include <functional>
#include <vector>

class QRandomGenerator;

namespace zb::bench {

// The median of Values (the mean of the middle two for an even count); 0
// for none.
double median(std::vector<double> Values);

// User and system CPU time of this process, of its children that have been
// waited for, and of the calling thread, in seconds.
double processCpuSeconds();
double childrenCpuSeconds();
double threadCpuSeconds();
// User and system CPU time of a running process and of everything it
// started, those still running and those it has waited for (0 when it is
// not there). A process started and ended between two readings that its
// parent has not yet waited for is not counted.
double processTreeCpuSeconds(qint64 Pid);

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 when unknown.
long statusKb(const char *Field);

// Runs the event loop until Done answers true or TimeoutMs have passed;
// true when Done did.
bool processEventsUntil(const std::function<bool()> &Done, int TimeoutMs);
// Runs the event loop for Ms (painting, queued calls) and returns.
void processEventsFor(int Ms);

// Writes Bytes of Gen's numbers to Path in 1 MB writes; false on failure.
bool writeRandomFile(const QString &Path, qint64 Bytes, QRandomGenerator &Gen);

// The processors this process may run on (its affinity, which the programs
// it starts inherit).
int usableProcessors();
// The system's load average over the last minute; -1 when unknown.
double loadAverage();

// Threads that keep processors busy in a process of their own, in a
// session of their own (as another program a user runs keeps them busy,
// such as a build), from construction until destruction, for MaxSeconds at
// most, and never past the end of this process.
class BusyLoad
{
public:
    BusyLoad(int Threads, int MaxSeconds);
    ~BusyLoad();
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;
    bool running() const { return m_pid > 0; }

private:
    long m_pid = -1;
};

} // namespace zb::bench
