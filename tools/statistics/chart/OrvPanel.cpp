/*
 * Paints a panel from the outside in and then its caption. A single rectangle is carried through
 * the steps: the outer bevel, the border and the inner bevel each shrink it, the remainder is
 * filled, and the caption is placed in what is left. The order of the steps therefore fixes the
 * geometry, and the caller gets the rectangle as the caption step left it.
 */
#include "tools/statistics/chart/OrvPanel.h"

#include <QtGui/QFontMetrics>

namespace zb::chart {

namespace {

// A frame of width pixels, topLeft on the top and left edges, bottomRight on
// the others; the rectangle shrinks by the frame.
void Frame3D(QPainter &p, TChartRect &r, TColor topLeft, TColor bottomRight, int width)
{
    // Stops once a side is down to 1 pixel, so a frame too wide for the panel cannot turn the
    // rectangle inside out.
    for (int i = 0; i < width && r.R - r.L > 1 && r.B - r.T > 1; ++i) {
        p.fillRect(QRect(r.L, r.T, r.R - r.L, 1), ToQColor(topLeft));
        p.fillRect(QRect(r.L, r.T, 1, r.B - r.T), ToQColor(topLeft));
        p.fillRect(QRect(r.L, r.B - 1, r.R - r.L, 1), ToQColor(bottomRight));
        p.fillRect(QRect(r.R - 1, r.T, 1, r.B - r.T), ToQColor(bottomRight));
        r = {r.L + 1, r.T + 1, r.R - 1, r.B - 1};
    }
}

// With bvNone neither branch runs, so the bevel takes no room whatever its width.
void Bevel(QPainter &p, TChartRect &r, TPanelBevel bevel, int width)
{
    if (bevel == bvLowered)
        Frame3D(p, r, clBtnShadow, clBtnHighlight, width);
    else if (bevel == bvRaised)
        Frame3D(p, r, clBtnHighlight, clBtnShadow, width);
}

} // namespace

TChartRect PaintOrvPanel(QPainter &p, int width, int height, const TOrvPanelLook &look)
{
    TChartRect r{0, 0, width, height};
    Bevel(p, r, look.BevelOuter, look.BevelWidth);
    Frame3D(p, r, look.Color, look.Color, look.BorderWidth);
    Bevel(p, r, look.BevelInner, look.BevelWidth);
    if (r.R > r.L && r.B > r.T)
        p.fillRect(QRect(r.L, r.T, r.R - r.L, r.B - r.T), ToQColor(look.Color));

    int flags = Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignTop;
    const bool rtl = look.RightToLeft;
    switch (look.Alignment) {
    case taLeftJustify: flags |= rtl ? Qt::AlignRight : Qt::AlignLeft; break;
    case taRightJustify: flags |= rtl ? Qt::AlignLeft : Qt::AlignRight; break;
    case taCenter: flags |= Qt::AlignHCenter; break;
    }
    const QFontMetrics metrics(look.Font, p.device());
    const int w = std::max(1, r.R - r.L);
    if (look.Alignment == taCenter) {
        // Measured with the drawing's flags and width but almost unlimited height, so the wrapped
        // block is not cut to the panel.
        const int h = look.Caption.isEmpty()
                          ? 0
                          : metrics.boundingRect(QRect(0, 0, w, 1 << 20), flags, look.Caption).height();
        r.T += (r.B - r.T - h) / 2;
    } else {
        // Left or right aligned captions get a strip one line high: T 1, B 41 and h 16 give 13 to
        // 29, and the clip below hides further wrapped lines.
        const int h = metrics.height(); // one line: the height of "W"
        r.T = (r.B + r.T - h) / 2;
        r.B = r.T + h;
    }
    if (!look.Caption.isEmpty() && r.R > r.L && r.B > r.T) {
        p.save();
        p.setClipRect(QRect(r.L, r.T, r.R - r.L, r.B - r.T));
        p.setFont(look.Font);
        p.setPen(ToQColor(look.FontColor));
        p.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        p.drawText(QRect(r.L, r.T, r.R - r.L, r.B - r.T), flags, look.Caption);
        p.restore();
    }
    return r;
}

} // namespace zb::chart
