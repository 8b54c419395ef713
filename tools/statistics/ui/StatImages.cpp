/*
 * Paints the statistics window's pictures from vector shapes and hands them out as pixmaps and
 * icons. Pixmap scales a painter and passes it to draw, whose coordinates are those of a 16 by 16
 * grid whatever size was asked for; Icon gathers three such pixmaps and keeps the result in a map
 * for the process. The drawing helpers share that one painter and leave their pen and brush set,
 * so a case that draws after a helper has to set its own. The map is emptied when the application
 * object goes, which limits asking for icons to its lifetime.
 */
#include "tools/statistics/ui/StatImages.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLineF>
#include <QtCore/QPointF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>

#include <cmath>
#include <map>
#include <numbers>

namespace zb::stat {

namespace {

// The palette of the pictures.
const QColor kOutline(0x40, 0x48, 0x58);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kPaperEdge(0x6A, 0x78, 0x90);
const QColor kText(0xA0, 0xAC, 0xC0);
const QColor kGreen(0x2E, 0xA0, 0x44);
const QColor kGreenEdge(0x1A, 0x66, 0x2A);
const QColor kBlue(0x2F, 0x6F, 0xCC);
const QColor kBlueEdge(0x1C, 0x45, 0x85);
const QColor kRed(0xD8, 0x2A, 0x2A);
const QColor kRedEdge(0x8A, 0x14, 0x14);
const QColor kOrange(0xF0, 0x8A, 0x24);
const QColor kGold(0xF6, 0xC4, 0x22);
const QColor kGoldEdge(0xA8, 0x78, 0x00);
const QColor kGrey(0xC8, 0xCC, 0xD4);
const QColor kNavy(0x2C, 0x4C, 0x8C);

// Flat caps end a stroke exactly at its end point; Qt's default square cap would lengthen it by
// half its width. The series lines, 1.6 wide and ending at x = 15.5, would then reach 16.3 and be
// cut off at the picture's edge.
QPen pen(const QColor &Colour, double Width = 1.0)
{
    QPen p(Colour, Width);
    p.setJoinStyle(Qt::MiterJoin);
    p.setCapStyle(Qt::FlatCap);
    return p;
}

// A sheet of paper with a folded corner.
void page(QPainter &P, const QRectF &R)
{
    const double fold = 3;
    QPolygonF sheet;
    // The top right corner is replaced by two points, one fold away along each edge. For the
    // rectangle at (1.5, 0.5), 9 wide, the right edge is 10.5, so the cut runs from (7.5, 0.5) to
    // (10.5, 3.5).
    sheet << R.topLeft() << QPointF(R.right() - fold, R.top()) << QPointF(R.right(), R.top() + fold) << R.bottomRight()
          << R.bottomLeft();
    P.setPen(pen(kPaperEdge));
    P.setBrush(kPaper);
    P.drawPolygon(sheet);
    P.setBrush(kGrey);
    // The turned-over corner is a triangle inside the cut. It comes after the sheet because it
    // covers a part of it.
    P.drawPolygon(QPolygonF() << QPointF(R.right() - fold, R.top()) << QPointF(R.right() - fold, R.top() + fold)
                              << QPointF(R.right(), R.top() + fold));
}

// Lines of text on a page, from Top down, Step apart.
void textLines(QPainter &P, double Left, double Right, double Top, int Lines, double Step = 2)
{
    P.setPen(pen(kText));
    for (int i = 0; i < Lines; ++i)
        P.drawLine(QPointF(Left, Top + i * Step), QPointF(Right, Top + i * Step));
}

// A filled arrow pointing left (Left) or right.
void arrow(QPainter &P, bool Left, const QColor &Fill, const QColor &Edge)
{
    // Seven points describe the left arrow from its tip round the head and the shaft. The right
    // arrow is the same outline mirrored about the middle of the grid: x becomes 16 - x, so the
    // tip moves from 1.5 to 14.5.
    QPolygonF a;
    a << QPointF(1.5, 8) << QPointF(7.5, 2) << QPointF(7.5, 5.5) << QPointF(14.5, 5.5) << QPointF(14.5, 10.5)
      << QPointF(7.5, 10.5) << QPointF(7.5, 14);
    if (!Left)
        for (QPointF &p : a)
            p.setX(16 - p.x());
    P.setPen(pen(Edge));
    P.setBrush(Fill);
    P.drawPolygon(a);
}

QPolygonF star(const QPointF &Centre, double Outer, double Inner)
{
    // Ten corners, 36 degrees apart, lie on the outer and the inner radius in turn. The first
    // angle is -90 degrees, which points straight up because y grows downwards, so the star stands
    // on two of its points.
    QPolygonF s;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? Outer : Inner;
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        s << Centre + QPointF(r * std::cos(a), r * std::sin(a));
    }
    return s;
}

void drawStar(QPainter &P, const QPointF &Centre, double Outer)
{
    P.setPen(pen(kGoldEdge));
    P.setBrush(kGold);
    P.drawPolygon(star(Centre, Outer, Outer * 0.45));
}

// A filled triangle pointing left or right between x = From and x = To.
void triangle(QPainter &P, double From, double To)
{
    // The base stands at From and the tip at To, so the order of the two numbers gives the
    // direction: 13 and 5 point left, 3 and 11 point right.
    P.setPen(pen(kNavy));
    P.setBrush(kNavy);
    P.drawPolygon(QPolygonF() << QPointF(From, 3) << QPointF(From, 13) << QPointF(To, 8));
}

// Three series' lines at the right of a picture of the series.
void seriesLines(QPainter &P)
{
    const QColor colours[] = {kRed, kGreen, kBlue};
    // The lines lie at y = 4, 8 and 12 between x = 10.5 and 15.5. A picture that calls this must
    // keep its own shapes left of that strip, as the small pie does, whose disc ends at 8.5.
    for (int i = 0; i < 3; ++i) {
        P.setPen(pen(colours[i], 1.6));
        P.drawLine(QPointF(10.5, 4 + i * 4), QPointF(15.5, 4 + i * 4));
    }
}

void draw(QPainter &P, int Index)
{
    // An index without a case draws nothing, which leaves the pixmap transparent. A new image
    // therefore needs both its enumerator and a case here.
    switch (Index) {
    case siBack:
    case siForward:
        arrow(P, Index == siBack, kGreen, kGreenEdge);
        break;
    case siRefresh: {
        // A circular arrow, clockwise, its head at the upper right.
        const QPointF c(8, 8.5);
        const double r = 5;
        P.setPen(pen(kBlue, 2.2));
        P.setBrush(Qt::NoBrush);
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
        // arc starts at 40 degrees and spans 280, so it ends at 320 and leaves a gap of 80 degrees
        // at the right.
        P.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 40 * 16, 280 * 16);
        const double a = 40 * std::numbers::pi / 180;
        const QPointF at = c + QPointF(r * std::cos(a), -r * std::sin(a));
        const QPointF along(std::sin(a), std::cos(a)); // clockwise on screen
        const QPointF out(std::cos(a), -std::sin(a));
        P.setPen(Qt::NoPen);
        P.setBrush(kBlue);
        // The arrow head is built at the arc's start point: its tip lies 3.2 units along the
        // tangent, its two base corners 3.2 units outwards and inwards on the radius.
        P.drawPolygon(QPolygonF() << at + along * 3.2 << at + out * 3.2 << at - out * 3.2);
        break;
    }
    case siStop: {
        QPolygonF oct;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees instead of 0 lays flat sides at the top, bottom, left and
            // right; from 0 the octagon would stand on a corner.
            const double a = std::numbers::pi / 8 + i * std::numbers::pi / 4;
            oct << QPointF(8 + 7 * std::cos(a), 8 + 7 * std::sin(a));
        }
        P.setPen(pen(kRedEdge));
        P.setBrush(kRed);
        P.drawPolygon(oct);
        P.setPen(Qt::NoPen);
        P.setBrush(kPaper);
        P.drawRect(QRectF(4, 6.75, 8, 2.5));
        break;
    }
    case siPrint:
        // Painting order makes the depth: the sheet behind first, then the body over its lower
        // edge, then the printed page over the body, and the lamp last.
        page(P, QRectF(4.5, 1.5, 7, 5));
        P.setPen(pen(kOutline));
        P.setBrush(kGrey);
        P.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        P.setPen(pen(kPaperEdge));
        P.setBrush(kPaper);
        P.drawRect(QRectF(4.5, 10.5, 7, 4));
        textLines(P, 6, 10, 12.5, 1);
        P.setPen(Qt::NoPen);
        P.setBrush(kGreen);
        P.drawRect(QRectF(11.5, 7.5, 2, 1.5));
        break;
    case siPreview: {
        page(P, QRectF(1.5, 0.5, 9, 12));
        textLines(P, 3, 8, 3.5, 3);
        P.setPen(pen(kOutline, 2.2));
        P.drawLine(QPointF(12, 12), QPointF(15, 15));
        P.setPen(pen(kBlueEdge, 1.4));
        P.setBrush(QColor(0xBF, 0xDD, 0xFF));
        P.drawEllipse(QPointF(10, 10), 3.2, 3.2);
        break;
    }
    case siExport:
        page(P, QRectF(1.5, 0.5, 9, 13));
        textLines(P, 3, 8, 3.5, 2);
        P.setPen(pen(kGreenEdge));
        P.setBrush(kGreen);
        P.drawPolygon(QPolygonF() << QPointF(6, 8) << QPointF(11, 8) << QPointF(11, 5.5) << QPointF(15.5, 10)
                                  << QPointF(11, 14.5) << QPointF(11, 12) << QPointF(6, 12));
        break;
    case siAddFavorite:
    case siDeleteFavorite:
    case siFavorites:
        // For adding and deleting, the star is smaller and moved up and left by one unit, which
        // leaves the lower right corner to the plus or the cross.
        drawStar(P, Index == siFavorites ? QPointF(8, 8.5) : QPointF(7, 7.5), Index == siFavorites ? 7.5 : 6.5);
        if (Index == siAddFavorite) {
            P.setPen(Qt::NoPen);
            P.setBrush(kGreenEdge);
            P.drawRect(QRectF(9.5, 12, 6.5, 2.5));
            P.drawRect(QRectF(11.5, 10, 2.5, 6));
        } else if (Index == siDeleteFavorite) {
            P.setPen(pen(kRed, 2.2));
            P.drawLine(QPointF(10, 10), QPointF(15, 15));
            P.drawLine(QPointF(15, 10), QPointF(10, 15));
        }
        break;
    case siTable:
        P.setPen(pen(kOutline));
        P.setBrush(kPaper);
        P.drawRect(QRectF(1.5, 2.5, 13, 11));
        P.setPen(Qt::NoPen);
        P.setBrush(kBlue);
        P.drawRect(QRectF(2, 3, 12, 3));
        P.setPen(pen(kPaperEdge));
        for (double y : {8.5, 11.0})
            P.drawLine(QPointF(2, y), QPointF(14, y));
        for (double x : {6.5, 10.5})
            P.drawLine(QPointF(x, 6), QPointF(x, 13));
        break;
    case siChart:
    case siLineBar: {
        P.setPen(pen(kOutline));
        P.drawLine(QPointF(1.5, 1), QPointF(1.5, 14.5));
        P.drawLine(QPointF(1, 14.5), QPointF(15, 14.5));
        const double heights[] = {6, 10, 4, 8};
        const QColor colours[] = {kBlue, kGreen, kOrange, kBlue};
        for (int i = 0; i < 4; ++i) {
            P.setPen(Qt::NoPen);
            P.setBrush(Index == siChart ? colours[i] : QColor(0x9C, 0xC0, 0xEC));
            // A rectangle is placed by its top edge, so the top is 14 minus the height and all
            // bars stand on y = 14. The first bar, 6 high, runs from 8 to 14.
            P.drawRect(QRectF(3 + i * 3, 14 - heights[i], 2.2, heights[i]));
        }
        if (Index == siLineBar) {
            P.setPen(pen(kRed, 1.6));
            P.setBrush(Qt::NoBrush);
            const QPolygonF line = QPolygonF() << QPointF(4, 9) << QPointF(7, 4) << QPointF(10, 7) << QPointF(13.5, 2.5);
            P.drawPolyline(line);
            P.setPen(Qt::NoPen);
            P.setBrush(kRed);
            for (const QPointF &p : line)
                P.drawEllipse(p, 1.3, 1.3);
        }
        break;
    }
    case siReport: {
        page(P, QRectF(2.5, 0.5, 11, 15));
        textLines(P, 4, 9, 3, 2);
        const double heights[] = {3, 6, 4};
        const QColor colours[] = {kBlue, kGreen, kOrange};
        P.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            P.setBrush(colours[i]);
            P.drawRect(QRectF(4 + i * 3, 14 - heights[i], 2.2, heights[i]));
        }
        break;
    }
    case siPie: {
        const QRectF disc(1.5, 1.5, 13, 13);
        P.setPen(pen(kPaper, 0.8));
        P.setBrush(kBlue);
        // The three sectors must add up to 360 degrees: 200 from 90 to 290, then 70 up to 360, and
        // 90 for the one that is moved out.
        P.drawPie(disc, 90 * 16, 200 * 16);
        P.setBrush(kGreen);
        P.drawPie(disc, 290 * 16, 70 * 16);
        // the third sector drawn out of the disc
        P.setBrush(kOrange);
        P.drawPie(disc.translated(1.2, -1.2), 0, 90 * 16);
        break;
    }
    case siSeries: {
        // A legend: a colour box and a line per series.
        const QColor colours[] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i) {
            const double y = 3.5 + i * 4.5;
            P.setPen(pen(kOutline, 0.8));
            P.setBrush(colours[i]);
            P.drawRect(QRectF(1.5, y - 1.5, 3.5, 3.5));
            P.setPen(pen(colours[i], 1.8));
            P.drawLine(QPointF(7, y + 0.25), QPointF(15, y + 0.25));
        }
        break;
    }
    case siSeriesBars: {
        // Three bars of one series on their base line.
        P.setPen(pen(kOutline));
        P.drawLine(QPointF(1, 14.5), QPointF(15, 14.5));
        const double heights[] = {7, 12, 9};
        P.setPen(pen(kBlueEdge));
        P.setBrush(kBlue);
        for (int i = 0; i < 3; ++i)
            P.drawRect(QRectF(2.5 + i * 4.5, 14 - heights[i], 3, heights[i]));
        break;
    }
    case siSeriesLine: {
        // One series' line through its points.
        const QPolygonF line = QPolygonF() << QPointF(1.5, 12) << QPointF(5.5, 6) << QPointF(10, 9.5) << QPointF(14.5, 3);
        P.setPen(pen(kRed, 1.8));
        P.setBrush(Qt::NoBrush);
        P.drawPolyline(line);
        P.setPen(pen(kRedEdge));
        P.setBrush(kPaper);
        for (const QPointF &p : line)
            P.drawEllipse(p, 1.6, 1.6);
        break;
    }
    case siFirst:
        P.setPen(Qt::NoPen);
        P.setBrush(kNavy);
        P.drawRect(QRectF(2, 3, 2, 10));
        triangle(P, 13, 5);
        break;
    case siPrevious:
        triangle(P, 11.5, 4);
        break;
    case siNext:
        triangle(P, 4.5, 12);
        break;
    case siLast:
        triangle(P, 3, 11);
        P.setPen(Qt::NoPen);
        P.setBrush(kNavy);
        P.drawRect(QRectF(12, 3, 2, 10));
        break;
    case siRecords:
        for (int i = 0; i < 4; ++i) {
            const double y = 2.5 + i * 3.5;
            P.setPen(Qt::NoPen);
            P.setBrush(kNavy);
            P.drawRect(QRectF(1.5, y, 2.5, 2.5));
            P.setPen(pen(kPaperEdge, 1.4));
            P.drawLine(QPointF(6, y + 1.25), QPointF(14.5, y + 1.25));
        }
        break;
    case siLegend: {
        // A framed legend: colour boxes beside lines of text.
        P.setPen(pen(kPaperEdge));
        P.setBrush(kPaper);
        P.drawRect(QRectF(0.5, 1.5, 15, 13));
        const QColor colours[] = {kBlue, kOrange, kGreen};
        for (int i = 0; i < 3; ++i) {
            const double y = 3.5 + i * 3.5;
            P.setPen(Qt::NoPen);
            P.setBrush(colours[i]);
            P.drawRect(QRectF(2.5, y, 2.5, 2.5));
            P.setPen(pen(kText, 1.2));
            P.drawLine(QPointF(6.5, y + 1.25), QPointF(13.5, y + 1.25));
        }
        break;
    }
    case siPieSeries: {
        // A small pie beside the series' lines.
        const QRectF disc(0.5, 4.5, 8, 8);
        P.setPen(pen(kPaper, 0.6));
        P.setBrush(kBlue);
        // Two sectors fill the disc: 240 degrees from 90 to 330, then 120 from 330, which passes
        // 360 and ends at 90 again.
        P.drawPie(disc, 90 * 16, 240 * 16);
        P.setBrush(kOrange);
        P.drawPie(disc, 330 * 16, 120 * 16);
        seriesLines(P);
        break;
    }
    case siLineBarSeries: {
        // Bars and a line beside the series' lines.
        P.setPen(Qt::NoPen);
        P.setBrush(QColor(0x9C, 0xC0, 0xEC));
        P.drawRect(QRectF(1, 9, 2.2, 5));
        P.drawRect(QRectF(4, 6, 2.2, 8));
        P.setPen(pen(kRed, 1.4));
        P.drawLine(QPointF(1, 8), QPointF(7.5, 3));
        seriesLines(P);
        break;
    }
    case siMin:
    case siRest: {
        // A window bar with a small arrow: up to hide, down to show.
        P.setPen(pen(kOutline));
        P.setBrush(kGrey);
        P.drawRect(QRectF(1.5, 1.5, 13, 4));
        P.setPen(pen(kNavy));
        P.setBrush(kNavy);
        const bool up = Index == siMin;
        P.drawPolygon(QPolygonF() << QPointF(4, up ? 13 : 8) << QPointF(12, up ? 13 : 8) << QPointF(8, up ? 8 : 13));
        break;
    }
    default:
        break;
    }
}

} // namespace

