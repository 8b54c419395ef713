// The tree control: items by handle, expansion notices only for expanding,
// refused selection changes, the drop target, re-parenting and re-creation.
#include "filemanager/controls/uSTTreeViews.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// A shown tree with a closed root and two children, a and b. Its handlers write expansions and
// deletions to log, so tests can compare the order of events.
class Tree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.OnExpandingItem = [this](TSTCustomTreeView *, const TSTTreeNotify &n, bool &) {
            log << "expanding " + tree.Items->GetCaption(n.ItemNew);
        };
        tree.OnExpandedItem = [this](TSTCustomTreeView *, const TSTTreeNotify &n) {
            log << "expanded " + tree.Items->GetCaption(n.ItemNew);
        };
        // A deletion names its item in ItemOld, where the expansion notices use ItemNew. The
        // caption is read through the handle, so the notice must come while the item still exists.
        tree.OnDeleteItem = [this](TSTCustomTreeView *, const TSTTreeNotify &n) {
            log << "deleted " + tree.Items->GetCaption(n.ItemOld);
        };
        root = tree.Items->AddItem(nullptr, nullptr, "root", 1, 2, true, 7);
        a = tree.Items->AddItem(root, nullptr, "a", 1, 2, false, 8);
        b = tree.Items->AddItem(root, nullptr, "b", 1, 2, false, 9);
        tree.resize(200, 200);
        tree.show();
    }
    TSTTreeView tree;
    HTREEITEM root = nullptr, a = nullptr, b = nullptr;
    QStringList log;
};

TEST_F(Tree, ItemsCarryTheirData)
{
    EXPECT_EQ(tree.Items->GetOwnerData(a), 8u);
    EXPECT_EQ(tree.Items->GetImageIndex(b), 1);
    EXPECT_EQ(tree.Items->GetImageSelected(b), 2);
    // Set on a alone, so that b below still shows the -1 of an item without an overlay.
    tree.Items->SetImageOverlay(a, 1);
    tree.Items->SetStateIndex(a, 2);
    EXPECT_EQ(tree.Items->GetImageOverlay(a), 1);
    EXPECT_EQ(tree.Items->GetStateIndex(a), 2);
    EXPECT_EQ(tree.Items->GetImageOverlay(b), -1);
    // The second argument is the sibling to insert behind: the blank item takes index 1 and b
    // moves to 2.
    HTREEITEM blank = tree.Items->AddItem(root, a, QString(), -1, -1, false, 0);
    EXPECT_EQ(tree.Items->GetCaption(blank), "");
    EXPECT_EQ(root->indexOfChild(blank), 1);  // after "a"
}

TEST_F(Tree, OnlyExpandingRaisesTheExpansionEvents)
{
    EXPECT_TRUE(tree.Items->ExpandItem(root, TVE_EXPAND));
    EXPECT_TRUE(root->isExpanded());
    // Collapsing succeeds too but adds nothing to the log.
    EXPECT_TRUE(tree.Items->ExpandItem(root, TVE_COLLAPSE));
    EXPECT_FALSE(root->isExpanded());
    EXPECT_EQ(log, (QStringList{"expanding root", "expanded root"}));
}

TEST_F(Tree, ExpandingHandlerCanRefuse)
{
    // Replaces the fixture's logging handler; clearing ok makes ExpandItem() return false and
    // leaves the branch closed.
    tree.OnExpandingItem = [](TSTCustomTreeView *, const TSTTreeNotify &, bool &ok) { ok = false; };
    EXPECT_FALSE(tree.Items->ExpandItem(root, TVE_EXPAND));
    EXPECT_FALSE(root->isExpanded());
}

TEST_F(Tree, ChangingHandlerCanRefuseASelection)
{
    int changed = 0;
    tree.OnChangedItem = [&](TSTCustomTreeView *, const TSTTreeNotify &) { ++changed; };
    // Refuses b and lets every other item through. The refused change keeps a selected and raises
    // no changed event, so the count stays at 1.
    tree.OnChangingItem = [this](TSTCustomTreeView *, const TSTTreeNotify &n, bool &ok) { ok = n.ItemNew != b; };
    tree.Items->SetSelected(a);
    EXPECT_EQ(tree.Items->GetSelected(), a);
    tree.Items->SetSelected(b);
    EXPECT_EQ(tree.Items->GetSelected(), a);
    EXPECT_EQ(changed, 1);
}

TEST_F(Tree, DropTargetFallsBackToTheLastSet)
{
    tree.Items->SetDropTarget(b);
    EXPECT_EQ(tree.Items->GetDropTarget(), b);
    // The highlight is cleared behind the control's back: the last one set answers.
    tree.Items->SetState(b, 0x8, 0);
    EXPECT_EQ(tree.Items->GetDropTarget(), b);
    // Deleting the item must also drop the remembered target, or a handle to a freed item would be
    // returned.
    tree.Items->DeleteItem(b);
    EXPECT_EQ(tree.Items->GetDropTarget(), nullptr);
}

TEST_F(Tree, DeletingAnItemReportsItsChildrenFirst)
{
    tree.Items->DeleteItem(root);
    // Children go last to first, then their parent.
    EXPECT_EQ(log, (QStringList{"deleted b", "deleted a", "deleted root"}));
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST_F(Tree, MovingToAnotherParentKeepsItemsAndSelection)
{
    tree.Items->SetSelected(b);
    QWidget first, second;
    tree.setParent(&first);
    tree.setParent(&second);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.Items->GetSelected(), b);
    // The tree is a member of the fixture, not a heap object. It must leave its parent before
    // second is destroyed, since a QWidget deletes its children.
    tree.setParent(nullptr);
}

TEST_F(Tree, StyleChangeRecreatesAndLosesTheItems)
{
    tree.SetHideSelection(false);  // the current value: nothing happens
    EXPECT_EQ(tree.Recreations(), 0);
    // Styles are passed as a set with one bit per enumerator. A real change re-creates the
    // control: its items are deleted, with their notices, and root, a and b may not be used
    // afterwards.
    tree.SetTreeStyle(1u << HasButtons);
    EXPECT_EQ(tree.Recreations(), 1);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_TRUE(log.contains("deleted root"));
    // The enumerators' positions in the set are not the style bits themselves; these three
    // translate to 0x1, 0x4 and 0x200.
    EXPECT_EQ(TreeStyleWord((1u << HasButtons) | (1u << LinesAtRoot) | (1u << TrackSelectT)), 0x1u | 0x4u | 0x200u);
}

TEST_F(Tree, ContextMenuReportsTheItemUnderTheCursorOnce)
{
    // Row a has a rectangle to aim at only while its parent is open.
    tree.Items->ExpandItem(root, TVE_EXPAND);
    QList<HTREEITEM> items;
    // Appends instead of storing one handle, so a second report for the same click would fail the
    // comparison.
    tree.OnContextMenu = [&](QObject *, HTREEITEM item, QPoint) { items << item; };
    const QPoint at = tree.visualItemRect(a).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree.viewport(), &e);
    EXPECT_EQ(items, QList<HTREEITEM>{a});
}

TEST_F(Tree, CollapsingMovesASelectionInsideToTheBranch)
{
    tree.Items->ExpandItem(root, TVE_EXPAND);
    tree.Items->SetSelected(b);
    // Collapsing hides the selected b, so the selection moves up to the branch that was closed.
    tree.Items->ExpandItem(root, TVE_COLLAPSE);
    EXPECT_EQ(tree.Items->GetSelected(), root);
}

} // namespace
