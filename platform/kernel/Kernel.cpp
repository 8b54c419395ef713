/*
 * Implements in-process events, semaphores and recursive mutexes, and waits over one or several of
 * them. Handles of the same kind and name share one state, found through a table that refers to it
 * weakly. The waits here end up in waitAny, which asks each state's tryTake whether it can be
 * consumed and otherwise sleeps on a condition variable listed with those states. Setting or
 * releasing changes the state and wakes its list under the one waitMutex. Held mutexes are also
 * listed per thread, so that a thread's end can pass them on as abandoned.
 */
#include "platform/kernel/Kernel.h"

#include "platform/kernel/WaitCore.h"

#include <QtCore/QHash>

#include <chrono>

namespace zb::platform {

namespace detail {

std::mutex &waitMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::pair<int, WaitResult> waitAny(const std::vector<std::shared_ptr<WaitObject>> &objects,
                                   int timeoutMs)
{
    // One variable per thread is enough, as a thread sits in one wait at a time; it joins the
    // waiter list of each object waited for.
    thread_local std::condition_variable cv;
    const ThreadId self = currentThreadId();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock lock(waitMutex());
    bool registered = false;
    auto unregister = [&] {
        if (registered)
            for (const auto &o : objects)
                if (o)
                    o->waiters.remove(&cv);
        registered = false;
    };
    bool lastLook = false;
    for (;;) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i])
                continue;
            // The scan restarts at index 0 after each wake-up. Waking promises nothing: when an
            // auto-reset event wakes three threads, the first to get the lock takes it, and the
            // other two see Timeout here and sleep again.
            const WaitResult r = objects[i]->tryTake(self);
            if (r != WaitResult::Timeout) {
                unregister();
                return {int(i), r};
            }
        }
        if (timeoutMs == 0 || lastLook)
            break;
        // Registered once, after a first look has failed. The lock is held from that look until
        // the wait gives it up, so no set() can slip in between.
        if (!registered) {
            for (const auto &o : objects)
                if (o)
                    o->waiters.add(&cv);
            registered = true;
        }
        // The deadline was fixed at entry, so early wake-ups do not extend it. A time-out still
        // leads to one more scan, since an object may have been signalled before this thread got
        // the lock back.
        if (timeoutMs < 0)
            cv.wait(lock);
        else if (cv.wait_until(lock, deadline) == std::cv_status::timeout)
            lastLook = true;
    }
    unregister();
    return {-1, WaitResult::Timeout};
}

namespace {

// A process-wide table of named states of one kind. An entry lives while some
// handle holds its state.
template<typename State>
class NameTable
{
public:
    // The state of name (made by make() when none lives); `existed` tells which.
    template<typename Make>
    std::shared_ptr<State> openOrCreate(const QString &name, Make make, bool *existed = nullptr)
    {
        if (existed)
            *existed = false;
        if (name.isEmpty())
            return std::shared_ptr<State>(make());
        std::lock_guard lock(m_mutex);
        if (auto live = m_states.value(name).lock()) {
            if (existed)
                *existed = true;
            return live;
        }
        std::shared_ptr<State> state(make(), [this, name](State *s) {
            {
                std::lock_guard l(m_mutex);
                auto it = m_states.find(name);
                // The weak pointer has expired before the deleter runs, and by then another thread
                // may have created a new state under this name. Erasing just an expired entry
                // leaves that newer state findable.
                if (it != m_states.end() && it->expired())
                    m_states.erase(it);
            }
            delete s;
        });
        m_states.insert(name, state);
        return state;
    }

    std::shared_ptr<State> open(const QString &name)
    {
        if (name.isEmpty())
            return nullptr;
        std::lock_guard lock(m_mutex);
        return m_states.value(name).lock();
    }

private:
    std::mutex m_mutex;
    QHash<QString, std::weak_ptr<State>> m_states;
};

template<typename State>
NameTable<State> &nameTable()
{
    // One table per State type, so an event and a mutex may carry the same name. It is never
    // destroyed, because a handle with static lifetime may run the deleter above during process
    // exit.
    static auto *table = new NameTable<State>;
    return *table;
}

} // namespace

} // namespace detail

