/*
 * Checks that the about box takes its version line from the program file it is given, and that a
 * click on its picture comes out as a signal.
 */
#include "host/ui/About.h"
#include "platform/core/VersionRecord.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace zb::host;

TEST(AboutBox, VersionLineFromTheProgramFile)
{
    TAboutBox box(nullptr, zb::testing::builtFile(QStringLiteral("libzbhostui.so")), QStringLiteral("Spring"));
    const QStringList v = zb::platform::versionRecord().fileVersion.split('.');
    // The four parts are indexed below, so a version of another length must end the test here.
    ASSERT_EQ(v.size(), 4);
    EXPECT_EQ(box.lbVersion()->text(),
              QStringLiteral("Version %1.%2 (Build %3.%4) Spring").arg(v[0], v[1], v[2], v[3]));
    // Only the start is compared, because the rest changes with the build.
    EXPECT_TRUE(box.lbVersion()->toolTip().startsWith(QStringLiteral("Compiled ")));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Zembra"));
    EXPECT_EQ(box.size(), QSize(461, 474));
}

TEST(AboutBox, FileWithoutVersionShowsZeros)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte of plain text holds no version, so the four numbers fall back to 0 while the
    // release name is kept.
    f.write("x");
    f.close();
    TAboutBox box(nullptr, plain, QStringLiteral("R7"));
    EXPECT_EQ(box.lbVersion()->text(), QStringLiteral("Version 0.0 (Build 0.0) R7"));
}

TEST(AboutBox, PictureClickAsksForTheWebSite)
{
    TAboutBox box;
    QSignalSpy spy(&box, &TAboutBox::ProgramIconClick);
    QLabel *picture = box.findChild<QLabel *>(QStringLiteral("ProgramIcon"));
    ASSERT_TRUE(picture);
    QTest::mouseClick(picture, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}
