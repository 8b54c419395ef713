/*
 * Exercises the host's own controls through their public methods and the events Qt sends them. The
 * button bar hands its settings to its buttons, both when a button is added and when a setting
 * changes later; while it is loading it only stores them. The panel first decides which part of it
 * a point belongs to, and mouse input on the title then moves it or is reported as a signal. The
 * control classes are registered for the whole process, so the test that registers them also takes
 * them out again.
 */
#include "host/ui/controls/ControlClasses.h"
#include "host/ui/controls/TButtonsToolbar97.h"
#include "host/ui/controls/TComboBoxEx.h"
#include "host/ui/controls/TLinkLabel.h"
#include "host/ui/controls/TstPanel.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace zb::host;

// The settings are changed after both buttons are in the bar, so they have to reach buttons that
// are already there.
TEST(ButtonsToolbar, PropertiesReachEveryButton)
{
    TButtonsToolbar97 bar;
    auto *a = new TToolbarButton97;
    auto *b = new TToolbarButton97;
    bar.addButton(a);
    bar.addButton(b);
    EXPECT_EQ(a->size(), QSize(22, 22)); // defaults applied on insertion
    bar.setBtnDisplayMode(dmGlyphOnly);
    bar.setBtnSpacing(7);
    bar.setBtnWidth(40);
    bar.setBtnHeight(30);
    bar.setBtnFlat(false);
    for (TToolbarButton97 *btn : {a, b}) {
        EXPECT_EQ(btn->displayMode(), dmGlyphOnly);
        EXPECT_EQ(btn->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(btn->spacing(), 7);
        EXPECT_EQ(btn->size(), QSize(40, 30));
        EXPECT_FALSE(btn->flat());
    }
}

// The rectangles come from a plain function, so they can be checked without drawing. Across the
// layout's direction the parts are centred on their own: the glyph at (40 - 16 + 1) / 2 = 12 and
// the text at (40 - 10 + 1) / 2 = 15, rounded down.
TEST(ButtonsToolbar, GlyphAndTextArePlacedByLayoutMarginSpacingAndAlignment)
{
    // A 100 x 40 client, a 16 x 16 glyph, a 30 x 10 text.
    const QRect client(0, 0, 100, 40);
    const QSize glyph(16, 16), text(30, 10);
    const struct
    {
        const char *what;
        TButtonLayout layout;
        // A margin of -1 centres glyph and text as one block. A margin of 3 is kept between the
        // glyph and the edge on its side: with the glyph on the right it starts at 100 - 3 - 16 =
        // 81, and the text at 81 - 4 - 30 = 47.
        int margin, spacing;
        // Moves the text only. Aligned right, the text goes to 100 - 30 = 70 while the glyph stays
        // at 25, where the centred block had put it.
        Qt::Alignment alignment;
        QPoint glyphAt, textAt;
    } cases[] = {
        // Centred together: (100 - 16 - 4 - 30 + 1) / 2 = 25.
        {"left, centred", blGlyphLeft, -1, 4, Qt::AlignCenter, {25, 12}, {45, 15}},
        {"right, centred", blGlyphRight, -1, 4, Qt::AlignCenter, {59, 12}, {25, 15}},
        // Vertically: (40 - 16 - 4 - 10 + 1) / 2 = 5.
        {"top, centred", blGlyphTop, -1, 4, Qt::AlignCenter, {42, 5}, {35, 25}},
        {"bottom, centred", blGlyphBottom, -1, 4, Qt::AlignCenter, {42, 19}, {35, 5}},
        {"left, margin 3", blGlyphLeft, 3, 4, Qt::AlignCenter, {3, 12}, {23, 15}},
        {"right, margin 3", blGlyphRight, 3, 4, Qt::AlignCenter, {81, 12}, {47, 15}},
        // Spacing -1 spreads the room: margin and spacing (100 - 46) / 3 = 18.
        {"left, spread", blGlyphLeft, -1, -1, Qt::AlignCenter, {18, 12}, {52, 15}},
        // Margin 3, spacing -1: (100 - 3 - 16 - 30) / 2 = 25.
        {"left, margin 3, spread", blGlyphLeft, 3, -1, Qt::AlignCenter, {3, 12}, {44, 15}},
        {"left, text right", blGlyphLeft, -1, 4, Qt::AlignRight, {25, 12}, {70, 15}},
        {"right, text left", blGlyphRight, -1, 4, Qt::AlignLeft, {59, 12}, {0, 15}},
        {"top, text left", blGlyphTop, -1, 4, Qt::AlignLeft, {42, 5}, {0, 25}},
    };
    for (const auto &c : cases) {
        const TButtonContentRects r = CalcButtonLayout(client, glyph, text, c.layout, c.margin, c.spacing, c.alignment);
        EXPECT_EQ(r.Glyph, QRect(c.glyphAt, glyph)) << c.what;
        EXPECT_EQ(r.Text, QRect(c.textAt, text)) << c.what;
    }
    // Without text the glyph alone is centred (no spacing kept for nothing).
    EXPECT_EQ(CalcButtonLayout(client, glyph, QSize(), blGlyphRight, -1, 4, Qt::AlignCenter).Glyph,
              QRect(QPoint(42, 12), glyph));
}

// Looks at the drawn picture instead of the computed rectangles, so it also catches a button that
// paints elsewhere than the layout says.
TEST(ButtonsToolbar, ButtonsDrawTheirGlyphWhereTheLayoutSays)
{
    // Pure red marks the glyph: the scan below takes only pixels of exactly this colour.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    // Where the red glyph shows in the button's picture.
    auto glyphBox = [&](TButtonLayout layout) {
        TButtonsToolbar97 bar;
        bar.setBtnWidth(120);
        bar.setBtnHeight(60);
        bar.setBtnLayout(layout);
        auto *b = new TToolbarButton97;
        b->setText(QStringLiteral("Text"));
        b->setGlyph(red);
        bar.addButton(b);
        // grab() renders the button without showing it.
        const QImage shot = b->grab().toImage();
        // Starts empty and grows by one pixel at a time to the smallest rectangle around the red
        // ones.
        QRect box;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (QColor(shot.pixel(x, y)) == QColor(255, 0, 0))
                    box |= QRect(x, y, 1, 1);
        // The size of the picture is handed back with the box, since on a scaled display it can
        // differ from the size of the button.
        return std::make_pair(box, shot.size());
    };
    for (TButtonLayout layout : {blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom}) {
        const auto [box, size] = glyphBox(layout);
        // A glyph that was not drawn leaves the box empty, and its centre would then mean nothing.
        ASSERT_FALSE(box.isEmpty()) << layout;
        const QPoint c = box.center(), middle(size.width() / 2, size.height() / 2);
        // 8 pixels is half the glyph's width, so to the left or right the glyph must lie wholly on
        // its side of the middle. Above and below, a smaller shift of 4 is enough.
        switch (layout) {
        case blGlyphLeft: EXPECT_LT(c.x(), middle.x() - 8); break;
        case blGlyphRight: EXPECT_GT(c.x(), middle.x() + 8); break;
        case blGlyphTop: EXPECT_LT(c.y(), middle.y() - 4); break;
        case blGlyphBottom: EXPECT_GT(c.y(), middle.y() + 4); break;
        }
    }
}

// A caption wider than its button (a task button of a long site name) is
// drawn ending in "..." within the button; one that fits is drawn whole.
TEST(ButtonsToolbar, ACaptionWiderThanItsButtonEndsInAnEllipsis)
{
    const QString longCaption = QStringLiteral("Dudized Orodive :: Hosting and web design for small shops :: http://x/");
    const struct
    {
        const char *name;
        QString caption;
        int width;
        bool whole;
    } cases[] = {
        {"short", QStringLiteral("Alpha :: Site 1"), 160, true},
        {"long", longCaption, 160, false},
        {"long, narrow", longCaption, 60, false},
        {"long, wide", longCaption, 900, true},
    };
    for (const auto &c : cases) {
        TToolbarButton97 b;
        b.setDisplayMode(dmBoth);
        b.setText(c.caption);
        b.setFixedWidth(c.width);
        b.show();
        const QString shown = b.ShownText();
        // At 160 the short caption fits and the long one does not; at 900 the long one is whole
        // again. So the cut depends on the room and not on the length of the text.
        EXPECT_EQ(shown == c.caption, c.whole) << c.name << ": " << shown.toStdString();
        if (!c.whole) {
            // The ending is the single ellipsis character, not three dots.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << c.name;
            // Measured in the button's own font, so the check holds whichever font the machine
            // has.
            EXPECT_LE(b.fontMetrics().horizontalAdvance(shown), c.width) << c.name;
        }
    }
}

// A setting made before a button is inserted reaches it through the one full apply at insertion.
// Two buttons therefore give a count of 2, however many settings were made.
TEST(ButtonsToolbar, LoadedBarAppliesOncePerInsertedButton)
{
    TButtonsToolbar97 bar;
    bar.beginLoading();
    bar.setBtnDisplayMode(dmTextOnly);
    bar.setBtnMargin(3);
    bar.setBtnWidth(50);
    auto *a = new TToolbarButton97;
    auto *b = new TToolbarButton97;
    bar.addButton(a);
    bar.addButton(b);
    bar.setBtnLayout(blGlyphTop); // still loading: stored only
    bar.endLoading();
    EXPECT_EQ(bar.fullApplyCount(), 2);
    EXPECT_EQ(a->displayMode(), dmTextOnly);
    EXPECT_EQ(b->margin(), 3);
    EXPECT_EQ(a->width(), 50);
    // The layout was set after both buttons had gone in. It was only stored, and endLoading() does
    // not hand it on, so the buttons keep the glyph on the left.
    EXPECT_EQ(a->layout(), blGlyphLeft);
}

TEST(ButtonsToolbar, FreedImageListLeavesNoLink)
{
    TButtonsToolbar97 bar;
    auto *button = new TToolbarButton97;
    bar.addButton(button);
    // Held by pointer so that the list can be destroyed while the bar and the button still refer
    // to it.
    auto images = std::make_unique<TImageList>(16, 16);
    bar.setBtnImages(images.get());
    EXPECT_EQ(button->images(), images.get());
    images.reset();
    // The bar and the button each hold a link, and both must turn null; one left behind would
    // point to freed memory.
    EXPECT_EQ(bar.btnImages(), nullptr);
    EXPECT_EQ(button->images(), nullptr);
    // a new list after the old one went works as before
    TImageList other;
    // This list is declared after the bar and so is destroyed before it, which puts the same
    // unlinking to work once more at the end of the test.
    bar.setBtnImages(&other);
    other.add(QImage(8, 8, QImage::Format_RGB32));
    EXPECT_EQ(button->images(), &other);
}

TEST(ImageList, TransparentColourIsMaskedOut)
{
    QImage img(2, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 255));
    img.setPixel(1, 0, qRgb(10, 20, 30));
    TImageList list(2, 1);
    // The source format has no alpha, so the list has to keep the picture in one that does for the
    // magenta pixel to become transparent.
    const int i = list.add(img, QColor(0xFF00FF));
    EXPECT_EQ(qAlpha(list.image(i).pixel(0, 0)), 0);
    // qRgb() gives full alpha, so this also shows that the other pixel stayed opaque.
    EXPECT_EQ(list.image(i).pixel(1, 0), qRgb(10, 20, 30));
}

