// The list-view routines on a real tree widget (offscreen).
#include "tools/audit/ui/AuditListViews.h"

#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

// Fills a tree widget from strings, reads it back and clears it, checking that blank entries are
// dropped both ways and other text keeps its spaces.
TEST(AuditListViews, StringsAndItemsRoundTripWithoutBlankEntries)
{
    QTreeWidget view;
    StringsToListItems({QStringLiteral(" a "), QStringLiteral("   "), QString(), QStringLiteral("b")}, &view);
    ASSERT_EQ(view.topLevelItemCount(), 2);
    EXPECT_EQ(view.topLevelItem(0)->text(0), " a ");
    // Added directly, so a blank item exists for the way back to skip.
    new QTreeWidgetItem(&view, QStringList{QStringLiteral("\t")});
    // Old content must be replaced, not appended to.
    QStringList strings{QStringLiteral("stale")};
    ListItemsToStrings(&view, strings);
    EXPECT_EQ(strings, QStringList({" a ", "b"}));

    int selectionSignals = 0;
    QObject::connect(&view, &QTreeWidget::itemSelectionChanged, [&] { ++selectionSignals; });
    // Clearing a selected item would normally signal.
    view.setCurrentItem(view.topLevelItem(1));
    const int before = selectionSignals;
    ClearListView(&view);
    EXPECT_EQ(view.topLevelItemCount(), 0);
    EXPECT_EQ(selectionSignals, before) << "the selection handler is held during the clear";
    EXPECT_TRUE(view.updatesEnabled());
}
