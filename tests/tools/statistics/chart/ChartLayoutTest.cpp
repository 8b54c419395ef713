#include "tools/statistics/chart/ChartLayout.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <limits>

using namespace zb::chart;

TEST(ChartLayout, ValueScaleAndAxisLabels)
{
    struct Case {
        std::int64_t greatest, s;
        QList<std::int64_t> labels;
    } cases[] = {
        {37, 40, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40}},
        {8, 8, {0, 1, 2, 2, 3, 4, 5, 6, 6, 7, 8}},
        {10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {5, 5, {0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5}}, // halves go to the even neighbour
        {0, 1, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {41, 50, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ScaleMax(c.greatest), c.s) << c.greatest;
        EXPECT_EQ(AxisValues(c.s), c.labels) << c.greatest;
    }
}

// A short value axis labels fewer steps, never one label over another; a
// scale whose neighbouring values round alike (s = 5) skips the repeats.
TEST(ChartLayout, AxisLabelsStandApartOnAShortAxis)
{
    struct Case {
        int Q;
        std::int64_t s;
        int step;
    } cases[] = {
        {299, 100, 1}, {139, 100, 1}, {99, 100, 2}, {39, 100, 5}, {19, 100, 10}, {0, 100, 10}, {299, 5, 2},
    };
    constexpr int kText = 14;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "Q " << c.Q << " s " << c.s);
        const int step = AxisLabelStep(c.Q, 0, c.s, kText);
        EXPECT_EQ(step, c.step);
        if (step == 10)
            continue;
        const QList<std::int64_t> values = AxisValues(c.s);
        for (int k = step; k <= 10; k += step)
            EXPECT_GE(ValueY(values[k - step], c.Q, 0, c.s) - ValueY(values[k], c.Q, 0, c.s), kText) << k;
    }
}

TEST(ChartLayout, LargeValuesKeepTheirPlaceOn64BitIntermediates)
{
    // v * (Q - top + 1) is 2e12 here: 32-bit arithmetic would wrap.
    const int Q = 1009, top = 10;
    const std::int64_t big = std::numeric_limits<std::int32_t>::max();
    const std::int64_t s = ScaleMax(big);
    EXPECT_EQ(ValueY(s, Q, top, s), top);
    EXPECT_EQ(ValueY(0, Q, top, s), Q + 1);
    EXPECT_EQ(ValueY(s / 2, Q, top, s), Q + 1 - 500);
    const TChartRect bar = BarRect(100, 40, 0, 1, big, Q, top, s, mbkOverByOver, 50, 53);
    EXPECT_GE(bar.T, top);
    EXPECT_LE(bar.T, top + 1);
    // a pie share v * U / sum with v near the 32-bit limit
    EXPECT_EQ(PieShare(big, 4000, 2 * big), 2000);
    EXPECT_EQ(PieShare(big, 4000, big), 4000);
}

TEST(ChartLayout, GradientSteps)
{
    auto distinctSteps = [](const QList<TGradientLine> &lines) {
        QSet<int> steps;
        for (const TGradientLine &l : lines)
            steps.insert(l.Step);
        return steps.size();
    };
    const QList<TGradientLine> centred = GradientPlan(gsHorizontalCenter, 50, 101);
    EXPECT_EQ(distinctSteps(centred), 51);
    EXPECT_EQ(centred.front().Steps, 51);
    // the edges take the start colour, the middle line the stop colour
    EXPECT_EQ(GradientColor(clWhite, clBlack, 1, 51), clWhite);
    EXPECT_EQ(GradientColor(clWhite, clBlack, 51, 51), clBlack);
    EXPECT_EQ(centred.back().From.y(), 101 - 50);
    EXPECT_EQ(distinctSteps(GradientPlan(gsHorizontal, 50, 101)), 101);
    EXPECT_EQ(distinctSteps(GradientPlan(gsVerticalCenter, 20, 5)), 11);
    // each channel moves toward the stop channel, upward or downward
    EXPECT_EQ(GradientColor(0x00FF00, 0xFF0000, 2, 4), MakeColor(0, 255 - 127, 127));
}

TEST(ChartLayout, MarginsInPercentAndPixels)
{
    const TChartRect full{0, 0, 199, 99}; // W 200, H 100
    EXPECT_EQ(ApplyMargins(full, {3, 3, 4, 4, maPercent}), (TChartRect{6, 4, 193, 95}));
    EXPECT_EQ(ApplyMargins(full, {3, 3, 4, 4, maValue}), (TChartRect{3, 4, 196, 95}));
}

TEST(ChartLayout, TitleAndFooterBoxes)
{
    TTitleMetrics t;
    t.TakesPart = true;
    t.TextWidth = 60;
    t.TextHeight = 16;
    t.Margins = {3, 3, 4, 4, maValue};
    t.TextMargins = {3, 3, 4, 4, maValue};
    t.ShadowWidth = 3;
    t.BorderWidth = 1;
    EXPECT_EQ(TitleHeight(t), 16 + 8 + 2 + 3);
    TTitleMetrics hidden;
    const TTitleLayout onlyTitle = LayoutTitles({0, 0, 400, 300}, t, hidden);
    EXPECT_EQ(onlyTitle.TitleBox, (TChartRect{3, 4, 397, 33}));
    EXPECT_EQ(onlyTitle.Remaining, (TChartRect{0, 37, 400, 300}));
    const TTitleLayout both = LayoutTitles({0, 0, 400, 300}, t, t);
    EXPECT_EQ(both.FooterBox, (TChartRect{3, 267, 397, 296}));
    EXPECT_EQ(both.Remaining.B, 263);
    EXPECT_EQ(LayoutTitles({0, 0, 400, 300}, hidden, hidden).Remaining, (TChartRect{0, 0, 400, 300}));

    // the default title: 3-pixel shadow right and below, 1-pixel frame, text inside
    const TTitleBoxPlan plan = PlanTitleBox(onlyTitle.TitleBox, t, taCenter, false, false);
    const int c = 60 + 3 + 3 + 3 + 2;
    EXPECT_EQ(plan.ShadowRect.L, 3 + (395 - c) / 2 + 3);
    EXPECT_EQ(plan.BorderRect.R - plan.BorderRect.L, c - 3);
    EXPECT_EQ(plan.BackRect.L, plan.BorderRect.L + 1);
    EXPECT_EQ(plan.Text, QPoint(plan.BackRect.L + 3, plan.BackRect.T + 4));
    const TTitleBoxPlan clear = PlanTitleBox(onlyTitle.TitleBox, t, taLeftJustify, false, true);
    EXPECT_FALSE(clear.Shadow);
    EXPECT_FALSE(clear.Border);
    EXPECT_EQ(clear.Text, QPoint(3 + 3, 4 + 4));
}

