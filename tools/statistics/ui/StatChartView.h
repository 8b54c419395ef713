#pragma once
// The chart of the statistics window: TOrvChart in a widget. The chart
// renders once per batch of changes (BeginUpdate/EndUpdate) and the widget
// copies the bitmap; hints on mouse movement read the last render's item
// table only. A click on a pie sector toggles its key in the selection the
// grids filter by.
//
// BuildFrom fills the chart from a report table: the categories are the
// first visible column's texts, every visible integer column is a series.
// Main thread only.

#include "tools/statistics/chart/OrvChart.h"
#include "tools/statistics/engine/ReportTable.h"

#include <QtCore/QDate>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

// What the report adds to its chart: the unit of the values
// ("GraphLeftAxisTextAdd"), turned category labels, and for a time series
// the report date and the site's week start.
struct TStatChartOptions
{
    QString UnitText;
    bool RotatedLabels = false;
    QDate Date;
    int WeekStartDay = 0;
    // The report's series kinds ("GraphLineBarWhatVisible": 0 hidden, 1
    // bars, 2 line; "GraphLineBarTolLin": line width 2 x t;
    // "GraphLineBarTipFigLine": point style), one character per field
    // position after the label field, or with VarColumns one code for every
    // series. Without them the first series is a line, the others hidden.
    bool SeriesCodes = false;
    bool VarColumns = false;
    QString WhatVisible, TolLin, TipFigLine;
    // The fixed set of average, minimum, maximum and current series
    // ("GraphLineBarHaveAvgMinMaxTek"), drawn by Period (kPeriodDay ..) and
    // the analysis mode.
    bool AvgMinMax = false;
    bool Analysis = false;
    QString Period;
    // The time-zone picture behind the bars ("ShowTimeZonePicture"; the
    // bars' shadows are off while it is shown).
    bool TimeZonePicture = false;
    // A line and bar chart's hints without the unit text
    // (UnitLeftOutOfHints of "GraphLeftAxisTextAddNotShowInHint").
    bool UnitOutOfHints = false;
};

// "GraphLeftAxisTextAddNotShowInHint" of a report: its first character "1"
// leaves the unit text out of a line and bar chart's hints; in analysis
// mode its third character decides instead.
bool UnitLeftOutOfHints(const QString &Field, bool Analysis);

// The report chart's own set-up over the control's constructed defaults: a
// transparent title in a 13-pixel regular font, the footer and the legend
// hidden, points of radius 4, bars side by side at most 15 pixels wide over
// the time-zone picture (hidden until a report shows it), 11-pixel axis
// labels, the caption under the axis, a white to silver gradient. The
// statistics settings (the legend, sector labels, gradient, grid lines) go
// over it afterwards.
void SetUpReportChart(zb::chart::TOrvChart &Chart);

class TStatChartView : public QWidget
{
    Q_OBJECT
public:
    // The least width and height of the chart.
    static constexpr int kLeastSide = 100;
    // The least height of a line and bar chart's plot (scale top to zero
    // line): its value labels stand apart at every second step. The chart
    // grows its least height by what its texts and the panel take.
    static constexpr int kLeastPlotHeight = 100;

    explicit TStatChartView(QWidget *Parent);
    zb::chart::TOrvChart &Chart() { return m_chart; }

    // Pie or line and bar; Scheme a colour-scheme index (-1: the default
    // palette). A time series gets short category labels ("1", "Mon",
    // "Jan") and the period's axis caption ("Hour", "Day of week", "Day of
    // month", "Months"); the title is the pie's series (UpdatePieTitle).
    void BuildFrom(const zb::stat::TReportTable &Table, bool Pie, const TStatChartOptions &Options = {}, int Scheme = -1);
    // The title: empty, or for a pie its active series' caption with the
    // first letter in upper case.
    void UpdatePieTitle();
    void ClearChart();
    // Series shown as lines (line and bar chart) or the pie's series.
    void SetSeriesShown(int Series, bool Shown);
    bool SeriesShown(int Series) const;
    // A line and bar chart's series as a line, as bars, or neither.
    void SetSeriesKind(int Series, bool Line, bool Bars);
    bool SeriesLine(int Series) const;
    bool SeriesBars(int Series) const;
    int ActiveSeries() const { return m_chart.Series().ActiveSeries(); }
    // The chart's colour of a series (palette entry), as Qt's colour.
    QColor SeriesColour(int Series) const;
    int SeriesCount() const { return m_chart.Series().Count(); }
    QString SeriesName(int Series) const { return m_chart.Series().GetSeries(Series).Name; }
    // The pie's selected sector keys; empty: every sector.
    const QSet<QString> &Selection() const { return m_selection; }
    bool SectorShown(const QString &Key) const;
    void ClearSelection();
    // A pie legend button's click: a shown sector is removed (the rest of
    // the pie and of the grid stay), a removed one comes back. The last
    // shown sector stays: false, nothing changed.
    bool ToggleSector(const QString &Key);
    // The pie sector under a point (its key), "" when none.
    QString SectorAt(const QPoint &Point) const;
    bool Pie() const { return m_chart.ChartStyle() == zb::chart::csPie; }
    // The chart as an export picture (without the corner panel's room).
    QImage Render(int Width, int Height);
    // A panel of the window's own at the chart's top-left corner, 3 pixels
    // in from each edge, at its own size: the chart keeps that corner free.
    void SetCornerPanel(QWidget *Panel);
    // The picture behind the bars of a time-zone report: the 24 zones of
    // the world, 801 x 464 pixels, drawn once.
    static const QImage &TimeZonePicture();

Q_SIGNALS:
    void SelectionChanged();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void contextMenuEvent(QContextMenuEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;

private:
    void applySelection();
    void placePanel();
    void fitLeastHeight();
    QWidget *m_panel = nullptr;
    zb::chart::TOrvChart m_chart;
    QSet<QString> m_selection;
};