// ---- Event -------------------------------------------------------------------

struct Event::State : detail::WaitObject
{
    State(bool manual, bool signaled) : manual(manual), signaled(signaled) {}
    WaitResult tryTake(ThreadId) override
    {
        if (!signaled)
            return WaitResult::Timeout;
        // With auto reset the wait that sees the signal uses it up; a manual event stays set until
        // reset().
        if (!manual)
            signaled = false;
        return WaitResult::Signaled;
    }
    const bool manual;
    bool signaled;
};

Event::Event(const QString &name, bool manualReset, bool initialState)
    : m_state(detail::nameTable<State>().openOrCreate(
          name, [&] { return new State(manualReset, initialState); }))
{
}

Event::Event(std::shared_ptr<State> state) : m_state(std::move(state)) {}

Event::~Event() = default;

std::unique_ptr<Event> Event::open(const QString &name)
{
    auto state = detail::nameTable<State>().open(name);
    if (!state)
        return nullptr;
    return std::unique_ptr<Event>(new Event(std::move(state)));
}

void Event::set()
{
    std::lock_guard lock(detail::waitMutex());
    m_state->signaled = true;
    // Everyone wakes and tryTake decides who goes on. With nobody waiting the signal stays for the
    // next wait, and a second set() adds nothing.
    m_state->waiters.wakeAll();
}

void Event::reset()
{
    std::lock_guard lock(detail::waitMutex());
    m_state->signaled = false;
}

WaitResult Event::wait(int timeoutMs)
{
    return detail::waitAny({m_state}, timeoutMs).second;
}

bool Event::isSet() const
{
    std::lock_guard lock(detail::waitMutex());
    return m_state->signaled;
}

std::shared_ptr<detail::WaitObject> Event::waitObject() const
{
    return m_state;
}

// ---- Semaphore -----------------------------------------------------------------

struct Semaphore::State : detail::WaitObject
{
    // The maximum is declared first and so initialised first, which the clamp relies on. Arguments
    // of 5 and 3 give a count of 3; a maximum of 0 becomes 1.
    State(int count, int maximum) : maximum(std::max(maximum, 1)), count(std::clamp(count, 0, this->maximum)) {}
    WaitResult tryTake(ThreadId) override
    {
        if (count <= 0)
            return WaitResult::Timeout;
        --count;
        return WaitResult::Signaled;
    }
    const int maximum;
    int count;
};

Semaphore::Semaphore(const QString &name, int initialCount, int maximumCount)
    : m_state(detail::nameTable<State>().openOrCreate(
          name, [&] { return new State(initialCount, maximumCount); }))
{
}

Semaphore::~Semaphore() = default;

bool Semaphore::release(int count, int *previous)
{
    std::lock_guard lock(detail::waitMutex());
    if (previous)
        *previous = m_state->count;
    // Compared by subtraction so that a huge count cannot overflow. With maximum 3 and count 2,
    // releasing 1 fits and releasing 2 is refused whole.
    if (count < 1 || count > m_state->maximum - m_state->count)
        return false;
    m_state->count += count;
    m_state->waiters.wakeAll();
    return true;
}

WaitResult Semaphore::wait(int timeoutMs)
{
    return detail::waitAny({m_state}, timeoutMs).second;
}

std::shared_ptr<detail::WaitObject> Semaphore::waitObject() const
{
    return m_state;
}

// ---- NamedMutex ----------------------------------------------------------------

namespace {

// The mutexes a thread owns, handed on as abandoned when the thread ends.
struct OwnedMutexes
{
    ThreadId self = currentThreadId();
    std::vector<std::shared_ptr<NamedMutex::State>> owned;
    ~OwnedMutexes();
};

OwnedMutexes &ownedMutexes()
{
    thread_local OwnedMutexes list;
    return list;
}

} // namespace

