/*
 * Extends QTreeWidget with callbacks for drawing, delayed selection change, collapsing and
 * comparison, and with tree-wide switches for check boxes, bold top-level nodes and sorting. A
 * switch is applied at once to the nodes present, and applyToNew brings inserted nodes into line
 * with the bold and check box settings. Sorting takes nodes out and puts them back, so it passes
 * through the same insertion path.
 */
#include "components/controls/HETreeView.h"

#include <QtCore/QCollator>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>

// Hands the drawing of a node to OnDrawItem when that is set, and otherwise draws as usual. The
// callback does the whole drawing, since the default painting is then skipped; the painter's state
// is saved around it so that its changes don't reach the next node.
class THETreeView::Delegate final : public QStyledItemDelegate
{
public:
    explicit Delegate(THETreeView *tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!m_tree->OnDrawItem) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->save();
        painter->setFont(m_tree->font());
        painter->setBrush(QBrush(m_tree->palette().color(QPalette::Base)));
        m_tree->OnDrawItem(m_tree, m_tree->itemFromIndex(index), option.rect, painter, option.state);
        painter->restore();
    }

private:
    THETreeView *m_tree;
};

THETreeView::THETreeView(QWidget *parent) : QTreeWidget(parent), m_changeTimer(new QTimer(this))
{
    m_changeTimer->setSingleShot(true);
    // The node is read when the timer fires, not when it was started. With a delay of 300 ms,
    // moves at 0, 100 and 200 ms restart the timer and give one OnChange at 500 ms, for the last
    // node.
    connect(m_changeTimer, &QTimer::timeout, this, [this] {
        if (OnChange)
            OnChange(this, currentItem());
    });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        if (m_changeDelay == 0) {
            // A timer left from an earlier non-zero delay would otherwise report the change a
            // second time.
            m_changeTimer->stop();
            if (OnChange)
                OnChange(this, current);
        } else {
            m_changeTimer->start(m_changeDelay);
        }
    });
    setHeaderHidden(true);
    setColumnCount(1);
    setItemDelegate(new Delegate(this));
    // Dragging near the top or bottom edge scrolls a line at a time.
    setAutoScroll(true);
    setAutoScrollMargin(20);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &THETreeView::applyToNew);
    // Qt sends this signal after the node has collapsed, so a refusal is carried out by expanding
    // it again.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        if (!OnCollapsing)
            return;
        bool allow = true;
        OnCollapsing(this, item, allow);
        if (!allow)
            item->setExpanded(true);
    });
}

THETreeView::~THETreeView() = default;

// The signal names just the top rows of what was inserted; nodes below them get their check boxes
// through the recursion in applyCheckBoxes.
void THETreeView::applyToNew(const QModelIndex &parent, int first, int last)
{
    QTreeWidgetItem *owner = parent.isValid() ? itemFromIndex(parent) : nullptr;
    for (int row = first; row <= last; ++row) {
        QTreeWidgetItem *item = owner ? owner->child(row) : topLevelItem(row);
        if (!item)
            continue;
        // A top-level node shown later is bold too.
        if (!owner && m_boldedZerroLevel && !IsNodeBold(item))
            SetNodeBold(item, true);
        if (m_checkBoxes)
            applyCheckBoxes(item);
    }
}

void THETreeView::applyCheckBoxes(QTreeWidgetItem *item)
{
    if (m_checkBoxes) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A state the node already has is kept, so running this twice does not clear a tick.
        // Switching the boxes off erases the states, and switching them on again starts unchecked.
        if (!item->data(0, Qt::CheckStateRole).isValid())
            item->setCheckState(0, Qt::Unchecked);
    } else {
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        item->setData(0, Qt::CheckStateRole, QVariant());
    }
    for (int i = 0; i < item->childCount(); ++i)
        applyCheckBoxes(item->child(i));
}

