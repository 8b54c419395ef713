#pragma once
// StubResolver: host names answered without the system's resolver, for tests,
// benchmarks and `zbscan --stub-resolver`, so that none of their lookups
// leaves the machine. The known names are 127.0.0.1, every other name does
// not exist (11001) and an address has no name (11004). It counts what it is
// asked, by lower-case name ("reverse " before an address).
//
//   StubResolver stub;
//   stub.known = {"localhost", "www.site.test"};
//   cache.Lookups().SetResolver(stub.function());  // the stub outlives the lookups

#include "shared/http/HostLookups.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <chrono>
#include <mutex>
#include <thread>

namespace zb::testing {

class StubResolver
{
public:
    QStringList known;  // compared without case
    int delayMs = 0;    // each lookup takes this long, so that its askers overlap

    zb::http::ResolveFunction function()
    {
        return [this](const QString &Text, bool Reverse, QStringList &Results) {
            {
                std::lock_guard lock(m_mutex);
                ++m_calls[(Reverse ? QStringLiteral("reverse ") : QString()) + Text.toLower()];
            }
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (Reverse)
                return 11004;
            if (!known.contains(Text, Qt::CaseInsensitive))
                return 11001;
            Results = QStringList{QStringLiteral("127.0.0.1")};
            return 0;
        };
    }
    QHash<QString, int> counts() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, int> m_calls;
};

} // namespace zb::testing
