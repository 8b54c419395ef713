/*
 * Places every part of a chart by arithmetic alone: it takes rectangles, settings and measured
 * text sizes and returns boxes, without drawing or keeping state between calls. LayoutTitles and
 * LayoutLegend each return the area left over, so a caller can feed one step's remainder into the
 * next. The bar functions turn a plot width into slots, slot positions and bar rectangles, on the
 * same value scale as ValueY. The pie functions build on each other: FitPie tries outlines,
 * reduces each to a face with PieFrame, finds sector angles with PieMidAngles and has
 * PlacePieLabels decide which labels stand around it.
 */
#include "tools/statistics/chart/ChartLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <span>
#include <vector>

namespace zb::chart {

// Moves each edge inward by its margin; a negative margin moves it outward. Nothing is clamped, so
// margins larger together than the rectangle give a right edge left of the left one.
TChartRect ApplyMargins(const TChartRect &r, const TMarginValues &m)
{
    TChartRect out = r;
    if (m.Style == maPercent) {
        // Width and height are measured once, before an edge moves, so opposite margins are
        // percentages of the same length. They are 64-bit because a bounded margin times a large
        // size could pass the int range.
        const std::int64_t w = r.W(), h = r.H();
        out.L += int(w * m.Left / 100);
        out.R -= int(w * m.Right / 100);
        out.T += int(h * m.Top / 100);
        out.B -= int(h * m.Bottom / 100);
    } else {
        out.L += m.Left;
        out.R -= m.Right;
        out.T += m.Top;
        out.B -= m.Bottom;
    }
    return out;
}

// Moves the red, green and blue channels separately by i/n of their distance, truncated toward the
// start colour. For a channel going from 255 to 192 in 4 steps, step 3 moves 63 * 3 / 4 = 47 to
// 208 and step 4 lands exactly on 192.
TColor GradientColor(TColor start, TColor stop, int i, int n)
{
    const TColor a = ResolveColor(start), b = ResolveColor(stop);
    // Step 1 is the pure start colour, not a first move away from it, so a gradient of one single
    // step shows the start colour. The test on n also keeps the division below from a zero
    // divisor.
    if (i <= 1 || n <= 0)
        return a;
    auto channel = [i, n](int from, int to) {
        const int moved = int(std::int64_t(i) * std::abs(from - to) / n);
        return from < to ? from + moved : from - moved;
    };
    return MakeColor(channel(RedOf(a), RedOf(b)), channel(GreenOf(a), GreenOf(b)), channel(BlueOf(a), BlueOf(b)));
}

QList<TGradientLine> GradientPlan(TGradientStyle style, int w, int h)
{
    QList<TGradientLine> lines;
    // An empty background gives no lines, so the step counts below are at least 1.
    if (w <= 0 || h <= 0)
        return lines;
    switch (style) {
    case gsHorizontal:
        for (int i = 0; i < h; ++i)
            lines.append({QPoint(0, i), QPoint(w, i), i + 1, h});
        break;
    case gsVertical:
        for (int i = 0; i < w; ++i)
            lines.append({QPoint(i, 0), QPoint(i, h), i + 1, w});
        break;
    case gsHorizontalCenter: {
        // Lines come in pairs from both outer edges to the middle, so the edges get the first step
        // and the middle the last. For h = 5, m is 2 and the pairs are rows 0 and 5, 1 and 4, 2
        // and 3, with steps 1 to 3 of 3.
        const int m = h / 2;
        for (int i = 0; i <= m; ++i) {
            lines.append({QPoint(0, i), QPoint(w, i), i + 1, m + 1});
            lines.append({QPoint(0, h - i), QPoint(w, h - i), i + 1, m + 1});
        }
        break;
    }
    case gsVerticalCenter: {
        const int m = w / 2;
        for (int i = 0; i <= m; ++i) {
            lines.append({QPoint(i, 0), QPoint(i, h), i + 1, m + 1});
            lines.append({QPoint(w - i, 0), QPoint(w - i, h), i + 1, m + 1});
        }
        break;
    }
    }
    return lines;
}

int TitleHeight(const TTitleMetrics &t)
{
    const TMarginValues &tm = t.TextMargins;
    // Top and bottom are added before the percentage is taken, so the division truncates once: 10
    // and 10 percent of a text 20 high make 4 pixels. The border counts on both sides, the shadow
    // only below.
    int margins = tm.Top + tm.Bottom;
    if (tm.Style == maPercent)
        margins = int(std::int64_t(margins) * t.TextHeight / 100);
    return t.TextHeight + margins + 2 * t.BorderWidth + t.ShadowWidth;
}

namespace {

void PlaceHorizontally(TChartRect &box, int a, int c, const TMarginValues &m)
{
    if (m.Style == maPercent) {
        // Both end columns belong to the extent, hence the + 1. From 0 to 99 it is 100, and 10
        // percent on each side gives a box from 10 to 89.
        const std::int64_t e = std::int64_t(c) - a + 1;
        box.L = a + int(e * m.Left / 100);
        box.R = c - int(e * m.Right / 100);
    } else {
        box.L = a + m.Left;
        box.R = c - m.Right;
    }
}

} // namespace

namespace {

// A title or footer box against the top (title) or the bottom (footer) of
// the area; edge becomes the area's new top or bottom. Vertical percentages
// are of the box's own height.
TChartRect PlaceTitleBox(const TChartRect &area, const TTitleMetrics &t, bool fromTop, int &edge)
{
    const int g = TitleHeight(t);
    const TMarginValues &m = t.Margins;
    auto pixels = [&m, g](int margin) { return m.Style == maPercent ? g * margin / 100 : margin; };
    // The outer margin separates the box from the area's edge, the inner one from the chart. Which
    // of Top and Bottom is which swaps between title and footer.
    const int outer = pixels(fromTop ? m.Top : m.Bottom), inner = pixels(fromTop ? m.Bottom : m.Top);
    TChartRect box;
    PlaceHorizontally(box, area.L, area.R, m);
    if (fromTop) {
        box.T = area.T + outer;
        box.B = box.T + g;
        edge = box.B + inner;
    } else {
        box.B = area.B - outer;
        box.T = box.B - g;
        edge = box.T - inner;
    }
    return box;
}

} // namespace

TTitleLayout LayoutTitles(const TChartRect &area, const TTitleMetrics &title, const TTitleMetrics &footer)
{
    TTitleLayout out;
    // Starts as the whole area; the title then moves only T and the footer only B, so an absent
    // one leaves its edge where it was.
    out.Remaining = area;
    out.HasTitle = title.TakesPart;
    out.HasFooter = footer.TakesPart;
    // the footer is placed from the bottom of the area as it came in
    if (out.HasTitle)
        out.TitleBox = PlaceTitleBox(area, title, true, out.Remaining.T);
    if (out.HasFooter)
        out.FooterBox = PlaceTitleBox(area, footer, false, out.Remaining.B);
    return out;
}

// Works inward from the outer box: it shrinks the box to the text unless fullFrame is set, takes
// off the shadow, then the border, and places the text in what remains. The box is a copy, changed
// along the way.
TTitleBoxPlan PlanTitleBox(TChartRect box, const TTitleMetrics &t, TAlignment alignment, bool fullFrame,
                           bool transparent)
{
    const TMarginValues &tm = t.TextMargins;
    auto horizontal = [&tm](const TChartRect &b, int &ml, int &mr) {
        if (tm.Style == maPercent) {
            ml = int(std::int64_t(b.W()) * tm.Left / 100);
            mr = int(std::int64_t(b.W()) * tm.Right / 100);
        } else {
            ml = tm.Left;
            mr = tm.Right;
        }
    };
    int ml = 0, mr = 0;
    horizontal(box, ml, mr);
    // A percentage here is of the text height, as in TitleHeight, which reserved the room this top
    // margin uses.
    const int mt = tm.Style == maPercent ? int(std::int64_t(tm.Top) * t.TextHeight / 100) : tm.Top;
    const int sw = t.ShadowWidth, bw = t.BorderWidth;
    if (!fullFrame) {
        // The width needed by the text, its margins, the shadow and both borders. Once shadow and
        // borders are taken off, exactly ml + TextWidth + mr remains, so starting the text at ml
        // leaves mr on its right.
        const int c = t.TextWidth + ml + mr + sw + 2 * bw;
        if (alignment == taLeftJustify) {
            box.R = box.L + c;
        } else if (alignment == taRightJustify) {
            box.L = box.R - c;
        } else {
            box.L += (box.W() - c) / 2;
            box.R = box.L + c;
        }
    }
    TTitleBoxPlan plan;
    // The shadow is offset right and down by sw and the box gives up the same strip there. This
    // must come before the border, which surrounds only the box without its shadow.
    if (!transparent && sw > 0) {
        plan.Shadow = true;
        plan.ShadowRect = {box.L + sw, box.T + sw, box.R, box.B};
        box.R -= sw;
        box.B -= sw;
    }
    if (!transparent && bw > 0) {
        plan.Border = true;
        plan.BorderRect = box;
        box = {box.L + bw, box.T + bw, box.R - bw, box.B - bw};
    }
    plan.BackRect = box;
    const int y = box.T + mt;
    int x = box.L + ml;
    if (fullFrame) {
        // Percentage margins are taken again because the box may have lost its shadow and border
        // since the first call. A box shrunk to its text skips this, as its width was built from
        // the first margins.
        horizontal(box, ml, mr);
        if (alignment == taLeftJustify)
            x = box.L + ml;
        else if (alignment == taRightJustify)
            x = box.R - mr - t.TextWidth;
        else
            x = box.L + ml + (box.R - mr - box.L - ml - t.TextWidth + 1) / 2;
    }
    plan.Text = QPoint(x, y);
    return plan;
}

// Sizes the box from the inside out, sets it against its edge of the area, shifts it by the outer
// margins, and gives the chart what lies beyond the box and its margin on the facing side.
TLegendLayout LayoutLegend(const TChartRect &area, const TLegendMetrics &m)
{
    const TMarginValues &dm = m.DataMargins;
    std::int64_t width = m.InnerWidth, height = m.InnerHeight;
    int dmLeft = dm.Left, dmTop = dm.Top;
    // Data margins in percent are of the inner size, unlike the outer margins, which are
    // percentages of the area.
    if (dm.Style == maPercent) {
        width += (dm.Left + dm.Right) * std::int64_t(m.InnerWidth) / 100;
        height += (dm.Top + dm.Bottom) * std::int64_t(m.InnerHeight) / 100;
        dmLeft = int(std::int64_t(dm.Left) * m.InnerWidth / 100);
        dmTop = int(std::int64_t(dm.Top) * m.InnerHeight / 100);
    } else {
        width += dm.Left + dm.Right;
        height += dm.Top + dm.Bottom;
    }
    // With an inner width of 80, data margins of 5 pixels on each side, a border of 1 and a shadow
    // of 3, the box is 80 + 10 + 2 + 3 = 95 wide.
    const int bwb = int(width) + 2 * m.BorderWidth + m.ShadowWidth;
    const int bhb = int(height) + 2 * m.BorderWidth + m.ShadowWidth;

    TChartRect box;
    switch (m.Position) {
    case psLeft: box = {area.L, area.T, area.L + bwb, area.T + bhb}; break;
    case psRight: box = {area.R - bwb, area.T, area.R, area.T + bhb}; break;
    case psTop:
    case psBottom: {
        // Centred across the area; the + 1 sends an odd spare pixel to the left side. Left and
        // right margins have no effect for these two positions.
        const int left = area.L + (area.R - area.L - bwb + 1) / 2;
        box = m.Position == psTop ? TChartRect{left, area.T, left + bwb, area.T + bhb}
                                  : TChartRect{left, area.B - bhb, left + bwb, area.B};
        break;
    }
    }
    int ml = m.Margins.Left, mr = m.Margins.Right, mt = m.Margins.Top, mb = m.Margins.Bottom;
    if (m.Margins.Style == maPercent) {
        ml = int(std::int64_t(area.W()) * ml / 100);
        mr = int(std::int64_t(area.W()) * mr / 100);
        mt = int(std::int64_t(area.H()) * mt / 100);
        mb = int(std::int64_t(area.H()) * mb / 100);
    }
    auto moveBy = [&box](int dx, int dy) { box = {box.L + dx, box.T + dy, box.R + dx, box.B + dy}; };
    TLegendLayout out;
    out.Remaining = area;
    switch (m.Position) {
    case psLeft:
        moveBy(ml, mt);
        // Only the edge facing the legend moves. A legend on the left therefore takes its whole
        // column from the chart, however short its box is.
        out.Remaining.L = box.R + mr;
        break;
    case psRight:
        moveBy(-mr, mt);
        out.Remaining.R = box.L - ml;
        break;
    case psTop:
        moveBy(0, mt);
        out.Remaining.T = box.B + mb;
        break;
    case psBottom:
        moveBy(0, -mb);
        out.Remaining.B = box.T - mt;
        break;
    }
    out.Box = box;
    out.FirstEntry = QPoint(box.L + m.BorderWidth + dmLeft, box.T + m.BorderWidth + dmTop);
    return out;
}

std::int64_t ScaleMax(std::int64_t greatest)
{
    // A chart of zeros gets a scale of 1, since the scale is the divisor when values become
    // pixels.
    std::int64_t s = std::max<std::int64_t>(greatest, 1);
    // Values up to 10 stay as they are and multiples of 10 are not raised: 7 stays 7, 20 stays 20,
    // 11 becomes 20.
    if (s > 10 && s % 10 != 0)
        s = (s / 10) * 10 + 10;
    return s;
}

QList<std::int64_t> AxisValues(std::int64_t s)
{
    QList<std::int64_t> values{0};
    // s * k / 10 is s / 10 * k computed so that halves stay exact
    for (int k = 1; k <= 9; ++k)
        values.append(rnd(double(s) * k / 10.0));
    // The end of the scale is added as it is, not through a double, so it stays exact even beyond
    // 53 bits.
    values.append(s);
    return values;
}

std::int64_t ValueY(std::int64_t v, int Q, int top, std::int64_t s)
{
    const std::int64_t span = std::int64_t(Q) - top + 1;
    // Zero lands on Q + 1, one row below the plot, and v = s on top. With Q = 199, top = 0 and s =
    // 100 the span is 200, so a value of 50 gives y = 200 - 100 = 100. s must not be 0.
    return Q + 1 - Div(v * span, s);
}

int AxisLabelStep(int Q, int top, std::int64_t s, int TextHeight)
{
    const QList<std::int64_t> values = AxisValues(s);
    // Each candidate divides 10, so the label at the end of the scale is drawn with any of them.
    // Over a span of 200 with s = 100, steps 1, 2 and 5 stand 20, 40 and 100 pixels apart, so a
    // text 25 high gets step 2.
    for (int step : {1, 2, 5}) {
        if (ValueY(values[0], Q, top, s) - ValueY(values[step], Q, top, s) >= TextHeight)
            return step;
    }
    return 10;
}

TSlotLayout LayoutSlots(int aL, int aR, int labelWidth, int n, TMultiBarKind kind)
{
    TSlotLayout s;
    s.xL = aL + labelWidth;
    if (n <= 0)
        return s;
    const int gapDiv = kind == mbkSideBySide ? 5 : 3;
    // The first division only estimates the gap. One gap is then set aside for the space before
    // the first slot, and both widths are worked out again. With 200 pixels, 4 slots and side by
    // side bars: P = 50, gap = 10, then P = 190 / 4 = 47 and gap = 9, which leaves slots 38 wide.
    int P = (aR - s.xL + 1) / n;
    int gap = P / gapDiv;
    P = (aR - s.xL + 1 - gap) / n;
    gap = P / gapDiv;
    s.P = P - gap;
    s.Gap = gap;
    return s;
}

QList<int> SlotLefts(const TSlotLayout &s, int n, int aR)
{
    QList<int> lefts;
    // The pixels lost to the divisions in LayoutSlots. Each slot start shifts one pixel more than
    // the one before until they are used up: with a pitch of 47 and 2 spare pixels, the starts lie
    // 48, 48 and 47 apart.
    const std::int64_t spare = std::max<std::int64_t>(0, aR - (s.xL + s.Gap + std::int64_t(n) * (s.P + s.Gap)));
    for (int i = 0; i < n; ++i)
        lefts.append(int(s.xL + s.Gap + std::int64_t(i) * (s.P + s.Gap) + std::min<std::int64_t>(i, spare)));
    return lefts;
}

int LabelBandHeight(int greatestExtent, int pad, bool rotated, int maxRotated)
{
    const int M = greatestExtent + pad;
    return rotated ? std::min(M, maxRotated) : M;
}

TChartRect BarRect(int x, int P, int p, int c, std::int64_t v, int Q, int top, std::int64_t s,
                   TMultiBarKind kind, int maxBarWidth, int V)
{
    TChartRect r{x, top, x + P, Q};
    if (kind == mbkSideBySide && c > 0) {
        // Both edges are rounded from the same fraction of the slot, so one bar's right edge
        // equals the next one's left edge and rounding errors do not add up. With P = 99 and c =
        // 4, bar 1 runs from x + 25 to x + 50.
        r.L = x + rnd((P + 1.0) / c * p);
        r.R = x + rnd((P + 1.0) / c * (p + 1));
    }
    if (r.R - r.L + 1 > maxBarWidth) {
        // Half of what is left when each bar takes V and 5 pixels of spacing. With P = 100, c = 2
        // and V = 15 it is (100 - 30 - 10) / 2 = 30, so the bars start at x + 30 and x + 50.
        const std::int64_t f = (P - std::int64_t(c) * V - std::int64_t(c) * 5) / 2;
        if (kind == mbkOverByOver || f < 1) {
            // Overlaid bars, or bars without room for the spacing, are trimmed equally on both
            // sides and keep their centre. From 51 columns to a maximum of 15, 18 go on each side.
            const int z = (r.R - r.L - maxBarWidth + 1) / 2;
            r.L += z;
            r.R -= z;
        } else {
            r.L = int(x + f + std::int64_t(p) * (V + 5));
            r.R = r.L + V;
        }
    }
    const std::int64_t span = std::int64_t(Q) - top + 1;
    // The same height as ValueY, since top + span is Q + 1. A value of 0 puts T one row below B.
    r.T = int(top + span - Div(v * span, s));
    return r;
}

QList<QPoint> MarkerPolygon(int shape, int x, int y, int r)
{
    const int L = x - r, T = y - r, R = x + r, B = y + r;
    switch (shape) {
    case 0: return {{x, T}, {R, y}, {x, B}, {L, y}};
    // The corner order makes two sides cross in the middle: closed as a polygon, this is two
    // triangles meeting at their tips, not a square.
    case 3: return {{L, T}, {R, T}, {L, B}, {R, B}};
    case 4: return {{x, T}, {R, B}, {L, B}};
    case 5: return {{x, B}, {R, T}, {L, T}};
    default: return {};
    }
}

std::int64_t PieShare(std::int64_t v, std::int64_t U, std::int64_t sum)
{
    // Multiplied before dividing to keep the precision; sum must not be 0. Three equal values on a
    // circle of 400 units get 133 each, so shares may add up to less than U.
    return Div(v * U, sum);
}

QPoint PiePoint(std::int64_t t, std::int64_t U, int cx, int cy, int rx, int ry)
{
    // An empty circle has no units to divide by and takes the rightmost point. As y grows
    // downward, a quarter of U leads to the lowest point.
    const double a = U == 0 ? 0.0 : 2 * std::numbers::pi * double(t) / double(U);
    return QPoint(cx + rnd(std::cos(a) * rx), cy + rnd(std::sin(a) * ry));
}

QList<TChartRect> PlacePieLabels(const TChartRect &area, QPoint c, int rx, int ry, int lw,
                                 const QList<TPieLabelInput> &labels, int gap, int roomyGap)
{
    const qsizetype n = labels.size();
    // Every label starts as left out (R < L) and is given a real box only when its side has been
    // placed as a whole.
    QList<TChartRect> boxes(n, TChartRect{0, 0, -1, -1});
    const int height = area.B - area.T;
    if (n == 0 || height <= 0 || area.R <= area.L)
        return boxes;
    const double ox = double(std::max(0, rx)) + lw, oy = double(std::max(0, ry)) + lw;
    // The label's wanted middle height: where its leader would end.
    QList<double> wanted(n);
    QList<int> side(n); // 0 right, 1 left
    for (qsizetype i = 0; i < n; ++i) {
        wanted[i] = c.y() + std::sin(labels[i].Angle) * oy;
        side[i] = std::cos(labels[i].Angle) >= 0 ? 0 : 1;
    }
    auto need = [&](int Side, const QList<bool> &kept) {
        std::int64_t total = 0;
        int count = 0;
        for (qsizetype i = 0; i < n; ++i)
            if (kept[i] && side[i] == Side) {
                total += labels[i].Height;
                ++count;
            }
        // Gaps stand only between labels, so one label needs its height alone and an empty side
        // needs 0.
        return total + std::int64_t(std::max(0, count - 1)) * gap;
    };
    QList<bool> kept;
    kept.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        kept.append(labels[i].Width > 0 && labels[i].Height > 0);
    // Too many on one side: those nearest the top and bottom move over
    // while the other side has room for them.
    for (int from = 0; from < 2; ++from) {
        const int to = 1 - from;
        while (need(from, kept) > height) {
            qsizetype best = -1;
            for (qsizetype i = 0; i < n; ++i) {
                if (!kept[i] || side[i] != from)
                    continue;
                // A small cosine means the sector points nearly straight up or down, where
                // changing sides moves its label the least.
                if (best < 0 || std::abs(std::cos(labels[i].Angle)) < std::abs(std::cos(labels[best].Angle)))
                    best = i;
            }
            // A move is made only if the other side still fits afterwards. So a side that received
            // labels is not too full itself, and the second round does not send them back.
            if (best < 0 || need(to, kept) + gap + labels[best].Height > height)
                break;
            side[best] = to;
        }
    }
    // Still too many: the smallest sectors' labels are left out.
    for (int s = 0; s < 2; ++s) {
        while (need(s, kept) > height) {
            qsizetype least = -1;
            for (qsizetype i = 0; i < n; ++i)
                if (kept[i] && side[i] == s && (least < 0 || labels[i].Value < labels[least].Value))
                    least = i;
            if (least < 0)
                break;
            kept[least] = false;
        }
    }
    // How far above or below the pie's middle row a label must stand to
    // keep clear of the grown ellipse within the area's width: 0 anywhere,
    // below 0 nowhere.
    auto bandOf = [&](qsizetype i, int s) {
        const int width = labels[i].Width;
        // The width left between the pie's middle column and the label when the label is pushed
        // against the area's edge.
        const double room = s == 0 ? double(area.R) - width - 1 - c.x() : double(c.x()) - 1 - width - area.L;
        // Solves the ellipse for the height at which its half width equals that room. With ox =
        // 100, oy = 50 and a room of 60 it gives 50 * 0.8 = 40: the label must end 40 pixels above
        // the middle row or start 40 below it.
        return room < 0 ? -1.0 : room >= ox ? 0.0 : oy * std::sqrt(1 - (room / ox) * (room / ox));
    };
    // The boxes of one side's labels (order: by wanted height), each a
    // pixel clear of the grown ellipse: down from the top, each below the
    // one before (above or below the pie where it is too wide beside it),
    // then up from the bottom where the last ones passed it. False when
    // one of them cannot stand whole there.
    // Scratch room for one side's run (bounded by n), kept over the runs.
    std::vector<double> band(n);
    // These are indexed by the position in the order passed to placeSide, not by label, and each
    // run overwrites them.
    std::vector<int> tops(n);
    std::vector<TChartRect> placed(n);
    auto placeSide = [&](int s, std::span<const qsizetype> order, int g) {
        const qsizetype count = qsizetype(order.size());
        for (qsizetype k = 0; k < count; ++k)
            band[k] = bandOf(order[k], s);
        auto clearOf = [&](qsizetype k, int top, int h) {
            return band[k] <= 0 || top + h <= c.y() - band[k] || top >= c.y() + band[k];
        };
        int next = area.T;
        for (qsizetype k = 0; k < count; ++k) {
            const TPieLabelInput &l = labels[order[k]];
            const int want = int(std::lround(wanted[order[k]] - l.Height / 2.0));
            int top = std::max(next, want);
            if (!clearOf(k, top, l.Height)) {
                const int above = int(std::floor(c.y() - band[k])) - l.Height;
                const int below = std::max(next, int(std::ceil(c.y() + band[k])));
                // Above is possible only if it does not run into the label before; of the two
                // places, the one nearer the wanted height wins.
                top = above >= next && std::abs(above - want) <= std::abs(below - want) ? above : below;
            }
            tops[k] = top;
            next = top + l.Height + g;
        }
        // The downward pass may have run past the bottom. This one pulls labels up from the last
        // to the first, each making room for the one below it.
        int limit = area.B;
        for (qsizetype k = count - 1; k >= 0; --k) {
            const TPieLabelInput &l = labels[order[k]];
            int top = std::min(tops[k], limit - l.Height);
            // Pulling a label up can push it into the pie's rows, and then it has to go on until
            // it is wholly above the pie.
            if (!clearOf(k, top, l.Height))
                top = std::min(top, int(std::floor(c.y() - band[k])) - l.Height);
            // Held at the top of the area even if labels now overlap; the last pass detects that
            // and refuses the arrangement.
            tops[k] = std::max(area.T, top);
            limit = tops[k] - g;
        }
        int free = area.T;
        for (qsizetype k = 0; k < count; ++k) {
            const TPieLabelInput &l = labels[order[k]];
            const int top = tops[k], bottom = top + l.Height;
            if (band[k] < 0 || top < free || bottom > area.B)
                return false;
            // The grown ellipse's half width over the label's rows.
            const double nearest = std::clamp(double(c.y()), double(top), double(bottom)) - c.y();
            // Uses the label's row nearest to the middle, where the ellipse is widest beside it.
            // With ox = 100 and oy = 50, a label ending 30 above the middle meets a half width of
            // 80 and starts 81 from the centre column.
            const double reach = std::abs(nearest) < oy ? ox * std::sqrt(1 - (nearest / oy) * (nearest / oy)) : 0.0;
            // Half the gap from the middle column too: above or below the
            // pie, the other side's labels stand across it.
            const int clear = s == 0 ? std::max(c.x() + int(std::ceil(reach)) + 1, c.x() + g / 2)
                                     : std::min(c.x() - int(std::ceil(reach)) - 1, c.x() - g / 2) - l.Width;
            const int left = std::max(area.L, std::min(clear, area.R - l.Width));
            // Kept inside the area only where that leaves it clear of the pie.
            if (s == 0 ? left < clear : left > clear)
                return false;
            placed[k] = {left, top, left + l.Width, bottom};
            free = bottom + g;
        }
        return true;
    };
    for (int s = 0; s < 2; ++s) {
        std::vector<qsizetype> order;
        for (qsizetype i = 0; i < n; ++i)
            if (kept[i] && side[i] == s && bandOf(i, s) >= 0)
                order.push_back(i);
        // Ordered by wanted height so that leaders on one side do not swap places; equal heights
        // keep the input order.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return wanted[a] < wanted[b]; });
        // A label with no place of its own on the side is left out first.
        std::erase_if(order, [&](qsizetype i) { return !placeSide(s, std::span<const qsizetype>(&i, 1), gap); });
        // Where the side cannot hold them all, the smallest sector's label
        // goes first (bounded: one fewer each round).
        while (!order.empty()) {
            // As far apart as the side's room lets them stand (roomyGap,
            // then halfway, then gap) before a label is left out.
            const int roomy = std::max(gap, roomyGap);
            // Tries the widest spacing first. The loop stops at the first success, because placed
            // then holds the boxes of exactly that spacing.
            bool fits = false;
            for (const int g : {roomy, (roomy + gap) / 2, gap})
                if ((fits = placeSide(s, order, g)))
                    break;
            if (fits) {
                for (qsizetype k = 0; k < qsizetype(order.size()); ++k)
                    boxes[order[k]] = placed[k];
                break;
            }
            const auto least = std::min_element(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
                return labels[a].Value < labels[b].Value;
            });
            // Ends at the latest with one label, since each one left in the order was found to fit
            // alone at the smallest gap.
            order.erase(least);
        }
    }
    return boxes;
}

