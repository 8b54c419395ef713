// The suite's splitter: the grip chosen by the bar's length and centred on
// the tiled dots, the grip following hover and HotTrack, and two splitters
// that continue each other moving together.
#include "components/controls/SanSplitter.h"
#include "components/controls/SanSplitterFace.h"

#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using zb::controls::TSanSplitter;

namespace {

// Delivers the event straight to the widget before returning, so a caller can check the result on
// the next line. The button is the left one for every type, while the held buttons are passed
// apart: a release is sent with none held.
void mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Two vertical splitters side by side, each with two panes of 100 px.
struct Pair
{
    Pair()
    {
        top.resize(400, 210);
        for (TSanSplitter *s : {&left, &right}) {
            s->setParent(&top);
            s->addWidget(new QWidget);
            s->addWidget(new QWidget);
            s->setSizes({100, 100});
        }
        // Of the height of 207 the two panes take 100 each, which leaves 7 for the bar between
        // them.
        left.setGeometry(0, 0, 200, 207);
        right.setGeometry(200, 0, 200, 207);
        top.show();
    }
    // Declared before the splitters because members are destroyed in reverse order: the splitters
    // go first and detach from this parent. The other way round, the parent would delete children
    // that were never allocated on the heap.
    QWidget top;
    TSanSplitter left{Qt::Vertical}, right{Qt::Vertical};
};

// With HotTrack on, the grip is combined just while the mouse is over the bar; with it off, it is
// combined without any hover, and an enter event no longer sets Hover.
TEST(PackageSplitter, TheGripIsCopiedOnlyWhileHotTrackIdles)
{
    Pair p;
    QSplitterHandle *h = p.left.handle(1);
    EXPECT_TRUE(p.left.HotTrack());
    EXPECT_FALSE(p.left.GripCombined());
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), h->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(h, &enter);
    EXPECT_TRUE(p.left.Hover());
    EXPECT_TRUE(p.left.GripCombined());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(h, &leave);
    EXPECT_FALSE(p.left.GripCombined());
    p.left.SetHotTrack(false);
    EXPECT_TRUE(p.left.GripCombined());
    QApplication::sendEvent(h, &enter);
    EXPECT_FALSE(p.left.Hover());
}

TEST(PackageSplitter, SplittersThatContinueEachOtherMoveTogether)
{
    Pair p;
    // Linked both ways, since each splitter leads in one of the two rounds.
    p.left.SetContinue(&p.right);
    p.right.SetContinue(&p.left);
    for (TSanSplitter *lead : {&p.left, &p.right}) {
        TSanSplitter *other = lead == &p.left ? &p.right : &p.left;
        SCOPED_TRACE(lead == &p.left ? "left leads" : "right leads");
        // Read anew in each round, because the first drag leaves both splitters 20 further on. The
        // two must start equal, or the check on the other one's size would prove nothing.
        const int before = lead->sizes().at(0);
        ASSERT_EQ(other->sizes().at(0), before);
        QSplitterHandle *h = lead->handle(1);
        mouse(h, QEvent::MouseButtonPress, QPoint(50, 3), Qt::LeftButton);
        EXPECT_TRUE(lead->Leading());
        EXPECT_TRUE(other->Driven());
        // The test sends no enter event, so the press alone has to bring the grip out.
        EXPECT_TRUE(lead->GripCombined());
        // The points are in the bar's own coordinates: from y 3 to y 23 is a drag of 20, the
        // amount both first panes must grow.
        mouse(h, QEvent::MouseMove, QPoint(50, 23), Qt::LeftButton);
        mouse(h, QEvent::MouseButtonRelease, QPoint(50, 23), Qt::NoButton);
        EXPECT_EQ(lead->sizes().at(0), before + 20);
        EXPECT_EQ(other->sizes().at(0), before + 20);
        // Ready for the next drag.
        EXPECT_FALSE(lead->Leading() || lead->Driven() || other->Leading() || other->Driven());
    }
}

TEST(PackageSplitter, AGoneContinueSplitterIsForgotten)
{
    Pair p;
    auto *extra = new TSanSplitter(Qt::Vertical);
    p.left.SetContinue(extra);
    delete extra;
    EXPECT_EQ(p.left.ContinueSplitter(), nullptr);
    // With its partner deleted, a press must find no one to lead, so Leading stays false where the
    // linked pair had it true.
    mouse(p.left.handle(1), QEvent::MouseButtonPress, QPoint(50, 3), Qt::LeftButton);
    EXPECT_FALSE(p.left.Leading());
}

} // namespace

namespace {

// A bar's picture as painted now.
QImage paintedBar(QSplitterHandle *h)
{
    // Grabbing renders the bar at once, so an OnPaint handler has run by the time this returns.
    return h->grab().toImage();
}

} // namespace

