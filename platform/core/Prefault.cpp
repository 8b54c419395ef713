#include "platform/core/Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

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

void *mapBlock(std::size_t bytes)
{
    // Map a huge page more than asked and cut the ends off to align it.
    const std::size_t span = bytes + kHugePageBytes;
    void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t base = std::uintptr_t(m);
    const std::uintptr_t at = (base + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (at > base)
        munmap(m, at - base);
    const std::uintptr_t end = base + span, used = at + bytes;
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t tail = (used + page - 1) & ~(page - 1);
    if (end > tail)
        munmap(reinterpret_cast<void *>(tail), end - tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void *>(at), bytes & ~(kHugePageBytes - 1), MADV_HUGEPAGE);  // a failure leaves small pages
#endif
    return reinterpret_cast<void *>(at);
}

void unmapBlock(void *p, std::size_t bytes)
{
    if (p)
        munmap(p, bytes);
}

} // namespace zb::platform
