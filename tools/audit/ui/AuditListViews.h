#pragma once
// The audit's list-view routines: a list view's items are the rows of a
// QTreeWidget, an item's caption the text of its first column.

#include <QtCore/QStringList>

class QTreeWidget;

// Clears the items with updates and signals (the selection handlers) held
// for the time of the clear.
void ClearListView(QTreeWidget *ListView);
// Strings := the caption of every item whose trimmed caption is not empty,
// in item order, as it stands.
void ListItemsToStrings(const QTreeWidget *Items, QStringList &Strings);
// The items := one item per string whose trimmed text is not empty,
// captioned with the string as it stands.
void StringsToListItems(const QStringList &Strings, QTreeWidget *Items);
