// The list control's view styles (icon, small icon, list, report), its
// custom-draw stages with their colours and own painting, and the drag image.
#include "filemanager/controls/uSTListViews.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

namespace {

class Styles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The width matters to the icon styles: items 0 and 1 must fit next to each other in one
        // row for the side-by-side checks to hold.
        list.resize(420, 300);
        list.SetMultiSelect(true);
        list.Columns->AddColumn("Name", 150, -1);
        list.Columns->AddColumn("Size", 80, -1);
        for (int i = 0; i < 30; ++i)
            list.Items->AddItem(QStringLiteral("item%1").arg(i), -1, quintptr(i));
        list.show();
    }
    // Looks the row up with the list's own model whichever view is active, so the views must share
    // that model. The result is in the coordinates of the active view's viewport, which is also
    // where the tests send their mouse events.
    QRect rectOf(int item) { return list.ActiveView()->visualRect(list.model()->index(item, 0)); }
    // Item views put off their layout after a change. Without the forced layout, visualRect could
    // still answer with positions from before the style switch, so this must run between
    // SetViewStyle and rectOf.
    void settle()
    {
        QCoreApplication::processEvents();
        list.ActiveView()->doItemsLayout();
    }
    TSTListView list;
};

TEST_F(Styles, EachStyleLaysTheItemsOutItsWay)
{
    struct Case { TViewStyle style; const char *name; bool sideBySide; };
    for (const Case &c : {Case{vsIcon, "icon", true}, Case{vsSmallIcon, "small icon", true},
                          Case{vsList, "list", false}, Case{vsReport, "report", false}}) {
        SCOPED_TRACE(c.name);
        list.SetViewStyle(c.style);
        settle();
        const bool report = c.style == vsReport;
        // In the report style the list itself is the active view. The other three styles show a
        // separate QListView, which is why the cast below is made only for them.
        EXPECT_EQ(list.ActiveView() == &list, report);
        EXPECT_EQ(list.header()->isVisible(), report);
        if (!report) {
            auto *v = qobject_cast<QListView *>(list.ActiveView());
            ASSERT_NE(v, nullptr);
            EXPECT_TRUE(v->isVisible());
            // Small icon and list share Qt's ListMode, so the mode cannot tell them apart. The
            // difference shows in the flow checked below: small icons run along a row, list items
            // run down a column.
            EXPECT_EQ(v->viewMode(), c.style == vsIcon ? QListView::IconMode : QListView::ListMode);
        }
        const QRect a = rectOf(0), b = rectOf(1);
        ASSERT_TRUE(a.isValid() && b.isValid());
        if (c.sideBySide) {
            EXPECT_EQ(a.top(), b.top());
            EXPECT_LT(a.left(), b.left());
        } else {
            EXPECT_EQ(a.left(), b.left());
            EXPECT_LT(a.top(), b.top());
        }
        // Hit testing follows the view in use.
        EXPECT_EQ(list.Items->GetItemAt(rectOf(5).center()), 5);
    }
}

TEST_F(Styles, IconsArrangedFromTheLeftFillColumns)
{
    list.SetViewStyle(vsIcon);
    // With iaLeft the flow turns round: item 1 now stands below item 0 with the same left edge,
    // where the plain icon style above puts it to the right.
    list.SetIconOptions({iaLeft, true, true});
    settle();
    EXPECT_EQ(rectOf(0).left(), rectOf(1).left());
    EXPECT_LT(rectOf(0).top(), rectOf(1).top());
}

