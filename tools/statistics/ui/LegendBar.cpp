#include "tools/statistics/ui/LegendBar.h"

#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {
// The widest the bar asks to be: all its buttons on one row.
constexpr int kOneRowWidth = 10000;
constexpr int kLegendGap = 2;
} // namespace

// Lays its items left to right and starts a new row where the next item would
// pass the room the bar is given.
class TLegendBar::Rows : public QLayout
{
public:
    explicit Rows(TLegendBar *Bar) : QLayout(Bar)
    {
        setContentsMargins(kLegendGap, kLegendGap, kLegendGap, kLegendGap);
        setSpacing(kLegendGap);
    }
    ~Rows() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *Item) override { m_items.push_back(Item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int Index) const override
    {
        return Index >= 0 && Index < count() ? m_items[size_t(Index)] : nullptr;
    }
    QLayoutItem *takeAt(int Index) override
    {
        if (Index < 0 || Index >= count())
            return nullptr;
        QLayoutItem *item = m_items[size_t(Index)];
        m_items.erase(m_items.begin() + Index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int Width) const override { return place(QRect(0, 0, Width, 0), false).height(); }
    void setGeometry(const QRect &Rect) override
    {
        QLayout::setGeometry(Rect);
        place(Rect, true);
    }
    QSize sizeHint() const override
    {
        // One row up to the row width: the widest the bar asks to be.
        const QMargins m = contentsMargins();
        return place(QRect(0, 0, kOneRowWidth + m.left() + m.right(), 0), false);
    }

    QSize minimumSize() const override
    {
        QSize least;
        for (QLayoutItem *item : m_items)
            least = least.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return least + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Places the items (or only measures them) and answers the room used:
    // the widest row and the height of all rows, with the margins.
    QSize place(const QRect &Rect, bool Move) const
    {
        const QMargins m = contentsMargins();
        const QRect room = Rect.marginsRemoved(m);
        const int limit = std::max(1, room.width());
        int x = 0, y = 0, rowHeight = 0, widest = 0;
        for (QLayoutItem *item : m_items) {
            const QSize hint = item->sizeHint();
            if (x > 0 && x + hint.width() > limit) {
                y += rowHeight + spacing();
                x = rowHeight = 0;
            }
            if (Move)
                item->setGeometry(QRect(QPoint(room.x() + x, room.y() + y), hint));
            widest = std::max(widest, x + hint.width());
            x += hint.width() + spacing();
            rowHeight = std::max(rowHeight, hint.height());
        }
        return {widest + m.left() + m.right(), y + rowHeight + m.top() + m.bottom()};
    }

    std::vector<QLayoutItem *> m_items;
};

TLegendBar::TLegendBar(const QString &Title, QWidget *Parent) : QWidget(Parent), m_rows(new Rows(this))
{
    setWindowTitle(Title);
    // As high as its rows at the width it is given (height for width).
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TLegendBar::~TLegendBar() = default;

QIcon TLegendBar::Glyph(const QColor &Colour)
{
    // The colour from (1,1) to the glyph's edge, its first row and column
    // the button's; a dark frame round the colour, so that a light one (the
    // light grey of "Other") shows on the grey button.
    QPixmap glyph(15, 15);
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    p.fillRect(1, 1, 14, 14, Colour);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.drawRect(1, 1, 13, 13);
    return QIcon(glyph);
}

QAction *TLegendBar::addAction(const QIcon &Glyph, const QString &Caption)
{
    auto *action = new QAction(Glyph, Caption, this);
    action->setProperty("HelpContext", kHelpContext);
    QWidget::addAction(action);
    auto *button = new QToolButton(this);
    button->setProperty("HelpContext", kHelpContext);
    button->setDefaultAction(action);
    button->setToolButtonStyle(m_style);
    // Legend buttons are raised, not flat; a click gives one the focus, so
    // that F1 after it opens the legend's section.
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::StrongFocus);
    m_buttons.push_back(button);
    m_rows->addWidget(button);
    if (isVisible())
        button->show();
    return action;
}

void TLegendBar::clear()
{
    // Later: the legend may be rebuilt from a click on one of its buttons.
    for (QToolButton *button : m_buttons) {
        m_rows->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
    const QList<QAction *> shown = actions();
    for (QAction *action : shown) {
        removeAction(action);
        action->deleteLater();
    }
    updateGeometry();
}

QWidget *TLegendBar::widgetForAction(QAction *Action) const
{
    for (QToolButton *button : m_buttons)
        if (button->defaultAction() == Action)
            return button;
    return nullptr;
}

void TLegendBar::setToolButtonStyle(Qt::ToolButtonStyle Style)
{
    m_style = Style;
    for (QToolButton *button : m_buttons)
        button->setToolButtonStyle(Style);
}
