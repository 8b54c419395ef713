/*
 * Draws shapes, images and text on a QImage through one QPainter held for the canvas's whole life,
 * so the image must outlive the canvas. Pen and brush calls set state that later shape calls use.
 * SetFont belongs before any measuring or text drawing, since measuring reads the metrics and
 * WrapLines the painter's font. TextOut, DrawWrapped and DrawLines leave the pen in the font
 * colour, so SetPen is needed again before the next outline; TextOutRotated restores the pen.
 */
#include "tools/statistics/chart/ChartCanvas.h"

#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <cmath>
#include <numbers>

namespace zb::chart {

namespace {

Qt::PenStyle QtPenStyle(TPenStyle style)
{
    switch (style) {
    case psSolid: return Qt::SolidLine;
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    }
    return Qt::SolidLine;
}

// The box of an ellipse drawn with a 1-pixel pen: the pen's outer edge stays
// inside (L, T, R - 1, B - 1).
QRectF EllipseBox(const TChartRect &r)
{
    return QRectF(r.L, r.T, std::max(0, r.R - r.L - 1), std::max(0, r.B - r.T - 1));
}

// Angle in degrees (counter-clockwise on the screen, 0 at the right) of the
// radial through p on the ellipse in box.
double RadialAngle(const QRectF &box, QPoint p)
{
    const QPointF c = box.center();
    // The floor of 0.5 prevents a division by zero for a one-pixel box, whose width is 0. Scaling
    // by the radii matters on a flat ellipse: in a box 100 by 50, a point 50 right of and 25 above
    // the centre becomes (1, 1), so 45 degrees and not the 26.6 seen on the screen.
    const double rx = std::max(box.width() / 2, 0.5), ry = std::max(box.height() / 2, 0.5);
    // the ellipse's parametric angle of the radial, which QPainterPath::arcTo takes
    double a = std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / std::numbers::pi;
    if (a < 0)
        a += 360;
    return a;
}

// Start angle and counter-clockwise sweep (0 < sweep <= 360) from the radial
// of start to that of end; the same point for both is the whole ellipse.
void ArcSpan(const QRectF &box, QPoint start, QPoint end, double &from, double &sweep)
{
    from = RadialAngle(box, start);
    if (start == end) {
        sweep = 360.0;
        return;
    }
    sweep = RadialAngle(box, end) - from;
    // Both angles lie from 0 to below 360, so one added turn is enough: 350 to 10 gives -340, then
    // 20. Different points on the same radial give 0 and so the whole ellipse.
    while (sweep <= 0)
        sweep += 360;
}

} // namespace

TChartCanvas::TChartCanvas(QImage &image) : m_painter(&image), m_metrics(QFont())
{
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, false);
}

void TChartCanvas::FillRect(const TChartRect &r, TColor color)
{
    if (r.R <= r.L || r.B <= r.T)
        return;
    m_painter.fillRect(QRect(r.L, r.T, r.R - r.L, r.B - r.T), ToQColor(color));
}

void TChartCanvas::SetPen(TColor color, int width, TPenStyle style)
{
    QPen pen(ToQColor(color));
    // a pen wider than the bitmap's two sides paints nothing more
    const int widest = 2 * (m_painter.device()->width() + m_painter.device()->height());
    // A width of 0 or less becomes 1.
    pen.setWidth(std::clamp(width, 1, std::max(1, widest)));
    pen.setStyle(QtPenStyle(style));
    // Flat caps end a wide line exactly at its end points.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    m_painter.setPen(pen);
}

void TChartCanvas::SetBrush(TColor color) { m_painter.setBrush(ToQColor(color)); }
void TChartCanvas::SetHatchBrush(TColor color) { m_painter.setBrush(QBrush(ToQColor(color), Qt::BDiagPattern)); }
void TChartCanvas::NoBrush() { m_painter.setBrush(Qt::NoBrush); }
void TChartCanvas::NoPen() { m_painter.setPen(Qt::NoPen); }

void TChartCanvas::Line(int x1, int y1, int x2, int y2) { m_painter.drawLine(x1, y1, x2, y2); }

void TChartCanvas::Rectangle(const TChartRect &r)
{
    if (r.R <= r.L || r.B <= r.T)
        return;
    // The outline reaches one pixel beyond the size given to drawRect, hence the - 1: L = 0 and R
    // = 10 pass width 9 and paint columns 0 to 9.
    m_painter.drawRect(QRect(r.L, r.T, std::max(0, r.R - r.L - 1), std::max(0, r.B - r.T - 1)));
}

void TChartCanvas::Ellipse(const TChartRect &r)
{
    if (r.R <= r.L || r.B <= r.T)
        return;
    m_painter.drawEllipse(EllipseBox(r));
}

void TChartCanvas::Polygon(const QList<QPoint> &points) { m_painter.drawPolygon(points.data(), int(points.size())); }
void TChartCanvas::Polyline(const QList<QPoint> &points) { m_painter.drawPolyline(points.data(), int(points.size())); }

