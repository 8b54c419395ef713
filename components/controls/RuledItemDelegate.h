#pragma once
// The item delegate of lists whose rows are ruled: each row (each cell) is
// drawn the normal way, selection colours included, with a line in the
// palette's mid colour along its bottom and, with RightLine, its right edge.
// Lists draw their rules this way rather than with an "::item" style-sheet
// rule, which takes over the item drawing and paints a selected row's text
// in a colour that need not stand out from its selected ground.

#include <QtWidgets/QStyledItemDelegate>

namespace zb::controls {

class TRuledItemDelegate : public QStyledItemDelegate
{
public:
    explicit TRuledItemDelegate(QObject *Parent, bool RightLine = false);

    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

private:
    bool m_rightLine;
};

} // namespace zb::controls