QList<double> PieMidAngles(const QList<std::int64_t> &values, std::int64_t sum, std::int64_t U)
{
    QList<double> angles;
    angles.reserve(values.size());
    std::int64_t t = 0;
    for (const std::int64_t v : values) {
        const std::int64_t share = PieShare(v, U, sum);
        // Sums the rounded shares rather than exact fractions, so the middles belong to the
        // sectors PieShare yields. For values 1 and 3 with U = 400 the shares are 100 and 300 and
        // the middles lie at 50 and 250 units.
        t += share;
        angles.append(U <= 0 ? 0.0 : 2 * std::numbers::pi * (double(t) - double(share) / 2) / double(U));
    }
    return angles;
}

TPieFrame PieFrame(const TChartRect &outline, int depth, int sw, int bw)
{
    TPieFrame frame;
    TChartRect area = outline;
    // Works at the level of the pie's base first, because shadow and border are taken off there,
    // and lifts the result by depth at the end. An outline of 200 x 120 at the origin with depth
    // 20, sw 5 and bw 3 gives a face from (2, 2) to (193, 93).
    area.T += depth;
    frame.Shadow = area;
    if (sw > 0) {
        area.R -= sw;
        area.B -= sw;
    }
    if (bw > 0) {
        // Half the border rounded up, so an odd border width does not reach outside the outline.
        const int e = bw / 2 + bw % 2;
        area = {area.L + e, area.T + e, area.R - e, area.B - e};
    }
    area.T -= depth;
    area.B -= depth;
    frame.Face = area;
    return frame;
}

