// Compiled into every binary: its own count of live objects (see ModuleLock.h).
#include "platform/com/ModuleLock.h"

namespace zb::com {

std::atomic<long> &moduleLockCount()
{
    static std::atomic<long> count{0};
    return count;
}

} // namespace zb::com
