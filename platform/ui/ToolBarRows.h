// Tool bars that share one row where their widths fit and otherwise stand one
// under another, so that no control goes behind a bar's extension button.
#pragma once

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QToolBar>

#include <initializer_list>

namespace zb::platform {

// Call it when the room (Width) or a bar's width changes; Rows holds the bars.
// The bars ask for no width of their own: on one row they would otherwise
// keep the window from getting narrower than both together.
inline void ArrangeToolBarRows(QBoxLayout *Rows, std::initializer_list<QToolBar *> Bars, int Width)
{
    int wanted = 0;
    for (QToolBar *bar : Bars) {
        bar->setMinimumWidth(1);
        if (!bar->isHidden())
            wanted += bar->sizeHint().width() + Rows->spacing();
    }
    const auto direction = wanted > Width ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (Rows->direction() != direction) {
        Rows->setDirection(direction);
        Rows->activate();
    }
}

} // namespace zb::platform
