// The pie of TOrvChart: the sector table, the 3D side, the top face and the
// sector labels with their leader lines.
#include "tools/statistics/chart/OrvChart.h"

#include "tools/statistics/chart/Categories.h"
#include "tools/statistics/chart/ChartCanvas.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

TOrvChart::TPiePlan TOrvChart::MeasurePie(TChartCanvas &canvas, int width)
{
    const TPieSettings &pie = m_ChartStylesSettings.PieSettings();
    TPiePlan plan;
    TPieFitInput &fit = plan.Fit;
    std::int64_t sum = 0;
    for (qsizetype k = 0; k < m_pieItems.size(); ++k) {
        if (!SectorShown(k))
            continue;
        plan.Sectors.append(k);
        fit.Values.append(m_pieItems[k].Value);
        sum += m_pieItems[k].Value;
    }
    const bool empty = sum == 0;
    fit.Sum = empty ? 1 : sum;
    // bounded so that the edges below cannot overflow
    fit.Depth = pie.Chart3D() && pie.Chart3DWidth() > 0 ? std::min(pie.Chart3DWidth(), kMaxDrawingWidth) : 0;
    fit.ShadowWidth = pie.Shadow().Active() && !empty ? pie.Shadow().ActiveWidth() : 0;
    fit.BorderWidth = pie.Border().ActiveWidth();
    fit.LineWidth = std::clamp(pie.LegendLineWidth(), 0, kMaxDrawingWidth);
    fit.MaxAspect = pie.MaxAspect();
    fit.Circled = pie.Circled();
    plan.Texts.fill(QString(), m_pieItems.size());
    if (!pie.LegendVisible())
        return plan;

    canvas.SetFont(pie.LegendFont());
    // A label wraps at the label width, but keeps its words whole while
    // they fit a quarter of the area; in a low area a line as wide as a
    // quarter or a third of the area may leave the pie more height.
    const int maxWidth = std::clamp(pie.LegendMaxTextWidth(), 1, kMaxDrawingWidth);
    const int quarter = std::max(1, width / 4), third = std::max(1, width / 3);
    // Per label: its width on one line and its longest word's.
    QList<int> wholes, words;
    for (qsizetype i = 0; i < plan.Sectors.size(); ++i) {
        const qsizetype k = plan.Sectors[i];
        const TPieItem &item = m_pieItems[k];
        if (item.Value < 1)
            continue;
        const QString value = ValueText(item.Value);
        const QString text = pie.LegendStyle() == lsLabel   ? item.Label
                             : pie.LegendStyle() == lsValue ? value
                                                             : item.Label + QLatin1Char(' ') + value;
        if (text.isEmpty())
            continue;
        plan.Texts[k] = text;
        if (item.Value == sum) {
            plan.Whole = k;
            continue;
        }
        // A text with blanks at its ends or a line break in it goes
        // through wrapping, which trims it and breaks it there.
        const bool plain = !text.front().isSpace() && !text.back().isSpace() &&
                           std::none_of(text.begin(), text.end(), [](QChar ch) { return ch == u'\n' || ch == u'\r'; });
        const int whole = plain ? canvas.TextWidth(text) : std::numeric_limits<int>::max();
        int word = 0;
        if (whole > maxWidth)
            for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                word = std::max(word, canvas.TextWidth(w));
        fit.Labelled.append(i);
        wholes.append(whole);
        words.append(word);
    }
    const int lineHeight = canvas.LinesHeight({QStringLiteral(" ")});
    QList<int> wrappedAt(fit.Labelled.size(), 0); // the last limit wrapped at, with its lines
    QList<QStringList> wrapped(fit.Labelled.size());
    QList<QList<QSize>> seen;
    for (const int wider : {0, quarter, third}) {
        QList<QStringList> lines(m_pieItems.size());
        QList<QSize> sizes;
        for (qsizetype j = 0; j < fit.Labelled.size(); ++j) {
            const qsizetype k = plan.Sectors[fit.Labelled[j]];
            const int limit = std::max({maxWidth, std::min(words[j], quarter), wider});
            if (wholes[j] <= limit) {
                lines[k] = QStringList{plan.Texts[k]};
                sizes.append(QSize(wholes[j] + 4, lineHeight + 2));
                continue;
            }
            if (wrappedAt[j] != limit) {
                wrapped[j] = canvas.WrapLines(plan.Texts[k], limit);
                wrappedAt[j] = limit;
            }
            lines[k] = wrapped[j];
            sizes.append(QSize(canvas.LinesWidth(lines[k]) + 4, canvas.LinesHeight(lines[k]) + 2));
        }
        if (seen.contains(sizes))
            continue;
        seen.append(sizes);
        if (plan.Whole >= 0)
            lines[plan.Whole] = canvas.WrapLines(plan.Texts[plan.Whole], maxWidth);
        plan.Lines.append(lines);
        fit.Wrappings.append(sizes);
    }
    return plan;
}

