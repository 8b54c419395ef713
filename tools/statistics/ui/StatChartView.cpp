/*
 * Turns a report table into a pie or a line and bar chart and shows it in a Qt widget. The chart
 * gets its fixed look once, in the constructor; each build then replaces its labels and series,
 * and a paint copies the chart's picture to the widget. Changes made of several steps sit between
 * BeginUpdate and EndUpdate, and the chart's OnInvalidate asks for the repaint. A press on a pie
 * finds the sector by its pixel colour and changes m_selection, which is then carried into the
 * chart's ItemShown flags; both are empty when every sector shows.
 */
#include "tools/statistics/ui/StatChartView.h"

#include "tools/statistics/chart/ColourSchemes.h"
#include "tools/statistics/engine/StatTables.h"

#include "platform/ui/PlainText.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include <cmath>

using namespace zb::chart;
using zb::stat::TColumnKind;

TStatChartView::TStatChartView(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("Chart"));
    // Without tracking, Qt sends mouse moves only while a button is held, and the hints of
    // mouseMoveEvent would not appear on plain hovering.
    setMouseTracking(true);
    // The least size of a pie with its title; a line and bar chart asks for
    // more once it knows what its texts take (fitLeastHeight).
    setMinimumSize(kLeastSide, kLeastSide);
    SetUpReportChart(m_chart);
    // Set after the set-up, so the set-up itself asks for no repaint. update() only schedules a
    // paint, so several calls in a row merge into one. The callback holds this, which is sound
    // because m_chart is a member and does not outlive the view.
    m_chart.OnInvalidate = [this] { update(); };
}

void SetUpReportChart(TOrvChart &Chart)
{
    // Sizes in points at 96 pixels per inch: 10 points draw 13 pixels, 8 points 11.
    const auto font = [](const QString &Name, int Points, bool Bold) { return TChartFont(Name, Points, Bold, clWindowText); };
    const QString sansSerif = QStringLiteral("MS Sans Serif");
    // Everything down to EndUpdate is one batch, so the many settings do not each cause a redraw.
    Chart.BeginUpdate();
    Chart.SetColor(clWindow);
    Chart.Margins().SetMarginsStyle(maValue);
    Chart.Margins().SetBottom(10);
    TTitle &title = Chart.Title();
    title.SetTransperent(true);
    title.SetBackColor(clWhite);
    title.SetFont(font(sansSerif, 10, false));
    title.Margins().SetBottom(4);
    title.TextMargins().SetBottom(4);
    TTitle &footer = Chart.Footer();
    footer.SetVisible(false);
    footer.SetAlignment(taLeftJustify);
    TLegend &legend = Chart.Legend();
    legend.SetVisible(false);
    legend.SetPosition(psRight);
    legend.SetLegendStyle(lsLabelValue);
    legend.SetFont(font(sansSerif, 8, false));
    legend.Margins().SetBottom(4);
    legend.DataMargins().SetBottom(4);
    Chart.SetChartStyle(csLineBar);
    TChartStylesSettings &styles = Chart.ChartStylesSettings();
    TPieSettings &pie = styles.PieSettings();
    pie.SetChart3DWidth(20);
    pie.Shadow().SetShadowVisible(false);
    pie.SetLegendVisible(false);
    pie.SetMaxSectors(31);
    // Assign replaces the whole font, so the font's present colour is read first and passed back
    // in; only its name, size and weight change. The axis labels and the bottom caption below do
    // the same.
    pie.LegendFont().Assign(TChartFont(sansSerif, 8, false, pie.LegendFont().Color()));
    styles.LineSettings().SetPointRadius(4);
    TBarSettings &bars = styles.BarSettings();
    bars.SetMultiBarKind(mbkSideBySide);
    bars.SetMaxBarWidth(15);
    // The first view built draws the shared picture here; later views reuse it.
    bars.Picture().Assign(TStatChartView::TimeZonePicture());
    bars.SetPictureVisible(false);
    styles.Margins().SetBottom(4);
    for (TAxis *axis : {&styles.LeftAxis(), &styles.BottomAxis()})
        axis->LabelsFont().Assign(TChartFont(QStringLiteral("Arial"), 8, true, axis->LabelsFont().Color()));
    TBottomAxisText &caption = styles.BottomAxisText();
    caption.SetVisible(true);
    // Stands only until BuildFrom, which sets the period's caption or hides the text.
    caption.SetText(QStringLiteral("Some Text"));
    caption.Font().Assign(TChartFont(sansSerif, 8, false, caption.Font().Color()));
    TFill &fill = Chart.Fill();
    fill.SetShowGradient(true);
    fill.SetGradientColorStart(clWhite);
    fill.SetGradientColorStop(clSilver);
    fill.SetGradientStyle(gsHorizontal);
    Chart.EndUpdate();
}

