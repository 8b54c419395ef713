// The drop-down tree edit: where the drop-down opens, the strip button's
// states, and the keyboard on the edit and in the tree.
#include "components/Myrtane/fsTreeViews.h"

#include "platform/ui/PlainText.h"
#include "testing/gtest/TestSupport.h"

#include <QtTest/QTest>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

struct PlaceCase
{
    const char *name;
    QRect edit;
    int w, h;
    TDropDownAlign align;
    QRect expected;
};

TEST(fsTreeViewCombo, DropDownPlacement)
{
    const QRect screen(0, 0, 1000, 800);
    const PlaceCase cases[] = {
        {"below, left-aligned", QRect(100, 100, 200, 21), 300, 150, daLeft, QRect(100, 121, 300, 150)},
        {"no room below: above", QRect(100, 700, 200, 21), 300, 150, daLeft, QRect(100, 550, 300, 150)},
        {"past the right edge: right edges aligned", QRect(800, 100, 150, 21), 300, 100, daLeft, QRect(650, 121, 300, 100)},
        {"right-aligned", QRect(400, 100, 150, 21), 300, 100, daRight, QRect(250, 121, 300, 100)},
        {"right-aligned past the left edge", QRect(50, 100, 150, 21), 300, 100, daRight, QRect(50, 121, 300, 100)},
        {"narrower than the edit: as wide as the edit", QRect(100, 100, 200, 21), 0, 100, daLeft, QRect(100, 121, 200, 100)},
        {"lower than the edit + 16", QRect(100, 100, 200, 21), 200, 10, daLeft, QRect(100, 121, 200, 37)},
        {"wider than the screen: never left of it", QRect(100, 100, 200, 21), 1200, 100, daLeft, QRect(0, 121, 1200, 100)},
    };
    for (const PlaceCase &c : cases)
        EXPECT_EQ(TfsTreeViewCombo::DropDownRect(c.edit, screen, c.w, c.h, c.align), c.expected) << c.name;
}

TEST(fsTreeViewCombo, StripButtonKeepsTheStatesItsStyleShows)
{
    struct Case
    {
        TComboNCButton style;
        TCheckBoxState set, kept, afterClick;
    } cases[] = {
        {ncbPush, cbChecked, cbUnchecked, cbUnchecked},     {ncbPush, cbGrayed, cbUnchecked, cbUnchecked},
        {ncbPushCheck, cbGrayed, cbUnchecked, cbChecked},   {ncbPushCheck, cbChecked, cbChecked, cbUnchecked},
        {ncbCheck, cbGrayed, cbUnchecked, cbChecked},       {ncbCheck, cbChecked, cbChecked, cbUnchecked},
        {ncb3State, cbGrayed, cbGrayed, cbUnchecked},       {ncb3State, cbChecked, cbChecked, cbGrayed},
    };
    TfsTreeViewCombo combo;
    TCustomComboTreeView *tree = combo.GetTreeView();
    int clicks = 0;
    tree->OnNCButtonClick = [&](QObject *) { ++clicks; };
    for (const Case &c : cases) {
        tree->SetNCButtonStyle(c.style);
        tree->SetNCButtonState(c.set);
        EXPECT_EQ(tree->NCButtonState(), c.kept) << c.style << " " << c.set;
        tree->NCButton()->click();
        EXPECT_EQ(tree->NCButtonState(), c.afterClick) << c.style << " " << c.set;
    }
    EXPECT_EQ(clicks, int(std::size(cases)));
}

class ComboFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        combo.DisplayEmpty = QStringLiteral("Choose");
        combo.resize(200, 21);
        QTreeWidget *tree = combo.GetTreeView();
        for (const char *f : {"A", "B"}) {
            auto *folder = new QTreeWidgetItem(tree, {QLatin1String(f)});
            for (int i = 1; i <= 2; ++i)
                new QTreeWidgetItem(folder, {QStringLiteral("%1%2").arg(QLatin1String(f)).arg(i)});
        }
        tree->expandAll();
        combo.selectionChanged();
        combo.show();
        combo.setFocus();
    }
    TfsTreeViewCombo combo;
};

TEST_F(ComboFixture, EmptyShowsDisplayEmptyAndArrowsMoveTheTree)
{
    EXPECT_EQ(combo.Text(), QString());
    EXPECT_EQ(combo.accessibleName(), QStringLiteral("Choose"));
    combo.GetTreeView()->setCurrentItem(combo.GetTreeView()->topLevelItem(0));
    EXPECT_EQ(combo.Text(), QStringLiteral("A"));
    // Closed, the arrows still move the tree's selection; characters do nothing.
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(combo.Text(), QStringLiteral("A1"));
    QTest::keyClick(&combo, Qt::Key_X);
    EXPECT_EQ(combo.Text(), QStringLiteral("A1"));
    EXPECT_FALSE(combo.DroppedDown());
}

