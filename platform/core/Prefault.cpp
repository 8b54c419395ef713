/*
 * Maps pages of memory before they are written and sets the allocator's thresholds. prefault
 * passes ranges that are large enough to populate, which warmHeap also calls on blocks it borrows
 * from the allocator. warmHeap's sizes count on the thresholds that fixMmapThreshold sets.
 * mapAlignedBlock cuts its block out of a larger one from mapBlock.
 */
#include "platform/core/Prefault.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace zb::platform {

void populate(void *p, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Start rounded up, end rounded down: with 4096-byte pages, p = 5000 and 10000 bytes give 8192
    // to 12288, one page.
    const std::uintptr_t from = (std::uintptr_t(p) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (std::uintptr_t(p) + bytes) & ~(page - 1);
    if (p && to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);  // a failure leaves the faults
#else
    (void)p;
    (void)bytes;
#endif
}

void prefault(void *p, std::size_t bytes)
{
    constexpr std::size_t kWorthIt = 256 * 1024;  // below this the faults are few
    if (bytes >= kWorthIt)
        populate(p, bytes);
}

void warmHeap(std::size_t bytes)
{
    // 96 KB, below the mapping threshold; ten of them make 960 KB, below the trim threshold.
    constexpr std::size_t kBlock = kMmapThreshold / 4 * 3;
    constexpr std::size_t kMost = kTrimThreshold / kBlock;
    void *blocks[kMost];
    std::size_t taken = 0;
    for (; taken < kMost && taken * kBlock < bytes; ++taken) {
        blocks[taken] = std::malloc(kBlock);
        if (!blocks[taken])
            break;
        populate(blocks[taken], kBlock);
    }
    // Last first: each block then joins the free top of the heap the one
    // after it joined.
    while (taken > 0)
        std::free(blocks[--taken]);
}

void *mapBlock(std::size_t bytes)
{
    void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    return m;
}

void unmapBlock(void *p, std::size_t bytes)
{
    if (p)
        munmap(p, bytes);
}

void *mapAlignedBlock(std::size_t bytes)
{
    auto *raw = static_cast<unsigned char *>(mapBlock(2 * bytes));
    // For 64 KB, raw = 0x11000 gives block = 0x20000; 0xF000 bytes go back in front and 0x1000
    // behind.
    auto *block = reinterpret_cast<unsigned char *>((reinterpret_cast<std::uintptr_t>(raw) + bytes - 1) &
                                                    ~std::uintptr_t(bytes - 1));
    if (block > raw)
        munmap(raw, std::size_t(block - raw));
    if (block + bytes < raw + 2 * bytes)
        munmap(block + bytes, std::size_t(raw + 2 * bytes - (block + bytes)));
    return block;
}

void fixMmapThreshold()
{
    ::mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold));
    ::mallopt(M_TRIM_THRESHOLD, int(kTrimThreshold));
}

} // namespace zb::platform