// Empties the series and the selection together, since the selected keys belong to the old
// sectors. No SelectionChanged is emitted, so a caller that filters by the selection has to
// refresh by itself. The chart style and the title are not set here.
void TStatChartView::ClearChart()
{
    m_chart.BeginUpdate();
    m_chart.Series().Clear();
    m_chart.ItemShown.clear();
    m_chart.EndUpdate();
    m_selection.clear();
}

// Rebuilds all series from the table in one batch: picks the label and value columns, sets the
// period, adds a label for each row, then a series for each value column. The old selection is
// dropped without SelectionChanged, as in ClearChart.
void TStatChartView::BuildFrom(const zb::stat::TReportTable &Table, bool Pie, const TStatChartOptions &Options, int Scheme)
{
    m_selection.clear();
    m_chart.BeginUpdate();
    m_chart.Series().Clear();
    m_chart.ItemShown.clear();
    m_chart.SetChartStyle(Pie ? csPie : csLineBar);
    TChartStylesSettings &styles = m_chart.ChartStylesSettings();
    styles.SetLeftAxisTextAdd(Options.UnitText);
    // A pie keeps the unit in its hints whatever the option says.
    styles.SetLeftAxisTextAddNotShowInHint(!Pie && Options.UnitOutOfHints);
    styles.SetBottomRotated(Options.RotatedLabels);
    TBarSettings &bars = styles.BarSettings();
    bars.SetPictureVisible(Options.TimeZonePicture);
    bars.Shadow().SetShadowVisible(!Options.TimeZonePicture);
    // Stays -1 when no column is visible; then values is empty too and the chart gets neither
    // labels nor series.
    int label = -1;
    QList<int> values;
    for (int c = 0; c < Table.ColumnCount(); ++c) {
        const auto &col = Table.Column(c);
        if (!col.Visible)
            continue;
        // The first visible column becomes the label even when it holds integers, so it is never a
        // series as well. Percent columns and columns of other kinds are passed over.
        if (label < 0)
            label = c;
        else if (col.Kind == TColumnKind::Integer && !col.IsPercent)
            values << c;
    }
    // Periods: the row numbers, which the chart labels by the period.
    TSerDataType type = sdtUnknown;
    // Left empty for a table that is no time series or has an unknown period, which hides the
    // caption under the axis further down.
    QString caption;
    if (Table.TimeSeries()) {
        const QString kind = Table.SeriesKind();
        if (kind == zb::stat::kPeriodDay) {
            type = sdtDay;
            caption = QStringLiteral("Hour");
        } else if (kind == zb::stat::kPeriodWeek) {
            type = sdtWeek;
            caption = QStringLiteral("Day of week");
        } else if (kind == zb::stat::kPeriodMonth) {
            type = stdMonth;
            caption = QStringLiteral("Day of month");
        } else if (kind == zb::stat::kPeriodYear) {
            type = stdYear;
            caption = QStringLiteral("Months");
        }
    }
    m_chart.SetSerDataType(type);
    // Without a valid date the chart keeps the month and year it already had.
    if (Options.Date.isValid()) {
        m_chart.SetMonthNo(Options.Date.month());
        m_chart.SetYearNo(Options.Date.year());
    }
    // Any nonzero start day counts as 1.
    m_chart.SetWeekStartDayNo(Options.WeekStartDay != 0 ? 1 : 0);
    styles.BottomAxisText().SetText(caption);
    styles.BottomAxisText().SetVisible(!caption.isEmpty());
    if (label >= 0) {
        // Labels go in by row order, and the values of each series below do too, so entry r of
        // both belongs to the same row.
        for (int r = 0; r < Table.RowCount(); ++r)
            m_chart.Series().AddLabel(Table.ChartKey(r));
    }
    // A code character of a series at field position p (or the whole text
    // with one code for all); Missing when there is no digit.
    auto code = [&](const QString &Text, int P, int Missing) {
        // With VarColumns the whole text is one number and P is ignored: "12" gives 12 for every
        // series. Otherwise "12" gives 1 at position 0, 2 at position 1, and Missing from position
        // 2 on.
        if (Options.VarColumns) {
            bool ok = false;
            const int v = Text.trimmed().toInt(&ok);
            return ok ? v : Missing;
        }
        return P >= 0 && P < Text.size() && Text[P].isDigit() ? Text[P].digitValue() : Missing;
    };
    for (int i = 0; i < values.size(); ++i) {
        const int c = values[i];
        TSerRecord s;
        s.Name = Table.Column(c).Caption;
        // The legend reads the total as a plain number, never the footer's ",#0" text.
        if (Table.Column(c).HasTotal && !Table.Column(c).Footer.isEmpty())
            s.TotalText = QString::number(Table.Column(c).Total);
        // Defaults for a report without series codes: the first series is a line of width 2, the
        // others are hidden. The two branches below overwrite them. In a pie both flags stay
        // false, as the active series alone decides what is drawn.
        s.ShowLine = !Pie && i == 0;
        s.ShowBar = false;
        s.LineWidth = 2;
        s.PointStyle = 2;
        if (Options.SeriesCodes && !Options.AvgMinMax) {
            // The position counts every column after the label, hidden and non-integer ones
            // included, so it can differ from i. With the label in column 0, a text in column 1
            // and the first integer in column 2, i is 0 but p is 1, the second character.
            const int p = c - label - 1;
            const int kind = code(Options.WhatVisible, p, 1);
            // Code 2 is a line, 1 is bars, and any other code shows neither. A missing code counts
            // as 1, so a series beyond the end of the text gets bars.
            s.ShowLine = !Pie && kind == 2;
            s.ShowBar = !Pie && kind == 1;
            s.LineKind = kind != 2;
            // A code of 3 gives a width of 6; a missing code counts as 1 and gives 2.
            s.LineWidth = 2 * code(Options.TolLin, p, 1);
            s.PointStyle = code(Options.TipFigLine, p, Options.VarColumns ? 0 : 2);
        }
        // This set takes precedence over the series codes, which are skipped above when it is on.
        // All drawing fields are reset first, so a series not named below stays hidden with width
        // 0.
        if (Options.AvgMinMax) {
            // Average, minimum, maximum and current; in analysis mode the
            // previous period's three and the current period's three.
            static const int kPoint[] = {1, 0, 2, 3, 4, 5};
            static const int kWidth[] = {2, 2, 2, 4, 2, 2};
            const bool weekOrYear = Options.Period == zb::stat::kPeriodWeek || Options.Period == zb::stat::kPeriodYear;
            s.ShowLine = s.ShowBar = false;
            s.LineKind = false;
            s.PointStyle = 0;
            s.LineWidth = 0;
            if (Options.Analysis) {
                s.LineKind = i >= 3;
                // Series 3 to 5 become bars and series 2 a line; series 1 joins as a line only for
                // a week or a year.
                s.ShowBar = !Pie && i >= 3 && i <= 5;
                s.ShowLine = !Pie && (i == 2 || (i == 1 && weekOrYear));
                // The two tables have six entries, so later series keep style 0 and width 0.
                if (i < 6) {
                    s.PointStyle = kPoint[i];
                    s.LineWidth = kWidth[i];
                }
            } else {
                s.ShowLine = !Pie && i == 0;
                if (i == 0) {
                    s.PointStyle = 2;
                    s.LineWidth = 2;
                }
            }
        }
        // A row number of zero or less is handed on as -1.
        s.MinPeriod = Table.Column(c).MinRow > 0 ? Table.Column(c).MinRow : -1;
        s.MaxPeriod = Table.Column(c).MaxRow > 0 ? Table.Column(c).MaxRow : -1;
        s.Values.reserve(Table.RowCount());
        for (int r = 0; r < Table.RowCount(); ++r) {
            const double v = Table.Number(r, c);
            // NaN is tested first because clamp would let it through, and converting it to an
            // integer is undefined. The limits keep the cast within 32 bits, and the cast drops
            // the fraction: 2.9 becomes 2.
            s.Values.append(std::isnan(v) ? 0 : std::int32_t(std::clamp(v, -2147483647.0, 2147483647.0)));
        }
        m_chart.Series().AddSeries(s);
    }
    // Has to come before UpdatePieTitle, which takes its text from the active series.
    m_chart.Series().SetActiveSeries(0);
    UpdatePieTitle();
    if (Scheme >= 0)
        (void)SetColourScheme(m_chart.Series(), Scheme);
    m_chart.EndUpdate();
}

