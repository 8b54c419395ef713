#include "updater/service/CrashPoint.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace zb::updater {

namespace {

std::atomic<CrashHook> g_hook{nullptr};

// The file name of the program or library this copy is linked into (an
// object of internal linkage: its address is this copy's, never another's).
std::string ownModuleName()
{
    Dl_info info{};
    if (::dladdr(static_cast<const void *>(&g_hook), &info) == 0 || !info.dli_fname)
        return {};
    const char *slash = std::strrchr(info.dli_fname, '/');
    return slash ? slash + 1 : info.dli_fname;
}

bool matches(const std::string &pattern, const char *step)
{
    if (!pattern.empty() && pattern.back() == '*')
        return std::strncmp(step, pattern.c_str(), pattern.size() - 1) == 0;
    return pattern == step;
}

class EnvironmentStops
{
public:
    EnvironmentStops()
    {
        if (const char *trace = std::getenv("ZB_CRASH_TRACE"); trace && *trace)
            m_trace = trace;
        const char *at = std::getenv("ZB_CRASH_AT");
        if (m_trace.empty() && !(at && *at))
            return;
        m_module = ownModuleName();
        if (!(at && *at))
            return;
        // <module>:<step>:<n>; the step may hold no ':'.
        const std::string spec = at;
        const std::size_t first = spec.find(':'), last = spec.rfind(':');
        if (first == std::string::npos || last == first)
            return;
        const std::string module = spec.substr(0, first);
        m_pattern = spec.substr(first + 1, last - first - 1);
        m_killAt = std::atoi(spec.c_str() + last + 1);
        m_armed = m_killAt > 0 && !m_pattern.empty() && (module == "*" || module == m_module);
    }

    bool active() const { return m_armed || !m_trace.empty(); }

    void pass(const char *step)
    {
        if (!m_trace.empty()) {
            const std::string line = m_module + ' ' + step + '\n';
            const int fd = ::open(m_trace.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
                ::close(fd);
            }
        }
        if (m_armed && matches(m_pattern, step) && ++m_passed == m_killAt)
            ::kill(::getpid(), SIGKILL);
    }

private:
    std::string m_trace, m_module, m_pattern;
    int m_killAt = 0;
    bool m_armed = false;
    std::atomic<int> m_passed{0};
};

} // namespace

void setCrashHook(CrashHook hook)
{
    g_hook.store(hook);
}

void crashPoint(const char *step)
{
    if (CrashHook hook = g_hook.load()) {
        hook(step);
        return;
    }
    static EnvironmentStops stops; // read once per copy, thread-safe
    if (stops.active())
        stops.pass(step);
}

bool crashHookInstalled()
{
    return g_hook.load() != nullptr;
}

} // namespace zb::updater