TEST_F(ComboFixture, EscAfterArrowsClosesAndKeepsTheNodeReached)
{
    combo.GetTreeView()->setCurrentItem(combo.GetTreeView()->topLevelItem(0));
    QTest::keyClick(&combo, Qt::Key_Down, Qt::AltModifier); // the button's short-cut
    ASSERT_TRUE(combo.DroppedDown());
    QTest::keyClick(combo.GetTreeView(), Qt::Key_Down);
    QTest::keyClick(combo.GetTreeView(), Qt::Key_Down);
    QTest::keyClick(combo.GetTreeView(), Qt::Key_Escape);
    EXPECT_FALSE(combo.DroppedDown());
    EXPECT_FALSE(combo.PopupWindow()->isVisible());
    EXPECT_EQ(combo.Text(), QStringLiteral("A2"));
}

TEST_F(ComboFixture, AResizedDropDownOpensWithItsNewSize)
{
    combo.DropDownWidth = 250;
    combo.DropDownHeight = 120;
    combo.DropDown();
    ASSERT_TRUE(combo.DroppedDown());
    EXPECT_EQ(combo.PopupWindow()->size(), QSize(250, 120));
    combo.PopupWindow()->resize(320, 200); // as the size grip does
    combo.CloseUp(false);
    combo.DropDown();
    EXPECT_EQ(combo.PopupWindow()->size(), QSize(320, 200));
    EXPECT_EQ(combo.DropDownWidth, 320);
    combo.CloseUp(true);
}

// A name longer than the box: the box shows it cut with "..." and whole in
// its tip (as text); the list opens wide enough for it, unless the user
// has sized the list.
TEST_F(ComboFixture, ALongNameIsElidedInTheBoxAndWholeInTheList)
{
    const QString name = QStringLiteral("Hosting & <b>web</b> site with a very long description indeed, longer still");
    auto *folder = combo.GetTreeView()->topLevelItem(0);
    auto *site = new QTreeWidgetItem(folder, {name});
    combo.GetTreeView()->setCurrentItem(site);
    combo.repaint();
    EXPECT_EQ(combo.toolTip(), zb::platform::PlainToolTip(name));
    const QStringList asMarkup = zb::testing::markupShownAsMarkup(&combo, name);
    EXPECT_TRUE(asMarkup.isEmpty()) << asMarkup.join(u'|').toStdString();

    combo.DropDownWidth = 150;
    combo.DropDown();
    ASSERT_TRUE(combo.DroppedDown());
    QTreeWidget *list = combo.GetTreeView();
    const QRect item = list->visualItemRect(site);
    // the whole name fits the list's visible width
    EXPECT_LE(item.left() + list->fontMetrics().horizontalAdvance(name), list->viewport()->width());
    combo.CloseUp(false);

    // a short name: no tip; a size the user chose is kept
    combo.GetTreeView()->setCurrentItem(folder);
    combo.repaint();
    EXPECT_TRUE(combo.toolTip().isEmpty());
    combo.DropDown();
    combo.PopupWindow()->resize(260, 150);
    combo.CloseUp(false);
    combo.DropDown();
    EXPECT_EQ(combo.PopupWindow()->size(), QSize(260, 150));
    combo.CloseUp(false);
}

