#pragma once
// Named kernel objects.
//
// Across processes: CrossProcessLock, a lock file under runtimeDir() held with
// flock(), released when the holder dies; SingleInstance, the "bring to front"
// channel over a QLocalServer of the first instance.
// Inside a process: named events (manual or auto reset), semaphores and
// mutexes in a process-wide table, with timed waits.

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <memory>
#include <vector>

namespace zb::platform {

inline constexpr int kInfinite = -1;

enum class WaitResult { Signaled, Timeout, Abandoned };

// ---- Across processes ------------------------------------------------------
class CrossProcessLock
{
public:
    explicit CrossProcessLock(const QString &name);
    ~CrossProcessLock(); // releases when held
    CrossProcessLock(const CrossProcessLock &) = delete;
    CrossProcessLock &operator=(const CrossProcessLock &) = delete;

    // timeoutMs 0: try once; kInfinite: wait.
    bool acquire(int timeoutMs = 0);
    void release();
    bool isHeld() const;
    // True when some process holds the named lock (probes without keeping it).
    static bool existsElsewhere(const QString &name);

private:
    QString m_path;
    int m_fd = -1;
};

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;
    // True when this process is the first; it then listens for later starts.
    bool tryBecomePrimary();
    // Asks the primary to come to the front with a message; false when none answers.
    bool notifyPrimary(const QByteArray &message = {});
Q_SIGNALS:
    void activationRequested(const QByteArray &message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---- Inside a process ------------------------------------------------------
class Event
{
public:
    // A named event is shared with every other Event of the same name in this
    // process; an empty name makes a private one.
    Event(const QString &name, bool manualReset, bool initialState);
    ~Event();
    void set();
    void reset();
    WaitResult wait(int timeoutMs = kInfinite);
    bool isSet() const;

    struct State;
private:
    std::shared_ptr<State> m_state;
};

class Semaphore
{
public:
    Semaphore(const QString &name, int initialCount, int maximumCount);
    ~Semaphore();
    // false when the count would pass the maximum
    bool release(int count = 1, int *previous = nullptr);
    WaitResult wait(int timeoutMs = kInfinite);

    struct State;
private:
    std::shared_ptr<State> m_state;
};

class NamedMutex
{
public:
    explicit NamedMutex(const QString &name);
    ~NamedMutex();
    // recursive for the owning thread
    WaitResult wait(int timeoutMs = kInfinite);
    bool release();

    struct State;
private:
    std::shared_ptr<State> m_state;
};

// Waits for any of several events; answers the index of the first signalled
// one or -1 on time-out.
int waitForAny(const std::vector<Event *> &events, int timeoutMs = kInfinite);

} // namespace zb::platform
