#pragma once
// Where a secondary window (the help window, a box of a window's own
// making) opens: centred over the window it serves (else on its screen) and
// wholly inside the screen's available area, frame included, made smaller
// where it does not fit (never below its minimum size). A window placed
// once is left where the user puts it afterwards.
//
//   auto *help = new THelpViewer(owner);
//   zb::platform::PlaceOnScreen(help, owner);   // before the first show
//   help->show();
//
// Main thread only.

#include <QtCore/QMargins>
#include <QtCore/QRect>
#include <QtCore/QSize>

class QMdiSubWindow;
class QWidget;

namespace zb::platform {

// The frame rectangle of a window of client Size (at least Least) with a
// frame of Frame around it, centred on Centre and moved (then made smaller)
// into Available. The client's size is the answer's size less Frame.
QRect PlaceInside(const QRect &Available, const QPoint &Centre, const QSize &Size, const QSize &Least,
                  const QMargins &Frame);

// Places Window (a top-level window not shown yet) as the header says;
// Over: the window it serves (none: the screen's centre).
void PlaceOnScreen(QWidget *Window, const QWidget *Over = nullptr);

// A window of a client area (a tool's, normal) too large for the area, or
// partly out of it: made no larger than the area as it is without the scroll
// bars its own size brought (never below its least size) and moved in to
// show whole. One that fits is left as it is.
void FitIntoClientArea(QMdiSubWindow *Sub);

} // namespace zb::platform
