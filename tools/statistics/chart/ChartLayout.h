#pragma once
// The chart's layout arithmetic as pure functions: what the renderer draws is
// placed here, so that tests check the numbers without reading pixels.
// Rectangles, division and rnd as in ChartTypes.h; measured text sizes come in
// as arguments.

#include "tools/statistics/chart/ChartSettings.h"

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QSize>

#include <cstdint>

namespace zb::chart {

struct TMarginValues {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
    TMarginsStyle Style = maValue;
    // Values beyond kMaxDrawingWidth (pixels or percent) count as that much.
    static TMarginValues Of(const TMargins &m)
    {
        auto bounded = [](int v) { return std::clamp(v, -kMaxDrawingWidth, kMaxDrawingWidth); };
        return {bounded(m.Left()), bounded(m.Right()), bounded(m.Top()), bounded(m.Bottom()), m.MarginsStyle()};
    }
};

// The chart's outer margins and the chart proper's margins: percentages of
// the rectangle's own W and H, or pixels.
TChartRect ApplyMargins(const TChartRect &r, const TMarginValues &m);

// Colour step i (1-based) of n from start to stop; step n is the stop colour.
TColor GradientColor(TColor start, TColor stop, int i, int n);

struct TGradientLine {
    QPoint From, To;
    int Step = 1;  // 1-based
    int Steps = 1; // n
};
// The lines of a gradient over a w' x h' background, in drawing order.
QList<TGradientLine> GradientPlan(TGradientStyle style, int w, int h);

// A title or footer box as LayoutTitles places it.
struct TTitleMetrics {
    bool TakesPart = false;
    int TextWidth = 0;
    int TextHeight = 0;
    TMarginValues Margins;     // box placement
    TMarginValues TextMargins; // text inside the box
    int ShadowWidth = 0;       // sw, 0 when inactive
    int BorderWidth = 0;       // bw, 0 when inactive
};
int TitleHeight(const TTitleMetrics &t);

struct TTitleLayout {
    bool HasTitle = false, HasFooter = false;
    TChartRect TitleBox, FooterBox;
    TChartRect Remaining;
};
TTitleLayout LayoutTitles(const TChartRect &area, const TTitleMetrics &title, const TTitleMetrics &footer);

// DrawTitleBox's geometry: the filled rectangles and the text origin; a
// transparent box fills nothing and keeps its size.
struct TTitleBoxPlan {
    bool Shadow = false;
    TChartRect ShadowRect; // filled with ShadowColor
    bool Border = false;
    TChartRect BorderRect; // filled with BorderColor
    TChartRect BackRect;   // filled with BackColor (unless transparent)
    QPoint Text;
};
TTitleBoxPlan PlanTitleBox(TChartRect box, const TTitleMetrics &t, TAlignment alignment, bool fullFrame,
                           bool transparent);

// The legend's box and the area it leaves for the chart.
struct TLegendMetrics {
    TLegendPosition Position = psLeft;
    int InnerWidth = 0, InnerHeight = 0; // step 3's inner size
    TMarginValues Margins, DataMargins;
    int ShadowWidth = 0, BorderWidth = 0;
};
struct TLegendLayout {
    TChartRect Box;       // before shadow and border are taken off
    TChartRect Remaining; // the area for the chart
    QPoint FirstEntry;    // where entries start
};
TLegendLayout LayoutLegend(const TChartRect &area, const TLegendMetrics &m);

// The greatest value rounded up: at least 1; above 10, to a multiple of 10.
std::int64_t ScaleMax(std::int64_t greatest);
// The eleven value-axis values 0, rnd(s / 10 * k) for k = 1..9, s.
QList<std::int64_t> AxisValues(std::int64_t s);
// y of value v: Q + 1 - v * (Q - top + 1) div s, on 64-bit intermediates.
std::int64_t ValueY(std::int64_t v, int Q, int top, std::int64_t s);
// Which of the value axis' 11 labels are drawn: every step-th (1, 2, 5 or 10),
// the smallest step whose labels stand at least TextHeight apart on the axis
// from top to Q; 10 (the first and the last) when none does.
int AxisLabelStep(int Q, int top, std::int64_t s, int TextHeight);

struct TSlotLayout {
    int xL = 0;  // left of the plot
    int P = 0;   // slot width
    int Gap = 0; // space between slots
};
TSlotLayout LayoutSlots(int aL, int aR, int labelWidth, int n, TMultiBarKind kind);
// The left x of each of the n slots, spare pixels handed to the first slots.
QList<int> SlotLefts(const TSlotLayout &s, int n, int aR);

// Height M of the category label band from the greatest height the labels
// take below the axis (AxisLabels.h: level labels' lines, or the height of
// labels turned by 45 degrees) and the point pad; turned labels take at
// most maxRotated.
int LabelBandHeight(int greatestExtent, int pad, bool rotated, int maxRotated);

// A bar's rectangle (L, T, R, B = Q) in its slot, or nothing (R < L) when the
// bar is not drawn. p is the bar's position among the c bars of the slot; V
// the bar width with shadow and border (MaxBarWidth + sw + bw).
TChartRect BarRect(int x, int P, int p, int c, std::int64_t v, int Q, int top, std::int64_t s,
                   TMultiBarKind kind, int maxBarWidth, int V);

// Marker polygon for shapes 0, 3, 4, 5 (square and circle use the rectangle).
QList<QPoint> MarkerPolygon(int shape, int x, int y, int r);

// Pie angles: the circle holds U = 2W + 2H units; a share is v * U div sum.
std::int64_t PieShare(std::int64_t v, std::int64_t U, std::int64_t sum);
QPoint PiePoint(std::int64_t t, std::int64_t U, int cx, int cy, int rx, int ry);

// A sector label to place: the angle of its sector's middle (radians,
// clockwise on the screen from the rightmost point), its size, and its
// sector's value (the smallest sectors' labels are left out first).
struct TPieLabelInput {
    double Angle = 0;
    int Width = 0, Height = 0;
    std::int64_t Value = 0;
};
// The boxes of the labels of a pie (centre c, radii rx and ry) with leaders
// of lw pixels, inside area: a label of the right half of the pie stands
// right of it, one of the left half left of it, each as near its sector's
// height as the labels before it leave room for, roomyGap pixels apart
// where its side has room for that (else halfway to gap, else gap; the
// same from the pie's middle column, halved, where a label above or below
// the pie meets one of the other side) and a pixel clear of the ellipse
// grown by lw; a label too wide to stand beside the pie at its height goes
// above or below it on its side. When a side cannot hold its labels gap
// pixels apart, those nearest the top and bottom go to the other side
// while it has room; a label with no place on its side is left out
// (R < L), then the smallest sectors' labels until the others stand whole.
QList<TChartRect> PlacePieLabels(const TChartRect &area, QPoint c, int rx, int ry, int lw,
                                 const QList<TPieLabelInput> &labels, int gap = 2, int roomyGap = 0);
// How far apart a pie's labels stand where their side has the room: each
// box's frame is drawn a pixel outside it, so neighbouring frames keep 4
// blank pixels between them (2 apart: the frames touch).
constexpr int kPieLabelGap = 6;

// The middle angle of each sector (radians, as TPieLabelInput::Angle): values
// are the shown sectors in drawing order, sum their total, U the units of
// the face's circle (PieShare).
QList<double> PieMidAngles(const QList<std::int64_t> &values, std::int64_t sum, std::int64_t U);

// A pie's outline (the rectangle its top face and its side take) made into
// its top face: the side of depth pixels below it, the shadow's sw pixels
// right and below (0: none) and half a border of bw inside. Shadow is the
// ellipse the shadow fills.
struct TPieFrame {
    TChartRect Shadow;
    TChartRect Face; // PieRect
};
TPieFrame PieFrame(const TChartRect &outline, int depth, int sw, int bw);

// Where a pie with sector labels goes: the rooms it may take (each a label
// area, R and B outside), its shape settings, the shown sectors' values and
// the labels' sizes for each way of wrapping them.
struct TPieFitInput {
    QList<TChartRect> Rooms;
    int LineWidth = 0; // the leaders' length
    int Depth = 0, ShadowWidth = 0, BorderWidth = 0;
    double MaxAspect = 0; // 0: the room's shape
    bool Circled = false;
    QList<std::int64_t> Values; // the shown sectors in drawing order
    std::int64_t Sum = 1;
    QList<qsizetype> Labelled;      // the sector (index into Values) of each label
    QList<QList<QSize>> Wrappings;  // each label's box (text + 4, + 2) per way of wrapping
    int MinHeight = 20;             // of the face over the side, where the room has it
};
struct TPieFit {
    int Room = -1, Wrapping = 0;
    TChartRect Outline;
    TChartRect Face;
    QList<TChartRect> Boxes; // per label; R < L: left out
    int Kept = 0, Labels = 0;
    // The labelled sectors' values whose labels are kept, from the largest
    // sector down to the first one left out, of their total.
    double KeptShare = 0;
    // The face's area in pixels: a larger pie.
    std::int64_t Size() const { return std::int64_t(std::max(0, Face.R - Face.L)) * std::max(0, Face.B - Face.T); }
    // What a place is worth: the face's area times the square of
    // (Kept + 1) / (Labels + 1) x (1 + 3 KeptShare), so that leaving labels
    // out (those of large sectors most) pays only for a much larger pie.
    double Score() const
    {
        const double kept = double(Kept + 1) / double(Labels + 1) * (1 + 3 * KeptShare);
        return double(Size()) * kept * kept;
    }
};
// The largest pie whose labels stand whole around it. For each room and
// wrapping, at a few heights from the highest pie a room holds (its height
// or width; a pie narrower than high is a circle) down to the smallest
// (MinHeight of face over the side): the labels a circle of that height
// keeps, the highest pie below the next height up that keeps them all, and
// the widest at that height that keeps them (the face at most MaxAspect
// times as wide as high, square when circled); a lower height whose circle
// keeps no label that the one above does not is passed over. The place of
// the best Score wins (the earlier on a tie). Room -1 when no room has a
// pixel.
TPieFit FitPie(const TPieFitInput &in);
// A w x h outline centred in room; empty (R <= L) when nothing fits.
TChartRect PieOutline(const TChartRect &room, int w, int h);

// The top of a status panel caption drawn centred as a block of textHeight.
int PanelCaptionTop(int T, int B, int textHeight);

} // namespace zb::chart