// A text too short for the position gives false. For "001" the result is true in analysis mode and
// false otherwise.
bool UnitLeftOutOfHints(const QString &Field, bool Analysis)
{
    const qsizetype at = Analysis ? 2 : 0;
    return at < Field.size() && Field[at] == u'1';
}

// The picture is drawn at the first call and kept for the rest of the run; callers share the one
// image by reference. Drawing its texts needs a running QGuiApplication.
const QImage &TStatChartView::TimeZonePicture()
{
    static const QImage picture = [] {
        QImage image(801, 464, QImage::Format_RGB32);
        image.fill(QColor(214, 234, 248)); // the sea
        QPainter p(&image);
        // The zones from UTC-12 to UTC+12, every other one shaded, each
        // headed by its offset.
        const double zone = 801.0 / 25.0;
        QFont font = p.font();
        font.setPixelSize(11);
        p.setFont(font);
        for (int z = 0; z < 25; ++z) {
            const QRectF band(z * zone, 0, zone, 464);
            if (z % 2 == 0)
                p.fillRect(band, QColor(194, 222, 242));
            p.setPen(QColor(120, 150, 180));
            p.drawLine(band.topLeft(), band.bottomLeft());
            const int offset = z - 12;
            p.setPen(QColor(60, 80, 110));
            // "%+d" writes the sign of positive offsets too, as in "+1"; zero is handled apart
            // because it would come out as "+0".
            p.drawText(QRectF(band.left(), 2, zone, 14), Qt::AlignCenter,
                       offset == 0 ? QStringLiteral("0") : QString::asprintf("%+d", offset));
        }
        return image;
    }();
    return picture;
}

