#include "platform/core/Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zb::platform {

void prefault(void *p, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kWorthIt = 256 * 1024;  // below this the faults are few
    if (!p || bytes < kWorthIt)
        return;
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (std::uintptr_t(p) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (std::uintptr_t(p) + bytes) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);  // a failure leaves the faults
#else
    (void)p;
    (void)bytes;
#endif
}

void preferHugePages(void *p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const std::uintptr_t from = (std::uintptr_t(p) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t to = (std::uintptr_t(p) + bytes) & ~(kHugePageBytes - 1);
    if (p && to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);  // a failure leaves small pages
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace zb::platform
