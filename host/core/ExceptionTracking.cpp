/*
 * Stands in for the C++ runtime's throw entry and, while tracking is on, saves the stack, time,
 * type and message of a throw before the real entry raises it. The record is kept per thread, so
 * lastTrackedException sees only throws of the calling thread, while the switch and the notifier
 * are shared by all threads. A bare "throw;" uses another runtime entry and leaves the record as
 * it was.
 */
#include "host/core/ExceptionTracking.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace zb::host {

namespace {

std::atomic<bool> g_tracking{false};
std::atomic<ExceptionNotifier> g_notifier{nullptr};

struct ThreadState
{
    TrackedException last;
    bool hasLast = false;
    // Set while recordThrow runs. A throw from the notifier or the recording itself comes back
    // through __cxa_throw, and would otherwise recurse and overwrite last.
    bool inHook = false;
};

ThreadState &threadState()
{
    thread_local ThreadState state;
    return state;
}

constexpr int kMaxFrames = 64;

void recordThrow(void *object, std::type_info *type)
{
    ThreadState &ts = threadState();
    if (ts.inHook)
        return;
    ts.inHook = true;
    try {
        void *frames[kMaxFrames];
        // With n below 2 the std::min below gives an empty stack instead of a reversed range.
        int n = ::backtrace(frames, kMaxFrames);
        TrackedException &e = ts.last;
        // frame 0 is this function, frame 1 the interposed throw entry
        e.stack.assign(frames + std::min(n, 2), frames + n);
        e.time = QDateTime::currentDateTime();
        e.className = demangledTypeName(type ? type->name() : "");
        e.message.clear();
        e.isStdException = false;
        void *adjusted = object;
        // Applies the runtime's own catch matching. On a match adjusted points to the
        // std::exception base, which under multiple inheritance need not lie at the address of
        // object.
        if (type && typeid(std::exception).__do_catch(type, &adjusted, 1)) {
            e.isStdException = true;
            e.message = QString::fromUtf8(static_cast<std::exception *>(adjusted)->what());
        }
        // Set before the notifier runs, so that it can already call lastTrackedException.
        ts.hasLast = true;
        if (ExceptionNotifier notifier = g_notifier.load())
            notifier(e);
    } catch (...) {
        // the notifier's own failures never replace the exception being raised
    }
    ts.inHook = false;
}

} // namespace

void startExceptionTracking() { g_tracking = true; }
void stopExceptionTracking() { g_tracking = false; }
bool exceptionTrackingActive() { return g_tracking.load(); }

const TrackedException *lastTrackedException()
{
    ThreadState &ts = threadState();
    // Points into the thread's own storage: the next recorded throw on this thread overwrites it,
    // so copy what must last.
    return ts.hasLast ? &ts.last : nullptr;
}

void clearLastTrackedException() { threadState().hasLast = false; }

void setExceptionNotifier(ExceptionNotifier notifier) { g_notifier = notifier; }

QString demangledTypeName(const char *mangled)
{
    if (!mangled || !*mangled)
        return {};
    int status = 0;
    char *text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // A name that cannot be demangled is returned as it came.
    QString result = (status == 0 && text) ? QString::fromUtf8(text) : QString::fromUtf8(mangled);
    // __cxa_demangle allocates with malloc, hence free and not delete; null is fine here.
    std::free(text);
    return result;
}

} // namespace zb::host

// The C++ runtime's throw entry, interposed: record, then raise as usual.
namespace __cxxabiv1 {

extern "C" __attribute__((visibility("default"), noreturn)) void
__cxa_throw(void *object, std::type_info *type, void (*destructor)(void *))
{
    using CxaThrow = void (*)(void *, std::type_info *, void (*)(void *));
    // RTLD_NEXT searches the modules after this one; a default lookup could find this very
    // function and recurse without end.
    static CxaThrow real = reinterpret_cast<CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    if (zb::host::g_tracking.load(std::memory_order_relaxed))
        zb::host::recordThrow(object, type);
    // The function may not return, so without a real entry to raise the exception the process
    // ends.
    if (!real)
        std::abort();
    real(object, type, destructor);
    __builtin_unreachable();
}

} // namespace __cxxabiv1