TEST_F(Styles, SelectionClicksAndMenusWorkInTheIconView)
{
    list.SetViewStyle(vsIcon);
    settle();
    QList<int> selected;
    list.OnSelectItem = [&](TSTCustomListView *, const TSTListItemChange &c, bool on) {
        if (on)
            selected << c.Item;
    };
    // -2 is neither a row nor -1, the list's usual answer for no item, so a handler that was never
    // called cannot be mistaken for one that was called without an item.
    int activated = -2, menuItem = -2;
    list.OnDblClick = [&](QObject *, int item) { activated = item; };
    list.OnContextMenu = [&](QObject *, int item, QPoint) { menuItem = item; };
    auto *v = list.ActiveView();
    const QPointF p = rectOf(4).center();
    // A scroll area takes its mouse input through the viewport, so the events go there and not to
    // the view. The release carries no buttons because that argument is the state after the event.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        QMouseEvent e(t, p, v->viewport()->mapToGlobal(p), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &e);
    }
    // Exactly one entry is expected: the press selects item 4, and the release and double click
    // that follow must not report the same selection again.
    EXPECT_EQ(selected, QList<int>{4});
    EXPECT_EQ(list.Items->GetSelected(), 4);
    EXPECT_EQ(activated, 4);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, p.toPoint(), v->viewport()->mapToGlobal(p.toPoint()));
    QApplication::sendEvent(v->viewport(), &menu);
    EXPECT_EQ(menuItem, 4);
    // A selection made by code shows in the icon view, and back in the report.
    list.Items->SetSelected(7);
    EXPECT_TRUE(v->selectionModel()->isRowSelected(7, QModelIndex()));
    list.SetViewStyle(vsReport);
    EXPECT_EQ(list.Items->GetSelected(), 7);
}

TEST_F(Styles, DragImageIsTheItemAsPainted)
{
    for (TViewStyle style : {vsReport, vsIcon}) {
        SCOPED_TRACE(style);
        list.SetViewStyle(style);
        settle();
        const QPixmap image = list.CreateDragImage(2);
        ASSERT_FALSE(image.isNull());
        // The picture covers just the item's rectangle in the active view, so its size differs
        // between the two styles and is compared with rectOf only after settle() has laid the view
        // out.
        EXPECT_EQ(image.size(), rectOf(2).size());
        // Something of the item is drawn on the transparent picture.
        const QImage pixels = image.toImage();
        bool drawn = false;
        for (int y = 0; y < pixels.height() && !drawn; ++y)
            for (int x = 0; x < pixels.width() && !drawn; ++x)
                drawn = qAlpha(pixels.pixel(x, y)) != 0;
        EXPECT_TRUE(drawn);
    }
    // Row 99 is beyond the 30 items, and the answer is a null pixmap.
    EXPECT_TRUE(list.CreateDragImage(99).isNull());
}

// ---- custom draw ------------------------------------------------------------

class CustomDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list.resize(300, 120);
        list.SetViewStyle(vsReport);
        list.Columns->AddColumn("Name", 100, -1);
        list.Columns->AddColumn("Size", 100, -1);
        list.Columns->AddColumn("Date", 100, -1);
        list.Items->AddItem("one", -1, 0);
        list.SubItems->SetCaption(0, 1, "1");
        list.SubItems->SetCaption(0, 2, "d");
        list.show();
    }
    // Clears the log first, because showing the list may already have painted it and called the
    // handlers. grab() renders at once, so calls is complete when this returns.
    QImage paint()
    {
        calls.clear();
        return list.viewport()->grab().toImage();
    }
    QRect cell(int column) { return list.visualRect(list.model()->index(0, column)); }
    TSTListView list;
    QStringList calls;
};