TEST(StPanel, HitTestFollowsSizeDirectionsAndAllowMove)
{
    TstPanel panel;
    panel.setPanelStyle(psToolSize);
    panel.resize(200, 120);
    const int b = panel.borderWidth();
    // The caption point is counted from the panel's own border width, so it lies in the title
    // however wide the border is. The other points sit on the left edge, in the bottom right
    // corner and well inside.
    const QPoint caption(50, b + 3), left(1, 60), bottomRight(198, 118), client(100, 80);

    panel.setSizeDirections(0);
    panel.setAllowMove(true);
    EXPECT_EQ(panel.hitTest(caption), TPanelHit::Caption);
    // An edge that may not be sized is Nowhere, not Client.
    EXPECT_EQ(panel.hitTest(left), TPanelHit::Nowhere);
    EXPECT_EQ(panel.hitTest(bottomRight), TPanelHit::Nowhere);
    EXPECT_EQ(panel.hitTest(client), TPanelHit::Client);

    panel.setSizeDirections(sdLeft);
    panel.setAllowMove(false);
    // A caption that may not be dragged is Nowhere as well. Of the edges only the left one was
    // allowed, so the corner gives nothing either.
    EXPECT_EQ(panel.hitTest(caption), TPanelHit::Nowhere);
    EXPECT_EQ(panel.hitTest(left), TPanelHit::Left);
    EXPECT_EQ(panel.hitTest(bottomRight), TPanelHit::Nowhere);
}

