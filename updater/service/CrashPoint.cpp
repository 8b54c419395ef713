/*
 * Lets named steps of the program be observed or turned into a sudden kill of the process. A
 * crashPoint call goes to the installed hook if there is one, otherwise to settings read once from
 * environment variables, which can append the step to a trace file, kill the process at the nth
 * matching pass, or both. Passes are counted in memory, or in a locked file that several processes
 * can share.
 */
#include "updater/service/CrashPoint.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Adds one to the number in the file (under its lock) and answers the new value.
int bumpFileCounter(const std::string &path)
{
    // The lock makes read, add and write one step among processes sharing the file. A new or empty
    // file counts as 0 and answers 1; one that cannot be opened answers 0, which never equals a
    // stop count.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    ::flock(fd, LOCK_EX);
    char text[24] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const int value = (got > 0 ? std::atoi(text) : 0) + 1;
    const std::string out = std::to_string(value);
    [[maybe_unused]] const ssize_t put = ::pwrite(fd, out.data(), out.size(), 0);
    [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(out.size()));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return value;
}

// A trailing * matches by prefix, so "swap*" fits "swap-done"; otherwise the names must be equal.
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
        if (const char *counter = std::getenv("ZB_CRASH_COUNTER"); counter && *counter)
            m_counter = counter;
        // <module>:<step>:<n>; the step may hold no ':'.
        const std::string spec = at;
        // For "engine:swap*:3" the colons are at 6 and 12, giving module "engine", pattern "swap*"
        // and count 3. Fewer than two colons leave the stop unarmed.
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
        // Only matching steps are counted, and the kill comes at exactly the nth, so a process
        // that takes up a file counter already at n runs on. The trace line is written before
        // this, as SIGKILL lets nothing more run.
        if (m_armed && matches(m_pattern, step)
            && (m_counter.empty() ? ++m_passed : bumpFileCounter(m_counter)) == m_killAt)
            ::kill(::getpid(), SIGKILL);
    }

private:
    std::string m_trace, m_module, m_pattern, m_counter;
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
    // While a hook is set, the environment stops neither trace nor count the step.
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
