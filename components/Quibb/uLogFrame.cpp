/*
 * Builds the page's widgets and ties the site list to the log view. Each row carries a pointer to
 * its TLogItem; selecting a row reads the pointer back and puts that item's document into the
 * view, so switching sites copies no text. The frame does not own the items, which must therefore
 * outlive their rows and the time their document is shown. Clicked links go to the desktop.
 */
#include "components/Quibb/uLogFrame.h"

#include "components/Quibb/uColl.h"
#include "components/controls/RuledItemDelegate.h"

#include <QtGui/QDesktopServices>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTreeWidget>

namespace quibb {

TLogFrame::TLogFrame(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("LogFrame"));
    ListView = new QTreeWidget;
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setHeaderLabels({QStringLiteral("Web site"), QStringLiteral("URL")});
    ListView->setColumnWidth(0, 100);
    ListView->setColumnWidth(1, 100);
    ListView->setRootIsDecorated(false);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setMouseTracking(true);
    // The grey ground and the ruled cells; the rows draw the normal way,
    // so the selected one shows its text in the selection's colours.
    QPalette ground = ListView->palette();
    ground.setColor(QPalette::Base, QColor(212, 212, 212));
    ground.setColor(QPalette::Mid, Qt::gray);
    ListView->setPalette(ground);
    ListView->setItemDelegate(new zb::controls::TRuledItemDelegate(ListView, true));
    RichEdit = new QTextBrowser;
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setReadOnly(true);
    // Without this the browser would follow a clicked link itself and replace the log;
    // anchorClicked is still emitted.
    RichEdit->setOpenLinks(false);
    RichEdit->setUndoRedoEnabled(false);
    SanSplitter1 = new QSplitter(Qt::Horizontal, this);
    SanSplitter1->setObjectName(QStringLiteral("SanSplitter1"));
    SanSplitter1->setChildrenCollapsible(false); // no snapping
    // The splitter takes ownership of both widgets, which were created without a parent.
    SanSplitter1->addWidget(ListView);
    SanSplitter1->addWidget(RichEdit);
    ListView->setMinimumWidth(104);
    SanSplitter1->setSizes({104, 400});
    SanSplitter1->setStretchFactor(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SanSplitter1);

    connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TLogFrame::ListViewSelectItem);
    connect(RichEdit, &QTextBrowser::anchorClicked, this, &TLogFrame::RichEditURLClick);
}

QTreeWidgetItem *TLogFrame::AddRow(TLogItem *item)
{
    // Passing ListView as the parent appends the row and gives the tree ownership of it.
    auto *row = new QTreeWidgetItem(ListView, {item->SiteDesc, item->SiteURL});
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(item)));
    return row;
}

// Compares pointers, not site names; an item without a row gives null.
QTreeWidgetItem *TLogFrame::RowOf(const TLogItem *item) const
{
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        if (ListView->topLevelItem(i)->data(0, Qt::UserRole).value<void *>() == item)
            return ListView->topLevelItem(i);
    }
    return nullptr;
}

void TLogFrame::SetSiteListVisible(bool visible)
{
    ListView->setVisible(visible);
    // handle(1) is the one between the two widgets; Qt keeps handle(0) hidden.
    SanSplitter1->handle(1)->setVisible(visible);
}

void TLogFrame::ShowLog(TLogItem *item)
{
    if (RichEdit->document() != item->Log())
        RichEdit->setDocument(item->Log()); // the item keeps the document
    // New entries are inserted at the start, so this brings the newest into view.
    RichEdit->moveCursor(QTextCursor::Start);
}

void TLogFrame::ListViewSelectItem()
{
    const QList<QTreeWidgetItem *> rows = ListView->selectedItems();
    if (rows.isEmpty())
        return; // a row that loses the selection changes nothing
    // The list allows a single selected row, so the first is the only one.
    ShowLog(static_cast<TLogItem *>(rows.first()->data(0, Qt::UserRole).value<void *>()));
}

void TLogFrame::RichEditURLClick(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

} // namespace quibb