QPixmap TStatImageList::Pixmap(int Index, int Size)
{
    QPixmap out(Size, Size);
    // A new QPixmap holds undefined pixels. The fill must come before the painter opens it, and it
    // also makes the picture transparent where nothing is drawn.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The division is done in double: 24 / 16 has to give 1.5, where whole numbers would give 1
    // and leave a small picture in the corner. Pen widths scale along with the shapes.
    p.scale(Size / double(kSize), Size / double(kSize));
    draw(p, Index);
    return out;
}

namespace {

// Made once; dropped with the application (pixmaps must not outlive it).
std::map<int, QIcon> &iconCache()
{
    static std::map<int, QIcon> icons;
    // The second static runs its lambda once, at the first call, and registers the clean-up. That
    // routine calls iconCache again later, when both statics already exist, and so reaches the
    // same map.
    static const bool cleared = [] {
        qAddPostRoutine([] { iconCache().clear(); });
        return true;
    }();
    (void)cleared;
    return icons;
}

} // namespace

QIcon TStatImageList::Icon(int Index)
{
    std::map<int, QIcon> &icons = iconCache();
    // The three sizes are drawn only at the first request for an index. An index outside the list
    // is kept too, as an icon of transparent pictures.
    auto it = icons.find(Index);
    if (it == icons.end()) {
        QIcon icon;
        for (int size : {kSize, 24, 32})
            icon.addPixmap(Pixmap(Index, size));
        it = icons.emplace(Index, icon).first;
    }
    return it->second;
}

} // namespace zb::stat
