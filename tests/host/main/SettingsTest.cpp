/*
 * Checks where the host's settings come from and how the worker count follows from them. The first
 * test stores a profile through the provider before the host is made, then reads it back from the
 * host's settings and thread pool; the second calls WorkerCount directly.
 */
#include "HostFixture.h"

#include "platform/com/ComServer.h"
#include "testing/gtest/TestSupport.h"

#include <dlfcn.h>

using namespace zb::host;

// With the host-configuration provider registered, the host takes its keys
// and the worker count of the current profile from it.
TEST_F(HostFixture, SettingsComeFromTheProvider)
{
    ASSERT_TRUE(zb::testing::registerInProcess(QStringLiteral("libTavrin.so")));
    {
        auto provider = zb::com::createInstance<ITavrinProvider>(CLASS_TavrinProvider);
        THostConfiguration general;
        general.MaxConnections = 3;
        ASSERT_EQ(provider->WriteVistrelProfile(QStringLiteral("fast"), general), S_OK);
        // The host looks up the profile by this name, so the 3 connections stored under "fast"
        // become 3 pool threads.
        ASSERT_EQ(provider->Set_LastProfile(QStringLiteral("fast")), S_OK);
    }
    registerPlugins({});
    THostForm &host = makeHost();
    EXPECT_TRUE(host.Settings().FromProvider);
    EXPECT_EQ(host.Settings().LastProfile, QStringLiteral("fast"));
    EXPECT_EQ(host.JobManager().Scheduler()->Pool().MaxThreads(), 3);
    EXPECT_EQ(host.Settings().RegProjects, QStringLiteral("Software\\Zembra\\Projects"));
}

TEST(HostSettings, WorkerCountIsNeverZero)
{
    THostConfiguration general;
    EXPECT_EQ(WorkerCount(general), 5);
    general.MaxConnections = -2;
    // A negative count falls back to 5, as the untouched configuration does, while 12 passes
    // through unchanged.
    EXPECT_EQ(WorkerCount(general), 5);
    general.MaxConnections = 12;
    EXPECT_EQ(WorkerCount(general), 12);
}
