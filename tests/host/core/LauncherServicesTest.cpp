/*
 * Checks the helpers around updating: the loader mode kept in the registry, the checksum of the
 * update list, the cross-process sign of a running download, and the start of the updater. Each
 * test fills its own settings, pointing either the registry key or the core path at a place of its
 * own. The updater is replaced by a shell script that reports its folder and arguments.
 */
#include "host/core/LauncherServices.h"
#include "platform/kernel/Kernel.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/BaseThread.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::host;
using zb::platform::RegRoot;

TEST(LauncherServices, LoaderModeIsReadAndWrittenOnlyInAnExistingCoreKey)
{
    THostSettings s = DefaultHostSettings();
    s.RegCore = QStringLiteral("Software\\ZembraLoaderTest\\Core");
    EXPECT_EQ(GetLoaderMode(s), 0);
    SetLoaderMode(s, 1);
    // Opening without the create argument shows that the write above left no key behind; the next
    // line creates it.
    EXPECT_FALSE(zb::platform::openRegKey(RegRoot::CurrentUser, s.RegCore).isValid()); // not created
    zb::platform::openRegKey(RegRoot::CurrentUser, s.RegCore, true);
    SetLoaderMode(s, 1);
    EXPECT_EQ(GetLoaderMode(s), 1);
    // Modes 1 to 3 count as updating; 0 and anything from 4 up do not.
    const struct { int mode; bool updating; } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {5, false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsUpdateUnderWay(c.mode), c.updating) << c.mode;
}

TEST(LauncherServices, UpdateListCrcAndDownloadLock)
{
    QTemporaryDir core;
    THostSettings s = DefaultHostSettings();
    s.CorePath = core.path();
    // With no list file yet, the result is all ones rather than an error.
    EXPECT_EQ(UpdateListCrc(s), 0xFFFFFFFFu);
    QDir().mkpath(core.filePath(QStringLiteral("Updates")));
    QFile f(UpdateListFileName(s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("123456789");
    f.close();
    // This is the standard CRC-32 check value for the digits 1 to 9.
    EXPECT_EQ(UpdateListCrc(s), 0xCBF43926u);

    EXPECT_FALSE(DownloadRunning());
    // Taking the lock under the shared name stands in for a download running elsewhere.
    zb::platform::CrossProcessLock download(DownloadSignature);
    ASSERT_TRUE(download.acquire());
    EXPECT_TRUE(DownloadRunning());
    download.release();
    EXPECT_FALSE(DownloadRunning());
}

TEST(LauncherServices, StartUpdaterPassesQuietAndTheHostsArguments)
{
    QTemporaryDir dir;
    THostSettings s = DefaultHostSettings();
    s.CorePath = dir.path();
    const QString script = dir.filePath(QStringLiteral("launcher.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes a temporary file and then renames it, so once started.txt exists its
    // content is complete.
    f.write("#!/bin/sh\necho \"$PWD|$*\" > started.txt.tmp && mv started.txt.tmp started.txt\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(StartUpdater(s, {QStringLiteral("/slave"), QStringLiteral("-logex")}, script));
    const QString out = dir.filePath(QStringLiteral("started.txt"));
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return QFile::exists(out); }, 10000));
    QFile r(out);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    // The updater runs in the core path, with /quiet put before the host's own arguments.
    EXPECT_EQ(r.readAll().trimmed(), (dir.path() + QStringLiteral("|/quiet /slave -logex")).toUtf8());
    EXPECT_FALSE(StartUpdater(s, {}, dir.filePath(QStringLiteral("missing"))));
}
