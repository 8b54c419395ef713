#pragma once
// TOrvPanel's painting: a panel whose caption is drawn word-wrapped and, when
// centred, centred vertically as a block, so that a long status message
// fills a large panel in several lines. The window's panel calls it from its
// paint event; it needs nothing of a widget.

#include "tools/statistics/chart/ChartSettings.h"

#include <QtGui/QPainter>

namespace zb::chart {

enum TPanelBevel { bvNone, bvLowered, bvRaised };

struct TOrvPanelLook {
    TPanelBevel BevelOuter = bvRaised;
    TPanelBevel BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;
    TColor Color = clBtnFace;
    QFont Font;
    TColor FontColor = clWindowText;
    TAlignment Alignment = taCenter;
    bool RightToLeft = false;
    QString Caption;
};

// Paints the panel on (0, 0, width, height) and returns the rectangle the
// caption was drawn into (GDI style: right and bottom outside).
TChartRect PaintOrvPanel(QPainter &painter, int width, int height, const TOrvPanelLook &look);

} // namespace zb::chart