// Has to be called after each change of the active series or the chart style. The range check
// leaves the title empty when the chart has no series.
void TStatChartView::UpdatePieTitle()
{
    QString title;
    const int active = m_chart.Series().ActiveSeries();
    if (Pie() && active >= 0 && active < m_chart.Series().Count())
        title = CapitalizeFirst(m_chart.Series().GetSeries(active).Name);
    m_chart.Title().SetText(title);
}

void TStatChartView::SetSeriesShown(int Series, bool Shown)
{
    if (Series < 0 || Series >= m_chart.Series().Count())
        return;
    // A pie draws one series at a time, so Shown is ignored here and the call makes the series the
    // active one, even with false. The batch joins the new series and its title in one redraw.
    if (Pie()) {
        m_chart.BeginUpdate();
        m_chart.Series().SetActiveSeries(Series);
        UpdatePieTitle();
        m_chart.EndUpdate();
        return;
    }
    // The record is a copy, so the change takes effect only when SetSeries writes it back. ShowBar
    // is left as it was.
    TSerRecord s = m_chart.Series().GetSeries(Series);
    s.ShowLine = Shown;
    m_chart.Series().SetSeries(Series, s);
}

void TStatChartView::SetSeriesKind(int Series, bool Line, bool Bars)
{
    if (Series < 0 || Series >= m_chart.Series().Count())
        return;
    TSerRecord s = m_chart.Series().GetSeries(Series);
    s.ShowLine = Line;
    // A line wins when both are asked for, so a series is never both after this call.
    s.ShowBar = Bars && !Line;
    m_chart.Series().SetSeries(Series, s);
}

bool TStatChartView::SeriesLine(int Series) const
{
    return Series >= 0 && Series < m_chart.Series().Count() && m_chart.Series().GetSeries(Series).ShowLine;
}

bool TStatChartView::SeriesBars(int Series) const
{
    return Series >= 0 && Series < m_chart.Series().Count() && m_chart.Series().GetSeries(Series).ShowBar;
}

QColor TStatChartView::SeriesColour(int Series) const
{
    const QList<TColor> &colors = m_chart.Series().Colors();
    // An index outside the palette gives an invalid QColor, which the caller can test with
    // isValid().
    return Series >= 0 && Series < colors.size() ? ToQColor(ResolveColor(colors[Series])) : QColor();
}

