/*
 * Clears a tree widget and copies its first-column captions to and from a string list. Blank
 * captions are dropped in both directions, so a round trip can return fewer rows.
 */
#include "tools/audit/ui/AuditListViews.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QTreeWidget>

void ClearListView(QTreeWidget *ListView)
{
    if (!ListView)
        return;
    const bool updates = ListView->updatesEnabled();
    ListView->setUpdatesEnabled(false);
    {
        const QSignalBlocker view(ListView);
        // The selection model is a QObject of its own; blocking the view alone would still let its
        // signals through.
        const QSignalBlocker selection(ListView->selectionModel());
        ListView->clear();
    }
    // The earlier state is put back, so updates a caller already held stay held.
    ListView->setUpdatesEnabled(updates);
}

void ListItemsToStrings(const QTreeWidget *Items, QStringList &Strings)
{
    Strings.clear();
    if (!Items)
        return;
    for (int i = 0; i < Items->topLevelItemCount(); ++i) {
        const QString caption = Items->topLevelItem(i)->text(0);
        if (!caption.trimmed().isEmpty())
            Strings << caption;
    }
}

void StringsToListItems(const QStringList &Strings, QTreeWidget *Items)
{
    if (!Items)
        return;
    const bool updates = Items->updatesEnabled();
    Items->setUpdatesEnabled(false);
    Items->clear();
    for (const QString &s : Strings) {
        if (!s.trimmed().isEmpty())
            new QTreeWidgetItem(Items, QStringList{s});
    }
    Items->setUpdatesEnabled(updates);
}