void THETreeView::SetCheckBoxes(bool Value)
{
    if (m_checkBoxes == Value)
        return;
    m_checkBoxes = Value;
    for (int i = 0; i < topLevelItemCount(); ++i)
        applyCheckBoxes(topLevelItem(i));
}

void THETreeView::SetHotTrack(bool Value)
{
    m_hotTrack = Value;
    setMouseTracking(Value);
    viewport()->setAttribute(Qt::WA_Hover, Value);
    viewport()->update();
}

void THETreeView::SetToolTips(bool Value)
{
    m_toolTips = Value;
}

bool THETreeView::viewportEvent(QEvent *event)
{
    // Answering true marks the event as handled, which keeps the tip from showing.
    if (event->type() == QEvent::ToolTip && !m_toolTips)
        return true;
    return QTreeWidget::viewportEvent(event);
}

void THETreeView::SetSortType(TSortType Value)
{
    if (m_sortType == Value)
        return;
    m_sortType = Value;
    // Sorting by data needs OnCompare and is skipped without it. The text modes sort either way,
    // and they too use OnCompare when it is set.
    if (Value == stText || Value == stBoth || (Value == stData && OnCompare))
        SortTree();
}

// Switching off clears bold on the top-level nodes, including those made bold singly through
// SetNodeBold.
void THETreeView::SetBoldedZerroLevel(bool Value)
{
    if (m_boldedZerroLevel == Value)
        return;
    m_boldedZerroLevel = Value;
    for (int i = 0; i < topLevelItemCount(); ++i)
        SetNodeBold(topLevelItem(i), Value);
}

void THETreeView::SetNodeBold(QTreeWidgetItem *Node, bool Bold)
{
    if (!Node)
        return;
    QFont f = Node->font(0);
    f.setBold(Bold);
    Node->setFont(0, f);
}

bool THETreeView::IsNodeBold(QTreeWidgetItem *Node) const
{
    return Node && Node->font(0).bold();
}

// Sorts one level, then goes down into the nodes that have children; null stands for the top
// level. Without OnCompare texts are compared by locale, ignoring case and not by number, so "10"
// comes before "2". Equal nodes keep their order because the sort is stable.
void THETreeView::sortChildren(QTreeWidgetItem *parent)
{
    QList<QTreeWidgetItem *> items;
    // A node taken out of the tree forgets that it was expanded; keep it.
    QList<QTreeWidgetItem *> expanded;
    const int n = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *item = parent ? parent->child(i) : topLevelItem(i);
        if (item->isExpanded())
            expanded << item;
    }
    if (parent) {
        items = parent->takeChildren();
    } else {
        while (topLevelItemCount() > 0)
            items.append(takeTopLevelItem(0));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return (OnCompare ? OnCompare(a, b) : collator.compare(a->text(0), b->text(0))) < 0;
    });
    if (parent)
        parent->addChildren(items);
    else
        addTopLevelItems(items);
    for (QTreeWidgetItem *item : items) {
        if (item->childCount() > 0)
            sortChildren(item);
        item->setExpanded(expanded.contains(item));
    }
}

void THETreeView::SortTree()
{
    sortChildren(nullptr);
}

// Counts nodes depth first, collapsed ones included: for A with children A1 and A2, followed by B,
// the indexes are 0, 1, 2 and 3. Null or a node not in this tree gives -1. The walk starts at the
// top for each call.
int THETreeView::AbsoluteIndex(QTreeWidgetItem *Node) const
{
    if (!Node)
        return -1;
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<THETreeView *>(this)); *it; ++it, ++index) {
        if (*it == Node)
            return index;
    }
    return -1;
}

// The inverse of AbsoluteIndex, using the same walk; a negative index or one past the last node
// gives null.
QTreeWidgetItem *THETreeView::ItemAtAbsoluteIndex(int Index) const
{
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<THETreeView *>(this)); *it; ++it, ++index) {
        if (index == Index)
            return *it;
    }
    return nullptr;
}
