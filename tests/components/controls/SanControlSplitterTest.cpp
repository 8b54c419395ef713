// The splitter bar beside one control of a tool bar (or above or below one):
// a drag sizes the control, never below the smallest size nor above the room
// it is given, the resize handler may change or refuse a size, and the bar
// shows the suite's splitter face.
#include "components/controls/SanControlSplitter.h"
#include "components/controls/SanSplitterFace.h"

#include <QtTest/QTest>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtCore/QCoreApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using zb::controls::TResizeStyle;
using zb::controls::TSanControlSplitter;
using zb::controls::TSplitterAlign;

namespace {

// A row: the control (177 wide), the bar right of it, a stretch.
struct Row
{
    Row()
    {
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        control->setFixedWidth(177);
        layout->addWidget(control);
        layout->addWidget(bar);
        layout->addStretch(1);
        bar->SetControl(control);
        bar->SetMinSize(64);
        window.resize(800, 30);
        window.show();
    }
    // Presses the bar, moves the mouse by Dx and lets go (the mouse's path
    // is the screen's, whatever the bar does under it).
    void drag(int Dx)
    {
        const QPoint at = bar->mapToGlobal(QPoint(3, 10));
        QTest::mousePress(bar, Qt::LeftButton, {}, bar->mapFromGlobal(at));
        QTest::mouseMove(bar, bar->mapFromGlobal(at + QPoint(Dx, 0)));
        moved = control->width();
        QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(at + QPoint(Dx, 0)));
    }
    QWidget window;
    QWidget *control = new QWidget;
    TSanControlSplitter *bar = new TSanControlSplitter;
    int moved = 0; // the width while the mouse was still down
};

} // namespace

TEST(ControlSplitter, ADragSizesTheControlWithinItsLimits)
{
    struct Case
    {
        const char *name;
        int dx;
        int maxSize; // 0: none
        int width;
    };
    const Case cases[] = {
        {"wider", 50, 0, 227},
        {"narrower", -60, 0, 117},
        {"narrower than 64: stops at 64", -150, 0, 64},
        {"exactly 64", -113, 0, 64},
        {"past the room the row has: stops there", 300, 400, 400},
        {"within the room", 100, 400, 277},
    };
    for (const Case &c : cases) {
        Row r;
        if (c.maxSize > 0)
            r.bar->MaxSize = [&c] { return c.maxSize; };
        int movedCalls = 0;
        r.bar->OnMoved = [&](TSanControlSplitter *) { ++movedCalls; };
        r.drag(c.dx);
        EXPECT_EQ(r.moved, c.width) << c.name << ": the control follows the mouse";
        EXPECT_EQ(r.control->width(), c.width) << c.name;
        // the width is the control's own now: the row keeps it
        EXPECT_EQ(r.control->minimumWidth(), c.width) << c.name;
        EXPECT_EQ(r.control->maximumWidth(), c.width) << c.name;
        EXPECT_EQ(movedCalls, 1) << c.name;
        EXPECT_FALSE(r.bar->Dragging()) << c.name;
    }
}

// The bar in a tool bar of a row, dragged as a hand drags it through the
// window system, a few pixels a move: each move widens the control and the
// bar stays at its right edge under the mouse (a tool bar that laid itself
// out with its old width hid the bar for a moment, which ended the drag
// after the first move).
TEST(ControlSplitter, AHandsDragFollowsTheMouseAcrossAToolBarsLayout)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *bars = new QToolBar;
    auto *control = new QWidget;
    control->setFixedWidth(177);
    bars->addWidget(control);
    auto *bar = new TSanControlSplitter;
    bar->SetControl(control);
    // (the bar the last item of its tool bar, as beside the projects drop-down)
    bars->addWidget(bar);
    row->addWidget(bars);
    row->addStretch(1);
    window.resize(900, 40);
    window.show();
    QCoreApplication::processEvents();
    QWindow *handle = window.windowHandle();
    const QPoint start = bar->mapTo(&window, QPoint(3, bar->height() / 2));
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (int d = 8; d <= 120; d += 8) {
        QTest::mouseMove(handle, start + QPoint(d, 0));
        QCoreApplication::processEvents();
        ASSERT_EQ(control->width(), 177 + d) << "after " << d << " px";
        EXPECT_EQ(bar->mapTo(&window, QPoint(3, 0)).x(), start.x() + d) << "after " << d << " px";
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(120, 0));
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(control->width(), 177 + 120);
}

