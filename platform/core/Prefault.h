#pragma once
// Large blocks that are about to be filled: their pages are mapped in one
// call instead of one page fault each (a fault per 4 KB page is the larger
// part of filling fresh memory on virtual machines).

#include <cstddef>

namespace zb::platform {

// Maps the whole pages inside [p, p + bytes) for writing; a no-op for small
// ranges and on kernels without the call. The memory's contents are kept.
void prefault(void *p, std::size_t bytes);

// Huge pages cut the faults of filling a block to one per 2 MB; they are
// asked for (not forced) on blocks of at least this size, aligned to it.
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Asks the kernel to back the aligned 2 MB spans of [p, p + bytes) with huge
// pages; call before prefault. A no-op where the kernel does not offer them.
void preferHugePages(void *p, std::size_t bytes);

} // namespace zb::platform
