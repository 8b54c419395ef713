#pragma once
// The chart's own check that a rendered chart shows its texts whole: every
// title, legend entry, sector label and axis label the last render drew lies
// inside the picture, clear of the reserved corner and of every other text.
// Shared by the chart's tests and the statistics window's.

#include "tools/statistics/chart/OrvChart.h"

#include <QtCore/QStringList>
#include <QtGui/QPolygonF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zb::testing {

namespace detail {

// The corners of a drawn text: its outline when turned, else its box.
inline QPolygonF textCorners(const zb::chart::TOrvChart::TChartText &t)
{
    if (!t.Outline.isEmpty())
        return t.Outline;
    const zb::chart::TChartRect &b = t.Box;
    return QPolygonF({QPointF(b.L, b.T), QPointF(b.R, b.T), QPointF(b.R, b.B), QPointF(b.L, b.B)});
}

// Whether two convex outlines share more than an edge: no axis of their
// edges parts them (touching outlines do not overlap).
inline bool outlinesOverlap(const QPolygonF &a, const QPolygonF &b)
{
    for (const QPolygonF *shape : {&a, &b}) {
        const qsizetype n = shape->size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF edge = shape->at((i + 1) % n) - shape->at(i);
            const QPointF axis(-edge.y(), edge.x());
            auto extent = [&axis](const QPolygonF &p) {
                double low = 1e300, high = -1e300;
                for (const QPointF &q : p) {
                    const double v = q.x() * axis.x() + q.y() * axis.y();
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
                return std::pair{low, high};
            };
            const auto [aLow, aHigh] = extent(a);
            const auto [bLow, bHigh] = extent(b);
            const double slack = 1e-6 * std::max(1.0, std::abs(axis.x()) + std::abs(axis.y()));
            if (aHigh <= bLow + slack || bHigh <= aLow + slack)
                return false;
        }
    }
    return true;
}

} // namespace detail

// "<text> (L,T,R,B): <what>" for each text cut short or covered; empty when
// all show whole. Turned texts (the axis labels of a line and bar chart)
// are compared by their outlines.
inline QStringList chartTextsCutShort(const zb::chart::TOrvChart &Chart)
{
    using zb::chart::TChartRect;
    using Text = zb::chart::TOrvChart::TChartText;
    auto describe = [](const Text &t) {
        return QStringLiteral("\"%1\" (%2,%3,%4,%5)").arg(t.Text).arg(t.Box.L).arg(t.Box.T).arg(t.Box.R).arg(t.Box.B);
    };
    QStringList found;
    const QImage &picture = Chart.Bitmap();
    const Text corner(QString(), TChartRect{0, 0, Chart.ReservedCorner().width(), Chart.ReservedCorner().height()});
    const bool reserved = corner.Box.R > 0 && corner.Box.B > 0;
    const auto &texts = Chart.DrawnTexts;
    QList<QPolygonF> corners;
    for (const Text &t : texts)
        corners.append(detail::textCorners(t));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QRectF b = corners[i].boundingRect();
        if (b.left() < 0 || b.top() < 0 || b.right() > picture.width() || b.bottom() > picture.height())
            found << describe(texts[i]) + QStringLiteral(": reaches past the picture of %1 x %2")
                                              .arg(picture.width())
                                              .arg(picture.height());
        if (reserved && detail::outlinesOverlap(corners[i], detail::textCorners(corner)))
            found << describe(texts[i]) + QStringLiteral(": under the reserved corner");
        for (qsizetype k = i + 1; k < texts.size(); ++k)
            if (detail::outlinesOverlap(corners[i], corners[k]))
                found << describe(texts[i]) + QStringLiteral(": overlaps ") + describe(texts[k]);
    }
    return found;
}

// How much of its room (TOrvChart::PieRoom) the last render's pie takes:
// its height with its side over the room's, and the width that it and the
// texts drawn in the room (its sector labels) take over the room's. A pie
// takes its room when it is as high as the room (nine tenths) or reaches
// across it with its labels (85 %).
struct PieRoomTaken
{
    double High = 0, Across = 0;
    bool Enough() const { return High >= 0.9 || Across >= 0.85; }
};
inline PieRoomTaken pieRoomTaken(const zb::chart::TOrvChart &Chart)
{
    const zb::chart::TChartRect room = Chart.PieRoom, pie = Chart.PieRect;
    if (room.R <= room.L || room.B <= room.T)
        return {};
    const zb::chart::TPieSettings &settings = Chart.ChartStylesSettings().PieSettings();
    const int depth = settings.Chart3D() ? std::max(0, settings.Chart3DWidth()) : 0;
    int left = pie.L, right = pie.R;
    for (const auto &t : Chart.DrawnTexts) {
        if (t.Box.L >= room.L && t.Box.R <= room.R && t.Box.T >= room.T && t.Box.B <= room.B) {
            left = std::min(left, t.Box.L);
            right = std::max(right, t.Box.R);
        }
    }
    return {double(pie.B - pie.T + depth) / (room.B - room.T), double(right - left) / (room.R - room.L)};
}

// How many drawn texts begin with Prefix.
inline int chartTextsStartingWith(const zb::chart::TOrvChart &Chart, const QString &Prefix)
{
    int n = 0;
    for (const auto &t : Chart.DrawnTexts)
        n += t.Text.startsWith(Prefix) ? 1 : 0;
    return n;
}

} // namespace zb::testing
