#pragma once
// Large blocks that are about to be filled: their pages are mapped in one
// call instead of one page fault each (a fault per 4 KB page is the larger
// part of filling fresh memory on virtual machines).

#include <cstddef>

namespace zb::platform {

// Maps the whole pages inside [p, p + bytes) for writing; a no-op for small
// ranges and on kernels without the call. The memory's contents are kept.
void prefault(void *p, std::size_t bytes);

// Huge pages cut the faults of filling a block to one per 2 MB; blocks of at
// least this size are worth mapping for them.
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// A block of its own mapping, aligned to a huge page and asking the kernel to
// back it with huge pages (small pages where it does not offer them); its
// pages go back to the system with unmapBlock. Throws std::bad_alloc.
void *mapBlock(std::size_t bytes);
void unmapBlock(void *p, std::size_t bytes);

} // namespace zb::platform
