/*
 * Renders a chart, with its background, titles, legend and either a line and bar plot or a pie,
 * into a bitmap it keeps, and answers mouse hints from what that drawing recorded. A change marks
 * the bitmap stale and asks the owner to repaint; Paint then draws again only if it has to. Within
 * a rendering each step hands the next the rectangle it left over: margins, titles, legend, plot.
 * The hint lists, the recorded texts and the pie's pixels belong to the last rendering, so HintAt
 * is only meaningful after one.
 */
#include "tools/statistics/chart/OrvChart.h"

#include "tools/statistics/chart/Categories.h"
#include "tools/statistics/chart/ChartCanvas.h"

#include <cmath>

namespace zb::chart {

TOrvChart::TOrvChart() : m_Margins(maPercent)
{
    Hook(m_Margins, m_Title, m_Footer, m_Legend, m_ChartStylesSettings, m_Fill, m_Series);
}

TOrvChart::~TOrvChart() = default;

// The border is not part of the picture, so the bitmap stays valid; only the owner is asked to
// build its window again.
void TOrvChart::SetBorderStyle(TBorderStyle style)
{
    if (style == m_borderStyle)
        return;
    m_borderStyle = style;
    if (OnRecreateWindow)
        OnRecreateWindow();
}

void TOrvChart::SetBounds(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    Changed();
}

// While locked a change is not even marked: EndUpdate renders in any case, so a run of changes
// costs one drawing.
void TOrvChart::Changed()
{
    if (m_locked)
        return;
    m_stale = true;
    if (OnInvalidate)
        OnInvalidate();
}

void TOrvChart::EndUpdate()
{
    // The lock must be off and the picture fresh before OnInvalidate runs, since a handler that
    // calls Paint would otherwise get the empty image or cause a second rendering.
    m_locked = false;
    RenderChart(m_width + 1, m_height + 1);
    m_stale = false;
    if (OnInvalidate)
        OnInvalidate();
}

// The reference is to the chart's own bitmap, which the next rendering overwrites; a caller that
// keeps the picture has to copy it.
const QImage &TOrvChart::RenderToBitmap(int width, int height)
{
    // The picture held is the chart at that size when nothing changed since
    // it was drawn (an export at the window's size right after an update).
    const QSize size(std::clamp(width, 1, kMaxBitmapSide), std::clamp(height, 1, kMaxBitmapSide));
    // The wanted size is clamped as RenderChart clamps it, or an oversized request would never
    // match. While locked the picture is always drawn anew, because changes made then do not set
    // m_stale.
    if (!m_locked && !m_stale && !m_bitmap.isNull() && m_bitmap.size() == size)
        return m_bitmap;
    RenderChart(width, height);
    return m_bitmap;
}

// Draws on demand, one pixel larger each way than the bounds, so bounds of 400 by 300 give a
// bitmap of 401 by 301. While locked the caller gets the empty image and no half changed chart is
// shown.
const QImage &TOrvChart::Paint()
{
    if (m_locked)
        return m_empty;
    if (m_stale || m_bitmap.isNull()) {
        RenderChart(m_width + 1, m_height + 1);
        m_stale = false;
    }
    return m_bitmap;
}

QString TOrvChart::ValueText(std::int64_t value) const
{
    return FormatThousands(value) + m_ChartStylesSettings.LeftAxisTextAdd();
}

// The order matters: background, titles, legend, plot, each painted over the one before and fitted
// into what it left. The direct pixel writes of the gradient come before a canvas is opened on the
// bitmap.
void TOrvChart::RenderChart(int w, int h)
{
    // A bitmap has at least one pixel and at most kMaxBitmapSide on a side.
    w = std::clamp(w, 1, kMaxBitmapSide);
    h = std::clamp(h, 1, kMaxBitmapSide);
    // The image is kept when the size fits. FillGradient writes whole 32 bit pixels, so it depends
    // on this format.
    if (m_bitmap.width() != w || m_bitmap.height() != h)
        m_bitmap = QImage(w, h, QImage::Format_RGB32);
    ++m_renderCount;
    // The gradient goes into the picture's rows (or columns) straight,
    // before anything is painted on it.
    if (GradientShown())
        FillGradient(w, h);
    TChartCanvas canvas(m_bitmap);
    const TChartRect full{0, 0, w, h};
    if (!m_Fill.ShowGradient())
        canvas.FillRect(full, m_Color);
    DrawBackground(canvas, w, h);

    const bool hasSeries = m_Series.Count() > 0;
    if (hasSeries) {
        if (m_ChartStyle == csPie) {
            PreparePie();
        } else {
            // Series i is drawn in colour i, so the palette reaches the last
            // series that is drawn (a count alone would leave a shown series
            // behind hidden ones without a colour).
            int needed = 0;
            // With series 0 and 4 taking part and the rest hidden, needed ends as 5, although only
            // two series are drawn.
            for (qsizetype i = 0; i < m_Series.Items().size(); ++i)
                if (m_Series.Items()[i].TakesPart())
                    needed = int(i) + 1;
            m_Series.EnsureColors(needed);
        }
    }
    // Cleared here and not by the plot, since the titles are the first to add to it. The PlotRect
    // of -1 stands for no plot until DrawLineBar sets it, so it stays that way for a pie or a
    // chart without series.
    DrawnTexts.clear();
    PlotRect = TChartRect{0, 0, -1, -1};
    TChartRect area = ApplyMargins(full, TMarginValues::Of(m_Margins));
    // The band beside the reserved corner, for a title or legend that would
    // reach into it.
    const TChartRect corner = ReservedRect();
    // A corner without width or without height reserves nothing.
    const bool reserved = corner.R > corner.L && corner.B > corner.T;
    TChartRect beside = area;
    if (reserved)
        beside.L = std::clamp(corner.R, area.L, area.R);
    area = DrawTitles(canvas, area, beside);
    if (!hasSeries)
        return;
    if (m_ChartStyle == csPie) {
        DrawLegendAndPie(canvas, area, beside, reserved ? corner : TChartRect{});
        return;
    }
    const int left = area.L;
    // Built again from the area the titles left, whose top and bottom may have moved since beside
    // was made.
    const TChartRect legendBeside{std::max(area.L, beside.L), area.T, area.R, area.B};
    const TLegendPlan legend = PlanLegend(canvas, area, reserved ? legendBeside : area, m_Legend.Position());
    PaintLegend(canvas, legend);
    area = legend.Remaining;
    // Unless a legend took the left side, the plot has the whole width
    // again, below the corner.
    if (reserved && (area.L == left || area.L == legendBeside.L)) {
        // With a corner of 80 by 30 and a legend placed beside it, the area starts at the corner's
        // right edge; it goes back to the full left edge, and its top to 30 or lower. The min
        // keeps the top from passing the bottom in a very low chart.
        area.L = left;
        area.T = std::max(area.T, std::min(corner.B, area.B));
    }
    // Taken before the inner margins are applied, so that category labels may reach into the left
    // margin. The min below covers a margin that moves the area to the left.
    const int labelsLeft = area.L;
    area = ApplyMargins(area, TMarginValues::Of(m_ChartStylesSettings.Margins()));
    DrawLineBar(canvas, area, std::min(labelsLeft, area.L));
}

// A centred or unscaled picture can leave background open around it, so only the stretched and
// tiled styles suppress the gradient.
bool TOrvChart::GradientShown() const
{
    const TFill &fill = m_Fill;
    const bool pictureCovers = fill.ShowPicture() &&
                               (fill.PictureImageStyle() == isStretch || fill.PictureImageStyle() == isTiled);
    return fill.ShowGradient() && !pictureCovers;
}

// Writes the pixels straight into the bitmap's memory. Where the plan's lines overlap, the later
// one wins, so their order must be kept.
void TOrvChart::FillGradient(int w, int h)
{
    // The plan's lines in their order, each a whole row or column of one
    // colour: the pixels a one-pixel pen draws along it, the part outside
    // the picture left out.
    const TFill &fill = m_Fill;
    const int width = m_bitmap.width(), height = m_bitmap.height();
    auto *bits = reinterpret_cast<quint32 *>(m_bitmap.bits());
    // Counted in pixels, not bytes, so rows are stepped with the image's real row length.
    const qsizetype stride = m_bitmap.bytesPerLine() / 4;
    for (const TGradientLine &line : GradientPlan(fill.GradientStyle(), w, h)) {
        const quint32 pixel =
            ToQColor(GradientColor(fill.GradientColorStart(), fill.GradientColorStop(), line.Step, line.Steps)).rgb();
        if (line.From.y() == line.To.y()) {
            const int y = line.From.y();
            if (y < 0 || y >= height)
                continue;
            // Both ends belong to the line and may be given in either order. In a bitmap 800 wide,
            // a line from -5 to 900 fills columns 0 to 799.
            const int x0 = std::max(0, std::min(line.From.x(), line.To.x()));
            const int x1 = std::min(width - 1, std::max(line.From.x(), line.To.x()));
            if (x0 <= x1)
                std::fill(bits + y * stride + x0, bits + y * stride + x1 + 1, pixel);
        } else {
            // A line that is not level is taken as vertical: only From gives the column.
            const int x = line.From.x();
            if (x < 0 || x >= width)
                continue;
            const int y0 = std::max(0, std::min(line.From.y(), line.To.y()));
            const int y1 = std::min(height - 1, std::max(line.From.y(), line.To.y()));
            for (int y = y0; y <= y1; ++y)
                bits[y * stride + x] = pixel;
        }
    }
}

void TOrvChart::DrawBackground(TChartCanvas &canvas, int w, int h)
{
    const TFill &fill = m_Fill;
    const QImage &picture = fill.Picture().Graphic();
    if (!fill.ShowPicture() || picture.isNull())
        return;
    switch (fill.PictureImageStyle()) {
    case isStretch: canvas.StretchDraw({0, 0, w, h}, picture); break;
    case isTiled:
        // one texture fill from (0, 0): the time is that of the bitmap, not of
        // the number of copies of a small picture
        canvas.Painter().fillRect(QRect(0, 0, w, h), QBrush(picture));
        break;
    // A picture larger than the chart gets a negative origin and is cut evenly on both sides: 600
    // wide in a chart of 400 starts at -100.
    case isCenter: canvas.Draw((w - picture.width()) / 2, (h - picture.height()) / 2, picture); break;
    case isNone: canvas.Draw(0, 0, picture); break;
    }
}

namespace {

// Measures without drawing. A title that takes no part keeps the default metrics. The title's font
// stays selected on the canvas, so whoever draws next has to set its own.
TTitleMetrics MeasureTitle(TChartCanvas &canvas, const TTitle &title)
{
    TTitleMetrics m;
    m.TakesPart = title.TakesPart();
    if (!m.TakesPart)
        return m;
    canvas.SetFont(title.Font());
    m.TextWidth = canvas.TextWidth(title.Text());
    m.TextHeight = canvas.TextHeight(title.Text());
    m.Margins = TMarginValues::Of(title.Margins());
    m.TextMargins = TMarginValues::Of(title.TextMargins());
    m.ShadowWidth = title.Shadow().ActiveWidth();
    m.BorderWidth = title.Border().ActiveWidth();
    return m;
}

} // namespace

// Keeps the top left corner of the bitmap free of title, legend and plot, for example for a
// control lying over it. The size is clamped before it is compared, so a request that clamps to
// the present size causes no redraw.
void TOrvChart::SetReservedCorner(int width, int height)
{
    const QSize size(std::clamp(width, 0, kMaxBitmapSide), std::clamp(height, 0, kMaxBitmapSide));
    if (size == m_reserved)
        return;
    m_reserved = size;
    Changed();
}

TChartRect TOrvChart::ReservedRect() const
{
    return {0, 0, m_reserved.width(), m_reserved.height()};
}

namespace {

// The right and bottom edges do not count, so boxes that only touch do not overlap: one ending at
// 80 and one starting at 80 are apart. An empty box overlaps nothing.
bool Overlaps(const TChartRect &a, const TChartRect &b)
{
    return std::max(a.L, b.L) < std::min(a.R, b.R) && std::max(a.T, b.T) < std::min(a.B, b.B);
}

} // namespace

// Lays out title and footer together, moves the title if it meets the reserved corner, then draws
// both and returns the room between them. Both are measured first, because the layout needs the
// two sizes at once.
TChartRect TOrvChart::DrawTitles(TChartCanvas &canvas, const TChartRect &area, const TChartRect &beside)
{
    const TTitleMetrics title = MeasureTitle(canvas, m_Title);
    const TTitleMetrics footer = MeasureTitle(canvas, m_Footer);
    TTitleLayout layout = LayoutTitles(area, title, footer);
    const TChartRect corner = ReservedRect();
    // A title that would reach into the reserved corner stands beside it;
    // the footer, at the bottom, is placed in the whole width.
    auto textOf = [](const TTitle &t, const TChartRect &box, const TTitleMetrics &m) {
        const TTitleBoxPlan plan = PlanTitleBox(box, m, t.Alignment(), t.FullFrame(), t.Transperent());
        return TChartRect{plan.Text.x(), plan.Text.y(), plan.Text.x() + m.TextWidth, plan.Text.y() + m.TextHeight};
    };
    // The -1 rectangle means that no title was moved beside the corner in this rendering.
    m_TitleBesideCorner = TChartRect{0, 0, -1, -1};
    if (layout.HasTitle && beside.L > area.L && Overlaps(textOf(m_Title, layout.TitleBox, title), corner)) {
        TTitleMetrics none;
        // This second layout supplies only the title's box and the lower edge of its room; the
        // footer keeps the place from the first. Taking the larger of the two tops keeps the plot
        // below the title in both.
        const TTitleLayout top = LayoutTitles(beside, title, none);
        layout.TitleBox = top.TitleBox;
        layout.Remaining.T = std::max(layout.Remaining.T, top.Remaining.T);
        // What it takes as drawn: its text, and its filled box unless
        // transparent.
        TChartRect taken = textOf(m_Title, layout.TitleBox, title);
        if (!m_Title.Transperent()) {
            const TTitleBoxPlan plan = PlanTitleBox(layout.TitleBox, title, m_Title.Alignment(), m_Title.FullFrame(), false);
            // Empty rectangles are left out, since the corner of an absent shadow or border would
            // otherwise stretch the union.
            for (const TChartRect &r : {plan.ShadowRect, plan.BorderRect, plan.BackRect})
                if (r.R > r.L && r.B > r.T)
                    taken = {std::min(taken.L, r.L), std::min(taken.T, r.T), std::max(taken.R, r.R), std::max(taken.B, r.B)};
        }
        m_TitleBesideCorner = taken;
    }
    auto record = [&](const TTitle &t, const TChartRect &box, const TTitleMetrics &m) {
        DrawnTexts.append({t.Text(), textOf(t, box, m)});
    };
    if (layout.HasTitle) {
        DrawTitleBox(canvas, m_Title, layout.TitleBox, title);
        // A title without text can still draw its box, but there is no text to record.
        if (!m_Title.Text().isEmpty())
            record(m_Title, layout.TitleBox, title);
    }
    if (layout.HasFooter) {
        DrawTitleBox(canvas, m_Footer, layout.FooterBox, footer);
        if (!m_Footer.Text().isEmpty())
            record(m_Footer, layout.FooterBox, footer);
    }
    return layout.Remaining;
}

void TOrvChart::DrawTitleBox(TChartCanvas &canvas, const TTitle &title, const TChartRect &box, const TTitleMetrics &m)
{
    const TTitleBoxPlan plan = PlanTitleBox(box, m, title.Alignment(), title.FullFrame(), title.Transperent());
    if (!title.Transperent()) {
        // Shadow, border and background are filled in this order, each covering part of the one
        // before; what stays uncovered is seen as shadow and frame.
        if (plan.Shadow)
            canvas.FillRect(plan.ShadowRect, title.Shadow().ShadowColor());
        if (plan.Border)
            canvas.FillRect(plan.BorderRect, title.Border().BorderColor());
        canvas.FillRect(plan.BackRect, title.BackColor());
    }
    canvas.SetFont(title.Font());
    canvas.TextOut(plan.Text.x(), plan.Text.y(), title.Text());
}

// Works out entries, size and place without painting. Every early return leaves the whole area as
// Remaining and the plan not shown, so a legend that is hidden, has no texts or takes too much
// room costs the chart nothing.
TOrvChart::TLegendPlan TOrvChart::PlanLegend(TChartCanvas &canvas, const TChartRect &area, const TChartRect &beside,
                                             TLegendPosition position)
{
    const TLegend &legend = m_Legend;
    TLegendPlan plan;
    plan.Remaining = area;
    if (!legend.Visible())
        return plan;
    canvas.SetFont(legend.Font());
    using Entry = TLegendEntry;
    QList<Entry> &entries = plan.Entries;
    const TLegendStyle style = legend.LegendStyle();
    if (m_ChartStyle == csLineBar) {
        const QList<TColor> &colors = m_Series.Colors();
        for (qsizetype i = 0; i < m_Series.Items().size(); ++i) {
            const TSerRecord &r = m_Series.Items()[i];
            if (!r.TakesPart())
                continue;
            bool ok = false;
            const qlonglong total = r.TotalText.trimmed().toLongLong(&ok);
            // An empty total stays empty and leaves only the name in the combined style; a text
            // that is not a whole number counts as 0.
            const QString totalText = r.TotalText.isEmpty() ? QString() : FormatThousands(ok ? total : 0);
            Entry e;
            e.Text = style == lsLabel ? r.Name
                     : style == lsValue ? totalText
                     : totalText.isEmpty() ? r.Name : r.Name + QLatin1Char(' ') + totalText;
            e.Color = i < colors.size() ? colors[i] : clBlack;
            // Shape 1 is the square of DrawMarker, so a series without a line is shown by a box
            // instead of a point style.
            e.Shape = r.ShowLine ? r.PointStyle : 1;
            entries.append(e);
        }
    } else {
        for (qsizetype k = 0; k < m_pieItems.size(); ++k) {
            const TPieItem &item = m_pieItems[k];
            Entry e;
            // A sector without value or not shown keeps an entry with empty text, which arrange
            // gives no room and PaintLegend passes over.
            if (item.Value > 0 && SectorShown(k))
                e.Text = style == lsLabel ? item.Label
                         : style == lsValue ? ValueText(item.Value)
                         : item.Label + QLatin1Char(' ') + ValueText(item.Value);
            e.Color = item.Color;
            // An item that stands for no single category gets no key, so PaintLegend does not test
            // it for a weekend.
            e.Key = item.Category >= 0 ? item.Key : QString();
            entries.append(e);
        }
    }

    // The height of one text line also serves as the width of the marker cell; with 12 the gap to
    // the text is 6.
    const int s = canvas.TextHeight(QStringLiteral(" "));
    const int gap = rnd(s / 2.0);
    const int maxWidth = std::clamp(legend.MaxLeftRightTextWidth(), 1, kMaxDrawingWidth);
    bool column = position == psLeft || position == psRight;
    TLegendMetrics &m = plan.Metrics;
    m.Position = position;
    m.Margins = TMarginValues::Of(legend.Margins());
    m.DataMargins = TMarginValues::Of(legend.DataMargins());
    m.ShadowWidth = legend.Shadow().ActiveWidth();
    m.BorderWidth = legend.Border().ActiveWidth();

    // The entries laid out in the room of Within: a column legend flows
    // down and into further columns where the height ends, a row legend
    // to the right and into further rows where the width ends; a text wider
    // than the room is wrapped. Answers false when no entry has a text.
    auto arrange = [&](const TChartRect &Within) {
        const TMarginValues &dm = m.DataMargins;
        const int frame = 2 * m.BorderWidth + m.ShadowWidth;
        const int marginsX = dm.Style == maPercent ? 0 : dm.Left + dm.Right;
        const int marginsY = dm.Style == maPercent ? 0 : dm.Top + dm.Bottom;
        const TMarginValues &om = m.Margins;
        const int outerX = om.Style == maPercent ? 0 : (column ? om.Left + om.Right : 0);
        const int outerY = om.Style == maPercent ? 0 : (column ? 0 : om.Top + om.Bottom);
        const int roomW = std::max(1, Within.R - Within.L - frame - marginsX - outerX);
        const int roomH = std::max(1, Within.B - Within.T - frame - marginsY - outerY);
        int innerW = 0, innerH = 0;
        bool any = false;
        if (column) {
            // The column is as wide as its widest text up to the text width,
            // wider for a word that would not fit it, up to a third of the room.
            int word = 0;
            for (const Entry &e : entries)
                for (const QString &w : e.Text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    word = std::max(word, canvas.TextWidth(w));
            // With a text width of 100, a longest word of 140 and a room of 600, the limit is 140;
            // in a room of 300 a third is only 100, so it stays 100 and the word does not fit
            // whole.
            const int limit = std::max(maxWidth, std::min(word, std::max(1, roomW / 3)));
            int widest = 0;
            for (Entry &e : entries) {
                e.Lines = canvas.WrapLines(e.Text, limit);
                e.Width = canvas.LinesWidth(e.Lines);
                e.Height = canvas.LinesHeight(e.Lines);
                widest = std::max(widest, e.Width);
            }
            const int columnW = std::min(widest, limit) + s + gap;
            int x = 0, y = 0;
            for (Entry &e : entries) {
                if (e.Lines.isEmpty())
                    continue;
                // The test y > 0 lets an entry taller than the room stand at the top of a column,
                // instead of leaving an empty column before it.
                if (y > 0 && y + e.Height > roomH) {
                    x += columnW + s;
                    y = 0;
                }
                e.At = QPoint(x, y);
                y += e.Height;
                innerW = std::max(innerW, x + columnW);
                innerH = std::max(innerH, y);
                any = true;
            }
        } else {
            int x = 0, y = 0, rowH = 0;
            // Pointers into entries, valid only because nothing is added to that list while
            // arranging.
            QList<Entry *> row;
            // A finished row is centred in the widest row's width later.
            QList<QList<Entry *>> rows;
            for (Entry &e : entries) {
                if (e.Text.isEmpty())
                    continue;
                e.Lines = QStringList{e.Text};
                e.Width = canvas.TextWidth(e.Text);
                if (s + gap + e.Width > roomW) {
                    e.Lines = canvas.WrapLines(e.Text, std::max(1, roomW - s - gap));
                    e.Width = canvas.LinesWidth(e.Lines);
                }
                e.Height = canvas.LinesHeight(e.Lines);
                const int width = s + gap + e.Width;
                if (x > 0 && x + width > roomW) {
                    rows.append(row);
                    row.clear();
                    y += rowH;
                    x = rowH = 0;
                }
                e.At = QPoint(x, y);
                row.append(&e);
                innerW = std::max(innerW, x + width);
                x += width + s;
                rowH = std::max(rowH, e.Height);
                any = true;
            }
            rows.append(row);
            innerH = y + rowH;
            for (const QList<Entry *> &r : std::as_const(rows)) {
                if (r.isEmpty())
                    continue;
                const int used = r.last()->At.x() + s + gap + r.last()->Width;
                // A row using 200 of an inner width of 300 moves right by 50. This has to wait
                // until all rows are placed, as the widest one sets innerW.
                const int shift = (innerW - used) / 2;
                for (Entry *e : r)
                    e->At.rx() += shift;
            }
        }
        m.InnerWidth = innerW;
        m.InnerHeight = innerH;
        return any;
    };
    if (!arrange(area))
        return plan;
    // Columns that would take more than half the width leave too little to
    // the chart: the legend goes above (or below) it in rows instead.
    if (column && 2 * m.InnerWidth > area.R - area.L) {
        column = false;
        m.Position = position == psLeft ? psTop : psBottom;
        arrange(area);
    }
    TChartRect within = area;
    TLegendLayout layout = LayoutLegend(within, m);
    const TChartRect corner = ReservedRect();
    if (beside.L > area.L && Overlaps(layout.Box, corner)) {
        // The room beside the corner is narrower, so texts may wrap differently and the entries
        // are arranged again before the new layout.
        within = beside;
        arrange(within);
        layout = LayoutLegend(within, m);
    }
    // A line or bar chart too short (or narrow) to keep six lines of room
    // for its axes and their labels beside the legend leaves the legend out
    // rather than drawing them over one another.
    const bool tooSmall = column ? layout.Remaining.R - layout.Remaining.L < 12 * s
                                 : layout.Remaining.B - layout.Remaining.T < 6 * s;
    if (m_ChartStyle == csLineBar && tooSmall)
        return plan;
    // Nor does a chart give its legend more than two thirds of its room, a
    // pie more than half (its sector labels still name every sector).
    const int part = m_ChartStyle == csPie ? 2 : 3;
    // In a line or bar chart 600 high that would keep 190, 3 * 190 is 570, less than 600, so the
    // legend is left out; a pie would need 300.
    const bool crowds = column ? part * (layout.Remaining.R - layout.Remaining.L) < within.R - within.L
                               : part * (layout.Remaining.B - layout.Remaining.T) < within.B - within.T;
    if (crowds)
        return plan;
    plan.Shown = true;
    plan.Layout = layout;
    plan.Remaining = layout.Remaining;
    plan.Gap = gap;
    plan.Marker = s;
    return plan;
}

void TOrvChart::PaintLegend(TChartCanvas &canvas, const TLegendPlan &plan)
{
    if (!plan.Shown)
        return;
    const TLegend &legend = m_Legend;
    const TLegendMetrics &m = plan.Metrics;
    const TLegendLayout &layout = plan.Layout;
    const int s = plan.Marker, gap = plan.Gap;
    TChartRect box = layout.Box;
    // The layout's box includes the shadow, which falls to the right and below. The box then
    // shrinks step by step, so border and background are painted inside it.
    if (m.ShadowWidth > 0) {
        canvas.FillRect({box.L + m.ShadowWidth, box.T + m.ShadowWidth, box.R, box.B}, legend.Shadow().ShadowColor());
        box.R -= m.ShadowWidth;
        box.B -= m.ShadowWidth;
    }
    if (m.BorderWidth > 0) {
        canvas.FillRect(box, legend.Border().BorderColor());
        box = {box.L + m.BorderWidth, box.T + m.BorderWidth, box.R - m.BorderWidth, box.B - m.BorderWidth};
    }
    canvas.FillRect(box, legend.BackColor());

    canvas.SetFont(legend.Font());
    const QPoint first = layout.FirstEntry;
    for (const TLegendEntry &e : plan.Entries) {
        if (e.Lines.isEmpty())
            continue;
        const int x = first.x() + e.At.x(), y = first.y() + e.At.y();
        const TChartRect cell{x, y + 1, x + s, y + s - 1};
        DrawMarker(canvas, cell.L + (cell.R - cell.L) / 2, cell.T + (cell.B - cell.T) / 2, e.Color, true, s / 3,
                   e.Shape);
        // Set again for every entry, since the red of a weekend would otherwise stay on for the
        // next one.
        canvas.SetFont(legend.Font());
        if (m_ChartStyle == csPie && m_SerDataType == stdMonth && !e.Key.isEmpty() &&
            IsWeekendDay(LabelNumber(e.Key, 0), m_MonthNo, m_YearNo))
            canvas.SetFontColor(clRed);
        const int tx = x + s + gap;
        canvas.DrawLines(tx, y, e.Lines);
        // The box covers all wrapped lines, while the text recorded is the unwrapped one.
        DrawnTexts.append({e.Text, {tx, y, tx + e.Width, y + e.Height}});
    }
}

// Used for points in the plot and for legend cells alike, so both look the same. The square and
// the ellipse reach r to each side of the centre; a shape outside 0 to 5 draws nothing.
void DrawMarker(TChartCanvas &canvas, int x, int y, TColor color, bool outlined, int r, int shape)
{
    canvas.SetPen(outlined ? clBlack : color, 1);
    canvas.SetBrush(color);
    const TChartRect rect{x - r, y - r, x + r, y + r};
    switch (shape) {
    case 1: canvas.Rectangle(rect); break;
    case 2: canvas.Ellipse(rect); break;
    case 0:
    case 3:
    case 4:
    case 5: canvas.Polygon(MarkerPolygon(shape, x, y, r)); break;
    default: break;
    }
}

// The coordinates are pixels of the last rendered bitmap. Line and bar charts are answered from
// the recorded regions, a pie from the colour under the mouse.
QString TOrvChart::HintAt(int x, int y) const
{
    if (m_locked)
        return {};
    const TLegendStyle style = m_LegendHintStyle;
    const QString unit = m_ChartStylesSettings.LeftAxisTextAdd();
    if (m_ChartStyle == csLineBar) {
        // Searched from the end, so that what was added later, such as a line's point over a bar,
        // answers first.
        for (qsizetype i = std::min(ItemRects.size(), ItemLabels.size()) - 1; i >= 0; --i) {
            const TChartRect &r = ItemRects[i];
            if (r.R < r.L || x < r.L || x > r.R || y < r.T || y > r.B)
                continue;
            // The category first where the axis does not show it whole.
            const TCategoryLabel category = CategoryLabels.value(ItemCategories.value(i, -1));
            const QString named = category.Whole || category.Text.isEmpty() ? QString() : category.Text + QStringLiteral("\r\n");
            const QString value = FormatThousands(ItemValues.value(i));
            if (style == lsLabel)
                return named + ItemLabels[i];
            if (style == lsValue)
                return named + value + unit;
            return named + ItemLabels[i] + QStringLiteral("\r\n") + value +
                   (m_ChartStylesSettings.LeftAxisTextAddNotShowInHint() ? QString() : unit);
        }
        // Reached only when no bar or point was hit: a label that was cut short then shows its
        // full text.
        for (const TCategoryLabel &label : CategoryLabels)
            if (!label.Whole && label.Outline.containsPoint(QPointF(x, y), Qt::OddEvenFill))
                return label.Text;
        return {};
    }
    if (m_ChartStylesSettings.PieSettings().LegendVisible() || m_bitmap.isNull())
        return {};
    const TChartRect &pr = PieRect;
    const double halfW = (pr.R - pr.L + 1) / 2.0;
    if (halfW <= 0)
        return {};
    // The distance from the middle as a share of half the width, 0 in the centre and 1 at the
    // edge. The sine of its arc cosine gives the ellipse's half height in that column: in a pie
    // 200 wide and 100 high, 60 pixels off centre give 0.6, then 0.8, so 40 pixels up or down.
    const double d = std::abs((x - pr.L) / halfW - 1);
    if (!(d < 1) || !(std::abs(y - PieCenter.y()) < std::abs(std::sin(std::acos(d)) * (pr.B - pr.T + 1) / 2.0)))
        return {};
    if (!m_bitmap.valid(x, y))
        return {};
    // The sector is recognised by its pixel, so a frame line or text in another colour gives no
    // hint, and of two items with one colour the first answers. Colours are resolved first to
    // compare like with like.
    const TColor pixel = FromQColor(QColor(m_bitmap.pixel(x, y)));
    for (qsizetype k = 0; k < ItemColors.size() && k < ItemLabels.size(); ++k) {
        if (ResolveColor(ItemColors[k]) != pixel)
            continue;
        const QString value = FormatThousands(ItemValues.value(k)) + unit;
        if (style == lsLabel)
            return ItemLabels[k];
        if (style == lsValue)
            return value;
        return ItemLabels[k] + QStringLiteral("\r\n") + value;
    }
    return {};
}

} // namespace zb::chart