void TOrvChart::PlacePie(TPiePlan &plan, const QList<TChartRect> &rooms) const
{
    const TPieSettings &pie = m_ChartStylesSettings.PieSettings();
    TPieFitInput &fit = plan.Fit;
    fit.Rooms = rooms;
    if (pie.LegendVisible()) {
        plan.Place = FitPie(fit);
        plan.Room = plan.Place.Room >= 0 ? rooms[plan.Place.Room] : rooms.value(0);
        if (plan.Place.Room < 0)
            plan.Place.Outline = plan.Room;
        return;
    }
    // Without labels the pie takes the room's shape: square when circled,
    // a wide, low room keeps it readable (no flat ellipse).
    plan.Place = TPieFit();
    for (qsizetype r = 0; r < rooms.size(); ++r) {
        TChartRect area = rooms[r];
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
        TPieFit f;
        f.Room = int(r);
        f.Outline = area;
        f.Face = PieFrame(area, fit.Depth, fit.ShadowWidth, fit.BorderWidth).Face;
        if (plan.Place.Room < 0 || f.Size() > plan.Place.Size())
            plan.Place = f;
    }
    plan.Room = rooms.value(std::max(0, plan.Place.Room));
    if (plan.Place.Room < 0)
        plan.Place.Outline = plan.Room;
}

void TOrvChart::DrawLegendAndPie(TChartCanvas &canvas, const TChartRect &area, const TChartRect &beside,
                                 const TChartRect &corner)
{
    const bool reserved = corner.R > corner.L && corner.B > corner.T;
    const int left = area.L;
    const TChartRect legendBeside{std::max(area.L, beside.L), area.T, area.R, area.B};
    const TMarginValues margins = TMarginValues::Of(m_ChartStylesSettings.Margins());
    // The rooms the pie may take in what the legend leaves: below the
    // reserved corner across the whole width (unless a legend at the left
    // took that side), or beside the corner from the top.
    // A title beside the corner that reaches below it leaves a room left
    // of it, from the corner down, where nothing stands above the pie.
    const TChartRect &title = m_TitleBesideCorner;
    auto roomsIn = [&](const TChartRect &rest) {
        QList<TChartRect> rooms;
        if (reserved && (rest.L == left || rest.L == legendBeside.L)) {
            TChartRect below = rest;
            below.L = left;
            below.T = std::max(rest.T, std::min(corner.B, rest.B));
            rooms.append(ApplyMargins(below, margins));
            if (title.R > title.L && title.B > corner.B && rest.T == area.T && title.L > left) {
                TChartRect beforeTitle = rest;
                beforeTitle.L = left;
                beforeTitle.T = std::min(corner.B, rest.B);
                beforeTitle.R = std::min(rest.R, title.L - 1);
                if (beforeTitle.R > beforeTitle.L && beforeTitle.B > beforeTitle.T)
                    rooms.append(ApplyMargins(beforeTitle, margins));
            }
            if (rest.T < corner.B && corner.R < rest.R) {
                TChartRect side = rest;
                side.L = std::max(rest.L, corner.R);
                rooms.append(ApplyMargins(side, margins));
            }
        } else {
            rooms.append(ApplyMargins(rest, margins));
        }
        return rooms;
    };
    TPiePlan measured = MeasurePie(canvas, area.R - area.L);
    // The legend where it is set; a legend above or below the pie goes to
    // its right instead, as a column, where that makes the pie's place
    // worth a tenth more (TPieFit::Score) or where the rows are left out.
    const TLegendPosition set = m_Legend.Position();
    TLegendPlan legend = PlanLegend(canvas, area, reserved ? legendBeside : area, set);
    TPiePlan pie = measured;
    PlacePie(pie, roomsIn(legend.Remaining));
    // Only a pie as high as its room (or one whose legend is left out)
    // can gain from a legend beside it rather than above or below it.
    const bool high = pie.Place.Outline.B - pie.Place.Outline.T >= pie.Room.B - pie.Room.T - 1;
    if (m_Legend.Visible() && (set == psTop || set == psBottom) && (high || !legend.Shown)) {
        TLegendPlan side = PlanLegend(canvas, area, reserved ? legendBeside : area, psRight);
        if (side.Shown && side.Metrics.Position == psRight) {
            TPiePlan there = std::move(measured);
            PlacePie(there, roomsIn(side.Remaining));
            const bool larger = there.Place.Score() * 10 > pie.Place.Score() * 11;
            if (!legend.Shown || larger) {
                legend = std::move(side);
                pie = std::move(there);
            }
        }
    }
    PaintLegend(canvas, legend);
    DrawPie(canvas, pie);
}