void TStatChartView::contextMenuEvent(QContextMenuEvent *Event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copy to clipboard"));
    copy->setObjectName(QStringLiteral("ChartCopyAction"));
    // exec below blocks until the menu closes, so the action fires while the local menu still
    // exists.
    connect(copy, &QAction::triggered, this, [this] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setImage(m_chart.Bitmap());
    });
    menu.exec(Event->globalPos());
}

bool TStatChartView::SeriesShown(int Series) const
{
    // In a pie only the active series counts as shown, matching what SetSeriesShown does there.
    if (Pie())
        return m_chart.Series().ActiveSeries() == Series;
    return m_chart.Series().GetSeries(Series).TakesPart();
}

// Emits only when there was a selection to clear, so a slot that calls this again does not loop.
void TStatChartView::ClearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    applySelection();
    Q_EMIT SelectionChanged();
}

// Finds the sector by colour instead of geometry: the pixel under the point is compared with each
// item's resolved colour, and the first match wins. A pixel of another colour, such as label text,
// gives an empty string, and so does a line and bar chart or a point outside the picture.
QString TStatChartView::SectorAt(const QPoint &Point) const
{
    const QImage &bitmap = m_chart.Bitmap();
    if (!Pie() || bitmap.isNull() || !bitmap.valid(Point))
        return {};
    const TColor pixel = FromQColor(QColor(bitmap.pixel(Point)));
    for (qsizetype k = 0; k < m_chart.ItemColors.size() && k < m_chart.ItemLabels.size(); ++k) {
        // The label stands in for the key when the key list is shorter than the others.
        if (ResolveColor(m_chart.ItemColors[k]) == pixel)
            return k < m_chart.ItemKeys.size() ? m_chart.ItemKeys[k] : m_chart.ItemLabels[k];
    }
    return {};
}

// Draws with the same chart object the widget shows, so the reserved corner and the bounds are
// changed for the export and put back afterwards. copy() makes a deep copy, which later drawing
// cannot alter.
QImage TStatChartView::Render(int Width, int Height)
{
    // No panel covers an export picture.
    const QSize corner = m_chart.ReservedCorner();
    m_chart.SetReservedCorner(0, 0);
    const QImage image = m_chart.RenderToBitmap(Width, Height).copy();
    m_chart.SetReservedCorner(corner.width(), corner.height());
    // The widget's own size is drawn again at its next paint.
    m_chart.SetBounds(width(), height());
    return image;
}

// Takes the panel as a child, so the view deletes it with itself; null just frees the corner.
// m_panel is a plain pointer, so a panel must be replaced here before it is deleted elsewhere. Qt
// hides a widget that gets a new parent; once the caller shows it, eventFilter places it.
void TStatChartView::SetCornerPanel(QWidget *Panel)
{
    if (m_panel)
        m_panel->removeEventFilter(this);
    m_panel = Panel;
    if (m_panel) {
        m_panel->setParent(this);
        m_panel->installEventFilter(this);
    }
    placePanel();
}

void TStatChartView::placePanel()
{
    constexpr int kInset = 3;
    // isHidden() asks about the panel itself, whereas isVisible() would also be false while the
    // window is not yet shown.
    if (!m_panel || m_panel->isHidden()) {
        m_chart.SetReservedCorner(0, 0);
        return;
    }
    // In a 400 x 300 view a panel asking for 120 x 40 gets that size at (3, 3), and the chart
    // reserves 126 x 46, the inset on both sides. A larger panel is cut to 394 x 294, and the
    // lower limit of 1 keeps the size positive in a tiny view.
    const QSize size = m_panel->sizeHint().boundedTo(QSize(std::max(1, width() - 2 * kInset), std::max(1, height() - 2 * kInset)));
    m_panel->setGeometry(kInset, kInset, size.width(), size.height());
    m_panel->raise();
    m_chart.SetReservedCorner(size.width() + 2 * kInset, size.height() + 2 * kInset);
}

