/*
 * Reserves one extra pixel at the bottom of a cell, and optionally one at its right, in the size
 * hint, then paints the item in the remaining space and the rules in the reserved pixels.
 */
#include "components/controls/RuledItemDelegate.h"

#include <QtGui/QPainter>

namespace zb::controls {

TRuledItemDelegate::TRuledItemDelegate(QObject *Parent, bool RightLine) : QStyledItemDelegate(Parent), m_rightLine(RightLine)
{
}

QSize TRuledItemDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    return QStyledItemDelegate::sizeHint(Option, Index) + QSize(m_rightLine ? 1 : 0, 1);
}

void TRuledItemDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    QStyleOptionViewItem item(Option);
    // A cell of 100 by 20 with a right line leaves 99 by 19 for the item.
    item.rect.adjust(0, 0, m_rightLine ? -1 : 0, -1);
    QStyledItemDelegate::paint(Painter, item, Index);
    Painter->save();
    Painter->setPen(Option.palette.color(QPalette::Mid));
    Painter->drawLine(Option.rect.bottomLeft(), Option.rect.bottomRight());
    if (m_rightLine)
        Painter->drawLine(Option.rect.topRight(), Option.rect.bottomRight());
    Painter->restore();
}

} // namespace zb::controls