struct NamedMutex::State : detail::WaitObject, std::enable_shared_from_this<NamedMutex::State>
{
    WaitResult tryTake(ThreadId self) override
    {
        if (owner == self) {
            ++recursion;
            return WaitResult::Signaled;
        }
        if (owner != 0)
            return WaitResult::Timeout;
        owner = self;
        recursion = 1;
        // This strong reference keeps a held mutex's state and name alive even after its last
        // handle is gone.
        ownedMutexes().owned.push_back(shared_from_this());
        if (abandoned) {
            abandoned = false;
            return WaitResult::Abandoned;
        }
        return WaitResult::Signaled;
    }
    ThreadId owner = 0;
    int recursion = 0;
    bool abandoned = false;
};

OwnedMutexes::~OwnedMutexes()
{
    std::lock_guard lock(detail::waitMutex());
    for (const auto &m : owned) {
        if (m->owner != self)
            continue;
        m->owner = 0;
        m->recursion = 0;
        m->abandoned = true;
        m->waiters.wakeAll();
    }
    // A last reference dropped here runs the name table's deleter, so the lock order is waitMutex
    // first, then the table's mutex. Code holding a table's mutex must not take waitMutex.
    owned.clear();
}

NamedMutex::NamedMutex(const QString &name)
    : m_state(detail::nameTable<State>().openOrCreate(name, [] { return new State; }))
{
}

NamedMutex::NamedMutex(const QString &name, bool *alreadyExisted)
    : m_state(detail::nameTable<State>().openOrCreate(name, [] { return new State; }, alreadyExisted))
{
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::exists(const QString &name)
{
    return bool(detail::nameTable<State>().open(name));
}

WaitResult NamedMutex::wait(int timeoutMs)
{
    ownedMutexes(); // made before the wait takes the lock
    return detail::waitAny({m_state}, timeoutMs).second;
}

bool NamedMutex::release()
{
    OwnedMutexes &mine = ownedMutexes();
    std::lock_guard lock(detail::waitMutex());
    if (m_state->owner != mine.self)
        return false;
    // Three waits by the owner need three releases; the first two end here with the mutex still
    // held.
    if (--m_state->recursion > 0)
        return true;
    m_state->owner = 0;
    auto &owned = mine.owned;
    owned.erase(std::remove(owned.begin(), owned.end(), m_state), owned.end());
    m_state->waiters.wakeAll();
    return true;
}

std::shared_ptr<detail::WaitObject> NamedMutex::waitObject() const
{
    return m_state;
}

// ---- Waits on several objects ----------------------------------------------------

int waitForAny(const std::vector<Event *> &events, int timeoutMs)
{
    std::vector<Waitable *> objects(events.begin(), events.end());
    return waitForAnyObject(objects, timeoutMs).index;
}

namespace {

std::vector<std::shared_ptr<detail::WaitObject>> waitObjectsOf(const std::vector<Waitable *> &objects)
{
    std::vector<std::shared_ptr<detail::WaitObject>> result;
    result.reserve(objects.size() + 1);
    // A null entry keeps its place, so the index waitAny answers fits the caller's list.
    for (Waitable *o : objects)
        result.push_back(o ? o->waitObject() : nullptr);
    return result;
}

} // namespace

WaitAnyResult waitForAnyObject(const std::vector<Waitable *> &objects, int timeoutMs)
{
    ownedMutexes();
    auto [index, result] = detail::waitAny(waitObjectsOf(objects), timeoutMs);
    return {index, result};
}

WaitAnyResult waitForAnyObjectOrMessage(const std::vector<Waitable *> &objects, int timeoutMs)
{
    ownedMutexes();
    auto list = waitObjectsOf(objects);
    // Last in the list, so a ready object wins over a waiting message.
    list.push_back(detail::currentThreadQueueObject());
    auto [index, result] = detail::waitAny(list, timeoutMs);
    return {index, result};
}

} // namespace zb::platform
