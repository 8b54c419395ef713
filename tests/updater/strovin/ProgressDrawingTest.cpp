// The progress widgets drawn offscreen: the gradient gauge fills up to
// its position with light blue fading to blue across the whole bar, and the
// file-copy clip flies a sheet from one folder to the other while active and
// rests without one when stopped.
#include "platform/ui/ProgressWidgets.h"
#include "testing/gtest/TestSupport.h"
#include "tests/updater/strovin/Pixels.h"

#include <QtGui/QImage>

#include <cmath>

#include <gtest/gtest.h>

using namespace zb::testing;
using zb::platform::FileCopyAnimation;
using zb::platform::TGProgress;

namespace {

// The gradient's colour at x of a bar whose inner area spans [1, inner].
QColor gradientAt(int x, int inner)
{
    const double t = double(x - 1) / double(inner - 1);
    return QColor(int(std::lround(168 * (1 - t))), int(std::lround(168 * (1 - t))), 255);
}

} // namespace

struct GaugeCase
{
    int value;
    int filled; // of the inner 349 pixels
};

class GradientGauge : public ::testing::TestWithParam<GaugeCase>
{
};

TEST_P(GradientGauge, FillsUpToItsPositionWithTheBarsGradient)
{
    const GaugeCase c = GetParam();
    TGProgress bar;
    bar.resize(351, 17);
    bar.setValue(c.value);
    EXPECT_EQ(bar.filledWidth(), c.filled);
    const QImage img = picture(bar);
    const QColor empty = bar.palette().color(QPalette::Base);
    const int y = 8;
    for (int x = 1; x <= 349; x += 4) {
        const QRgb px = img.pixel(x, y);
        if (x <= c.filled)
            EXPECT_TRUE(near(px, gradientAt(x, 349))) << "x=" << x << " " << rgb(px);
        else
            EXPECT_TRUE(near(px, empty, 0)) << "x=" << x << " " << rgb(px);
    }
}

// The range is 1..100: a position at or below the minimum shows nothing; 100
// fills the bar to pure blue at its right end; beyond the range is clamped.
INSTANTIATE_TEST_SUITE_P(Positions, GradientGauge,
                         ::testing::Values(GaugeCase{-5, 0}, GaugeCase{0, 0}, GaugeCase{1, 0}, GaugeCase{2, 3},
                                           GaugeCase{50, 172}, GaugeCase{100, 349}, GaugeCase{250, 349}));

TEST(GradientGaugeEnds, StartsLightBlueAndEndsBlue)
{
    TGProgress bar;
    bar.resize(351, 17);
    bar.setValue(100);
    const QImage img = picture(bar);
    EXPECT_TRUE(near(img.pixel(1, 8), QColor(168, 168, 255), 2)) << rgb(img.pixel(1, 8));
    EXPECT_TRUE(near(img.pixel(349, 8), QColor(0, 0, 255), 2)) << rgb(img.pixel(349, 8));
}

TEST(FileCopyClip, TheSheetFliesFromTheSourceFolderToTheTargetFolder)
{
    FileCopyAnimation clip;
    clip.resize(272, 60);
    EXPECT_FALSE(clip.isActive());
    // At rest: both folders, no sheet anywhere between them.
    QImage rest = picture(clip);
    const QRgb background = rest.pixel(clip.width() / 2, clip.height() / 2);
    for (int y = 0; y < clip.height(); ++y)
        for (int x = clip.sourceFolderRect().right() + 8; x < clip.targetFolderRect().left() - 8; ++x)
            ASSERT_EQ(rest.pixel(x, y), background) << x << "," << y;
    const QRgb folder = rest.pixel(clip.sourceFolderRect().center());
    EXPECT_NE(folder, background);
    EXPECT_EQ(rest.pixel(clip.targetFolderRect().center()), folder);

    // Each frame draws its sheet (white inside a dark outline) a little further right.
    int lastX = -1;
    for (int f = 1; f < FileCopyAnimation::FrameCount; ++f) {
        SCOPED_TRACE(f);
        clip.setFrame(f);
        const QRect sheet = clip.sheetRect(f);
        ASSERT_FALSE(sheet.isEmpty());
        EXPECT_TRUE(clip.rect().contains(sheet));
        EXPECT_GT(sheet.left(), lastX);
        lastX = sheet.left();
        const QImage img = picture(clip);
        EXPECT_EQ(img.pixel(sheet.left() + 1, sheet.top() + 2), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(sheet.left(), sheet.center().y()), qRgb(64, 64, 64));
    }
    // Halfway, the sheet is between the folders and above them.
    const QRect mid = clip.sheetRect(FileCopyAnimation::FrameCount / 2);
    EXPECT_GT(mid.left(), clip.sourceFolderRect().right());
    EXPECT_LT(mid.right(), clip.targetFolderRect().left());
    EXPECT_LT(mid.bottom(), clip.sourceFolderRect().top());
    EXPECT_TRUE(clip.sheetRect(FileCopyAnimation::FrameCount).isEmpty()); // the loop comes round
}

TEST(FileCopyClip, PlaysWhileActiveAndRestsWhenStopped)
{
    FileCopyAnimation clip;
    clip.resize(272, 60);
    clip.show();
    clip.setActive(true);
    EXPECT_TRUE(clip.isActive());
    ASSERT_TRUE(processEventsUntil([&] { return clip.frame() >= 3; }, 5000));
    clip.setActive(false);
    EXPECT_FALSE(clip.isActive());
    EXPECT_EQ(clip.frame(), 0);
    const QImage rest = picture(clip);
    processEventsUntil([] { return false; }, 3 * FileCopyAnimation::FrameIntervalMs);
    EXPECT_EQ(clip.frame(), 0);
    EXPECT_EQ(picture(clip), rest);
}
