#include "updater/service/CrashPoint.h"

#include <atomic>

namespace zb::updater {

namespace {
std::atomic<CrashHook> g_hook{nullptr};
}

void setCrashHook(CrashHook hook)
{
    g_hook.store(hook);
}

void crashPoint(const char *step)
{
    if (CrashHook hook = g_hook.load())
        hook(step);
}

bool crashHookInstalled()
{
    return g_hook.load() != nullptr;
}

} // namespace zb::updater
