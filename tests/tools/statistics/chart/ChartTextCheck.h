#pragma once
// The chart's own check that a rendered chart shows its texts whole: every
// title, legend entry and sector label the last render drew lies inside the
// picture, clear of the reserved corner and of every other text. Shared by
// the chart's tests and the statistics window's.

#include "tools/statistics/chart/OrvChart.h"

#include <QtCore/QStringList>

namespace zb::testing {

// "<text> (L,T,R,B): <what>" for each text cut short or covered; empty when
// all show whole.
inline QStringList chartTextsCutShort(const zb::chart::TOrvChart &Chart)
{
    using zb::chart::TChartRect;
    auto overlap = [](const TChartRect &a, const TChartRect &b) {
        return std::max(a.L, b.L) < std::min(a.R, b.R) && std::max(a.T, b.T) < std::min(a.B, b.B);
    };
    auto describe = [](const zb::chart::TOrvChart::TChartText &t) {
        return QStringLiteral("\"%1\" (%2,%3,%4,%5)").arg(t.Text).arg(t.Box.L).arg(t.Box.T).arg(t.Box.R).arg(t.Box.B);
    };
    QStringList found;
    const QImage &picture = Chart.Bitmap();
    const TChartRect corner{0, 0, Chart.ReservedCorner().width(), Chart.ReservedCorner().height()};
    const auto &texts = Chart.DrawnTexts;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const TChartRect &b = texts[i].Box;
        if (b.L < 0 || b.T < 0 || b.R > picture.width() || b.B > picture.height())
            found << describe(texts[i]) + QStringLiteral(": reaches past the picture of %1 x %2")
                                              .arg(picture.width())
                                              .arg(picture.height());
        if (overlap(b, corner))
            found << describe(texts[i]) + QStringLiteral(": under the reserved corner");
        for (qsizetype k = i + 1; k < texts.size(); ++k)
            if (overlap(b, texts[k].Box))
                found << describe(texts[i]) + QStringLiteral(": overlaps ") + describe(texts[k]);
    }
    return found;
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
