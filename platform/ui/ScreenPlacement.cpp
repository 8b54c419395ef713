#include "platform/ui/ScreenPlacement.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace zb::platform {

QRect PlaceInside(const QRect &Available, const QPoint &Centre, const QSize &Size, const QSize &Least,
                  const QMargins &Frame)
{
    const QSize frame(Frame.left() + Frame.right(), Frame.top() + Frame.bottom());
    // smaller where the screen is smaller, never below the least size
    const QSize client = Size.boundedTo(Available.size() - frame).expandedTo(Least);
    QRect r(QPoint(0, 0), client + frame);
    r.moveCenter(Centre);
    // In from the right and the bottom, then from the left and the top: a
    // window larger than the screen shows its title bar and its left edge.
    r.moveLeft(std::max(Available.left(), std::min(r.left(), Available.right() + 1 - r.width())));
    r.moveTop(std::max(Available.top(), std::min(r.top(), Available.bottom() + 1 - r.height())));
    return r;
}

void PlaceOnScreen(QWidget *Window, const QWidget *Over)
{
    if (!Window)
        return;
    const QWidget *over = Over ? Over->window() : nullptr;
    QScreen *screen = over && over->screen() ? over->screen() : Window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame the window system puts around it: the window's own once
    // shown, else that of the window it serves (the same window system's).
    QMargins frame;
    const QWidget *framed = Window->isVisible() ? Window : over;
    if (framed && framed->isVisible()) {
        const QRect outer = framed->frameGeometry(), inner = framed->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QPoint centre = over && over->isVisible() ? over->frameGeometry().center() : available.center();
    const QRect outer = PlaceInside(available, centre, Window->size(), Window->minimumSize(), frame);
    Window->resize(outer.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    // (a window's position is its frame's)
    Window->move(outer.topLeft());
}

void FitIntoClientArea(QMdiSubWindow *Sub)
{
    QMdiArea *area = Sub ? Sub->mdiArea() : nullptr;
    if (!area)
        return;
    const QSize room = area->maximumViewportSize();
    if (room.isEmpty())
        return;
    const QRect g = Sub->geometry();
    const QSize least = Sub->minimumSizeHint().expandedTo(Sub->minimumSize());
    QSize size = g.size();
    if (size.width() > room.width())
        size.setWidth(std::max(room.width(), least.width()));
    if (size.height() > room.height())
        size.setHeight(std::max(room.height(), least.height()));
    const QPoint at(std::max(0, std::min(g.x(), room.width() - size.width())),
                    std::max(0, std::min(g.y(), room.height() - size.height())));
    if (QRect(at, size) != g)
        Sub->setGeometry(QRect(at, size));
}

} // namespace zb::platform
