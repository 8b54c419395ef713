// The group box: where its caption stands for each alignment, mouse input on
// the whole box, and the transparent background.
#include "filemanager/controls/STGroupBox.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// sendEvent delivers each event before it returns, so the box's handlers have already run when
// this helper ends. With twice set, the box receives press, release, double click and release, the
// order in which Qt reports a real double click.
void click(QWidget *w, QPoint at, bool twice = false)
{
    const QPointF p(at), g(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    if (twice) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &dbl);
        QApplication::sendEvent(w, &release);
    }
}

TEST(GroupBox, CaptionFollowsTheAlignment)
{
    TSTGroupBox box;
    EXPECT_EQ(box.size(), QSize(185, 105));
    box.resize(300, 120);
    box.SetCaption("Files");
    struct Case { TSTCustomGroupBox::TAlignment align; const char *where; };
    for (const Case &c : {Case{TSTCustomGroupBox::taLeftJustify, "left"}, Case{TSTCustomGroupBox::taRightJustify, "right"},
                          Case{TSTCustomGroupBox::taCenter, "centre"}}) {
        SCOPED_TRACE(c.where);
        box.SetAlignment(c.align);
        const QRect r = box.CaptionRect();
        ASSERT_TRUE(r.isValid());
        // QRect::right() is the last column inside the rectangle, so the box's own last column is
        // width() - 1. In a box 300 wide, a caption ending at column 299 leaves a right gap of 0.
        const int leftGap = r.left(), rightGap = box.width() - 1 - r.right();
        switch (c.align) {
        case TSTCustomGroupBox::taLeftJustify: EXPECT_LT(leftGap, rightGap); EXPECT_LT(leftGap, 30); break;
        case TSTCustomGroupBox::taRightJustify: EXPECT_GT(leftGap, rightGap); EXPECT_LT(rightGap, 30); break;
        // An odd number of spare pixels cannot be split evenly, hence the tolerance of 2.
        case TSTCustomGroupBox::taCenter: EXPECT_LE(std::abs(leftGap - rightGap), 2); break;
        }
    }
}

TEST(GroupBox, TheWholeBoxTakesClicks)
{
    // The box keeps its initial 185 by 105 size, so (90, 60) lies inside it and (0, height() - 1)
    // is (0, 104), the bottom left pixel.
    TSTGroupBox box;
    box.SetCaption("Files");
    int clicks = 0, doubles = 0;
    box.OnClick = [&](QObject *s) { EXPECT_EQ(s, &box); ++clicks; };
    box.OnDblClick = [&](QObject *) { ++doubles; };
    // The caption, the frame's corner and the inside.
    for (QPoint p : {box.CaptionRect().center(), QPoint(0, box.height() - 1), QPoint(90, 60)})
        click(&box, p);
    EXPECT_EQ(clicks, 3);
    click(&box, QPoint(90, 60), true);
    EXPECT_EQ(doubles, 1);
}

TEST(GroupBox, TransparentLeavesTheBackgroundToTheParent)
{
    TSTGroupBox box;
    EXPECT_TRUE(box.autoFillBackground());
    box.SetColor(QColor(10, 20, 30));
    EXPECT_EQ(box.GetColor(), QColor(10, 20, 30));
    box.SetTransparent(true);
    // The fill was on at the start and a colour has been set since, so this shows that
    // transparency wins over a chosen colour.
    EXPECT_FALSE(box.autoFillBackground());
    EXPECT_TRUE(box.testAttribute(Qt::WA_NoSystemBackground));
}

} // namespace
