#include "tools/statistics/chart/AxisLabels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zb::chart {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");
// A label shortened to fewer characters than this says nothing: the slots
// are thinned out first.
constexpr int kShortestPrefix = 3;
// Pixels between two level labels.
constexpr int kLevelSpace = 2;

// The label's words on lines at most width wide; empty when a word is wider
// or they take more than kAxisLabelLines lines.
QStringList WrapWords(const QFontMetrics &fm, const QString &text, int width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (fm.horizontalAdvance(word) > width)
            return {};
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fm.horizontalAdvance(longer) <= width) {
            line = longer;
            continue;
        }
        lines.append(line);
        line = word;
        if (lines.size() >= kAxisLabelLines)
            return {};
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// The label as it fits width: whole on one line, whole on a few lines, or
// its beginning with an ellipsis (empty when not even that fits).
QString FitLevel(const QFontMetrics &fm, const QString &text, int width, bool &whole)
{
    whole = true;
    if (fm.horizontalAdvance(text) <= width)
        return text;
    const QStringList lines = WrapWords(fm, text, width);
    if (!lines.isEmpty())
        return lines.join(QLatin1Char('\n'));
    whole = false;
    return fm.elidedText(text, Qt::ElideRight, width);
}

// The narrowest room a label may have: its whole width when it is short,
// else a few characters and the ellipsis.
int NarrowestRoom(const QFontMetrics &fm, const QString &text)
{
    const int whole = fm.horizontalAdvance(text);
    if (text.size() <= kShortestPrefix)
        return whole;
    return std::min(whole, fm.horizontalAdvance(text.left(kShortestPrefix) + kEllipsis));
}

QPolygonF Corners(const TChartRect &r)
{
    return QPolygonF({QPointF(r.L, r.T), QPointF(r.R, r.T), QPointF(r.R, r.B), QPointF(r.L, r.B)});
}

TAxisLabelPlan PlanLevel(const QFontMetrics &fm, const QStringList &labels, const QList<int> &lefts,
                         const TAxisLabelRoom &room)
{
    TAxisLabelPlan plan;
    const int n = int(std::min(labels.size(), lefts.size()));
    QList<int> narrowest(n);
    for (int i = 0; i < n; ++i)
        narrowest[i] = NarrowestRoom(fm, labels[i]);
    // The room of a label when every step-th has one: the slot itself when
    // the label fits it on one line, else the step's slots less a space,
    // centred on its slot and inside the area.
    auto roomOf = [&](int i, int step) {
        const int x = lefts[i];
        if (step == 1 && fm.horizontalAdvance(labels[i]) <= room.P)
            return TChartRect{x, 0, x + room.P, 0};
        const int centre = x + room.P / 2;
        const int width = std::max(1, step * room.Pitch - kLevelSpace);
        return TChartRect{std::max(room.Left, centre - width / 2), 0, std::min(room.Right, centre - width / 2 + width), 0};
    };
    int step = 1;
    for (; step < n; ++step) {
        bool fits = true;
        for (int i = 0; i < n && fits; i += step) {
            const TChartRect r = roomOf(i, step);
            fits = r.R - r.L >= narrowest[i];
        }
        if (fits)
            break;
    }
    plan.Step = std::max(1, step);
    const int flags = Qt::AlignHCenter | Qt::AlignTop;
    for (int i = 0; i < n; i += plan.Step) {
        if (labels[i].isEmpty())
            continue;
        TAxisLabel label;
        label.Category = i;
        label.Room = roomOf(i, plan.Step);
        label.Text = FitLevel(fm, labels[i], label.Room.R - label.Room.L, label.Whole);
        if (label.Text.isEmpty() || label.Text == kEllipsis)
            continue;
        const QRect box = fm.boundingRect(QRect(label.Room.L, 0, std::max(1, label.Room.R - label.Room.L), 1 << 20), flags,
                                          label.Text);
        label.Box = {box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
        label.Room.B = label.Box.B;
        label.Origin = QPointF(label.Box.L, label.Box.T);
        label.Outline = Corners(label.Box);
        plan.Height = std::max(plan.Height, label.Box.B);
        plan.Labels.append(label);
    }
    return plan;
}

TAxisLabelPlan PlanTurned(const QFontMetrics &fm, const QStringList &labels, const QList<int> &lefts,
                          const TAxisLabelRoom &room)
{
    TAxisLabelPlan plan;
    const int n = int(std::min(labels.size(), lefts.size()));
    const double c = std::numbers::sqrt2 / 2;
    const int h = fm.height();
    // Neighbours a line of text and a space apart, measured across them.
    const double across = std::max(1, room.Pitch) * c;
    plan.Step = std::clamp(int(std::ceil((h + 2) / across)), 1, std::max(1, n));
    // Down the band: the turned text takes c * (w + h), and a pixel above it.
    const int byBand = int(std::floor((room.MaxHeight - 1) / c)) - h;
    for (int i = 0; i < n; i += plan.Step) {
        if (labels[i].isEmpty())
            continue;
        const double centre = lefts[i] + room.P / 2;
        // The text's upper right corner, so that its right end is centred
        // under the slot.
        const QPointF top(centre - c * h / 2, 1);
        if (centre + c * h / 2 > room.Right || top.x() < room.Left)
            continue;
        const int byLeft = int(std::floor((top.x() - room.Left) / c));
        const int width = std::min(byBand, byLeft);
        if (width <= 0)
            continue;
        TAxisLabel label;
        label.Category = i;
        label.Whole = fm.horizontalAdvance(labels[i]) <= width;
        label.Text = label.Whole ? labels[i] : fm.elidedText(labels[i], Qt::ElideRight, width);
        if (label.Text.isEmpty() || label.Text == kEllipsis)
            continue;
        const double w = fm.horizontalAdvance(label.Text);
        label.Origin = top + QPointF(-c * w, c * w);
        const QPointF down(c * h, c * h);
        label.Outline = QPolygonF({label.Origin, top, top + down, label.Origin + down});
        const QRectF bounds = label.Outline.boundingRect();
        label.Box = {int(std::floor(bounds.left())), int(std::floor(bounds.top())), int(std::ceil(bounds.right())),
                     int(std::ceil(bounds.bottom()))};
        label.Room = label.Box;
        plan.Height = std::max(plan.Height, label.Box.B + 1);
        plan.Labels.append(label);
    }
    return plan;
}

} // namespace

TAxisLabelPlan PlanAxisLabels(const QFontMetrics &metrics, const QStringList &labels, const QList<int> &lefts,
                              const TAxisLabelRoom &room)
{
    return room.Turned ? PlanTurned(metrics, labels, lefts, room) : PlanLevel(metrics, labels, lefts, room);
}

void MoveAxisLabels(TAxisLabelPlan &plan, int dy)
{
    for (TAxisLabel &label : plan.Labels) {
        label.Room.T += dy;
        label.Room.B += dy;
        label.Box.T += dy;
        label.Box.B += dy;
        label.Origin.ry() += dy;
        label.Outline.translate(0, dy);
    }
}

} // namespace zb::chart
