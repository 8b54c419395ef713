#pragma once
// Window handles and messages over Qt events.
//
// A handle (HWND) is an opaque number mapped to a live QObject through the
// process's handle table; the entry disappears when the object is destroyed.
// postMessage() queues a MessageEvent to the target's thread and answers false
// for an unknown handle (the caller then frees what it allocated);
// sendMessage() runs the target's handler synchronously on the target's thread
// (blocking the caller when that is another thread) and answers its result.
// A QObject receives messages by handling MessageEvent in event(), or by
// implementing MessageTarget.

#include <QtCore/QEvent>
#include <QtCore/QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace zb::platform {

using HWND = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT = std::uint32_t;

inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_CLOSE = 0x0010;

class MessageEvent : public QEvent
{
public:
    static QEvent::Type eventType();
    MessageEvent(UINT msg, WPARAM w, LPARAM l);
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool handled = false;
};

// Optional interface for objects that answer messages directly. A message it
// does not handle is then delivered as a MessageEvent. An unhandled WM_CLOSE
// calls the target's close() slot when it has one (as a window's default
// handling closes it).
class MessageTarget
{
public:
    virtual ~MessageTarget() = default;
    // Answer true when handled; result is what sendMessage returns.
    virtual bool handleMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) = 0;
};

// The handle of obj, registering it on first use. 0 for null.
HWND handleOf(QObject *obj);
// The live object behind a handle, or null.
QObject *objectOf(HWND h);
bool isWindow(HWND h);

bool postMessage(HWND h, UINT msg, WPARAM w = 0, LPARAM l = 0);
// The same for a message that carries something the handler takes over:
// unhandled runs (on whichever thread drops the message) when no handler
// takes it: the post fails, the target goes before the message is
// dispatched, its thread never dispatches it, or the target does not handle
// it. Then the caller's allocation is freed there, never leaked.
bool postMessage(HWND h, UINT msg, WPARAM w, LPARAM l, std::function<void()> unhandled);
// 0 for an unknown handle, for a target whose thread has ended or not started,
// and when the target goes before the call runs. An exception thrown by the
// handler on the target's thread is rethrown in the sender. While a sender
// waits, calls sent to its own thread (sendMessage, synchronize) are served.
LRESULT sendMessage(HWND h, UINT msg, WPARAM w = 0, LPARAM l = 0);
// Runs the calls that other threads have sent to the calling thread and are
// waiting for (for a thread that waits on something else, such as a join).
void dispatchSentMessages();

// Process-wide registered message numbers (0xC000..0xFFFF), equal for equal
// names (case-insensitive) within the process.
UINT registerWindowMessage(const QString &name);

// ---- Thread messages -------------------------------------------------------
// Every thread has a queue, created on first use; threadId() identifies it.
using ThreadId = std::uint64_t;
ThreadId currentThreadId();
// An identity for a thread about to be started, so that its starter knows it
// without waiting for the thread to run; the thread takes it with
// adoptThreadId before anything else asks for its identity.
ThreadId reserveThreadId();
void adoptThreadId(ThreadId id);

struct ThreadMessage
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// False when the thread has no queue (never asked for one, or has ended) or
// when its queue is full (10000 messages waiting).
bool postThreadMessage(ThreadId thread, UINT msg, WPARAM w = 0, LPARAM l = 0);
// Makes the calling thread's queue exist (a thread does this before others post).
void ensureThreadQueue();
// Takes the next message of the calling thread's queue, if any (no wait).
std::optional<ThreadMessage> peekThreadMessage(bool remove = true);
// The same, limited to the oldest message numbered first..last; later or
// other messages keep their order in the queue.
std::optional<ThreadMessage> peekThreadMessage(UINT first, UINT last, bool remove = true);
// Waits up to timeoutMs (-1: forever) for a message of the calling thread.
std::optional<ThreadMessage> waitThreadMessage(int timeoutMs);
std::optional<ThreadMessage> waitThreadMessage(int timeoutMs, UINT first, UINT last);
// Drops the calling thread's queue and what waits in it; a thread's queue is
// also dropped by itself when the thread ends.
void releaseThreadQueue();

// ---- Calls on the main thread ---------------------------------------------
// Runs fn on the main (GUI) thread and waits for it. An exception thrown by fn
// is caught there and rethrown in the caller. Called on the main thread, fn
// runs directly. timeoutMs < 0 waits forever; on time-out answers false and
// fn still runs later (the shared state outlives the caller). Also false when
// the call is dropped unrun (the application went away). Without an
// application object there is no main loop: fn runs directly.
bool synchronize(const std::function<void()> &fn, int timeoutMs = -1);
// Queues fn to the main thread without waiting; an exception it throws is
// logged and dropped there.
void queueToMain(std::function<void()> fn);
// True on the thread of the application object (or when there is none).
bool isMainThread();

} // namespace zb::platform