TEST(StPanel, CanBeDraggedButNotSizedWithoutDirections)
{
    QWidget parent;
    parent.resize(600, 400);
    auto *panel = new TstPanel(&parent);
    panel->setPanelStyle(psWinSize);
    panel->setSizeDirections(0);
    panel->setAllowMove(true);
    panel->setGeometry(50, 50, 200, 120);
    parent.show();
    QSignalSpy down(panel, &TstPanel::OnTitleMouseDown);
    QSignalSpy up(panel, &TstPanel::OnTitleMouseUp);

    const int b = panel->borderWidth();
    // The press takes hold of the title just below the border. The move of 30 across and 20 down
    // takes the panel from (50, 50) to (80, 70).
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(60, b + 3));
    QTest::mouseMove(panel, QPoint(90, b + 23));
    // Positions are relative to the panel, which has moved by now, so this one lies another 30 and
    // 20 further on the screen. The release must not move the panel again.
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(90, b + 23));
    EXPECT_EQ(panel->geometry(), QRect(80, 70, 200, 120));
    EXPECT_EQ(down.count(), 1);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(down.at(0).at(0).value<TMouseButtonKind>(), mbLeft);

    // an edge press neither sizes nor reports a title event
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(1, 60));
    QTest::mouseMove(panel, QPoint(-40, 60));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(-40, 60));
    EXPECT_EQ(panel->geometry(), QRect(80, 70, 200, 120));
}

