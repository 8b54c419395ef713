#pragma once
// Exception tracking: while it runs, every C++ exception raised in the process
// (by any module) records a stack list for its thread -- the time it was
// raised, the return addresses of the raising stack, the exception's class and
// message -- and is handed to the notifier, if one is set.
//
// The tracking interposes the C++ runtime's throw entry, so it sees every
// throw that goes through the dynamic linker, also in dlopen-ed modules.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <vector>

namespace zb::host {

struct TrackedException
{
    QDateTime time;             // when it was raised (local time)
    std::vector<void *> stack;  // return addresses, innermost first
    QString className;          // demangled type name
    QString message;            // what() for a std::exception, else empty
    bool isStdException = false;
};

using ExceptionNotifier = void (*)(const TrackedException &);

void startExceptionTracking();
void stopExceptionTracking();
bool exceptionTrackingActive();

// The latest exception recorded on the calling thread while tracking ran, or
// null. Valid until the thread raises the next exception.
const TrackedException *lastTrackedException();
void clearLastTrackedException();

// Called on the raising thread for every exception raised while tracking
// runs; exceptions raised inside the notifier itself are not reported again.
void setExceptionNotifier(ExceptionNotifier notifier);

// Demangled type name of a type_info name ("St13runtime_error" -> "std::runtime_error").
QString demangledTypeName(const char *mangled);

} // namespace zb::host
