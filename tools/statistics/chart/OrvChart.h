#pragma once
// TOrvChart: the statistics chart, a pie of one series or a line and bar
// chart of several, rendered whole into an off-screen bitmap.
//
//   TOrvChart chart;
//   chart.BeginUpdate();
//   chart.SetChartStyle(csLineBar);
//   chart.Series().AddLabel("1"); ...
//   chart.Series().AddSeries(record);
//   chart.EndUpdate();                          // renders once, invalidates once
//   const QImage &png = chart.RenderToBitmap(800, 600);   // export size (the picture
//                                     // held when it has that size and nothing changed)
//   QString hint = chart.HintAt(x, y);          // from the last render
//
// This is the control without its window: the window sets the client size
// (SetClientSize), repaints when OnInvalidate fires, copies Paint()'s bitmap
// and shows HintAt's text. Every change marks the picture stale and fires
// OnInvalidate unless BeginUpdate holds the lock; the next Paint renders.
// Lock calls do not nest: one EndUpdate ends any number of BeginUpdate.
// The bitmap stays owned by the chart and is replaced by the next render.
// Needs a QGuiApplication (fonts); the owner's thread only.

#include "tools/statistics/chart/ChartLayout.h"
#include "tools/statistics/chart/PieItems.h"
#include "tools/statistics/chart/Series.h"

#include <QtGui/QImage>
#include <QtGui/QPolygonF>

#include <functional>

namespace zb::chart {

class TChartCanvas;

class TOrvChart : public TChartObject
{
public:
    TOrvChart();
    ~TOrvChart() override;

    ZB_CHART_PROP(int, MonthNo, 0)
    ZB_CHART_PROP(int, YearNo, 0)
    ZB_CHART_PROP(TSerDataType, SerDataType, sdtUnknown)
    ZB_CHART_PROP(int, WeekStartDayNo, 0)
    ZB_CHART_PROP(TLegendStyle, LegendHintStyle, lsLabelValue)
    ZB_CHART_PROP(TColor, Color, clBtnFace)
    ZB_CHART_CHILD(TMargins, Margins)
    ZB_CHART_CHILD(TTitle, Title)
    ZB_CHART_CHILD(TTitle, Footer)
    ZB_CHART_CHILD(TLegend, Legend)
    ZB_CHART_PROP(TChartStyle, ChartStyle, csPie)
    ZB_CHART_CHILD(TChartStylesSettings, ChartStylesSettings)
    ZB_CHART_CHILD(TFill, Fill)
    ZB_CHART_CHILD(TSeries, Series)
public:
    // A different style is stored and the window re-created (OnRecreateWindow).
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle style);

    // Item table of the last render (pie: one entry per sector; line and
    // bar: one per hot region).
    QStringList ItemLabels;
    QList<std::int64_t> ItemValues;
    QList<TChartRect> ItemRects;
    QStringList ItemKeys;
    QList<TColor> ItemColors;
    QList<double> ItemAngles;
    // Pie sectors shown (1) or hidden (0): kept over renders until emptied.
    QList<std::uint8_t> ItemShown;
    QPoint PieCenter;
    TChartRect PieRect;
    // A line and bar chart's plot in the last render: from the scale's top to
    // the zero line, right of the value labels (B below T where its texts
    // left it no height); {0, 0, -1, -1} when none was laid out (a pie, no
    // series).
    TChartRect PlotRect{0, 0, -1, -1};
    // The room the pie and its sector labels had in the last render: the
    // area the titles, the legend, the reserved corner and the margins left
    // it (R and B outside).
    TChartRect PieRoom;
    // The texts of the last render's titles, legend entries, sector labels
    // and axis labels, each with the rectangle its lines take in the bitmap
    // (a turned text: its outline too, Box holding it): no two of them
    // overlap and none reaches past the bitmap or into the reserved corner,
    // so every one shows whole.
    struct TChartText
    {
        TChartText(const QString &text, const TChartRect &box, const QPolygonF &outline = {})
            : Text(text), Box(box), Outline(outline)
        {
        }
        QString Text;
        TChartRect Box;
        QPolygonF Outline; // the four corners of a turned text; empty when level
    };
    QList<TChartText> DrawnTexts;
    // A line and bar chart's categories as the last render labelled them:
    // the whole text, whether the axis shows it whole (not shortened, not
    // left out where the slots are too narrow), and the outline of a label
    // drawn shortened. The hint of such a label, and of a bar or point of
    // a category whose label is not shown whole, names the whole text.
    struct TCategoryLabel
    {
        QString Text;
        bool Whole = false;
        QPolygonF Outline;
    };
    QList<TCategoryLabel> CategoryLabels;
    QList<int> ItemCategories; // the category of each hot region

    // A rectangle of Width x Height pixels at the top-left corner of the
    // chart that a window covers with a panel of its own (0 x 0: none). The
    // titles and the legend are put beside it where they would reach into
    // it, and the plot or the pie below it. An export picture is drawn
    // without it.
    void SetReservedCorner(int width, int height);
    QSize ReservedCorner() const { return m_reserved; }