// As on the projects tree, where a folder is never chosen: each key moves
// to the next row that can be chosen, past the folders and into a
// collapsed one, and stays where no such row follows.
TEST_F(ComboFixture, TheKeysMoveFromRowToRowThatCanBeChosen)
{
    TCustomComboTreeView *tree = combo.GetTreeView();
    tree->TVCanSelect = [](QTreeWidgetItem *node) { return node->parent() != nullptr; };
    tree->TVOnChanging = [](QObject *, QTreeWidgetItem *node, bool &allow) { allow = node && node->parent(); };
    const auto node = [tree](const char *text) {
        return tree->findItems(QLatin1String(text), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    };
    struct Case
    {
        const char *from;
        Qt::Key key;
        const char *to;
    };
    const Case cases[] = {
        {"A1", Qt::Key_Down, "A2"}, {"A2", Qt::Key_Down, "B1"}, {"B1", Qt::Key_Up, "A2"},
        {"B1", Qt::Key_Down, "B2"}, {"B2", Qt::Key_Down, "B2"}, {"A1", Qt::Key_Up, "A1"},
        {"B2", Qt::Key_Home, "A1"}, {"A1", Qt::Key_End, "B2"},  {"A2", Qt::Key_Left, "A2"},
        {"A2", Qt::Key_Right, "A2"},
    };
    for (bool dropped : {false, true}) {
        for (const Case &c : cases) {
            // B is closed; the start row may be inside it
            node("B")->setExpanded(false);
            tree->setCurrentItem(node(c.from));
            if (dropped)
                combo.DropDown();
            QTest::keyClick(dropped ? static_cast<QWidget *>(tree) : &combo, c.key);
            EXPECT_EQ(combo.Text(), QLatin1String(c.to)) << c.from << " key " << c.key << (dropped ? " dropped down" : "");
            combo.CloseUp(false);
        }
    }
}

// The list opens high enough for its rows (kMinAutoRows to kAutoRows of
// them), however low DropDownHeight is, unless the user has sized it.
TEST_F(ComboFixture, TheListOpensHighEnoughForItsRowsUnlessTheUserSizedIt)
{
    TCustomComboTreeView *tree = combo.GetTreeView();
    const auto allRowsShown = [tree] {
        QTreeWidgetItem *last = tree->topLevelItem(tree->topLevelItemCount() - 1);
        while (last->childCount() > 0 && last->isExpanded())
            last = last->child(last->childCount() - 1);
        return tree->visualItemRect(tree->topLevelItem(0)).top() >= 0
               && tree->visualItemRect(last).bottom() < tree->viewport()->height();
    };
    ASSERT_EQ(combo.DropDownHeight, 100);
    // B closed: its rows count all the same, so that opening it needs no scrolling
    tree->topLevelItem(1)->setExpanded(false);
    combo.DropDown();
    QCoreApplication::processEvents();
    tree->topLevelItem(1)->setExpanded(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(allRowsShown()) << "six rows in a list of " << combo.PopupWindow()->height();
    combo.CloseUp(false);

    // Many rows: at most kAutoRows of them high.
    auto *folder = tree->topLevelItem(1);
    for (int i = 3; i <= 40; ++i)
        new QTreeWidgetItem(folder, {QStringLiteral("B%1").arg(i)});
    combo.DropDown();
    QCoreApplication::processEvents();
    const int row = tree->visualItemRect(tree->topLevelItem(0)).height();
    EXPECT_LE(combo.PopupWindow()->height(), (TfsTreeViewCombo::kAutoRows + 3) * row);
    EXPECT_GE(combo.PopupWindow()->height(), TfsTreeViewCombo::kAutoRows * row);
    combo.CloseUp(false);

    // A size the user chose is the list's size.
    combo.SetUserSized(true);
    combo.DropDown();
    EXPECT_EQ(combo.PopupWindow()->height(), 100);
    combo.CloseUp(false);
}

// The size the user gives the open list with its grip is kept when the list
// closes, so that the owner can store it.
TEST_F(ComboFixture, AGripSizeIsTakenWhenTheListCloses)
{
    combo.DropDown();
    combo.PopupWindow()->resize(333, 222);
    combo.CloseUp(true);
    EXPECT_EQ(combo.DropDownWidth, 333);
    EXPECT_EQ(combo.DropDownHeight, 222);
    EXPECT_TRUE(combo.UserSized());
}

TEST_F(ComboFixture, ARefusedChangeKeepsTheCurrentNode)
{
    TCustomComboTreeView *tree = combo.GetTreeView();
    QTreeWidgetItem *a1 = tree->topLevelItem(0)->child(0);
    tree->setCurrentItem(a1);
    QStringList seen;
    tree->TVOnChanging = [&](QObject *, QTreeWidgetItem *node, bool &allow) {
        seen << node->text(0);
        allow = node->childCount() == 0; // folders are refused
    };
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(tree->currentItem(), a1);
    EXPECT_EQ(combo.Text(), QStringLiteral("A1"));
    EXPECT_TRUE(tree->SelectNode(tree->topLevelItem(1)->child(1)));
    EXPECT_EQ(combo.Text(), QStringLiteral("B2"));
    EXPECT_EQ(seen, (QStringList{"B", "B2"}));
}

} // namespace

namespace {

TEST_F(ComboFixture, AClickOnANodeChoosesItAndClosesTheDropDown)
{
    QTest::mouseClick(&combo, Qt::LeftButton); // the edit toggles the drop-down
    ASSERT_TRUE(combo.DroppedDown());
    TCustomComboTreeView *tree = combo.GetTreeView();
    QTreeWidgetItem *b1 = tree->topLevelItem(1)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(b1).center());
    EXPECT_FALSE(combo.DroppedDown());
    EXPECT_EQ(combo.Text(), QStringLiteral("B1"));
    // A second click on the edit opens it again; the button closes it.
    QTest::mouseClick(&combo, Qt::LeftButton);
    ASSERT_TRUE(combo.DroppedDown());
    combo.Button()->click();
    EXPECT_FALSE(combo.DroppedDown());
}

} // namespace