TEST(ChartLayout, LegendBoxPlacement)
{
    TLegendMetrics m;
    m.InnerWidth = 100;
    m.InnerHeight = 20;
    m.Margins = {3, 3, 4, 4, maValue};
    m.DataMargins = {3, 3, 4, 4, maValue};
    m.ShadowWidth = 3;
    m.BorderWidth = 1;
    const TChartRect area{0, 0, 400, 300};
    struct Case {
        TLegendPosition position;
        TChartRect box, remaining;
    } cases[] = {
        {psLeft, {3, 4, 114, 37}, {117, 0, 400, 300}},
        {psRight, {286, 4, 397, 37}, {0, 0, 283, 300}},
        {psTop, {145, 4, 256, 37}, {0, 41, 400, 300}}, // centred, chart below by Bottom
        {psBottom, {145, 263, 256, 296}, {0, 0, 400, 259}},
    };
    for (const Case &c : cases) {
        m.Position = c.position;
        const TLegendLayout layout = LayoutLegend(area, m);
        EXPECT_EQ(layout.Box, c.box) << c.position;
        EXPECT_EQ(layout.Remaining, c.remaining) << c.position;
    }
}

TEST(ChartLayout, SlotsAndBars)
{
    const TSlotLayout s = LayoutSlots(0, 299, 20, 10, mbkOverByOver);
    EXPECT_EQ(s.xL, 20);
    // P = 280 / 10 = 28, gap 9; P = (280 - 9) / 10 = 27, gap 9, P 18
    EXPECT_EQ(s.Gap, 9);
    EXPECT_EQ(s.P, 18);
    const QList<int> lefts = SlotLefts(s, 10, 299);
    // spare 299 - (20 + 9 + 270) = 0
    EXPECT_EQ(lefts.front(), 29);
    EXPECT_EQ(lefts.back(), 29 + 9 * 27);
    const TSlotLayout wide = LayoutSlots(0, 109, 0, 2, mbkSideBySide);
    const QList<int> spread = SlotLefts(wide, 2, 109);
    EXPECT_EQ(spread[1] - spread[0], wide.P + wide.Gap + 1) << "a spare pixel widens the first step";

    // Two bars side by side in a slot wider than 2 * (V + 5): next to each
    // other, 5 pixels apart, from (P - 2V - 10) div 2 on.
    const int P = 200, V = 50;
    const TChartRect a = BarRect(0, P, 0, 2, 10, 100, 0, 10, mbkSideBySide, 50, V);
    const TChartRect b = BarRect(0, P, 1, 2, 5, 100, 0, 10, mbkSideBySide, 50, V);
    EXPECT_EQ(b.L - a.L, V + 5);
    EXPECT_EQ(a.L, 45);
    EXPECT_EQ(b.R, 150);
    // Over one another both share the middle of the slot.
    const TChartRect over = BarRect(0, P, 1, 2, 5, 100, 0, 10, mbkOverByOver, 50, V);
    EXPECT_EQ(over.R - over.L + 1, 51);
    EXPECT_EQ(over.L, (P - 50) / 2);
    EXPECT_EQ(over.T, 0 + 101 - 5 * 101 / 10);
}

TEST(ChartLayout, CategoryLabelBand)
{
    struct {
        int extent, pad;
        bool rotated;
        int maxRotated, M;
    } cases[] = {
        {30, 5, false, 100, 35},  // the lines' height plus the point pad
        {30, 5, false, 20, 35},   // level labels know no maximum
        {64, 5, true, 100, 69},   // the turned labels' height plus the pad
        {100, 0, true, 100, 100},
        {200, 5, true, 100, 100}, // at most the rotated maximum
    };
    for (const auto &c : cases)
        EXPECT_EQ(LabelBandHeight(c.extent, c.pad, c.rotated, c.maxRotated), c.M) << c.extent;
}

TEST(ChartLayout, MarkersAndPanelCaption)
{
    EXPECT_EQ(MarkerPolygon(0, 10, 10, 3), (QList<QPoint>{{10, 7}, {13, 10}, {10, 13}, {7, 10}}));
    EXPECT_EQ(MarkerPolygon(4, 10, 10, 3), (QList<QPoint>{{10, 7}, {13, 13}, {7, 13}}));
    EXPECT_TRUE(MarkerPolygon(9, 10, 10, 3).isEmpty());
    EXPECT_EQ(PanelCaptionTop(0, 100, 40), 30);
    EXPECT_EQ(PiePoint(0, 400, 100, 50, 40, 20), QPoint(140, 50));
    EXPECT_EQ(PiePoint(100, 400, 100, 50, 40, 20), QPoint(100, 70)) << "a quarter turn clockwise on the screen";
}
