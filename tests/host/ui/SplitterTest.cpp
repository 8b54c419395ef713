/*
 * Drives a splitter with simulated mouse events and direct resizeControlTo calls, and reads the
 * result from the height of the control below it. Frame stacks a stretching top widget, the
 * splitter and a log 100 high, so the height the log gains is taken from the top. The last test
 * compares the bar's pixels with the face drawn by the shared controls code.
 */
#include "host/ui/controls/TSanSplitter.h"

#include "components/controls/SanSplitterFace.h"

#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {
struct Frame
{
    QWidget window;
    QWidget *top = new QWidget;
    TSanSplitter *splitter = new TSanSplitter;
    QWidget *log = new QWidget; // the control below the splitter
    Frame()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(top, 1);
        layout->addWidget(splitter);
        layout->addWidget(log);
        log->setFixedHeight(100);
        splitter->setControl(log);
        splitter->setAlign(TSplitterAlign::alBottom);
        splitter->setMinSize(60);
        splitter->setResizeStyle(TResizeStyle::rsUpdate);
        window.resize(400, 400);
        window.show();
    }
};
} // namespace

TEST(SanSplitter, DraggingUpGrowsTheControlBelowLive)
{
    Frame f;
    QList<int> seen;
    f.splitter->OnCanResize = [&](TSanSplitter *, int &size, bool &) { seen << size; };
    QTest::mousePress(f.splitter, Qt::LeftButton, {}, QPoint(10, 2));
    // The pointer goes from y 2 to y -18, which is 20 up; the control lies below the bar, so it
    // grows to 100 + 20 = 120.
    QTest::mouseMove(f.splitter, QPoint(10, -18));
    EXPECT_EQ(f.log->height(), 120); // followed the mouse before the release
    QTest::mouseRelease(f.splitter, Qt::LeftButton, {}, QPoint(10, -18));
    EXPECT_EQ(seen.value(0), 120);
}

TEST(SanSplitter, MinimumSizeAndTheResizeHandlerHold)
{
    Frame f;
    // 10 is under the minimum of 60 set in Frame; the call still succeeds, with the size raised to
    // 60.
    EXPECT_TRUE(f.splitter->resizeControlTo(10));
    EXPECT_EQ(f.log->height(), 60);
    f.splitter->OnCanResize = [](TSanSplitter *, int &, bool &accept) { accept = false; };
    EXPECT_FALSE(f.splitter->resizeControlTo(200));
    EXPECT_EQ(f.log->height(), 60);
    // The size comes by reference, so the 150 written here replaces the requested 80.
    f.splitter->OnCanResize = [](TSanSplitter *, int &size, bool &) { size = 150; };
    EXPECT_TRUE(f.splitter->resizeControlTo(80));
    EXPECT_EQ(f.log->height(), 150);
}

TEST(SanSplitter, TheBarShowsTheSuitesSplitterFace)
{
    Frame f;
    const QImage shown = f.splitter->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // QImage equality also compares the formats, so both images are converted to RGB32 first.
    const QImage face = zb::controls::sanSplitterFace(f.splitter->size(), true,
                                                      f.splitter->palette().color(QPalette::Button))
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), face.size());
    EXPECT_TRUE(shown == face);
}
