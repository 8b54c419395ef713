/*
 * Checks the version record that a build carries, read from the running program, from a library
 * file and from raw bytes, and the core path with its directory.
 */
#include "platform/core/CorePath.h"
#include "platform/core/VersionRecord.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace zb::platform;

TEST(VersionRecord, RunningBinaryCarriesOne)
{
    VersionRecord r = versionRecord();
    EXPECT_TRUE(r.productVersion.count(QLatin1Char('.')) == 3) << r.productVersion.toStdString();
    EXPECT_FALSE(r.fileVersion.isEmpty());
    EXPECT_EQ(r.buildTime.size(), 19);
}

TEST(VersionRecord, ReadFromFilesOfTheBuild)
{
    auto lib = readVersionRecord(zb::testing::builtFile(QStringLiteral("libzbplatform.so")));
    ASSERT_TRUE(lib.has_value());
    // The library file and the running program come from one build, so their versions must agree.
    EXPECT_EQ(lib->fileVersion, versionRecord().fileVersion);
    EXPECT_FALSE(readVersionRecord(QStringLiteral("/nonexistent/file")).has_value());
}

TEST(VersionRecord, ParseRejectsDamagedRecords)
{
    EXPECT_FALSE(parseVersionRecord(QByteArray("no record here")).has_value());
    // The literal is split because the 1 would otherwise be read as part of the hex escape. The
    // marker is whole, but the record breaks off after 1.0.
    EXPECT_FALSE(parseVersionRecord(QByteArray("\x01ZBVERSION\x01" "1.0", 14)).has_value());
}

TEST(CorePath, TestsRunInAFreshCorePath)
{
    EXPECT_TRUE(corePath().contains(QStringLiteral("zbtest-")));
    EXPECT_TRUE(QDir(corePath()).exists());
    EXPECT_NE(runtimeDir(), corePath());
}

TEST(CorePath, ANewCorePathIsTheUsersAlone)
{
    const QString before = corePath();
    const QString fresh = before + QStringLiteral("/new/home");
    setCorePath(fresh);
    const QString made = corePath();
    // Restored before any check, so a failed assertion cannot leave later tests in the new path.
    setCorePath(before);
    EXPECT_EQ(made, fresh);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
