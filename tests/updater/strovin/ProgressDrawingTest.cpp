// The engine window's own drawings, offscreen: the gradient gauge fills up to
// its position with light blue fading to blue across the whole bar, and the
// file-copy clip flies a sheet from one folder to the other while active and
// rests without one when stopped; in the window both follow the update.
#include "updater/strovin/StrovinEngine.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UDialogUnit.h"

#include "platform/ui/ProgressWidgets.h"
#include "testing/gtest/TestSupport.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace zb::updater;
using namespace zb::testing;
using zb::platform::FileCopyAnimation;
using zb::platform::TGProgress;

namespace {

QImage picture(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, const QColor &b, int tolerance = 6)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

std::string rgb(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).toStdString();
}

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

// In the window: while a package runs the clip plays and the gauge shows the
// position; at the end the clip stops and hides, "Update complete." shows,
// and the gauge is full.
TEST(StrovinWindowDrawing, TheClipPlaysDuringTheUpdateAndTheGaugeEndsFull)
{
    class NoPolicy final : public IDialogPolicy
    {
    public:
        int MessageBox(const QString &, const QString &, qint32) override { return IDNO; }
        QString CustomBox(const TCustomBox &) override { return {}; }
    };
    setDialogPolicy(std::make_shared<NoPolicy>());
    QTemporaryDir dir;
    const QString install = dir.path() + "/install", release = dir.path() + "/release";
    PrepareInstallation(install, 2);
    WriteFile(install + "/a.txt", "old", 1000000000);
    WriteFile(install + "/wait.sh",
              QStringLiteral("#!/bin/sh\nfor i in $(seq 1 600); do [ -e '%1' ] && exit 0; sleep 0.1; done\nexit 0\n")
                  .arg(release)
                  .toUtf8(),
              1000000000, 0755);
    CopyTree(install, dir.path() + "/new");
    WriteFile(dir.path() + "/new/a.txt", "new", 1100000000);
    UpdateSpec spec;
    spec.oldDir = install;
    spec.newDir = dir.path() + "/new";
    spec.outDir = install + "/Updates";
    spec.revision = 7;
    spec.extraSections = QStringLiteral("[wait]\r\nPRIO=-1\r\nUPDATE_MSG=Waiting\r\nUPDATE=Exec(\"{app}\\wait.sh\")\r\n");
    MakeUpdate(spec);

    TMainForm form;
    bool finished = false;
    QObject::connect(&form, &TMainForm::finished, [&] { finished = true; });
    form.show();
    auto *msg = form.findChild<QLabel *>("lbUpdateMsg");
    auto *clip = form.findChild<FileCopyAnimation *>("Animate");
    auto *gauge = form.findChild<TGProgress *>("ProgressBar");
    ASSERT_TRUE(clip && gauge);
    EXPECT_EQ(gauge->geometry(), QRect(32, 50, 351, 17));
    EXPECT_EQ(clip->geometry(), QRect(71, 109, 272, 60));
    ASSERT_TRUE(processEventsUntil([&] { return msg->text() == "Waiting"; }, 60000));
    EXPECT_TRUE(clip->isActive());
    EXPECT_TRUE(clip->isVisible());
    const int frame = clip->frame();
    ASSERT_TRUE(processEventsUntil([&] { return clip->frame() != frame; }, 5000));
    const QImage during = picture(form);
    if (const QString dirOut = qEnvironmentVariable("ZB_SCREENSHOT_DIR"); !dirOut.isEmpty())
        during.save(dirOut + "/strovin-update-progress.png");
    // The gauge's part within the window: filled from its left end in the gradient's first colour.
    EXPECT_GT(gauge->value(), 1);
    EXPECT_TRUE(near(during.pixel(33, 58), QColor(168, 168, 255), 4)) << rgb(during.pixel(33, 58));

    WriteFile(release, "");
    ASSERT_TRUE(processEventsUntil([&] { return finished; }, 60000));
    EXPECT_EQ(form.result(), ResultDone);
    EXPECT_FALSE(clip->isActive());
    EXPECT_FALSE(clip->isVisible());
    EXPECT_EQ(gauge->value(), 100);
    form.show(); // closed at the end: shown again to look at it
    const QImage after = picture(form);
    if (const QString dirOut = qEnvironmentVariable("ZB_SCREENSHOT_DIR"); !dirOut.isEmpty())
        after.save(dirOut + "/strovin-update-complete.png");
    EXPECT_TRUE(near(after.pixel(32 + 349, 58), QColor(0, 0, 255), 4)) << rgb(after.pixel(32 + 349, 58));
    bool completeShown = false;
    for (QLabel *l : form.findChildren<QLabel *>())
        if (l->text() == "Update complete." && l != form.findChild<QLabel *>("StepLabel"))
            completeShown = l->isVisible();
    EXPECT_TRUE(completeShown);
    setDialogPolicy(nullptr);
}
