#pragma once
// Named steps inside the journal protocol, the engines and the launcher at
// which a test can stop the process. Each program and library that links this
// file holds its own copy (the engines are loaded with RTLD_LOCAL); without a
// hook or the variables below a crash point costs one atomic load and, once
// per copy, two environment reads.
//
// Two ways to stop at a step:
// - a hook (setCrashHook), installed by a test program for the points of its
//   own copy;
// - the environment, read once per copy, for the points of libraries a child
//   process loads:
//     ZB_CRASH_AT=<module>:<step>:<n>  SIGKILL at the n-th passage (n >= 1) of
//       a matching step in the module whose file name is <module> ("*" any
//       module); <step> is a step name, or a prefix ending in "*".
//     ZB_CRASH_TRACE=<file>  appends "<module> <step>" and LF to the file at
//       each passage (one append each), so a test learns the steps of a run.
//     ZB_CRASH_COUNTER=<file>  the passages of ZB_CRASH_AT are counted in
//       this file instead of the process, so that the count goes on across
//       the launcher's own re-run (exec) after an engine swap.

namespace zb::updater {

using CrashHook = void (*)(const char *step);

// Process-wide; pass nullptr to remove. Not for production code.
void setCrashHook(CrashHook hook);
void crashPoint(const char *step);
// Whether a hook is installed: writers then split a write that is one call
// otherwise, so that a test can stop the process in the middle of it.
bool crashHookInstalled();

} // namespace zb::updater