TChartRect PieOutline(const TChartRect &room, int w, int h)
{
    w = std::min(w, room.R - room.L);
    h = std::min(h, room.B - room.T);
    // The empty result has R equal to L, which is what FitPie's trial tests for.
    if (w < 1 || h < 1)
        return {room.L, room.T, room.L, room.T};
    const int L = room.L + (room.R - room.L - w) / 2, T = room.T + (room.B - room.T - h) / 2;
    return {L, T, L + w, T + h};
}

TPieFit FitPie(const TPieFitInput &in)
{
    const int lw = std::max(0, in.LineWidth);
    const qsizetype n = in.Labelled.size();
    // Stands in when no wrapping is given, so the loops still run once. A default QSize is not
    // positive, so PlacePieLabels leaves these labels out and only the size of the pie counts.
    const QList<QList<QSize>> none{QList<QSize>(n)};
    const QList<QList<QSize>> &wrappings = in.Wrappings.isEmpty() ? none : in.Wrappings;
    // The labels from the largest sector's down (a layout's share counts
    // them so, see below).
    std::vector<qsizetype> bySize(n);
    std::iota(bySize.begin(), bySize.end(), qsizetype(0));
    // Stable, so that labels of equal sectors keep their order and the share comes out the same on
    // each run.
    std::stable_sort(bySize.begin(), bySize.end(), [&](qsizetype x, qsizetype y) {
        return in.Values.value(in.Labelled[x]) > in.Values.value(in.Labelled[y]);
    });
    TPieFit best;
    for (int r = 0; r < int(in.Rooms.size()); ++r) {
        const TChartRect &room = in.Rooms[r];
        const int roomW = room.R - room.L, roomH = room.B - room.T;
        if (roomW < 1 || roomH < 1)
            continue;
        // The widest a pie of height h may be: the room's width, the face
        // (the outline without its side) at most MaxAspect times as wide
        // as high, square when circled; never narrower than high (a
        // circle, not a standing ellipse).
        auto widest = [&](int h) {
            std::int64_t w = roomW;
            // The limit is on the face, so depth comes off the height first: a height of 120 with
            // depth 20 and an aspect of 1.5 allows 150. Values below 1 set no limit.
            if (in.MaxAspect >= 1.0)
                w = std::min<std::int64_t>(w, std::int64_t(std::floor(std::max(1, h - in.Depth) * in.MaxAspect)));
            if (in.Circled)
                w = std::min<std::int64_t>(w, h);
            return int(std::max<std::int64_t>(w, std::min(h, roomW)));
        };
        for (int j = 0; j < int(wrappings.size()); ++j) {
            const QList<QSize> &sizes = wrappings[j];
            // Lays out one candidate completely: outline, face, angles, label boxes and the counts
            // that Score needs. It changes nothing outside, so sizes can be tried in any order.
            auto trial = [&](int w, int h) {
                TPieFit f;
                f.Room = r;
                f.Wrapping = j;
                f.Outline = PieOutline(room, w, h);
                f.Labels = int(n);
                f.Boxes.fill(TChartRect{0, 0, -1, -1}, n);
                if (f.Outline.R <= f.Outline.L)
                    return f;
                f.Face = PieFrame(f.Outline, in.Depth, in.ShadowWidth, in.BorderWidth).Face;
                const TChartRect &a = f.Face;
                const std::int64_t U = 2 * std::int64_t(a.W()) + 2 * std::int64_t(a.H());
                const QList<double> angles = PieMidAngles(in.Values, in.Sum, U);
                QList<TPieLabelInput> labels(n);
                for (qsizetype i = 0; i < n; ++i) {
                    const qsizetype k = in.Labelled[i];
                    labels[i] = {angles.value(k), sizes.value(i).width(), sizes.value(i).height(), in.Values.value(k)};
                }
                // Clear of the face and its side alike.
                const int cx = a.L + a.W() / 2, cy = a.T + a.H() / 2 + in.Depth / 2;
                // Half the depth is added to both the centre and the vertical radius, so the
                // ellipse covers the side too. For a face 100 high and a depth of 20 it reaches
                // from the face's top to 120 below.
                f.Boxes = PlacePieLabels(room, QPoint(cx, cy), a.W() / 2, a.H() / 2 + in.Depth / 2, lw, labels, 2, kPieLabelGap);
                // The share counts the labels kept from the largest sector
                // down to the first left out: the smaller sectors' labels
                // kept past it buy no larger pie.
                double kept = 0, all = 0;
                bool leading = true;
                for (const qsizetype i : bySize) {
                    const double v = double(std::max<std::int64_t>(0, labels[i].Value));
                    all += v;
                    const bool shown = f.Boxes[i].R >= f.Boxes[i].L;
                    f.Kept += shown ? 1 : 0;
                    // Once false it stays false. With labelled values 50, 30 and 20 and the label
                    // of 30 missing, the share is 50 / 100, although Kept counts two labels.
                    leading = leading && shown;
                    kept += leading ? v : 0;
                }
                f.KeptShare = all > 0 ? kept / all : 0.0;
                return f;
            };
            // Whether a w x h pie keeps every label that need keeps.
            auto keeps = [&](int w, int h, const TPieFit &need, TPieFit &into) {
                TPieFit t = trial(w, h);
                for (qsizetype i = 0; i < n; ++i)
                    if (need.Boxes[i].R >= need.Boxes[i].L && t.Boxes[i].R < t.Boxes[i].L)
                        return false;
                // Written only on success, so after a failed try the caller still holds the last
                // layout that worked.
                into = std::move(t);
                return true;
            };
            // A few heights from the highest pie down to the smallest: at
            // each, the labels a circle of that height keeps; then the
            // highest pie up to the next height that keeps them all, and
            // the widest at that height (halving searches, bounded).
            const int top = std::min(roomH, roomW);
            // Starts from a circle, so the lower side of the room limits it. The smallest height
            // never exceeds the highest, even in a tiny room.
            const int lo = std::clamp(in.Depth + in.MinHeight, 1, top);
            // Strictly falling, without repeats: a top of 200 with depth 20 and MinHeight 20 gives
            // 200, 150, 100 and 40.
            QList<int> levels{top};
            for (const int h : {top * 3 / 4, top / 2, lo})
                if (h >= lo && h < levels.last())
                    levels.append(h);
            QList<TChartRect> above; // the boxes kept at the height above
            for (qsizetype l = 0; l < levels.size(); ++l) {
                TPieFit fit = trial(levels[l], levels[l]);
                // A copy, because the searches replace fit while still comparing against the
                // labels this level kept.
                const TPieFit need = fit;
                // A lower pie keeping no label that the one above it does
                // not is worth less than that one.
                bool more = l == 0;
                for (qsizetype i = 0; i < n && !more; ++i)
                    more = need.Boxes[i].R >= need.Boxes[i].L && above[i].R < above[i].L;
                // Set before a level is passed over, so each level is compared with the one
                // directly above it, whether that one was used or not.
                above = need.Boxes;
                if (!more)
                    continue;
                int h = levels[l];
                if (l > 0) {
                    // The height above is known to fail, as it lacks a label this level keeps. The
                    // search holds h as a height that worked and bad as one that failed until they
                    // are neighbours.
                    int bad = levels[l - 1];
                    while (bad - h > 1) {
                        const int mid = h + (bad - h) / 2;
                        (keeps(mid, mid, need, fit) ? h : bad) = mid;
                    }
                }
                const int most = widest(h);
                // The greatest width is tried first and ends the search if it works. Otherwise the
                // width is halved between the circle, which is known to work, and that width.
                if (most > h && !keeps(most, h, need, fit)) {
                    int good = h, bad = most;
                    while (bad - good > 1) {
                        const int mid = good + (bad - good) / 2;
                        (keeps(mid, h, need, fit) ? good : bad) = mid;
                    }
                }
                // The first layout is taken even with a score of 0; later ones must be strictly
                // better, so a tie keeps the earlier room and wrapping.
                if (best.Room < 0 || fit.Score() > best.Score())
                    best = std::move(fit);
            }
        }
    }
    return best;
}

int PanelCaptionTop(int T, int B, int textHeight)
{
    // A panel from 10 to 50 with a text 20 high gives 20. A text higher than the panel starts
    // above T and overhangs at both ends.
    return T + (B - T - textHeight) / 2;
}

} // namespace zb::chart
