#pragma once
// Large blocks that are about to be filled: their pages are mapped in one
// call instead of one page fault each (a fault per 4 KB page is the larger
// part of filling fresh memory on virtual machines).

#include <cstddef>

namespace zb::platform {

// Maps the whole pages inside [p, p + bytes) for writing; a no-op for small
// ranges and on kernels without the call. The memory's contents are kept.
void prefault(void *p, std::size_t bytes);
// The same whatever the size: for a caller that maps a block's pages a
// step at a time as it fills.
void populate(void *p, std::size_t bytes);

// Maps Bytes of the calling thread's heap ahead of its use: blocks below
// kMmapThreshold are taken from the allocator, their pages mapped in one
// call each, and given back at once, so that the thread's next allocations
// find mapped pages instead of faulting them in one at a time. The blocks
// go back to the top of the thread's heap and stay there, resident: below
// kTrimThreshold the allocator keeps them, and a whole trim (malloc_trim)
// gives back the free top of the main heap alone, not of a thread's. A
// caller maps what the thread is about to use, no more.
void warmHeap(std::size_t bytes);

// Room for at least Count elements in Container (a std::vector or a
// std::string), its contents kept: a new room has its pages mapped in one
// call (populate) before the contents are copied over, rather than faulted
// in one at a time as the container fills.
template<typename Container> void reserveMapped(Container &Buffer, std::size_t Count)
{
    if (Count <= Buffer.capacity())
        return;
    Container room;
    room.reserve(Count);
    populate(room.data(), room.capacity() * sizeof(*room.data()));
    room.assign(Buffer.begin(), Buffer.end());
    Buffer.swap(room);
}

// A block of its own mapping, in ordinary pages, whose pages go back to the
// system with unmapBlock. Throws std::bad_alloc. (Huge pages were dropped: a
// prefaulted block already takes its faults in one call, and on virtual
// machines zeroing a fresh 2 MB page stalled the filling of a table.)
void *mapBlock(std::size_t bytes);
void unmapBlock(void *p, std::size_t bytes);
// The same on a boundary of its own size (a power of two of whole pages), so
// that an address inside finds the block's start by masking; given back with
// unmapBlock. Twice the size is mapped and the excess on either side given
// back at once (an allocator's aligned block would keep it).
void *mapAlignedBlock(std::size_t bytes);

// Gives every heap block from kMmapThreshold on a mapping of its own,
// returned to the system when freed. The allocator's own threshold slides up to the
// largest block freed so far: after one long page, every later page's
// buffers went into the worker threads' heaps and left holes there that a
// long-running scan never filled again. Called first thing by programs that
// scan. A buffer that is made and let go again and again (a block of rows
// on its way to a file) stays below it: mapping and unmapping it each time
// stops every processor that runs a thread of the process to drop its
// translations, which on a busy machine costs milliseconds a time.
constexpr std::size_t kMmapThreshold = 128 * 1024;
// With the mapping threshold fixed, the allocator no longer raises the
// threshold from which it gives the free top of a heap back to the system
// either, and it stays at 128 KB: a buffer of rows freed at a heap's top
// went back at once, and the next one faulted its pages in again (a
// session save's blocks; a fault costs 10-17 us on a virtual machine). At
// 1 MB the save of python3.11-doc took 0.091 s against 0.0945 s and the
// whole run 0.51 s against 0.53 s (the medians of 24 alternating runs),
// with about 370 faults fewer and a median peak 0.2 MB higher. A whole
// trim (malloc_trim) still gives everything back.
constexpr std::size_t kTrimThreshold = 1024 * 1024;
// Sets both: the mapping threshold to kMmapThreshold, the trim threshold to
// kTrimThreshold.
void fixMmapThreshold();

} // namespace zb::platform
