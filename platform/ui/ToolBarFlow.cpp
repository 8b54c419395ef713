/*
 * Lays shown items out in rows for a given width. One routine, arrange, both measures and places:
 * heightForWidth runs it without placing, setGeometry with, so the height reported and the rows
 * drawn follow the same rules. Items that report isEmpty(), such as hidden bars, take no room. The
 * layout owns the items in its list until takeAt hands one back.
 */
#include "platform/ui/ToolBarFlow.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace zb::platform {

ToolBarFlow::ToolBarFlow(QWidget *Parent) : QLayout(Parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// takeAt gives null on the empty list, which ends the loop. Deleting a widget's item leaves the
// widget alone.
ToolBarFlow::~ToolBarFlow()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ToolBarFlow::addItem(QLayoutItem *Item)
{
    m_items << Item;
}

int ToolBarFlow::count() const
{
    return int(m_items.size());
}

// Qt walks a layout by raising the index until it gets null, so an index past the end is a normal
// call.
QLayoutItem *ToolBarFlow::itemAt(int Index) const
{
    return Index >= 0 && Index < m_items.size() ? m_items[Index] : nullptr;
}

QLayoutItem *ToolBarFlow::takeAt(int Index)
{
    return Index >= 0 && Index < m_items.size() ? m_items.takeAt(Index) : nullptr;
}

Qt::Orientations ToolBarFlow::expandingDirections() const
{
    return {};
}

bool ToolBarFlow::hasHeightForWidth() const
{
    return true;
}

int ToolBarFlow::heightForWidth(int Width) const
{
    return arrange(QRect(0, 0, Width, 0), false);
}

QSize ToolBarFlow::sizeHint() const
{
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    width += std::max(spacing(), 0) * std::max(shown - 1, 0);
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize ToolBarFlow::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void ToolBarFlow::setGeometry(const QRect &Rect)
{
    QLayout::setGeometry(Rect);
    arrange(Rect, true);
}

int ToolBarFlow::arrange(const QRect &Rect, bool Place) const
{
    const QRect area = Rect.marginsRemoved(contentsMargins());
    const int gap = std::max(spacing(), 0);
    // The rows first, then each row's items at the row's height.
    QList<QList<QLayoutItem *>> rows(1);
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int width = item->sizeHint().width();
        // A row's first item is taken even when wider than the area, so no empty row precedes it.
        // With gap 0 and a width of 300, bars of 120, 100 and 150 reach 220, then 370, and the
        // third wraps.
        if (!rows.last().isEmpty() && x + gap + width > area.width()) {
            rows.append(QList<QLayoutItem *>());
            x = 0;
        }
        x += (rows.last().isEmpty() ? 0 : gap) + width;
        rows.last() << item;
    }
    int y = area.top();
    for (const QList<QLayoutItem *> &row : std::as_const(rows)) {
        if (row.isEmpty())
            continue;
        int height = 0;
        for (const QLayoutItem *item : row)
            height = std::max(height, item->sizeHint().height());
        int left = area.left();
        for (qsizetype i = 0; i < row.size(); ++i) {
            // QRect's right() is left + width - 1, hence the + 1. A bar wider than the area keeps
            // its hint and runs past the edge.
            QLayoutItem *item = row[i];
            // the row's last bar takes the rest of the row
            const int width = i + 1 == row.size() ? std::max(area.right() + 1 - left, item->sizeHint().width())
                                                  : item->sizeHint().width();
            if (Place)
                item->setGeometry(QRect(left, y, width, height));
            left += width + gap;
        }
        y += height + gap;
    }
    const QMargins m = contentsMargins();
    // y stands one gap below the last row: rows of 30 and 24 with gap 4 bring it to 62, giving 58
    // before the margins.
    return y - gap - area.top() + m.top() + m.bottom();
}

} // namespace zb::platform