// The panel's own move and resize events are not in the list, so the setGeometry in placePanel
// does not call it again. The event is passed on and still reaches the panel.
bool TStatChartView::eventFilter(QObject *Watched, QEvent *Event)
{
    // A new size of the panel (another caption, a picture) or its showing.
    if (Watched == m_panel && (Event->type() == QEvent::LayoutRequest || Event->type() == QEvent::ShowToParent ||
                               Event->type() == QEvent::HideToParent))
        placePanel();
    return QWidget::eventFilter(Watched, Event);
}

void TStatChartView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage &image = m_chart.Paint();
    if (image.isNull()) {
        p.fillRect(rect(), palette().window());
        return;
    }
    // Drawn unscaled at the origin, so a point in the widget is the same point in the picture, as
    // HintAt and SectorAt expect. The least height is worked out after Paint so that it uses the
    // plot just laid out.
    p.drawImage(0, 0, image);
    fitLeastHeight();
}

void TStatChartView::fitLeastHeight()
{
    // What the plot's surroundings take (the panel's corner, the titles, a
    // legend above or below, the category labels and the caption under
    // them) hardly depends on the height: the plot keeps kLeastPlotHeight
    // over it. The window lays the report out anew, or scrolls it.
    // A plot laid out has its width; its height may be nothing or less
    // (turned labels taking the whole height).
    const TChartRect &plot = m_chart.PlotRect;
    int least = kLeastSide;
    // At height 300 with a plot of 170 the surroundings take 130, so the least height is 230. Laid
    // out at 230 the plot has 100 and the result is 230 again, so the resizing settles. A plot
    // height of -10 counts as surroundings of 310 and gives 410.
    if (!Pie() && plot.R > plot.L)
        least = std::max(kLeastSide, height() - (plot.B - plot.T) + kLeastPlotHeight);
    if (least != minimumHeight())
        setMinimumHeight(least);
}

void TStatChartView::resizeEvent(QResizeEvent *)
{
    // Goes first so that the reserved corner already fits the new size when the chart gets its
    // bounds.
    placePanel();
    m_chart.SetBounds(width(), height());
}

void TStatChartView::mouseMoveEvent(QMouseEvent *Event)
{
    const QPoint at = Event->position().toPoint();
    const QString hint = m_chart.HintAt(at.x(), at.y());
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        // Page names and referrers are the visitors' texts: never markup.
        QToolTip::showText(Event->globalPosition().toPoint(), zb::platform::PlainToolTip(hint), this);
}

// With sectors a, b and c and no selection, toggling b stores {a, c}; toggling b again makes the
// set full, which is stored as empty. False means that nothing changed and no signal was sent.
bool TStatChartView::ToggleSector(const QString &Key)
{
    const QStringList &keys = m_chart.ItemKeys;
    if (!keys.contains(Key))
        return false;
    // No selection stands for every sector.
    QSet<QString> shown = m_selection.isEmpty() ? QSet<QString>(keys.begin(), keys.end()) : m_selection;
    if (shown.contains(Key)) {
        // One sector always stays.
        if (shown.size() == 1)
            return false;
        shown.remove(Key);
    } else {
        shown.insert(Key);
    }
    // Sizes are compared as sets because a key may occur twice in the list. Storing a full set as
    // empty keeps a single form for "every sector", which the isEmpty() tests elsewhere rely on.
    m_selection = shown.size() == QSet<QString>(keys.begin(), keys.end()).size() ? QSet<QString>() : shown;
    applySelection();
    Q_EMIT SelectionChanged();
    return true;
}

bool TStatChartView::SectorShown(const QString &Key) const
{
    return m_selection.isEmpty() || m_selection.contains(Key);
}

// Writes one flag for each entry of ItemKeys, in the same order, or leaves the list empty when
// nothing is selected. Has to follow each change of m_selection that should show in the chart.
void TStatChartView::applySelection()
{
    m_chart.BeginUpdate();
    m_chart.ItemShown.clear();
    if (!m_selection.isEmpty()) {
        for (const QString &k : m_chart.ItemKeys)
            m_chart.ItemShown.append(m_selection.contains(k) ? 1 : 0);
    }
    m_chart.EndUpdate();
}

// SectorAt gives an empty key outside a pie, so presses on a line and bar chart change nothing.
void TStatChartView::mousePressEvent(QMouseEvent *Event)
{
    const QString key = SectorAt(Event->position().toPoint());
    if (!key.isEmpty())
        ToggleSector(key);
}
