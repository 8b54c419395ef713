/*
 * Shows one set of items through two stacked views, a tree for the report style and a list view
 * for the icon styles. Both use the tree's model and selection model, so switching copies no items
 * and keeps selection and current item. SetViewStyle restyles the list view, raises the right page
 * and then signals the change; ItemAt translates list positions back into tree items.
 */
#include "host/ui/controls/TViewStyleList.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QListView>
#include <QtWidgets/QTreeWidget>

namespace zb::host {

TViewStyleList::TViewStyleList(QTreeWidget *Report, QWidget *parent)
    : QStackedWidget(parent), m_report(Report), m_icons(new QListView)
{
    m_icons->setObjectName(Report->objectName() + QStringLiteral("Icons"));
    m_icons->setModel(Report->model());
    // setModel gave the list view a selection model of its own, and setSelectionModel does not
    // delete the one it replaces. It is fetched before the swap and deleted after it.
    QItemSelectionModel *own = m_icons->selectionModel();
    m_icons->setSelectionModel(Report->selectionModel());
    delete own;
    m_icons->setSelectionMode(Report->selectionMode());
    m_icons->setContextMenuPolicy(Report->contextMenuPolicy());
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setMovement(QListView::Static);
    m_icons->setWrapping(true);
    m_icons->setUniformItemSizes(true);
    // Labels are not edited in place: the tree owns editing.
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    addWidget(m_report);
    addWidget(m_icons);
    setCurrentWidget(m_report);
}

QAbstractItemView *TViewStyleList::CurrentView() const
{
    return m_style == vsReport ? static_cast<QAbstractItemView *>(m_report) : m_icons;
}

void TViewStyleList::SetViewStyle(TViewStyle Style)
{
    // The range check also protects the looks table below, which is indexed by the style.
    if (Style < vsIcon || Style > vsReport || Style == m_style)
        return;
    m_style = Style;
    // The icon views follow the tree's drag settings as they are now.
    m_icons->setDragEnabled(m_report->dragEnabled());
    m_icons->setDragDropMode(m_report->dragDropMode());
    m_icons->setAcceptDrops(m_report->acceptDrops());
    m_icons->viewport()->setAcceptDrops(m_report->viewport()->acceptDrops());
    m_icons->setContextMenuPolicy(m_report->contextMenuPolicy());
    if (Style != vsReport) {
        // large icons in rows; small icons in rows; small icons in columns
        struct Look
        {
            QListView::ViewMode mode;
            QListView::Flow flow;
            int icon;
            QSize grid;
        };
        // One row for each icon style in enum order, none for vsReport: vsList, value 2, gets list
        // mode, top to bottom, 16 pixel icons. An empty QSize means no grid.
        static const Look looks[] = {{QListView::IconMode, QListView::LeftToRight, 32, QSize(96, 64)},
                                     {QListView::ListMode, QListView::LeftToRight, 16, QSize()},
                                     {QListView::ListMode, QListView::TopToBottom, 16, QSize()}};
        const Look &look = looks[Style];
        m_icons->setViewMode(look.mode);
        m_icons->setFlow(look.flow);
        m_icons->setIconSize(QSize(look.icon, look.icon));
        m_icons->setGridSize(look.grid);
        m_icons->setWordWrap(Style == vsIcon);
    }
    // the view modes reset what a list view may move; the items stay in place
    m_icons->setMovement(QListView::Static);
    m_icons->setWrapping(true);
    // Has to follow setMovement, because Static movement switches item dragging off.
    m_icons->setDragEnabled(m_report->dragEnabled());
    setCurrentWidget(CurrentView());
    if (QTreeWidgetItem *current = m_report->currentItem())
        CurrentView()->scrollTo(m_report->model()->index(m_report->indexOfTopLevelItem(current), 0));
    Q_EMIT ViewStyleChanged(Style);
}

QTreeWidgetItem *TViewStyleList::ItemAt(const QPoint &ViewportPos) const
{
    if (m_style == vsReport)
        return m_report->itemAt(ViewportPos);
    const QModelIndex index = m_icons->indexAt(ViewportPos);
    // The shared model makes a list row the same as the tree's top-level index. Empty space gives
    // an invalid index and so null.
    return index.isValid() && !index.parent().isValid() ? m_report->topLevelItem(index.row()) : nullptr;
}

} // namespace zb::host
