#pragma once
// The face of the suite's splitter bars, shared by every splitter that
// carries it: the 4 x 4 dot pattern (the bar's colour, white at (0,0) and
// (2,2), grey at (1,1) and (3,3)) tiled over the bar, and a grip picture
// centred on it (the offsets truncating toward zero).
//
// Grip pictures: "ARROW_H" 50 x 5 and "LINE_H" 16 x 5 on a horizontal bar,
// "ARROW_V" 5 x 50 and "LINE_V" 5 x 16 on a vertical one; the arrow when the
// bar is at least 56 pixels long.

#include <QtGui/QColor>
#include <QtGui/QImage>

class QPainter;
class QPalette;
class QRect;

namespace zb::controls {

// How thick a grip picture is across its bar.
inline constexpr int kSanSplitterGripThickness = 5;

// HorizontalBar: the bar lies between a top and a bottom pane.
QString sanSplitterGripName(bool HorizontalBar, int Length);
QImage sanSplitterGripPicture(const QString &Name);
// Combined: the grip is ANDed with the dots (they show through it) instead
// of copied over them.
QImage sanSplitterFace(const QSize &Size, bool HorizontalBar, const QColor &Color, bool Combined = false);
// A whole bar at Bar: the face in the palette's button colour and, when
// Beveled, a raised outer edge around it and a raised inner edge inside it.
void paintSanSplitterBar(QPainter &Painter, const QRect &Bar, bool HorizontalBar, const QPalette &Palette,
                         bool Combined, bool Beveled);

} // namespace zb::controls