// Beveled draws the raised edges over the face; OnPaint comes last, with
// the bar's painter and rectangle, and paints over everything.
TEST(PackageSplitter, BeveledEdgesAndTheOnPaintEvent)
{
    Pair p;
    QPalette edges = p.left.palette();
    edges.setColor(QPalette::Light, Qt::red); // colours the face never has
    edges.setColor(QPalette::Shadow, Qt::blue);
    p.left.setPalette(edges);
    QSplitterHandle *h = p.left.handle(1);
    EXPECT_FALSE(p.left.Beveled());
    const QImage plain = paintedBar(h);
    EXPECT_NE(QColor(plain.pixel(0, 0)), QColor(Qt::red));
    // The expected colours come from the bar's own palette, the one it has after the change on its
    // splitter.
    const QColor light = h->palette().color(QPalette::Light), shadow = h->palette().color(QPalette::Shadow);
    const QPoint topLeft(0, 0), bottomRight(h->width() - 1, h->height() - 1);
    p.left.SetBeveled(true);
    EXPECT_TRUE(p.left.Beveled());
    const QImage beveled = paintedBar(h);
    EXPECT_EQ(QColor(beveled.pixel(topLeft)), light);
    EXPECT_EQ(QColor(beveled.pixel(bottomRight)), shadow);
    // the middle of the bar keeps its face
    const QPoint middle(h->width() / 3, h->height() / 2);
    // The bar is 200 wide, so the point lies at x = 66, left of where a centred grip of 50 would
    // start (75).
    EXPECT_EQ(beveled.pixel(middle), plain.pixel(middle));

    QList<QRect> painted;
    p.left.OnPaint = [&](TSanSplitter *sender, QPainter &canvas, const QRect &bar) {
        EXPECT_EQ(sender, &p.left);
        painted << bar;
        canvas.fillRect(bar, Qt::magenta);
    };
    const QImage own = paintedBar(h);
    // Asserted first, as last() needs a list that isn't empty. The number of paints is left open;
    // just the latest rectangle counts.
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_EQ(painted.last(), h->rect());
    EXPECT_EQ(QColor(own.pixel(topLeft)), QColor(Qt::magenta));
    EXPECT_EQ(QColor(own.pixel(middle)), QColor(Qt::magenta));
}

TEST(PackageSplitter, TheGripFollowsTheBarsLength)
{
    struct Case
    {
        bool horizontal;
        int length;
        const char *name;
        QSize size;
    };
    // The choice turns between 55 and 56, and a length of 0 still yields the line. Horizontal
    // pictures have the vertical sizes swapped.
    const Case cases[] = {
        {false, 55, "LINE_V", {5, 16}},  {false, 56, "ARROW_V", {5, 50}}, {true, 55, "LINE_H", {16, 5}},
        {true, 56, "ARROW_H", {50, 5}}, {true, 0, "LINE_H", {16, 5}},
    };
    for (const Case &c : cases) {
        const QString name = zb::controls::sanSplitterGripName(c.horizontal, c.length);
        EXPECT_EQ(name, QLatin1String(c.name)) << c.length;
        EXPECT_EQ(zb::controls::sanSplitterGripPicture(name).size(), c.size) << c.name;
    }
}

TEST(PackageSplitter, TheFaceTilesTheDotsAndCentresTheGrip)
{
    const QColor color(0xD4, 0xD0, 0xC8);
    // A vertical bar 7 wide and 101 high: the arrow at ((7-5)/2, (101-50)/2).
    const QImage face = zb::controls::sanSplitterFace(QSize(7, 101), false, color);
    // The grip covers x 1 to 5 and y 25 to 74, so these points near the top show the bare pattern.
    // It repeats after 4 pixels: (4, 4) looks like (0, 0).
    EXPECT_EQ(face.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(face.pixelColor(1, 1), QColor(128, 128, 128));
    EXPECT_EQ(face.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(face.pixelColor(3, 3), QColor(128, 128, 128));
    EXPECT_EQ(face.pixelColor(1, 0), color);
    EXPECT_EQ(face.pixelColor(4, 4), QColor(Qt::white)); // the pattern repeats
    const QImage grip = zb::controls::sanSplitterGripPicture(QStringLiteral("ARROW_V"));
    // Asserted rather than expected, so that a misplaced grip stops at its first wrong pixel
    // instead of reporting up to 250.
    for (int y = 0; y < grip.height(); ++y)
        for (int x = 0; x < grip.width(); ++x)
            ASSERT_EQ(face.pixelColor(1 + x, 25 + y), grip.pixelColor(x, y)) << x << "," << y;
    EXPECT_NE(face.pixelColor(1, 24), grip.pixelColor(0, 0)); // above the grip: the dots
}
