#pragma once
// A profile-list provider for profiler tests: it records the calls it gets.

#include "tools/searchengine/Profiler.h"

#include <QtCore/QStringList>

namespace zb::testing {

class FakeProvider : public TProfilesProvider
{
public:
    QStringList calls;
    QStringList LockProfilesList(const QString &key, int flag) override
    {
        calls << QStringLiteral("lock %1 %2").arg(key).arg(flag);
        return {};
    }
    void UnLockProfilesList(const QString &key) override { calls << QStringLiteral("unlock ") + key; }
    void Set_LastProfile(const QString &value) override { calls << QStringLiteral("last ") + value; }
};

} // namespace zb::testing
