#pragma once
// Named kernel objects.
//
// Across processes: CrossProcessLock, a lock file under runtimeDir() held with
// flock(), released when the holder dies. SingleInstance, the "bring to
// front" channel over a QLocalServer of the first instance, is apart
// (SingleInstance.h, library zbplatform_instance).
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

namespace detail {
class WaitObject;
}

// Anything a wait can cover (Event, Semaphore, NamedMutex).
class Waitable
{
public:
    virtual ~Waitable() = default;
    // The shared state behind this handle (used by the waits).
    virtual std::shared_ptr<detail::WaitObject> waitObject() const = 0;
};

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

// ---- Inside a process ------------------------------------------------------
// Names are case-sensitive; events, semaphores and mutexes have separate name
// tables. A name lives while some handle of it lives. Opening an existing name
// ignores the creation arguments, as a second creation of a named object does.
class Event : public Waitable
{
public:
    // A named event is shared with every other Event of the same name in this
    // process; an empty name makes a private one.
    Event(const QString &name, bool manualReset, bool initialState);
    ~Event() override;
    // A handle of an existing named event, or null when none of that name lives.
    static std::unique_ptr<Event> open(const QString &name);
    void set();
    void reset();
    WaitResult wait(int timeoutMs = kInfinite);
    bool isSet() const;
    std::shared_ptr<detail::WaitObject> waitObject() const override;

    struct State;
private:
    explicit Event(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

class Semaphore : public Waitable
{
public:
    // maximumCount is at least 1 and initialCount is clamped to 0..maximum.
    Semaphore(const QString &name, int initialCount, int maximumCount);
    ~Semaphore() override;
    // false when the count would pass the maximum (or count < 1): nothing changes
    bool release(int count = 1, int *previous = nullptr);
    WaitResult wait(int timeoutMs = kInfinite);
    std::shared_ptr<detail::WaitObject> waitObject() const override;

    struct State;
private:
    std::shared_ptr<State> m_state;
};

class NamedMutex : public Waitable
{
public:
    explicit NamedMutex(const QString &name);
    // As above; *alreadyExisted tells whether a mutex of that name lived.
    NamedMutex(const QString &name, bool *alreadyExisted);
    ~NamedMutex() override;
    // True while some handle of the named mutex lives (as opening it would succeed).
    static bool exists(const QString &name);
    // Recursive for the owning thread. When the previous owner thread ended
    // while holding it, the next wait takes it and answers Abandoned.
    WaitResult wait(int timeoutMs = kInfinite);
    // false when the calling thread does not own it
    bool release();
    std::shared_ptr<detail::WaitObject> waitObject() const override;

    struct State;
private:
    std::shared_ptr<State> m_state;
};

// Waits for any of several events; answers the index of the first signalled
// one or -1 on time-out.
int waitForAny(const std::vector<Event *> &events, int timeoutMs = kInfinite);

struct WaitAnyResult
{
    int index = -1; // -1 on time-out
    WaitResult result = WaitResult::Timeout;
};
// Waits for the first of several objects of any kind; when several are ready
// the lowest index is taken (and consumed: auto reset, count, ownership).
WaitAnyResult waitForAnyObject(const std::vector<Waitable *> &objects, int timeoutMs = kInfinite);
// Also wakes when a thread message is waiting in the calling thread's queue
// (see platform/messages): index == objects.size() then, and the message stays
// queued for peekThreadMessage().
WaitAnyResult waitForAnyObjectOrMessage(const std::vector<Waitable *> &objects,
                                        int timeoutMs = kInfinite);

} // namespace zb::platform
