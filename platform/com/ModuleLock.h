#pragma once
// Per-binary count of live objects and server locks, for DllCanUnloadNow.
// The counter is hidden in every binary (module, library or program), so each
// module counts only its own objects.

#include <atomic>

namespace zb::com {

__attribute__((visibility("hidden"))) std::atomic<long> &moduleLockCount();

__attribute__((visibility("hidden"))) inline void moduleLock() { ++moduleLockCount(); }
__attribute__((visibility("hidden"))) inline void moduleUnlock() { --moduleLockCount(); }
__attribute__((visibility("hidden"))) inline bool moduleCanUnload() { return moduleLockCount().load() == 0; }

} // namespace zb::com