// The item handler runs first for the whole row, with stage 10001. Only if both handlers are
// assigned does the list go on to the cells at stage 30001: column 0 goes to the item handler
// again, columns 1 and 2 go to the sub-item handler.
TEST_F(CustomDraw, StagesFollowWhichEventsAreAssigned)
{
    auto item = [this](TSTCustomListView *l, int i, int s, bool &) {
        calls << QStringLiteral("item %1.%2 %3").arg(i).arg(s).arg(l->DrawData()->Stage, 0, 16);
    };
    auto sub = [this](TSTCustomListView *l, int i, int s, bool &) {
        calls << QStringLiteral("sub %1.%2 %3").arg(i).arg(s).arg(l->DrawData()->Stage, 0, 16);
    };
    struct Case { const char *name; bool withItem, withSub; QStringList expected; };
    const Case cases[] = {
        {"none", false, false, {}},
        {"item only", true, false, {"item 0.0 10001"}},
        // The sub-item stages are asked only by an item stage.
        {"sub-item only", false, true, {}},
        {"both", true, true, {"item 0.0 10001", "item 0.0 30001", "sub 0.1 30001", "sub 0.2 30001"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list.OnCustomDrawItem = c.withItem ? TSTListCustomDraw(item) : TSTListCustomDraw();
        list.OnCustomDrawSubItem = c.withSub ? TSTListCustomDraw(sub) : TSTListCustomDraw();
        paint();
        EXPECT_EQ(calls, c.expected);
        // The draw data exists only while a handler is being called; handlers must not keep the
        // pointer for later.
        EXPECT_EQ(list.DrawData(), nullptr);
    }
}

TEST_F(CustomDraw, ColoursAndOwnPaintingReplaceTheDefault)
{
    // The item stage gives the background colour; the sub-item of column 2
    // paints itself and skips the default.
    list.OnCustomDrawItem = [](TSTCustomListView *l, int, int, bool &) {
        l->DrawData()->TextBkColor = QColor(0, 0, 255);
    };
    list.OnCustomDrawSubItem = [](TSTCustomListView *l, int, int s, bool &result) {
        if (s == 2) {
            l->DrawData()->Canvas->fillRect(l->DrawData()->Rect, QColor(255, 0, 0));
            // False tells the list to leave out its own drawing of this cell. Otherwise the
            // default would paint over the red.
            result = false;
        }
    };
    const QImage image = paint();
    // Away from the text: the cell's right end.
    auto at = [&](int column) { const QRect r = cell(column); return image.pixelColor(r.right() - 2, r.center().y()); };
    EXPECT_EQ(at(0), QColor(0, 0, 255));
    // The sub-item handler sets no colour for column 1, so the blue chosen at the item stage
    // carries over to the cells after it.
    EXPECT_EQ(at(1), QColor(0, 0, 255));
    EXPECT_EQ(at(2), QColor(255, 0, 0));

    // An item event that answers false alone skips the whole row.
    list.OnCustomDrawSubItem = {};
    list.OnCustomDrawItem = [](TSTCustomListView *l, int, int, bool &result) {
        // At the row stage Rect spans all the columns, so this one fill turns the centre of each
        // of the three cells green.
        l->DrawData()->Canvas->fillRect(l->DrawData()->Rect, QColor(0, 255, 0));
        result = false;
    };
    const QImage own = paint();
    for (int column : {0, 1, 2})
        EXPECT_EQ(own.pixelColor(cell(column).center()), QColor(0, 255, 0)) << column;
}

TEST_F(CustomDraw, TheIconViewHasTheItemStageOnly)
{
    list.SetViewStyle(vsList);
    // Lets pending paints finish before the handlers are assigned. seen is never cleared, so an
    // extra paint afterwards would add a second entry.
    QCoreApplication::processEvents();
    QStringList seen;
    list.OnCustomDrawItem = [&](TSTCustomListView *l, int i, int s, bool &) {
        seen << QStringLiteral("item %1.%2 %3").arg(i).arg(s).arg(l->DrawData()->Stage, 0, 16);
    };
    list.OnCustomDrawSubItem = [&](TSTCustomListView *, int, int, bool &) { seen << "sub"; };
    list.ActiveView()->viewport()->grab();
    // Both handlers are assigned, which gives four calls in the report style. Here the row is one
    // item with no cells, so a single call at stage 10001 remains.
    EXPECT_EQ(seen, QStringList{"item 0.0 10001"});
}

} // namespace
