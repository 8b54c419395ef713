#pragma once
// Named steps inside the journal protocol at which a test can stop the process
// (tests/updater/service runs a child that kills itself at a chosen step).
// Without a hook installed a crash point costs one atomic load.

namespace zb::updater {

using CrashHook = void (*)(const char *step);

// Process-wide; pass nullptr to remove. Not for production code.
void setCrashHook(CrashHook hook);
void crashPoint(const char *step);
// Whether a hook is installed: writers then split a write that is one call
// otherwise, so that a test can stop the process in the middle of it.
bool crashHookInstalled();

} // namespace zb::updater
