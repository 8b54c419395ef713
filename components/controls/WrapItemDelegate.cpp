#include "components/controls/WrapItemDelegate.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zb::controls {

namespace {

// Lays Text out in Width pixels: between words where it can, inside a word
// that is wider than the room. Answers the height of its lines.
qreal layOut(QTextLayout &Layout, int Width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Layout.setTextOption(option);
    qreal height = 0;
    Layout.beginLayout();
    for (QTextLine line = Layout.createLine(); line.isValid(); line = Layout.createLine()) {
        line.setLineWidth(std::max(1, Width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    Layout.endLayout();
    return height;
}

QString lineBreaks(QString Text)
{
    return Text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

int textMargin(const QStyleOptionViewItem &Option)
{
    const QStyle *style = Option.widget ? Option.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Option.widget) + 1;
}

} // namespace

TWrapItemDelegate::TWrapItemDelegate(QTreeView *View) : QStyledItemDelegate(View), m_view(View)
{
    View->setWordWrap(true);
    View->setItemDelegate(this);
    // A wider or narrower column makes its cells' rows lower or higher: the
    // rows are laid out again once the header has settled.
    connect(View->header(), &QHeaderView::sectionResized, this, [this] {
        if (std::exchange(m_layoutQueued, true))
            return;
        QTimer::singleShot(0, this, [this] {
            m_layoutQueued = false;
            m_view->doItemsLayout();
        });
    });
}

int TWrapItemDelegate::TextWidth(const QStyleOptionViewItem &Option)
{
    const QStyle *style = Option.widget ? Option.widget->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &Option, Option.widget);
    return text.width() - 2 * textMargin(Option);
}

int TWrapItemDelegate::WrappedHeight(const QString &Text, const QFont &Font, int Width)
{
    QTextLayout layout(lineBreaks(Text), Font);
    return int(std::ceil(layOut(layout, Width)));
}

int TWrapItemDelegate::cellWidth(const QModelIndex &Index) const
{
    int width = m_view->columnWidth(Index.column());
    if (Index.column() == m_view->header()->logicalIndex(0)) {
        int depth = m_view->rootIsDecorated() ? 1 : 0;
        for (QModelIndex up = Index.parent(); up.isValid() && up != m_view->rootIndex(); up = up.parent())
            ++depth;
        width -= depth * m_view->indentation();
    }
    return width;
}

QSize TWrapItemDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    // One line: the text's own width, as a column sized to its contents
    // asks; the height of as many lines as the column's width makes.
    QSize hint = QStyledItemDelegate::sizeHint(Option, Index);
    QStyleOptionViewItem item(Option);
    initStyleOption(&item, Index);
    if (item.text.isEmpty())
        return hint;
    item.rect = QRect(0, 0, cellWidth(Index), hint.height());
    const int lines = WrappedHeight(item.text, item.font, TextWidth(item));
    const int one = QFontMetrics(item.font).height();
    if (lines > one)
        hint.setHeight(hint.height() + lines - one);
    return hint;
}

void TWrapItemDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    QStyleOptionViewItem item(Option);
    initStyleOption(&item, Index);
    const QWidget *widget = item.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const int margin = textMargin(item);
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(margin, 0, -margin, 0);
    const QString text = item.text;
    // The cell as the style draws it (ground, selection, check box, glyph,
    // focus), then its text on as many lines as it needs.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, Painter, widget);
    if (text.isEmpty())
        return;
    QTextLayout layout(lineBreaks(text), item.font);
    const qreal height = layOut(layout, room.width());
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (item.state & QStyle::State_Active)                                ? QPalette::Normal
                                                                             : QPalette::Inactive;
    Painter->save();
    Painter->setPen(item.palette.color(group, (item.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                    : QPalette::Text));
    Painter->setClipRect(item.rect);
    const qreal top = room.top() + std::max<qreal>(0, (room.height() - height) / 2);
    layout.draw(Painter, QPointF(room.left(), top));
    Painter->restore();
}

} // namespace zb::controls
