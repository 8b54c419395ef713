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

#include <QtCore/QSet>
#include <QtWidgets/QWidget>

class TStatChartView : public QWidget
{
    Q_OBJECT
public:
    explicit TStatChartView(QWidget *Parent);
    zb::chart::TOrvChart &Chart() { return m_chart; }

    // Pie or line and bar; Title over the chart; Scheme a colour-scheme
    // index (-1: the default palette).
    void BuildFrom(const zb::stat::TReportTable &Table, bool Pie, const QString &Title, int Scheme);
    void ClearChart();
    // Series shown as lines (line and bar chart) or the pie's series.
    void SetSeriesShown(int Series, bool Shown);
    bool SeriesShown(int Series) const;
    int SeriesCount() const { return m_chart.Series().Count(); }
    QString SeriesName(int Series) const { return m_chart.Series().GetSeries(Series).Name; }
    // The pie's selected sector keys.
    const QSet<QString> &Selection() const { return m_selection; }
    void ClearSelection();
    // A pie legend button's click: the sector's key in or out of the selection.
    void ToggleSector(const QString &Key);
    // The pie sector under a point (its label), "" when none.
    QString SectorAt(const QPoint &Point) const;
    bool Pie() const { return m_chart.ChartStyle() == zb::chart::csPie; }
    // The chart as an export picture.
    QImage Render(int Width, int Height);

Q_SIGNALS:
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;

private:
    zb::chart::TOrvChart m_chart;
    QSet<QString> m_selection;
};
