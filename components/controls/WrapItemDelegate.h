#pragma once
// The item delegate of a tree or list view whose cells run onto as many lines
// as their column's width needs, so that no text is shortened ("Failed.
// Cli...") or cut at the column's edge: a text breaks between words, and
// inside a word too long for the column (a page's path), never elsewhere.
// Each row is as high as its tallest cell, and the rows are laid out again
// whenever a column's width changes.
//
//   new TWrapItemDelegate(tree);         // the view owns it; wordWrap on
//   tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
//
// The view must not ask for uniform row heights. Main thread.

#include <QtWidgets/QStyledItemDelegate>

class QTreeView;

namespace zb::controls {

class TWrapItemDelegate : public QStyledItemDelegate
{
public:
    explicit TWrapItemDelegate(QTreeView *View);

    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

    // The room the cell's text has across when Option's rectangle is the
    // cell's (less its check box, glyph and margins).
    static int TextWidth(const QStyleOptionViewItem &Option);
    // How high Text runs in Width pixels of Font, broken as the delegate
    // breaks it.
    static int WrappedHeight(const QString &Text, const QFont &Font, int Width);

private:
    // The width of Index's column less the indentation of its level.
    int cellWidth(const QModelIndex &Index) const;

    QTreeView *m_view;
    bool m_layoutQueued = false;
};

} // namespace zb::controls