void TChartCanvas::PolyBezier(const QList<QPoint> &points)
{
    if (points.size() < 4)
        return;
    QPainterPath path(points[0]);
    // Seven points make two segments, at i = 1 and 4; one or two points left over are ignored.
    for (qsizetype i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    // Stroking leaves out the current brush, so the open curve is not filled.
    m_painter.strokePath(path, m_painter.pen());
}

void TChartCanvas::Pie(const TChartRect &r, QPoint start, QPoint end) { DrawArc(r, start, end, true); }

void TChartCanvas::Arc(const TChartRect &r, QPoint start, QPoint end) { DrawArc(r, start, end, false); }

void TChartCanvas::DrawArc(const TChartRect &r, QPoint start, QPoint end, bool wedge)
{
    if (r.R <= r.L || r.B <= r.T)
        return;
    const QRectF box = EllipseBox(r);
    double from = 0, sweep = 0;
    ArcSpan(box, start, end, from, sweep);
    // A full wedge is drawn as an ellipse, because the path below would add a line from the centre
    // to the rim.
    if (wedge && sweep >= 360.0) {
        m_painter.drawEllipse(box);
        return;
    }
    QPainterPath path;
    if (wedge) {
        path.moveTo(box.center());
        path.arcTo(box, from, sweep);
        path.closeSubpath();
        m_painter.drawPath(path);
    } else {
        path.arcMoveTo(box, from);
        path.arcTo(box, from, sweep);
        m_painter.strokePath(path, m_painter.pen());
    }
}

void TChartCanvas::StretchDraw(const TChartRect &r, const QImage &image)
{
    if (image.isNull() || r.R <= r.L || r.B <= r.T)
        return;
    m_painter.drawImage(QRect(r.L, r.T, r.R - r.L, r.B - r.T), image);
}

void TChartCanvas::Draw(int x, int y, const QImage &image)
{
    if (!image.isNull())
        m_painter.drawImage(x, y, image);
}

void TChartCanvas::SetFont(const TChartFont &font)
{
    const QFont f = font.ToQFont();
    m_painter.setFont(f);
    m_metrics = QFontMetrics(f, m_painter.device());
    // Replaces a colour set by SetFontColor, which therefore has to follow SetFont.
    m_fontColor = ToQColor(font.Color());
}

void TChartCanvas::SetFontColor(TColor color) { m_fontColor = ToQColor(color); }

int TChartCanvas::TextWidth(const QString &text) const { return m_metrics.horizontalAdvance(text); }

int TChartCanvas::TextHeight(const QString &) const { return m_metrics.height(); }

int TChartCanvas::WrappedHeight(const QString &text, int width, bool centred) const
{
    if (text.isEmpty())
        return 0;
    // Wrapping and horizontal alignment must match DrawWrapped, or the measured height would not
    // fit the drawn text. The tall rectangle only leaves the height unbounded.
    const int flags = Qt::TextWordWrap | (centred ? Qt::AlignHCenter : Qt::AlignLeft);
    return m_metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), flags, text).height();
}

void TChartCanvas::TextOut(int x, int y, const QString &text)
{
    m_painter.setPen(m_fontColor);
    m_painter.drawText(x, y + m_metrics.ascent(), text);
}

int TChartCanvas::DrawWrapped(const TChartRect &r, const QString &text, bool centred)
{
    if (text.isEmpty())
        return 0;
    m_painter.setPen(m_fontColor);
    QRect bounds;
    const int flags = Qt::TextWordWrap | Qt::AlignTop | (centred ? Qt::AlignHCenter : Qt::AlignLeft);
    // The text is clipped to r, while bounds reports the height of the whole text, which can
    // exceed r's.
    m_painter.drawText(QRect(r.L, r.T, std::max(1, r.R - r.L), std::max(1, r.B - r.T)), flags, text, &bounds);
    return bounds.height();
}

QStringList TChartCanvas::WrapLines(const QString &text, int width) const
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    QTextLayout layout(text, m_painter.font(), m_painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const double room = std::max(1, width);
    // Bounded: every line takes at least one character.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width decides where the line ends, so it must come before the line's start
        // and length are read.
        line.setLineWidth(room);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // A line of spaces is empty once trimmed and is dropped.
    lines.removeAll(QString());
    return lines;
}

int TChartCanvas::LinesWidth(const QStringList &lines) const
{
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, m_metrics.horizontalAdvance(line));
    return widest;
}

int TChartCanvas::LinesHeight(const QStringList &lines) const
{
    // Must agree with the steps in DrawLines: height 15 and spacing 17 give 15 + 2 * 17 = 49 for
    // three lines.
    return lines.isEmpty() ? 0 : m_metrics.height() + int(lines.size() - 1) * m_metrics.lineSpacing();
}

void TChartCanvas::DrawLines(int x, int y, const QStringList &lines)
{
    m_painter.setPen(m_fontColor);
    for (const QString &line : lines) {
        m_painter.drawText(x, y + m_metrics.ascent(), line);
        y += m_metrics.lineSpacing();
    }
}

void TChartCanvas::TextOutRotated(const QPointF &origin, const QString &text, double degrees)
{
    m_painter.save();
    // Translating before rotating makes origin the point the text turns about; the ascent is then
    // added along the turned axis.
    m_painter.translate(origin);
    m_painter.rotate(degrees);
    m_painter.setPen(m_fontColor);
    m_painter.drawText(0, m_metrics.ascent(), text);
    m_painter.restore();
}

} // namespace zb::chart