// A release the window never delivered (a box opened mid-drag, the grab
// broke): the next move without the button, or the next press, ends the
// drag where it last was, and the mouse is the user's again.
TEST(ControlSplitter, ADragWhoseReleaseWasLostEndsAtTheNextMoveOrPress)
{
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press ? "a press" : "a move");
        Row r;
        int movedCalls = 0;
        r.bar->OnMoved = [&](TSanControlSplitter *) { ++movedCalls; };
        const QPoint at = r.bar->mapToGlobal(QPoint(3, 10));
        QTest::mousePress(r.bar, Qt::LeftButton, {}, r.bar->mapFromGlobal(at));
        QTest::mouseMove(r.bar, r.bar->mapFromGlobal(at + QPoint(40, 0)));
        ASSERT_EQ(r.control->width(), 217);
        // what the window hands on after the lost release, far from the bar
        const QPointF far = at + QPoint(300, 0);
        QMouseEvent next(press ? QEvent::MouseButtonPress : QEvent::MouseMove, r.window.mapFromGlobal(far), far,
                         press ? Qt::LeftButton : Qt::NoButton, press ? Qt::LeftButton : Qt::NoButton, {});
        QCoreApplication::sendEvent(&r.window, &next);
        EXPECT_FALSE(r.bar->Dragging());
        EXPECT_EQ(r.control->width(), 217) << "the control stays where the drag left it";
        EXPECT_EQ(movedCalls, 1);
        QMouseEvent after(QEvent::MouseMove, r.window.mapFromGlobal(far), far, Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&r.window, &after);
        EXPECT_EQ(r.control->width(), 217);
    }
}

TEST(ControlSplitter, TheResizeHandlerChangesOrRefusesAWidth)
{
    Row r;
    QList<int> seen;
    r.bar->OnCanResize = [&](TSanControlSplitter *, int &size, bool &accept) {
        seen << size;
        accept = size != 100;
        if (size == 150)
            size = 160;
    };
    EXPECT_EQ(r.bar->ResizeControlTo(10), 64); // the smallest width reaches the handler
    EXPECT_EQ(r.bar->ResizeControlTo(100), -1);
    EXPECT_EQ(r.control->width(), 64);
    EXPECT_EQ(r.bar->ResizeControlTo(150), 160);
    EXPECT_EQ(r.control->width(), 160);
    EXPECT_EQ(seen, (QList<int>{64, 100, 150}));
    r.bar->SetControl(nullptr);
    EXPECT_EQ(r.bar->ResizeControlTo(200), -1);
}

TEST(ControlSplitter, TheBarShowsTheSuitesSplitterFace)
{
    Row r;
    EXPECT_EQ(r.bar->width(), TSanControlSplitter::kBarWidth);
    const QImage shown = r.bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage face = zb::controls::sanSplitterFace(r.bar->size(), false, r.bar->palette().color(QPalette::Button), true)
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), face.size());
    EXPECT_EQ(shown, face);
}

namespace {

// A column: a pane, the bar, and the control at the bottom (100 high), as the
// host's message log sits under its bar.
struct Column
{
    explicit Column(TResizeStyle Style)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new QWidget, 1);
        layout->addWidget(bar);
        layout->addWidget(log);
        log->setFixedHeight(100);
        bar->SetControl(log);
        bar->SetMinSize(60);
        bar->SetResizeStyle(Style);
        window.resize(400, 400);
        window.show();
    }
    QWidget window;
    TSanControlSplitter *bar = new TSanControlSplitter(nullptr, TSplitterAlign::alBottom);
    QWidget *log = new QWidget;
};

} // namespace

// A bar above a control at the bottom: dragging it up grows the control,
// live with the update style, at the release with the others; the smallest
// height holds.
TEST(ControlSplitter, ABarAboveAControlSizesItsHeight)
{
    for (const TResizeStyle style : {TResizeStyle::rsUpdate, TResizeStyle::rsPattern}) {
        Column c(style);
        EXPECT_EQ(c.bar->height(), TSanControlSplitter::kBarWidth);
        QTest::mousePress(c.bar, Qt::LeftButton, {}, QPoint(10, 2));
        QTest::mouseMove(c.bar, QPoint(10, -18));
        EXPECT_EQ(c.log->height(), style == TResizeStyle::rsUpdate ? 120 : 100);
        QTest::mouseRelease(c.bar, Qt::LeftButton, {}, QPoint(10, -18));
        EXPECT_EQ(c.log->height(), 120);
        QTest::mousePress(c.bar, Qt::LeftButton, {}, QPoint(10, 2));
        QTest::mouseRelease(c.bar, Qt::LeftButton, {}, QPoint(10, 200));
        EXPECT_EQ(c.log->height(), 60);
    }
    // The face of a beveled bar between a top and a bottom pane.
    Column c(TResizeStyle::rsUpdate);
    c.bar->SetBeveled(true);
    QImage expected(c.bar->size(), QImage::Format_RGB32);
    {
        QPainter p(&expected);
        zb::controls::paintSanSplitterBar(p, expected.rect(), true, c.bar->palette(), false, true);
    }
    EXPECT_EQ(c.bar->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
}
