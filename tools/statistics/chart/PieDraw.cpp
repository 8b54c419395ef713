// The pie of TOrvChart: the sector table, the 3D side, the top face and the
// sector labels with their leader lines.
#include "tools/statistics/chart/OrvChart.h"

#include "tools/statistics/chart/Categories.h"
#include "tools/statistics/chart/ChartCanvas.h"

#include <cmath>
#include <numbers>

namespace zb::chart {

void TOrvChart::PreparePie()
{
    const TPieSettings &pie = m_ChartStylesSettings.PieSettings();
    TPieInput in;
    const int active = m_Series.ActiveSeries();
    if (active >= 0 && active < m_Series.Count())
        in.Values = m_Series.Items()[active].Values;
    in.Labels = m_Series.Labels();
    in.MaxSectors = pie.MaxSectors();
    in.PercentOtborValue = pie.PercentOtborValue();
    in.MaxVubrOtborValue = pie.MaxVubrOtborValue();
    in.SortData = pie.SortData();
    in.OtherName = pie.OtherName();
    in.ColorSxemaTip = pie.ColorSxemaTip();
    in.SerDataType = m_SerDataType;
    in.MonthNo = m_MonthNo;
    in.WeekStartDayNo = m_WeekStartDayNo;
    m_Series.EnsureColors(PieColorsNeeded(in));
    m_pieItems = BuildPieItems(in, m_Series.Colors());

    ItemLabels.clear();
    ItemValues.clear();
    ItemRects.clear();
    ItemCategories.clear();
    CategoryLabels.clear();
    ItemKeys.clear();
    ItemColors.clear();
    ItemAngles.clear();
    for (const TPieItem &item : m_pieItems) {
        ItemLabels.append(item.Label);
        ItemValues.append(item.Value);
        ItemKeys.append(item.Key);
        ItemColors.append(item.Color);
        ItemAngles.append(0.0);
    }
    if (ItemShown.isEmpty())
        ItemShown.fill(1, m_pieItems.size());
}

void TOrvChart::DrawPie(TChartCanvas &canvas, TChartRect area)
{
    const TPieSettings &pie = m_ChartStylesSettings.PieSettings();
    std::int64_t sum = 0;
    for (qsizetype k = 0; k < m_pieItems.size(); ++k)
        if (SectorShown(k))
            sum += m_pieItems[k].Value;
    const TChartRect labelArea = area;
    if (pie.Circled()) {
        if (area.W() > area.H()) {
            const int cut = (area.W() - area.H()) / 2;
            area.L += cut;
            area.R -= cut;
        } else if (area.H() > area.W()) {
            const int cut = (area.H() - area.W()) / 2;
            area.T += cut;
            area.B -= cut;
        }
    } else if (const double most = pie.MaxAspect(); most >= 1.0 && area.W() > 0 && area.H() > 0) {
        // A wide, low area keeps the pie readable: no flat ellipse.
        if (area.W() > area.H() * most) {
            const int cut = (area.W() - int(area.H() * most)) / 2;
            area.L += cut;
            area.R -= cut;
        } else if (area.H() > area.W() * most) {
            const int cut = (area.H() - int(area.W() * most)) / 2;
            area.T += cut;
            area.B -= cut;
        }
    }
    QStringList texts;
    QList<QStringList> lines;
    int widest = 0, tallest = 0;
    const int lineWidth = std::clamp(pie.LegendLineWidth(), -kMaxDrawingWidth, kMaxDrawingWidth);
    if (pie.LegendVisible()) {
        canvas.SetFont(pie.LegendFont());
        // A label wraps at the label width, but keeps its words whole while
        // they fit a quarter of the area.
        const int maxWidth = std::clamp(pie.LegendMaxTextWidth(), 1, kMaxDrawingWidth);
        for (qsizetype k = 0; k < m_pieItems.size(); ++k) {
            const TPieItem &item = m_pieItems[k];
            if (!SectorShown(k) || item.Value < 1) {
                texts.append(QString());
                lines.append(QStringList());
                continue;
            }
            const QString value = ValueText(item.Value);
            const QString text = pie.LegendStyle() == lsLabel ? item.Label
                                 : pie.LegendStyle() == lsValue ? value
                                                                 : item.Label + QLatin1Char(' ') + value;
            int word = 0;
            for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                word = std::max(word, canvas.TextWidth(w));
            const int limit = std::max(maxWidth, std::min(word, std::max(1, labelArea.W() / 4)));
            texts.append(text);
            lines.append(canvas.WrapLines(text, limit));
            widest = std::max(widest, canvas.LinesWidth(lines.last()) + 4);
            tallest = std::max(tallest, canvas.LinesHeight(lines.last()) + 2);
        }
        // The leaders' room around the pie; in a low area the pie keeps at
        // least 20 pixels of height over its side.
        const int side = pie.Chart3D() && pie.Chart3DWidth() > 0 ? std::min(pie.Chart3DWidth(), kMaxDrawingWidth) : 0;
        const int vertical = area.H() - 2 * lineWidth >= side + 20 ? lineWidth : std::max(0, (area.H() - side - 20) / 2);
        area = {area.L + lineWidth, area.T + vertical, area.R - lineWidth, area.B - vertical};
        // Room for the labels beside the pie and above and below it: the
        // pie gives up width (to a third of the area at least) and, when the
        // area is high enough, a label's height at the top and the bottom.
        const int sideRoom = widest + 2;
        const int most = labelArea.W() - 2 * (sideRoom + std::max(0, lineWidth));
        const int least = labelArea.W() / 3;
        if (area.W() > most && area.W() > least) {
            const int width = std::max(most, least);
            const int cut = (area.W() - width) / 2;
            area.L += cut;
            area.R = area.L + width - 1;
        }
        if (area.H() > 6 * tallest) {
            area.T += tallest / 2;
            area.B -= tallest / 2;
        }
        // Narrower than high now: a circle, not a standing ellipse.
        if (!pie.Circled() && area.H() > area.W() && area.W() > 0) {
            const int cut = (area.H() - area.W()) / 2;
            area.T += cut;
            area.B = area.T + area.W() - 1;
        }
    }
    // bounded so that the edges below cannot overflow
    const int depth = pie.Chart3D() && pie.Chart3DWidth() > 0 ? std::min(pie.Chart3DWidth(), kMaxDrawingWidth) : 0;
    area.T += depth;
    const bool empty = sum == 0;
    if (empty)
        sum = 1;
    const TShadow &shadow = pie.Shadow();
    if (shadow.Active() && !empty) {
        canvas.SetPen(shadow.ShadowColor());
        canvas.SetBrush(shadow.ShadowColor());
        canvas.Ellipse(area);
        area.R -= shadow.ShadowWidth();
        area.B -= shadow.ShadowWidth();
    }
    const TFrameBorder &border = pie.Border();
    const int bw = border.ActiveWidth();
    if (bw > 0) {
        const int e = bw / 2 + bw % 2;
        area = {area.L + e, area.T + e, area.R - e, area.B - e};
    }
    area.T -= depth;
    area.B -= depth;
    const int cx = area.L + area.W() / 2, cy = area.T + area.H() / 2;
    const int rx = area.W() / 2, ry = area.H() / 2;
    PieCenter = QPoint(cx, cy);
    PieRect = area;
    const std::int64_t U = 2 * std::int64_t(area.W()) + 2 * std::int64_t(area.H());

    // Running totals: start and end of each shown sector.
    const qsizetype count = m_pieItems.size();
    QList<std::int64_t> before(count, 0), after(count, 0);
    std::int64_t t = 0;
    for (qsizetype k = 0; k < count; ++k) {
        before[k] = t;
        if (SectorShown(k))
            t += PieShare(m_pieItems[k].Value, U, sum);
        after[k] = t;
    }
    auto point = [&](std::int64_t total) { return PiePoint(total, U, cx, cy, rx, ry); };

    if (depth > 0) {
        // Only the copies k of the side that can touch the bitmap are drawn:
        // the others would cost time for no pixel.
        const int kHigh = std::min(depth, m_bitmap.height() - area.T);
        const int kLow = std::max(0, -area.B);
        int shownIndex = 0;
        canvas.NoBrush();
        for (qsizetype k = 0; k < count; ++k) {
            if (!SectorShown(k))
                continue;
            ++shownIndex;
            const std::int64_t v = m_pieItems[k].Value;
            const QPoint S = point(before[k]), E = point(after[k]);
            canvas.SetPen(m_pieItems[k].Color, 1);
            if (v == sum) {
                for (int d = kHigh; d >= kLow; --d)
                    canvas.Arc({area.L, area.T + d, area.R, area.B + d}, QPoint(area.L, cy + d), QPoint(area.R, cy + d));
            } else if (v >= 1) {
                if (S.y() == E.y() && shownIndex == 2 && v * 2 == sum)
                    continue;
                if (S.y() > cy || (S.y() == cy && E.y() >= cy) || shownIndex == 1)
                    for (int d = kHigh; d >= kLow; --d)
                        canvas.Arc({area.L, area.T + d, area.R, area.B + d}, QPoint(area.L, cy + d),
                                   QPoint(S.x(), S.y() + d));
            }
        }
        if (bw > 0 && !empty) {
            canvas.SetPen(border.BorderColor(), bw);
            canvas.Arc({area.L, area.T + depth, area.R, area.B + depth}, QPoint(area.L, cy + depth),
                       QPoint(area.R, cy + depth));
            canvas.Line(area.L, cy, area.L, cy + depth + 1);
            canvas.Line(area.R, cy, area.R, cy + depth + 1);
        }
    }

    for (qsizetype k = 0; k < count; ++k) {
        if (!SectorShown(k))
            continue;
        const TPieItem &item = m_pieItems[k];
        canvas.SetBrush(item.Color);
        if (bw > 0)
            canvas.SetPen(border.BorderColor(), bw);
        else
            canvas.SetPen(item.Color, 1);
        if (item.Value == sum) {
            ItemAngles[k] = 2 * std::numbers::pi;
            canvas.Ellipse(area);
        } else if (item.Value >= 1) {
            ItemAngles[k] = 2 * std::numbers::pi * double(after[k]) / double(U);
            canvas.Pie(area, QPoint(cx + rx, cy), point(before[k]));
        }
    }

    if (!pie.LegendVisible())
        return;
    canvas.SetFont(pie.LegendFont());
    // One label per shown sector, placed around the pie with its leader;
    // the whole pie of one sector has its label in the middle.
    QList<TPieLabelInput> inputs;
    QList<qsizetype> of;
    for (qsizetype k = 0; k < count; ++k) {
        const TPieItem &item = m_pieItems[k];
        if (!SectorShown(k) || item.Value < 1 || lines[k].isEmpty())
            continue;
        TPieLabelInput in;
        const std::int64_t share = PieShare(item.Value, U, sum);
        in.Angle = 2 * std::numbers::pi * (double(after[k]) - double(share) / 2) / double(U);
        in.Width = canvas.LinesWidth(lines[k]) + 4;
        in.Height = canvas.LinesHeight(lines[k]) + 2;
        in.Value = item.Value;
        inputs.append(in);
        of.append(k);
    }
    const QList<TChartRect> boxes = PlacePieLabels(labelArea, QPoint(cx, cy), rx, ry + depth / 2,
                                                   std::max(0, lineWidth), inputs);
    for (qsizetype i = 0; i < of.size(); ++i) {
        const qsizetype k = of[i];
        const TPieItem &item = m_pieItems[k];
        const bool whole = item.Value == sum;
        TChartRect box = boxes[i];
        if (whole)
            box = {cx, cy, cx + inputs[i].Width, cy + inputs[i].Height};
        if (box.R < box.L)
            continue;
        if (!whole) {
            // The leader: from the sector's edge to the near side of its box.
            const double theta = inputs[i].Angle;
            const QPoint edge(cx + rnd(std::cos(theta) * rx), cy + rnd(std::sin(theta) * ry));
            const bool right = box.L >= cx;
            const QPoint end(right ? box.L - 1 : box.R, std::clamp(edge.y(), box.T, box.B - 1));
            canvas.SetPen(pie.LegendLineColor(), 1);
            canvas.Line(edge.x(), edge.y(), end.x(), end.y());
        }
        if (!pie.LegendTransperentBackground()) {
            canvas.FillRect(box, pie.LegendBackgroundColor());
            if (!whole) {
                canvas.SetPen(clBlack, 1);
                canvas.NoBrush();
                canvas.Rectangle({box.L - 1, box.T - 1, box.R + 1, box.B + 1});
            }
        }
        canvas.SetFont(pie.LegendFont());
        if (m_SerDataType == stdMonth && item.Category >= 0 && IsWeekendDay(LabelNumber(item.Key, 0), m_MonthNo, m_YearNo))
            canvas.SetFontColor(clRed);
        canvas.DrawLines(box.L + 2, box.T + 1, lines[k]);
        DrawnTexts.append({texts[k], {box.L + 2, box.T + 1, box.L + 2 + canvas.LinesWidth(lines[k]),
                                      box.T + 1 + canvas.LinesHeight(lines[k])}});
    }
}

} // namespace zb::chart
