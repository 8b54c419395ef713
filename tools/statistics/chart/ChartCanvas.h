#pragma once
// A drawing surface with the pixel rules the chart's layout assumes: filled
// rectangles, ellipses and wedges take (L, T, R, B) with the right and bottom
// edges outside, arcs and wedges run counter-clockwise from the radial of a
// start point to that of an end point (the same point: the whole ellipse),
// and nothing is antialiased, so every pixel has a colour the chart chose.

#include "tools/statistics/chart/ChartSettings.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

namespace zb::chart {

class TChartCanvas
{
public:
    explicit TChartCanvas(QImage &image);

    QPainter &Painter() { return m_painter; }

    void FillRect(const TChartRect &r, TColor color);
    void SetPen(TColor color, int width = 1, TPenStyle style = psSolid);
    void SetBrush(TColor color);
    void SetHatchBrush(TColor color); // lines from lower left to upper right
    void NoBrush();
    void NoPen();

    void Line(int x1, int y1, int x2, int y2);
    void Rectangle(const TChartRect &r);
    void Ellipse(const TChartRect &r);
    void Polygon(const QList<QPoint> &points);
    void Polyline(const QList<QPoint> &points);
    // Points 0, then three per segment: two control points and the end.
    void PolyBezier(const QList<QPoint> &points);
    void Pie(const TChartRect &r, QPoint start, QPoint end);
    void Arc(const TChartRect &r, QPoint start, QPoint end);
    void StretchDraw(const TChartRect &r, const QImage &image);
    void Draw(int x, int y, const QImage &image);

    void SetFont(const TChartFont &font);
    void SetFontColor(TColor color);
    const QFontMetrics &Metrics() const { return m_metrics; }
    int TextWidth(const QString &text) const;
    int TextHeight(const QString &text) const;
    // Height of text word-wrapped to width (0 for an empty text).
    int WrappedHeight(const QString &text, int width, bool centred = false) const;
    // Single-line text with its top-left at (x, y), background transparent.
    void TextOut(int x, int y, const QString &text);
    // Word-wrapped text in r (top aligned); returns the drawn height.
    int DrawWrapped(const TChartRect &r, const QString &text, bool centred);
    // The lines of text at most width wide: broken between words, and a word
    // wider than width broken where it reaches the width, so that no line
    // is cut. An empty text has no line.
    QStringList WrapLines(const QString &text, int width) const;
    // The widest of the lines and their height (the first line's height,
    // then the line spacing for each further one).
    int LinesWidth(const QStringList &lines) const;
    int LinesHeight(const QStringList &lines) const;
    // The lines one under the other from (x, y), each aligned left.
    void DrawLines(int x, int y, const QStringList &lines);
    // Text turned by angle degrees clockwise (negative: reading upwards)
    // about its top-left corner at origin.
    void TextOutRotated(const QPointF &origin, const QString &text, double degrees);

private:
    void DrawArc(const TChartRect &r, QPoint start, QPoint end, bool wedge);

    QPainter m_painter;
    QFontMetrics m_metrics;
    QColor m_fontColor;
};

} // namespace zb::chart