void TOrvChart::DrawPie(TChartCanvas &canvas, const TPiePlan &plan)
{
    const TPieSettings &pie = m_ChartStylesSettings.PieSettings();
    PieRoom = plan.Room;
    const std::int64_t sum = plan.Fit.Sum;
    const bool empty = std::all_of(plan.Fit.Values.begin(), plan.Fit.Values.end(), [](std::int64_t v) { return v == 0; });
    const int depth = plan.Fit.Depth;
    const TPieFrame frame = PieFrame(plan.Place.Outline, depth, plan.Fit.ShadowWidth, plan.Fit.BorderWidth);
    const TShadow &shadow = pie.Shadow();
    if (shadow.Active() && !empty) {
        canvas.SetPen(shadow.ShadowColor());
        canvas.SetBrush(shadow.ShadowColor());
        canvas.Ellipse(frame.Shadow);
    }
    const TFrameBorder &border = pie.Border();
    const int bw = plan.Fit.BorderWidth;
    const TChartRect area = frame.Face;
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

    if (!pie.LegendVisible() || plan.Lines.isEmpty())
        return;
    // The labels where the plan put them, each with its leader from its
    // sector's edge to the near side of its box; the whole pie of one
    // sector has its label in the middle.
    const QList<QStringList> &lines = plan.Lines[std::clamp(plan.Place.Wrapping, 0, int(plan.Lines.size()) - 1)];
    const QList<double> angles = PieMidAngles(plan.Fit.Values, sum, U);
    canvas.SetFont(pie.LegendFont());
    auto drawLabel = [&](qsizetype k, TChartRect box, bool whole, double theta) {
        const TPieItem &item = m_pieItems[k];
        if (!whole) {
            const QPoint edge(cx + rnd(std::cos(theta) * rx), cy + rnd(std::sin(theta) * ry));
            // to the box's nearest point: its near side beside the pie, its
            // edge above or below it
            const QPoint end(std::clamp(edge.x(), box.L - 1, box.R), std::clamp(edge.y(), box.T, box.B - 1));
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
        DrawnTexts.append({plan.Texts[k], {box.L + 2, box.T + 1, box.L + 2 + canvas.LinesWidth(lines[k]),
                                           box.T + 1 + canvas.LinesHeight(lines[k])}});
    };
    for (qsizetype j = 0; j < plan.Fit.Labelled.size() && j < plan.Place.Boxes.size(); ++j) {
        const TChartRect &box = plan.Place.Boxes[j];
        if (box.R < box.L)
            continue;
        const qsizetype i = plan.Fit.Labelled[j];
        drawLabel(plan.Sectors[i], box, false, angles.value(i));
    }
    if (const qsizetype k = plan.Whole; k >= 0 && !lines[k].isEmpty())
        drawLabel(k, {cx, cy, cx + canvas.LinesWidth(lines[k]) + 4, cy + canvas.LinesHeight(lines[k]) + 2}, true, 0);
}

} // namespace zb::chart
