#include "tools/statistics/ui/StatChartView.h"

#include "tools/statistics/chart/ColourSchemes.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include <cmath>

using namespace zb::chart;
using zb::stat::TColumnKind;

TStatChartView::TStatChartView(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("Chart"));
    setMouseTracking(true);
    setMinimumSize(100, 80);
    m_chart.OnInvalidate = [this] { update(); };
}

void TStatChartView::ClearChart()
{
    m_chart.BeginUpdate();
    m_chart.Series().Clear();
    m_chart.ItemShown.clear();
    m_chart.EndUpdate();
    m_selection.clear();
}

void TStatChartView::BuildFrom(const zb::stat::TReportTable &Table, bool Pie, const QString &Title, int Scheme)
{
    m_selection.clear();
    m_chart.BeginUpdate();
    m_chart.Series().Clear();
    m_chart.ItemShown.clear();
    m_chart.SetChartStyle(Pie ? csPie : csLineBar);
    m_chart.Title().SetText(Title);
    int label = -1;
    QList<int> values;
    for (int c = 0; c < Table.ColumnCount(); ++c) {
        const auto &col = Table.Column(c);
        if (!col.Visible)
            continue;
        if (label < 0)
            label = c;
        else if (col.Kind == TColumnKind::Integer && !col.IsPercent)
            values << c;
    }
    if (label >= 0) {
        for (int r = 0; r < Table.RowCount(); ++r)
            m_chart.Series().AddLabel(Table.DisplayText(r, label));
    }
    for (int i = 0; i < values.size(); ++i) {
        const int c = values[i];
        TSerRecord s;
        s.Name = Table.Column(c).Caption;
        s.TotalText = Table.Column(c).Footer;
        s.ShowLine = !Pie && i == 0;
        s.ShowBar = false;
        s.LineWidth = 2;
        s.PointStyle = 2;
        s.MinPeriod = Table.Column(c).MinRow > 0 ? Table.Column(c).MinRow : -1;
        s.MaxPeriod = Table.Column(c).MaxRow > 0 ? Table.Column(c).MaxRow : -1;
        s.Values.reserve(Table.RowCount());
        for (int r = 0; r < Table.RowCount(); ++r) {
            const double v = Table.Number(r, c);
            s.Values.append(std::isnan(v) ? 0 : std::int32_t(std::clamp(v, -2147483647.0, 2147483647.0)));
        }
        m_chart.Series().AddSeries(s);
    }
    m_chart.Series().SetActiveSeries(0);
    if (Scheme >= 0)
        (void)SetColourScheme(m_chart.Series(), Scheme);
    m_chart.EndUpdate();
}

void TStatChartView::SetSeriesShown(int Series, bool Shown)
{
    if (Series < 0 || Series >= m_chart.Series().Count())
        return;
    if (Pie()) {
        m_chart.Series().SetActiveSeries(Series);
        return;
    }
    TSerRecord s = m_chart.Series().GetSeries(Series);
    s.ShowLine = Shown;
    m_chart.Series().SetSeries(Series, s);
}

bool TStatChartView::SeriesShown(int Series) const
{
    if (Pie())
        return m_chart.Series().ActiveSeries() == Series;
    return m_chart.Series().GetSeries(Series).TakesPart();
}

void TStatChartView::ClearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    Q_EMIT SelectionChanged();
}

QString TStatChartView::SectorAt(const QPoint &Point) const
{
    const QImage &bitmap = m_chart.Bitmap();
    if (!Pie() || bitmap.isNull() || !bitmap.valid(Point))
        return {};
    const TColor pixel = FromQColor(QColor(bitmap.pixel(Point)));
    for (qsizetype k = 0; k < m_chart.ItemColors.size() && k < m_chart.ItemLabels.size(); ++k) {
        if (ResolveColor(m_chart.ItemColors[k]) == pixel)
            return m_chart.ItemLabels[k];
    }
    return {};
}

QImage TStatChartView::Render(int Width, int Height)
{
    const QImage image = m_chart.RenderToBitmap(Width, Height).copy();
    // The widget's own size is drawn again at its next paint.
    m_chart.SetBounds(width(), height());
    return image;
}

void TStatChartView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage &image = m_chart.Paint();
    if (image.isNull())
        p.fillRect(rect(), palette().window());
    else
        p.drawImage(0, 0, image);
}

void TStatChartView::resizeEvent(QResizeEvent *)
{
    m_chart.SetBounds(width(), height());
}

void TStatChartView::mouseMoveEvent(QMouseEvent *Event)
{
    const QPoint at = Event->position().toPoint();
    const QString hint = m_chart.HintAt(at.x(), at.y());
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(Event->globalPosition().toPoint(), QString(hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this);
}

void TStatChartView::ToggleSector(const QString &Key)
{
    if (!m_selection.remove(Key))
        m_selection.insert(Key);
    Q_EMIT SelectionChanged();
}

void TStatChartView::mousePressEvent(QMouseEvent *Event)
{
    const QString key = SectorAt(Event->position().toPoint());
    if (!key.isEmpty())
        ToggleSector(key);
}