    // The control side.
    std::function<void()> OnInvalidate;
    std::function<void()> OnRecreateWindow;
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The window's size; a resize marks the picture stale.
    void SetBounds(int width, int height);

    void Changed() override;
    void BeginUpdate() { m_locked = true; }
    void EndUpdate();
    void Refresh() { EndUpdate(); }
    bool Stale() const { return m_stale; }
    bool Locked() const { return m_locked; }

    const QImage &RenderToBitmap(int width, int height);
    const QImage &GetChartBitmap() { return RenderToBitmap(m_width, m_height); }
    // A value as the chart shows it: ",#0" and the left axis' unit text.
    QString ValueText(std::int64_t value) const;
    // What the window copies: rendered first when stale; nothing while locked
    // (null image).
    const QImage &Paint();
    const QImage &Bitmap() const { return m_bitmap; }
    int RenderCount() const { return m_renderCount; }

    // The hint text for a mouse position from the last render; empty when
    // nothing is hit or while locked.
    QString HintAt(int x, int y) const;

private:
    void RenderChart(int w, int h);
    bool GradientShown() const;
    void FillGradient(int w, int h);
    void DrawBackground(TChartCanvas &canvas, int w, int h);
    TChartRect DrawTitles(TChartCanvas &canvas, const TChartRect &area, const TChartRect &beside);
    // The pixels the title takes where it stood beside the reserved corner
    // (left of it, below the corner, a pie may stand); empty otherwise.
    TChartRect m_TitleBesideCorner{0, 0, -1, -1};
    void DrawTitleBox(TChartCanvas &canvas, const TTitle &title, const TChartRect &box, const TTitleMetrics &m);
    // The legend's entries and box at position in area (beside: the band
    // beside the reserved corner), or nothing shown (Shown false) when it
    // would crowd the chart; PaintLegend draws it.
    struct TLegendEntry {
        QString Text;
        TColor Color = clBlack;
        int Shape = 1;
        QString Key;
        QStringList Lines;
        int Width = 0, Height = 0;
        QPoint At; // within the legend's inner area
    };
    struct TLegendPlan {
        bool Shown = false;
        QList<TLegendEntry> Entries;
        TLegendMetrics Metrics;
        TLegendLayout Layout;
        TChartRect Remaining; // the area left to the chart
        int Marker = 0, Gap = 0;
    };
    TLegendPlan PlanLegend(TChartCanvas &canvas, const TChartRect &area, const TChartRect &beside,
                           TLegendPosition position);
    void PaintLegend(TChartCanvas &canvas, const TLegendPlan &plan);
    // The reserved corner within the bitmap; empty (R <= L) when none.
    TChartRect ReservedRect() const;
    void PreparePie();
    // The pie's sector labels measured (texts, and their lines and boxes
    // for each way of wrapping them), then placed in the room among those
    // it may take that gives the largest pie; DrawPie draws it.
    struct TPiePlan {
        QStringList Texts;               // per sector; empty: no label
        QList<QList<QStringList>> Lines; // per wrapping, per sector
        QList<qsizetype> Sectors;        // the sector of each shown sector in Fit.Values
        qsizetype Whole = -1;            // a sector holding the whole sum
        TPieFitInput Fit;
        TPieFit Place;
        TChartRect Room;
    };
    TPiePlan MeasurePie(TChartCanvas &canvas, int width);
    void PlacePie(TPiePlan &plan, const QList<TChartRect> &rooms) const;
    void DrawPie(TChartCanvas &canvas, const TPiePlan &plan);
    // The legend and the pie in area, the legend where it leaves the pie
    // the most room (corner: the reserved corner, beside: the band beside it).
    void DrawLegendAndPie(TChartCanvas &canvas, const TChartRect &area, const TChartRect &beside,
                          const TChartRect &corner);
    // labelsLeft: how far left the category labels may reach (the area's
    // left before the chart's own margins, clear of a legend at the left).
    void DrawLineBar(TChartCanvas &canvas, TChartRect area, int labelsLeft);
    void DrawSeriesLine(TChartCanvas &canvas, const QList<QPoint> &points, const TSerRecord &series, TColor color,
                        int width);
    bool SectorShown(qsizetype k) const { return k >= ItemShown.size() || ItemShown[k] != 0; }

    TBorderStyle m_borderStyle = bsSingle;
    int m_width = 185;
    int m_height = 100;
    bool m_stale = false;
    bool m_locked = false;
    int m_renderCount = 0;
    QImage m_bitmap;
    QImage m_empty;
    QList<TPieItem> m_pieItems;
    QSize m_reserved{0, 0};
};

// Draws marker shape 0..5 (diamond, square, circle, bow tie, triangle up,
// triangle down) of radius r centred on (x, y); outlined: a black pen.
void DrawMarker(TChartCanvas &canvas, int x, int y, TColor color, bool outlined, int r, int shape);

} // namespace zb::chart
