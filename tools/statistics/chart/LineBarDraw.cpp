// The line and bar chart of TOrvChart: value axis, category layout, bars,
// lines with partial periods, markers and the hot regions of the hints.
#include "tools/statistics/chart/OrvChart.h"

#include "tools/statistics/chart/AxisLabels.h"
#include "tools/statistics/chart/Categories.h"
#include "tools/statistics/chart/ChartCanvas.h"

#include <algorithm>
#include <numeric>

namespace zb::chart {

namespace {

// Shared by bars, markers and dashed line ends, so that a partial period gets the same lighter
// tone in whichever form a series is drawn.
constexpr int kPartialLighten = 40;

} // namespace

// Room is taken from the bottom up: caption, label band, axis line, and only then is the plot's
// bottom Q known, so the labels are planned before anything is scaled. The slot loop draws bars
// and merely collects the line points; lines and then markers follow after it, so they lie over
// the bars of every category. labelsLeft goes to the label planner as the left limit beside aR.
void TOrvChart::DrawLineBar(TChartCanvas &canvas, TChartRect area, int labelsLeft)
{
    const TChartStylesSettings &st = m_ChartStylesSettings;
    const TLineSettings &ls = st.LineSettings();
    const TBarSettings &bs = st.BarSettings();
    int aL = area.L, aT = area.T, aR = area.R, aB = area.B;

    const TBottomAxisText &caption = st.BottomAxisText();
    if (caption.Visible() && !caption.Text().isEmpty()) {
        canvas.SetFont(caption.Font());
        aB -= canvas.TextHeight(caption.Text());
        const int tw = canvas.TextWidth(caption.Text());
        const int x = caption.Align() == taLeftJustify ? aL : caption.Align() == taRightJustify ? aR - tw : aL + (aR - aL - tw) / 2;
        canvas.TextOut(x, aB, caption.Text());
        DrawnTexts.append({caption.Text(), {x, aB, x + tw, aB + canvas.TextHeight(caption.Text())}});
    }

    // ItemRects, ItemLabels, ItemValues and ItemCategories are parallel lists that HintAt reads by
    // one index, so every append below must go to all four. They are emptied before the early
    // return, so a chart without labels or items keeps no old regions.
    ItemRects.clear();
    ItemLabels.clear();
    ItemValues.clear();
    ItemCategories.clear();
    CategoryLabels.clear();
    // Room for a marker that sits on the axis: half the radius plus 3, so radius 4 gives 5. It is
    // 0 when no markers are drawn.
    const int pad = ls.PointVisible() && ls.PointRadius() > 0 ? std::min(ls.PointRadius(), kMaxDrawingWidth) / 2 + 3 : 0;
    QStringList labels;
    labels.reserve(m_Series.Labels().size());
    for (const QString &label : m_Series.Labels())
        labels.append(AxisCategoryLabel(m_SerDataType, label, m_WeekStartDayNo));
    const int n = int(labels.size());
    const QList<TSerRecord> &items = m_Series.Items();
    const QList<TColor> &colors = m_Series.Colors();
    auto colorOf = [&colors](qsizetype i) { return i < colors.size() ? colors[i] : clBlack; };
    if (n == 0 || items.isEmpty())
        return;

    // Value axis and layout.
    std::int64_t greatest = 0;
    // Only series that take part count, so a hidden one does not stretch the scale. Starting from
    // 0 means negative values never lower it.
    for (const TSerRecord &r : items)
        if (r.TakesPart())
            for (int i = 0; i < n; ++i)
                greatest = std::max<std::int64_t>(greatest, r.ValueAt(i));
    const std::int64_t s = ScaleMax(greatest);
    const TAxis &left = st.LeftAxis();
    const TAxis &bottom = st.BottomAxis();
    canvas.SetFont(left.LabelsFont());
    const QList<std::int64_t> axisValues = AxisValues(s);
    QStringList axisLabels;
    int lw = 0;
    for (std::int64_t v : axisValues) {
        axisLabels.append(ValueText(v));
        lw = std::max(lw, canvas.TextWidth(axisLabels.last()));
    }
    const int spaceHeight = canvas.TextHeight(QStringLiteral(" "));
    const TSlotLayout layout = LayoutSlots(aL, aR, lw, n, bs.MultiBarKind());
    const int P = layout.P;

    const QList<int> lefts = SlotLefts(layout, n, aR);

    // The category labels: whole, shortened or thinned out, never over
    // one another; the band below the axis is as high as they need.
    canvas.SetFont(bottom.LabelsFont());
    const bool rotated = st.BottomRotated();
    const int maxRotated = std::clamp(st.BottomRotatedMaxHeight(), 0, kMaxDrawingWidth);
    // The planner gets the slot width P and the pitch P + Gap. The height allowed for rotated text
    // is reduced by pad, because the band is later moved down by pad.
    TAxisLabelPlan plan =
        PlanAxisLabels(canvas.Metrics(), labels, lefts, {P, P + layout.Gap, labelsLeft, aR, rotated, std::max(0, maxRotated - pad)});
    const int M = LabelBandHeight(plan.Height, pad, rotated, maxRotated);
    CategoryLabels.resize(n);
    for (int i = 0; i < n; ++i)
        CategoryLabels[i].Text = labels[i];

    const bool pictureShown = bs.PictureVisible() && !bs.Picture().Empty();
    if (pictureShown)
        canvas.StretchDraw({layout.xL, aT, aR, aB}, bs.Picture().Graphic());
    const int bottomBw = bottom.AxisBorder().ActiveWidth();
    const int Q = aB - M - bottomBw;
    const int top = aT + spaceHeight;
    PlotRect = {layout.xL, top, aR, Q};
    auto yOf = [Q, top, s](std::int64_t v) { return int(ValueY(v, Q, top, s)); };

    canvas.SetFont(left.LabelsFont());
    const TLineBorder &grid = left.LinesBorder();
    // A short chart labels every second (or fifth, or only the first and
    // last) step, so that no label is drawn over another; the grid keeps
    // every line.
    const int labelStep = AxisLabelStep(Q, top, s, spaceHeight);
    // Eleven steps, 0 to 10, so AxisValues has to give at least that many values. labelStep thins
    // out only the texts; the grid lines below are drawn for every k.
    for (int k = 0; k <= 10; ++k) {
        const int y = yOf(axisValues[k]);
        if (k % labelStep == 0) {
            const int x = aL + lw - canvas.TextWidth(axisLabels[k]);
            canvas.TextOut(x, y - spaceHeight, axisLabels[k]);
            DrawnTexts.append({axisLabels[k], {x, y - spaceHeight, aL + lw, y - spaceHeight + canvas.Metrics().height()}});
        }
        if (grid.Active()) {
            canvas.SetPen(grid.BorderColor(), grid.BorderWidth(), grid.Style());
            canvas.Line(aL, y, aR, y);
        }
    }
    // The axis line; without it the layout above still holds and only the line is left out.
    const TLineBorder &leftLine = left.AxisBorder();
    if (leftLine.Active()) {
        const int bw = leftLine.BorderWidth();
        canvas.SetPen(leftLine.BorderColor(), bw, leftLine.Style());
        // A wide pen is centred on its coordinate, so bw / 2 moves the line right until it starts
        // about at aL + lw, clear of the labels.
        canvas.Line(aL + lw + bw / 2, aT, aL + lw + bw / 2, Q + 1);
    }

    // Category axis.
    canvas.SetFont(bottom.LabelsFont());
    // The band is shifted down by pad, which leaves that many pixels between the axis and the
    // labels. With aB 300, M 40 and pad 5 it runs from 265 to 305, while Q is 260 without an axis
    // line.
    const int bandTop = aB + pad - M, bandBottom = aB + pad;
    // Where the vertical grid lines end: the top of the band, or the middle of the axis line when
    // there is one.
    int refY = bandTop;
    if (bottomBw > 0) {
        refY = aB - M - bottomBw / 2;
        canvas.SetPen(bottom.AxisBorder().BorderColor(), bottomBw, bottom.AxisBorder().Style());
        canvas.Line(layout.xL, refY, aR, refY);
    }
    // The labels were planned before the band's place was known, so they are moved there now,
    // before their boxes are recorded.
    MoveAxisLabels(plan, bandTop);
    for (const TAxisLabel &label : plan.Labels) {
        // Category counts from 0 and days of the month from 1. The red lasts for one label only,
        // since the font is set again after each.
        if (m_SerDataType == stdMonth && IsWeekendDay(label.Category + 1, m_MonthNo, m_YearNo))
            canvas.SetFontColor(clRed);
        if (rotated) {
            canvas.TextOutRotated(label.Origin, label.Text, kAxisLabelAngle);
            DrawnTexts.append({label.Text, label.Box, label.Outline});
        } else {
            canvas.DrawWrapped({label.Room.L, bandTop, label.Room.R, bandBottom}, label.Text, true);
            DrawnTexts.append({label.Text, label.Box});
        }
        canvas.SetFont(bottom.LabelsFont());
        TCategoryLabel &category = CategoryLabels[label.Category];
        category.Whole = label.Whole;
        // Only a label that is shortened or wrapped out of its whole text needs an outline: HintAt
        // tests it to show the full text when the mouse is over it.
        if (!label.Whole)
            category.Outline = label.Outline;
    }

    // These lists hold indexes into items, not copies, because the colour of a series follows its
    // place in items. A series with both flags is in both lists.
    QList<qsizetype> lineSeries, barSeries;
    for (qsizetype k = 0; k < items.size(); ++k) {
        if (items[k].ShowLine)
            lineSeries.append(k);
        if (items[k].ShowBar)
            barSeries.append(k);
    }
    // One point for each category, also for periods the series does not cover, so that index i is
    // always category i. DrawSeriesLine and the marker loop cut to the covered periods themselves.
    QList<QList<QPoint>> points(lineSeries.size());
    for (QList<QPoint> &list : points)
        list.reserve(n);
    const TShadow &barShadow = bs.Shadow();
    const TFrameBorder &barBorder = bs.Border();
    const int sw = barShadow.ActiveWidth(), bbw = barBorder.ActiveWidth();
    const int maxBarWidth = std::clamp(bs.MaxBarWidth(), -kMaxDrawingWidth, kMaxDrawingWidth);
    const int V = maxBarWidth + sw + bbw;
    // At least 5 pixels each way, so even a tiny or hidden marker has a hot square of 11 by 11
    // pixels, as HintAt counts both edges.
    const int hotHalf = std::clamp(ls.PointRadius(), 5, kMaxDrawingWidth);
    const TLineBorder &vgrid = bottom.LinesBorder();
    // The sorted working copy. It is not reset between categories, so series of equal value keep
    // the order the category before left them in.
    QList<qsizetype> bars = barSeries;

    for (int i = 0; i < n; ++i) {
        const int x = lefts[i];
        const int xc = x + P / 2;
        const int period = i + 1;
        if (vgrid.Active() && !pictureShown) {
            canvas.SetPen(vgrid.BorderColor(), vgrid.BorderWidth(), vgrid.Style());
            canvas.Line(xc, aT, xc, refY);
        }
        for (qsizetype j = 0; j < lineSeries.size(); ++j)
            points[j].append(QPoint(xc, yOf(items[lineSeries[j]].ValueAt(i))));

        // Bars: over one another the largest is drawn first.
        if (bs.MultiBarKind() == mbkOverByOver)
            std::stable_sort(bars.begin(), bars.end(),
                             [&items, i](qsizetype a, qsizetype b) { return items[a].ValueAt(i) > items[b].ValueAt(i); });
        const int c = int(bars.size());
        for (int p = 0; p < c; ++p) {
            const TSerRecord &r = items[bars[p]];
            const std::int64_t v = r.ValueAt(i);
            ItemLabels.append(r.Name);
            ItemValues.append(v);
            // The entry is made before the bar is known to be drawn. The placeholder has R less
            // than L, which HintAt skips, so a bar left out for its period or a value below 1
            // never answers a hint.
            ItemRects.append({0, 0, -1, -1});
            ItemCategories.append(i);
            if (!r.PeriodInside(period) || r.DrawsNothing() || v < 1)
                continue;
            TChartRect rect = BarRect(x, P, p, c, v, Q, top, s, bs.MultiBarKind(), maxBarWidth, V);
            ItemRects.last() = rect;
            const TColor color = colorOf(bars[p]);
            const bool partial = r.PartialPeriod(period);
            // Used for the shadow only. The rectangle takes its colour from the argument; ellipse
            // and pyramid use the pen and brush set just before the call.
            auto shape = [&](const TChartRect &b) {
                if (bs.BarStyle() == bsEllipse)
                    canvas.Ellipse(b);
                else if (bs.BarStyle() == bsPyramid)
                    canvas.Polygon({QPoint(b.L + (b.R - b.L + 1) / 2, b.T), QPoint(b.R, b.B), QPoint(b.L, b.B)});
                else
                    canvas.FillRect(b, barShadow.ShadowColor());
            };
            if (sw > 0) {
                canvas.SetPen(barShadow.ShadowColor());
                canvas.SetBrush(barShadow.ShadowColor());
                // The shadow lies to the right and above by sw: with sw 3, columns 10 to 20 become
                // 13 to 23. It is drawn first, so the bar covers the rest.
                shape({rect.L + sw, rect.T - sw, rect.R + sw, rect.B - sw});
            }
            if (bbw > 0) {
                if (bs.BarStyle() == bsRectangle)
                    canvas.FillRect(rect, barBorder.BorderColor());
                else if (bs.BarStyle() == bsEllipse) {
                    canvas.SetPen(barBorder.BorderColor());
                    canvas.SetBrush(barBorder.BorderColor());
                    canvas.Ellipse(rect);
                }
                // The border is a full size shape with a smaller one painted over it. The pyramid
                // is shrunk here too, though nothing was filled for it; its outline is drawn last,
                // after the rectangle is widened again.
                rect = {rect.L + bbw, rect.T + bbw, rect.R - bbw, rect.B - bbw};
            }
            switch (bs.BarStyle()) {
            case bsRectangle:
                canvas.FillRect(rect, partial ? LightenColor(color, kPartialLighten) : color);
                if (partial) {
                    canvas.NoPen();
                    canvas.SetHatchBrush(clBlack);
                    // QRect takes a width and a height, so the + 1 makes the hatch reach column R
                    // and row B. NoPen above keeps drawRect from adding an outline.
                    canvas.Painter().drawRect(QRect(rect.L, rect.T, rect.R - rect.L + 1, rect.B - rect.T + 1));
                }
                break;
            case bsEllipse:
                canvas.SetPen(partial ? LightenColor(color, kPartialLighten) : color);
                canvas.SetBrush(partial ? LightenColor(color, kPartialLighten) : color);
                canvas.Ellipse(rect);
                break;
            case bsPyramid: {
                const int cx = rect.L + (rect.R - rect.L + 1) / 2;
                canvas.SetPen(partial ? LightenColor(color, kPartialLighten) : color);
                // The triangle is filled with a fan of lines from a tip three pixels wide to each
                // pixel of the base; a base of 11 pixels takes 33 lines.
                for (int bx = rect.L; bx <= rect.R; ++bx)
                    for (int dx = -1; dx <= 1; ++dx)
                        canvas.Line(cx + dx, rect.T, bx, rect.B);
                if (bbw > 0) {
                    rect = {rect.L - bbw, rect.T - bbw, rect.R + bbw, rect.B + bbw};
                    // Half the pen width rounded up, 2 for a border of 3, keeps the thick lower
                    // edge and corners inside the bar's rectangle.
                    const int e = bbw / 2 + bbw % 2;
                    canvas.SetPen(barBorder.BorderColor(), bbw);
                    canvas.Line(cx - 1, rect.T, rect.L + e, rect.B - e);
                    canvas.Line(cx + 1, rect.T, rect.R - e, rect.B - e);
                    canvas.Line(rect.L + e, rect.B - e, rect.R - e, rect.B - e);
                }
                break;
            }
            }
        }

        // Added after the bars of the same category, so HintAt, which searches backwards, finds a
        // line's point before a bar beneath it. Unlike bars, a series that draws nothing here gets
        // no entry, so positions in the lists do not give the category; ItemCategories does.
        for (qsizetype j = 0; j < lineSeries.size(); ++j) {
            const TSerRecord &r = items[lineSeries[j]];
            if (r.DrawsNothing() || !r.PeriodInside(period))
                continue;
            const QPoint pt = points[j].last();
            ItemLabels.append(r.Name);
            ItemValues.append(r.ValueAt(i));
            ItemRects.append({pt.x() - hotHalf, pt.y() - hotHalf, pt.x() + hotHalf, pt.y() + hotHalf});
            ItemCategories.append(i);
        }
    }

    if (ls.LineVisible())
        for (qsizetype j = 0; j < lineSeries.size(); ++j) {
            const TSerRecord &r = items[lineSeries[j]];
            DrawSeriesLine(canvas, points[j], r, colorOf(lineSeries[j]), r.LineWidth);
        }

    if (ls.PointVisible() && ls.PointRadius() > 0)
        for (qsizetype j = 0; j < lineSeries.size(); ++j) {
            const TSerRecord &r = items[lineSeries[j]];
            if (r.DrawsNothing())
                continue;
            const TColor color = colorOf(lineSeries[j]);
            for (int i = 0; i < n; ++i)
                if (r.PeriodInside(i + 1))
                    DrawMarker(canvas, points[j][i].x(), points[j][i].y(),
                               r.PartialPeriod(i + 1) ? LightenColor(color, kPartialLighten) : color, true,
                               std::min(ls.PointRadius(), kMaxDrawingWidth), r.PointStyle);
        }
}

// Draws one series over its covered periods. A straight line has its limited ends dashed and the
// rest solid; a smooth one is a single solid curve. all must hold one point per category, because
// MinPeriod and MaxPeriod are turned into indexes of it.
void TOrvChart::DrawSeriesLine(TChartCanvas &canvas, const QList<QPoint> &all, const TSerRecord &r, TColor color,
                               int width)
{
    if (r.DrawsNothing() || all.isEmpty())
        return;
    const int pw = width == 0 ? 1 : width;
    // Periods count from 1 and -1 means no limit. The clamps allow one place past either end, so a
    // range outside the chart comes out empty: with 12 points and MinPeriod 15, first is 12, last
    // is 11 and nothing is drawn.
    const qsizetype first = r.MinPeriod == -1 ? 0 : std::clamp<qsizetype>(r.MinPeriod - 1, 0, all.size());
    const qsizetype last = r.MaxPeriod == -1 ? all.size() - 1 : std::clamp<qsizetype>(r.MaxPeriod - 1, -1, all.size() - 1);
    if (last < first)
        return;
    QList<QPoint> kept = all.mid(first, last - first + 1);
    const TLineSettings &ls = m_ChartStylesSettings.LineSettings();
    if (ls.Smooth()) {
        // A Bezier chain through the kept points, drawn whole.
        QList<QPoint> chain{kept.first()};
        for (qsizetype j = 1; j < kept.size(); ++j) {
            const int mx = (kept[j - 1].x() + kept[j].x()) / 2;
            if (ls.SmoothType() == smtype1)
                chain << QPoint(mx, kept[j - 1].y()) << QPoint(mx, kept[j].y()) << kept[j];
            else
                chain << QPoint(mx, kept[j].y()) << kept[j] << kept[j];
        }
        canvas.SetPen(color, pw);
        canvas.PolyBezier(chain);
        return;
    }
    // A thick dashed line is built from one pixel dashed lines stacked vertically; a width of 4
    // uses offsets -2 to 1. Cutting the offsets to the bitmap keeps a huge width from running
    // through lines nobody sees, and the 64 bit sums keep it from overflowing.
    auto dashed = [&](QPoint a, QPoint b) {
        canvas.SetPen(LightenColor(color, kPartialLighten), 1, psDash);
        // offsets -(pw div 2) .. -(pw div 2) + pw - 1, of which only those
        // that bring the segment into the bitmap are drawn
        const std::int64_t first = -(pw / 2), last = first + pw - 1;
        const std::int64_t low = std::max<std::int64_t>(first, -std::int64_t(std::max(a.y(), b.y())));
        const std::int64_t high = std::min<std::int64_t>(last, std::int64_t(m_bitmap.height()) - std::min(a.y(), b.y()));
        for (std::int64_t dy = low; dy <= high; ++dy)
            canvas.Line(a.x(), a.y() + int(dy), b.x(), b.y() + int(dy));
    };
    qsizetype from = 0, to = kept.size() - 1;
    // With only two points there is a single segment, left here for the MaxPeriod step, so it is
    // never dashed twice. With five points and both limits, segments 0-1 and 3-4 are dashed and
    // points 1 to 3 joined by a solid line.
    if (r.MinPeriod != -1 && kept.size() >= 3) {
        dashed(kept[0], kept[1]);
        from = 1;
    }
    if (r.MaxPeriod != -1 && to - from + 1 >= 2) {
        dashed(kept[to - 1], kept[to]);
        --to;
    }
    if (to >= from) {
        canvas.SetPen(color, pw);
        canvas.Polyline(kept.mid(from, to - from + 1));
    }
}

} // namespace zb::chart
