#pragma once
// Named steps inside the journal protocol at which a test can stop the process
// (tests/updater/service runs a child that kills itself at a chosen step).
// Without a hook installed a crash point costs one atomic load.

namespace zb::updater {

using CrashHook = void (*)(const char *step);

// Process-wide; pass nullptr to remove. Not for production code.
void setCrashHook(CrashHook hook);
void crashPoint(const char *step);

} // namespace zb::updater
