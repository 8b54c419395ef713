#pragma once
// The category labels under a line and bar chart, placed so that none is cut
// or drawn over another:
//
//   const TAxisLabelPlan plan = PlanAxisLabels(metrics, labels, slotLefts, {P, P + gap, aL, aR, turned, room});
//   // the band below the axis is plan.Height (plus the point pad) high;
//   // label k of the plan is drawn at its Box (level) or turned at Origin
//
// Level labels stand centred under their slot, wrapped between words on up
// to kAxisLabelLines lines in the room the slots give them; a label that
// does not fit is shortened with an ellipsis on one line. Turned labels (45
// degrees, reading upwards) end under their slot's middle and run down to the
// left; a label longer than the band's height or the room to the area's left
// edge allows is shortened with an ellipsis. Where the slots are too narrow
// for a label each (level: fewer than three characters and the ellipsis fit;
// turned: the slots are closer than a line of text), only every Step-th
// category has its label. Coordinates: x in the bitmap, y from the top of the
// band below the axis.

#include "tools/statistics/chart/ChartTypes.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>
#include <QtGui/QPolygonF>

namespace zb::chart {

inline constexpr int kAxisLabelLines = 3;
// Turned labels: degrees clockwise (negative: the text reads upwards).
inline constexpr double kAxisLabelAngle = -45.0;

struct TAxisLabelRoom {
    int P = 0;       // slot width
    int Pitch = 0;   // from one slot to the next (P + gap)
    int Left = 0;    // the area the labels stay in, from Left to Right
    int Right = 0;
    bool Turned = false;
    int MaxHeight = 0; // turned labels: the band's greatest height (BottomRotatedMaxHeight less the pad)
};

struct TAxisLabel {
    int Category = 0;
    QString Text;  // as drawn: the whole label, or its beginning and an ellipsis
    bool Whole = true;
    // Level: the rectangle the text is drawn centred in (the slot when the
    // label fits it on one line) and the rectangle its lines take.
    TChartRect Room;
    TChartRect Box;
    // Turned: the text's top-left corner before it is turned; the outline
    // is the four corners of the turned text. Level labels: Box's corners.
    QPointF Origin;
    QPolygonF Outline;
};

struct TAxisLabelPlan {
    int Step = 1;   // every Step-th category, from the first, has a label
    int Height = 0; // the band the labels take below the axis
    QList<TAxisLabel> Labels; // the labels drawn, by category
};

// lefts: the left x of each category's slot (SlotLefts); a label's slot
// centre is its left + P div 2.
TAxisLabelPlan PlanAxisLabels(const QFontMetrics &metrics, const QStringList &labels, const QList<int> &lefts,
                              const TAxisLabelRoom &room);

// Moves a plan's labels down by dy (from the band's top to the bitmap's rows).
void MoveAxisLabels(TAxisLabelPlan &plan, int dy);

} // namespace zb::chart
