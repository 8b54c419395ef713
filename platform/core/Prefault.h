#pragma once
// Large blocks that are about to be filled: their pages are mapped in one
// call instead of one page fault each (a fault per 4 KB page is the larger
// part of filling fresh memory on virtual machines).

#include <cstddef>

namespace zb::platform {

// Maps the whole pages inside [p, p + bytes) for writing; a no-op for small
// ranges and on kernels without the call. The memory's contents are kept.
void prefault(void *p, std::size_t bytes);

} // namespace zb::platform
