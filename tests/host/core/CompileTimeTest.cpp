/*
 * Checks the reported compile time and file version against the platform's version record, then
 * tries a file without a version and a missing one.
 */
#include "host/core/uCompileTime.h"
#include "platform/core/VersionRecord.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::host;

TEST(CompileTime, IsTheBuildTimeOfTheRecord)
{
    const QDateTime t = CompileTime();
    ASSERT_TRUE(t.isValid());
    EXPECT_EQ(t.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), zb::platform::versionRecord().buildTime);
}

TEST(CompileTime, FileVersionOfBuiltAndForeignFiles)
{
    TFixedFileInfo rec;
    ASSERT_TRUE(GetFileVersionRecord(zb::testing::builtFile(QStringLiteral("libzbhostcore.so")), rec));
    EXPECT_EQ(FormatFileVersion(rec), zb::platform::versionRecord().fileVersion);

    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no version here");
    f.close();
    // A stale value goes in first to prove that a failed read zeroes the record: left in place, 99
    // would print as 0.99.0.0.
    rec.fileVersionMS = 99;
    EXPECT_FALSE(GetFileVersionRecord(plain, rec));
    EXPECT_EQ(FormatFileVersion(rec), QStringLiteral("0.0.0.0"));
    EXPECT_FALSE(GetFileVersionRecord(dir.filePath(QStringLiteral("missing")), rec));
    // Each field packs two 16-bit parts, high half first: 0x00070002 gives 7.2, 0x00030004 gives
    // 3.4.
    EXPECT_EQ(FormatFileVersion(TFixedFileInfo{0x00070002, 0x00030004, 0, 0}), QStringLiteral("7.2.3.4"));
}