TEST(StPanel, DoubleClickAddsDoubleAndStyleChangeRecreates)
{
    TstPanel panel;
    panel.setPanelStyle(psWinNoSize);
    panel.setAllowMove(true);
    panel.resize(100, 60);
    QSignalSpy dbl(&panel, &TstPanel::OnTitleMouseDblClk);
    QTest::mouseDClick(&panel, Qt::RightButton, Qt::ShiftModifier, QPoint(20, panel.borderWidth() + 2));
    ASSERT_EQ(dbl.count(), 1);
    EXPECT_EQ(dbl.at(0).at(0).value<TMouseButtonKind>(), mbRight);
    // The bits are tested one by one, as the state may carry others besides.
    const int shift = dbl.at(0).at(1).value<TShiftState>();
    EXPECT_TRUE(shift & ssDouble);
    EXPECT_TRUE(shift & ssShift);

    // The setters above may already have recreated the panel, so the count is compared with its
    // value here.
    const int before = panel.recreateCount();
    // Setting a style or static state that the panel already has must not recreate it; the two
    // real changes below cost one each.
    panel.setPanelStyle(psWinNoSize);
    panel.setStaticPanel(false);
    EXPECT_EQ(panel.recreateCount(), before);
    panel.setStaticPanel(true);
    panel.setPanelStyle(psBorder);
    EXPECT_EQ(panel.recreateCount(), before + 2);
}

TEST(LinkLabel, ReportsEnterAndLeave)
{
    TLinkLabel label(QStringLiteral("link"));
    QSignalSpy enter(&label, &TLinkLabel::OnMouseEnter);
    QSignalSpy leave(&label, &TLinkLabel::OnMouseLeave);
    // The events are made by hand, so the result does not depend on where the real mouse pointer
    // is.
    QEnterEvent in(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent out(QEvent::Leave);
    QCoreApplication::sendEvent(&label, &in);
    QCoreApplication::sendEvent(&label, &out);
    EXPECT_EQ(enter.count(), 1);
    EXPECT_EQ(leave.count(), 1);
}

// The hidden value at an index belongs to the item at the same index. The list may be shorter than
// the items, and then the value is empty.
TEST(ComboBoxEx, HiddenValuesFollowTheSelection)
{
    TComboBoxEx combo;
    combo.addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    combo.setInvisibleItems({QStringLiteral("id1"), QStringLiteral("ID2")});
    combo.setCurrentIndex(1);
    EXPECT_EQ(combo.TextInvisible(), QStringLiteral("ID2"));
    combo.setCurrentIndex(2); // more items than hidden values
    EXPECT_EQ(combo.TextInvisible(), QString());
    // The search ignores case: "Id1" finds "id1" and selects item 0. A value that is not found
    // clears the selection instead of keeping the old one.
    combo.setTextInvisible(QStringLiteral("Id1"));
    EXPECT_EQ(combo.currentIndex(), 0);
    combo.setTextInvisible(QStringLiteral("none"));
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.TextInvisible(), QString());
    // An index out of range gives an empty text, so callers may pass the -1 of an empty selection.
    EXPECT_EQ(combo.InvisibleItems().get(-5), QString());
}

TEST(ControlClasses, StandardNineAreMadeByNameWhileRegistered)
{
    RegisterControlClasses();
    EXPECT_EQ(RegisteredControlClasses().size(), 9);
    // Class names are matched without regard to case. The caller owns the new control, hence the
    // smart pointer.
    std::unique_ptr<QWidget> edit(CreateControlByClassName(QStringLiteral("tedit")));
    ASSERT_TRUE(edit);
    // inherits() is satisfied by a class derived from QLineEdit too, so the control need not be a
    // plain one.
    EXPECT_TRUE(edit->inherits("QLineEdit"));
    std::unique_ptr<QWidget> combo(CreateControlByClassName(QStringLiteral("TComboBoxEx")));
    EXPECT_TRUE(qobject_cast<TComboBoxEx *>(combo.get()));
    // After this the same class name that worked above gives null.
    UnregisterControlClasses();
    EXPECT_EQ(CreateControlByClassName(QStringLiteral("TEdit")), nullptr);
}
