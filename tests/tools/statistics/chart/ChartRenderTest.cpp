/*
 * Renders charts and panels into images and checks the result by counting exact colours, comparing
 * pixels and reading the item lists a render leaves behind (ItemRects, ItemLabels, ItemAngles,
 * ItemShown, PieCenter). Settings and series go in first, then RenderToBitmap fills both the image
 * and those lists, and HintAt answers from the last render, so the order matters throughout.
 * Further tests take the PNG writer through a round trip and its failures, load charts from JSON
 * and report packets, and compare whole charts with images kept on disk. The last test rebuilds
 * the background gradient line by line with a pen as an independent reference.
 */
#include "tools/statistics/chart/ChartDescription.h"
#include "tools/statistics/chart/ChartLayout.h"
#include "tools/statistics/chart/OrvChart.h"
#include "tools/statistics/chart/OrvPanel.h"
#include "tools/statistics/chart/PngWriter.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QImageReader>

#include <gtest/gtest.h>

#include <limits>

using namespace zb::chart;

namespace {

// With line and bar both false the record serves the pie tests, which use only its values.
// TotalText and the periods keep their defaults unless a test sets them afterwards.
TSerRecord Series(const QString &name, QList<std::int32_t> values, bool line, bool bar)
{
    TSerRecord r;
    r.Name = name;
    r.Values = std::move(values);
    r.ShowLine = line;
    r.ShowBar = bar;
    r.PointStyle = 2;
    return r;
}

void FillLabels(TOrvChart &chart, int n)
{
    // Labels count from 1 like the periods, so the value at index i belongs to label i + 1.
    // Without labels a line or bar chart has no plot at all, which is why nearly each test calls
    // this before it renders.
    for (int i = 1; i <= n; ++i)
        chart.Series().AddLabel(QString::number(i));
}

// Pixels of colour c inside the rectangle x0 <= x < x1 of the image.
int CountColour(const QImage &image, TColor c, int x0, int x1)
{
    int n = 0;
    // The comparison is exact, so a pixel blended by antialiasing is not counted. The column
    // limits are clamped to the image, and a caller may pass bounds that reach beyond it.
    const QRgb rgb = ToQColor(c).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x)
            n += image.pixel(x, y) == rgb ? 1 : 0;
    return n;
}

} // namespace

TEST(ChartRender, WithoutSeriesOnlyBackgroundAndTitlesAreDrawn)
{
    TOrvChart chart;
    // Silver is not a colour of the title or of a legend box, so whatever is drawn over the
    // background can be told from it.
    chart.SetColor(clSilver);
    chart.Title().SetText(QStringLiteral("Nothing yet"));
    const QImage &image = chart.RenderToBitmap(300, 200);
    EXPECT_GT(CountColour(image, clTeal, 0, 300), 100) << "the title's box";
    // The closed set of colours turns any unexpected drawing into a failure, whatever its shape or
    // place.
    const QSet<QRgb> allowed{ToQColor(clSilver).rgb(), ToQColor(clTeal).rgb(), ToQColor(clGray).rgb(),
                             ToQColor(clBlack).rgb(), ToQColor(clWhite).rgb()};
    int strange = 0, whiteBelowTitle = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // White is allowed because the title's text may use it, so the second count looks only
            // below row 60, where white would have to come from a legend.
            strange += !allowed.contains(image.pixel(x, y));
            whiteBelowTitle += y > 60 && image.pixel(x, y) == ToQColor(clWhite).rgb();
        }
    EXPECT_EQ(strange, 0) << "background, title shadow, frame, box and text only";
    EXPECT_EQ(whiteBelowTitle, 0) << "no legend box";
    EXPECT_TRUE(chart.ItemLabels.isEmpty());
}

TEST(ChartRender, EmptyDataDrawsOnlyTheFrameOfTheChart)
{
    // series without category labels: no plot, but the legend
    TOrvChart lines;
    lines.SetChartStyle(csLineBar);
    lines.SetColor(clSilver);
    lines.Series().AddSeries(Series(QStringLiteral("Visits"), {1, 2, 3}, true, true));
    const QImage &a = lines.RenderToBitmap(300, 200);
    EXPECT_TRUE(lines.ItemRects.isEmpty());
    EXPECT_GT(CountColour(a, clWhite, 0, 300), 100) << "the legend box";
    EXPECT_EQ(CountColour(a, clNavy, 0, 300), 0) << "no axis line";

    // a pie whose values are all 0: no sector, no side, no labels
    TOrvChart pie;
    // Title text and legend are both absent here, so the expected picture is background alone: all
    // 300 * 200 = 60000 pixels are silver.
    pie.SetColor(clSilver);
    pie.Legend().SetVisible(false);
    FillLabels(pie, 3);
    pie.Series().AddSeries(Series(QStringLiteral("Visits"), {0, 0, 0}, false, false));
    const QImage &b = pie.RenderToBitmap(300, 200);
    EXPECT_TRUE(pie.ItemLabels.isEmpty());
    EXPECT_EQ(CountColour(b, clSilver, 0, 300), 300 * 200);

    // an empty status caption: frames and background only
    QImage panel(120, 60, QImage::Format_RGB32);
    // The panel is white and so is its light edge, which leaves the shadow colour as the only
    // thing to count.
    TOrvPanelLook look;
    look.BevelOuter = bvLowered;
    look.Color = clWhite;
    QPainter painter(&panel);
    PaintOrvPanel(painter, 120, 60, look);
    painter.end();
    // lowered: the shadow colour on the top and left edges, the light colour
    // (white too) on the bottom and right ones, which take the corners
    EXPECT_EQ(CountColour(panel, clBtnShadow, 0, 120), 119 + 58);
    // The top edge gives 120 pixels less its right corner, 119. The left edge gives 60 less the
    // top corner already counted and the bottom one, 58. The other 7200 - 177 = 7023 pixels are
    // white.
    EXPECT_EQ(CountColour(panel, clWhite, 0, 120), 120 * 60 - (119 + 58));
}

TEST(ChartRender, BackgroundGradientAndTiles)
{
    TOrvChart chart;
    chart.Title().SetVisible(false);
    TFill &fill = chart.Fill();
    fill.SetShowGradient(true);
    fill.SetGradientStyle(gsHorizontalCenter);
    fill.SetGradientColorStart(clWhite);
    fill.SetGradientColorStop(clBlack);
    // The height is odd so that there is a single middle row, 50.
    const QImage &image = chart.RenderToBitmap(30, 101);
    QSet<QRgb> column;
    for (int y = 0; y < 101; ++y)
        column.insert(image.pixel(0, y));
    // Rows 0 to 50 run through 51 different colours, and the lower half adds none of its own; a
    // gradient running one way could show up to 101.
    EXPECT_EQ(column.size(), 51);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(0, 50), qRgb(0, 0, 0)) << "the stop colour in the middle";
    // The last row is tied to row 1 and not to row 0: the way back starts from the middle and ends
    // one step short of the start colour.
    EXPECT_EQ(image.pixel(0, 100), image.pixel(0, 1)) << "symmetric about the middle";

    // a 64 x 64 tile, red with one blue pixel at its origin, on 150 x 100
    QImage tile(64, 64, QImage::Format_RGB32);
    tile.fill(Qt::red);
    tile.setPixel(0, 0, qRgb(0, 0, 255));
    fill.Picture().Assign(tile);
    // The gradient is still switched on, but the tiles cover it.
    fill.SetShowPicture(true);
    fill.SetPictureImageStyle(isTiled);
    const QImage &tiled = chart.RenderToBitmap(150, 100);
    int origins = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x)
            origins += tiled.pixel(x, y) == qRgb(0, 0, 255);
    // Tiles start at x = 0, 64 and 128 and at y = 0 and 64, so the blue origin pixel appears six
    // times. The last column and row of tiles are cut off by the edge.
    EXPECT_EQ(origins, 3 * 2);
    EXPECT_EQ(tiled.pixel(149, 99), qRgb(255, 0, 0)) << "the tiles cover the bitmap";
}

TEST(ChartRender, AnAllEmptyLegendIsSkippedAndTheChartKeepsTheWidth)
{
    auto firstBarLeft = [](bool withTotals) {
        TOrvChart chart;
        chart.SetChartStyle(csLineBar);
        // With lsValue the legend shows the totals only, so a series without TotalText leaves it
        // nothing to write.
        chart.Legend().SetLegendStyle(lsValue);
        FillLabels(chart, 3);
        TSerRecord r = Series(QStringLiteral("Visits"), {5, 6, 7}, false, true);
        if (withTotals)
            r.TotalText = QStringLiteral("18");
        chart.Series().AddSeries(r);
        chart.RenderToBitmap(400, 300);
        // value(0) returns a default rectangle when nothing was drawn, where an index would fail
        // an assertion or read past the end.
        return chart.ItemRects.value(0).L;
    };
    const int without = firstBarLeft(false);
    const int with = firstBarLeft(true);
    EXPECT_LT(without, with) << "a legend with a total takes room on the left; an empty one takes none";
}

// A line chart too short for its legend above the axes leaves the legend
// out and draws its points as without one; a tall chart gives the legend
// its room.
TEST(ChartRender, AShortLineChartLeavesItsLegendOut)
{
    // Both variants are built from scratch, so the legend's visibility is the only difference
    // between the charts of one height.
    auto points = [](bool legend, int height) {
        TOrvChart chart;
        chart.SetChartStyle(csLineBar);
        chart.Legend().SetVisible(legend);
        chart.Legend().SetPosition(psTop);
        FillLabels(chart, 7);
        TSerRecord r = Series(QStringLiteral("Visitors"), {3, 9, 4, 17, 6, 2, 11}, true, false);
        r.TotalText = QStringLiteral("52");
        chart.Series().AddSeries(r);
        chart.RenderToBitmap(600, height);
        // The item rectangles give the place of each point, which makes them a measure of the plot
        // area that does not depend on colours or fonts.
        return chart.ItemRects;
    };
    EXPECT_EQ(points(true, 100), points(false, 100));
    // Entry 3 belongs to the value 17, the greatest of the seven. As y grows downwards, a larger T
    // means the point was pushed lower by the legend.
    const QList<TChartRect> tall = points(true, 300);
    ASSERT_FALSE(tall.isEmpty());
    EXPECT_NE(tall, points(false, 300));
    // With the legend above, the highest point lies lower.
    EXPECT_GT(tall[3].T, points(false, 300)[3].T);
}

TEST(ChartRender, BarsAndPointsGiveHintsWithinTheirPeriods)
{
    TOrvChart chart;
    chart.SetChartStyle(csLineBar);
    chart.ChartStylesSettings().SetLeftAxisTextAdd(QStringLiteral(" v"));
    FillLabels(chart, 24);
    QList<std::int32_t> values(24, 10);
    // Index 5 is period 6, inside the range 3 to 10, so only its value can keep this bar from
    // being drawn.
    values[5] = 0; // a bar of value 0 is not drawn and gives no hint
    TSerRecord bars = Series(QStringLiteral("Hosts"), values, false, true);
    bars.MinPeriod = 3;
    bars.MaxPeriod = 10;
    TSerRecord line = Series(QStringLiteral("Visits"), QList<std::int32_t>(24, 1234), true, false);
    line.MinPeriod = 3;
    line.MaxPeriod = 10;
    chart.Series().AddSeries(bars);
    chart.Series().AddSeries(line);
    chart.RenderToBitmap(800, 400);
    // one bar entry per category, one point entry per period within 3..10
    ASSERT_EQ(chart.ItemRects.size(), 24 + 8);
    // Bars that are not drawn still hold an entry, which keeps bar indexes equal to category
    // indexes. Their rectangle is empty, with R less than L, and that is how they are told apart
    // here.
    int drawnBars = 0;
    for (qsizetype i = 0; i < chart.ItemRects.size(); ++i)
        if (chart.ItemLabels[i] == QLatin1String("Hosts") && chart.ItemRects[i].R >= chart.ItemRects[i].L)
            ++drawnBars;
    // Periods 3 to 10 are eight, less the one with value 0.
    EXPECT_EQ(drawnBars, 7) << "periods 3 to 10 but the empty 6";
    // The last match is the point of period 10. The middle of its rectangle lies well inside the
    // area that answers with a hint.
    const TChartRect point = chart.ItemRects[chart.ItemLabels.lastIndexOf(QStringLiteral("Visits"))];
    const int px = (point.L + point.R) / 2, py = (point.T + point.B) / 2;
    chart.SetLegendHintStyle(lsLabelValue);
    EXPECT_EQ(chart.HintAt(px, py), QStringLiteral("Visits\r\n1,234 v"));
    // Hint settings are read when HintAt is called, so no new render is needed between these
    // checks.
    chart.ChartStylesSettings().SetLeftAxisTextAddNotShowInHint(true);
    EXPECT_EQ(chart.HintAt(px, py), QStringLiteral("Visits\r\n1,234"));
    // The flag above is still set, yet the suffix returns: it is held back in the hint of name and
    // value, not in the hint of the value alone.
    chart.SetLegendHintStyle(lsValue);
    EXPECT_EQ(chart.HintAt(px, py), QStringLiteral("1,234 v"));
    EXPECT_EQ(chart.HintAt(0, 0), QString());
}

TEST(ChartRender, ValuesNearThe32BitLimitKeepTheirHeightsAndAngles)
{
    // Any product of such a value with a pixel height exceeds 32 bits, so a scale computed in
    // 32-bit arithmetic would wrap and give wrong or negative heights.
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    TOrvChart chart;
    chart.SetChartStyle(csLineBar);
    FillLabels(chart, 2);
    chart.Series().AddSeries(Series(QStringLiteral("Hits"), {top, top / 2}, false, true));
    chart.RenderToBitmap(400, 300);
    const TChartRect full = chart.ItemRects[0], half = chart.ItemRects[1];
    // Both bars stand on the same base line, so their heights can be compared through T alone.
    ASSERT_EQ(full.B, half.B);
    const int span = full.B - full.T;
    EXPECT_GT(span, 150) << "the greatest value reaches the top of the plot";
    // top / 2 is rounded down, and pixels are whole, hence the tolerance of 2.
    EXPECT_NEAR(half.B - half.T, span / 2, 2);

    TOrvChart pie;
    pie.Legend().SetVisible(false);
    FillLabels(pie, 3);
    // Three times the limit is 6442450941, so even the sum of the values needs more than 32 bits.
    pie.Series().AddSeries(Series(QStringLiteral("Hits"), {top, top, top}, false, false));
    pie.RenderToBitmap(300, 300);
    ASSERT_EQ(pie.ItemAngles.size(), 3);
    // ItemAngles holds the end of each sector counted from the start of the circle, not its size:
    // equal thirds end at 2 pi / 3 and 4 pi / 3.
    EXPECT_NEAR(pie.ItemAngles[0], 2 * M_PI / 3, 0.02);
    EXPECT_NEAR(pie.ItemAngles[1], 4 * M_PI / 3, 0.02);
}

TEST(ChartRender, AShownSeriesBehindHiddenOnesHasItsOwnColour)
{
    TOrvChart chart;
    chart.SetChartStyle(csLineBar);
    // Only the last of 20 series is shown. Its colour is taken by its index, 19, which lies beyond
    // the 16 default colours, so the palette has to grow although a single series is drawn.
    FillLabels(chart, 2);
    for (int i = 0; i < 20; ++i)
        chart.Series().AddSeries(Series(QStringLiteral("s%1").arg(i), {3, 4}, false, i == 19));
    chart.RenderToBitmap(300, 200);
    ASSERT_GE(chart.Series().ColorCount(), 20);
    EXPECT_NE(chart.Series().Colors()[19], clBlack);
}

TEST(ChartRender, ABarPictureHidesTheVerticalGridLines)
{
    auto redPixels = [](bool picture) {
        TOrvChart chart;
        chart.SetChartStyle(csLineBar);
        TChartStylesSettings &st = chart.ChartStylesSettings();
        // Red is used for nothing but these lines, so counting it counts the grid.
        st.BottomAxis().LinesBorder().SetBorderColor(clRed);
        QImage map(80, 40, QImage::Format_RGB32);
        // The picture is plain white and cannot add red pixels of its own.
        map.fill(Qt::white);
        st.BarSettings().Picture().Assign(map);
        st.BarSettings().SetPictureVisible(picture);
        FillLabels(chart, 4);
        // The series is a line without bars: the picture setting alone decides about the grid
        // lines, not whether a bar is drawn.
        chart.Series().AddSeries(Series(QStringLiteral("Visits"), {1, 2, 3, 4}, true, false));
        const QImage &image = chart.RenderToBitmap(300, 200);
        return CountColour(image, clRed, 0, image.width());
    };
    EXPECT_GT(redPixels(false), 100);
    EXPECT_EQ(redPixels(true), 0);
}

// Settings far beyond any sensible value: the render ends (a copy of the pie
// side or of a dashed line per pixel of depth or width would take hours) and
// nothing overflows.
TEST(ChartRender, HugeWidthsAndDepthsRenderInBoundedWork)
{
    const int huge = std::numeric_limits<int>::max();
    TOrvChart lines;
    lines.SetChartStyle(csLineBar);
    TChartStylesSettings &st = lines.ChartStylesSettings();
    st.LineSettings().SetPointRadius(huge);
    st.BarSettings().SetMaxBarWidth(huge);
    st.BarSettings().Shadow().SetShadowWidth(huge);
    st.BarSettings().Border().SetBorderWidth(huge);
    st.Margins().SetLeft(huge);
    st.SetBottomRotated(true);
    st.SetBottomRotatedMaxHeight(huge);
    lines.Legend().SetMaxLeftRightTextWidth(huge);
    FillLabels(lines, 3);
    // Line and bar are both on, so that the point, line, bar, shadow and border settings above all
    // come into play in one render.
    TSerRecord r = Series(QStringLiteral("Visits"), {1, 2, 3}, true, true);
    r.LineWidth = 1000000000;
    r.MinPeriod = 1;
    r.MaxPeriod = 3;
    lines.Series().AddSeries(r);
    EXPECT_EQ(lines.RenderToBitmap(200, 100).size(), QSize(200, 100));

    TOrvChart pie;
    TPieSettings &ps = pie.ChartStylesSettings().PieSettings();
    ps.SetChart3DWidth(1000000000);
    ps.SetLegendLineWidth(huge);
    ps.SetLegendMaxTextWidth(huge);
    ps.Border().SetBorderWidth(huge);
    pie.Title().Shadow().SetShadowWidth(huge);
    pie.Title().SetText(QStringLiteral("t"));
    FillLabels(pie, 2);
    pie.Series().AddSeries(Series(QStringLiteral("Visits"), {3, 4}, false, false));
    EXPECT_EQ(pie.RenderToBitmap(200, 100).size(), QSize(200, 100));
    // The second round keeps a great depth but takes the border down to 1 and the label line to 0,
    // so the depth is not tested only in company with huge pens.
    ps.SetChart3DWidth(100000);
    ps.SetLegendLineWidth(0);
    ps.Border().SetBorderWidth(1);
    pie.Title().SetText(QString());
    const QImage &deep = pie.RenderToBitmap(200, 100);
    EXPECT_EQ(deep.size(), QSize(200, 100));
}

TEST(ChartRender, PartialPeriodBarsAreLighterAndHatchedUpward)
{
    TOrvChart chart;
    chart.SetChartStyle(csLineBar);
    chart.Legend().SetVisible(false);
    // Shadow, border and grid lines are off, which leaves black inside the bar to the hatch and
    // the bar's columns to its own fill.
    chart.ChartStylesSettings().BarSettings().Shadow().SetShadowVisible(false);
    chart.ChartStylesSettings().BarSettings().Border().SetBorderVisible(false);
    chart.ChartStylesSettings().LeftAxis().LinesBorder().SetBorderVisible(false);
    FillLabels(chart, 3);
    TSerRecord r = Series(QStringLiteral("Visits"), {10, 10, 10}, false, true);
    // The period at the lower limit, 1, is the partial one and gives item 0; period 2 lies between
    // the limits, and its bar, item 1, is drawn plain for comparison.
    r.MinPeriod = 1;
    r.MaxPeriod = 3;
    chart.Series().AddSeries(r);
    const QImage &image = chart.RenderToBitmap(300, 200);
    const TColor colour = chart.Series().Colors()[0];
    const TChartRect partial = chart.ItemRects[0], full = chart.ItemRects[1];
    EXPECT_GT(CountColour(image, LightenColor(colour, 40), partial.L, partial.R), 50);
    // The full colour must be absent from the partial bar's columns, so the lighter one replaces
    // it and is not laid over it.
    EXPECT_EQ(CountColour(image, colour, partial.L, partial.R), 0);
    EXPECT_GT(CountColour(image, colour, full.L, full.R), 50);
    // "/" lines: a black hatch pixel continues up and to the right
    int upward = 0, downward = 0;
    const QRgb black = qRgb(0, 0, 0);
    // The margin of 2 keeps the neighbours read at x + 1 and y - 1 or y + 1 inside the bar, away
    // from its edges.
    for (int y = partial.T + 2; y < partial.B - 2; ++y)
        for (int x = partial.L + 2; x < partial.R - 2; ++x)
            if (image.pixel(x, y) == black) {
                upward += image.pixel(x + 1, y - 1) == black;
                downward += image.pixel(x + 1, y + 1) == black;
            }
    EXPECT_GT(upward, 10);
    // A single diagonal pair the other way would mean crossed or falling lines.
    EXPECT_EQ(downward, 0);
}

TEST(ChartRender, PieHintsFollowThePixelColourOnlyWithoutSectorLabels)
{
    TOrvChart chart;
    chart.Legend().SetVisible(false);
    TPieSettings &pie = chart.ChartStylesSettings().PieSettings();
    // Depth, shadow and border would all put other colours over the sectors, and here the hint is
    // found from the colour of the pixel.
    pie.SetChart3D(false);
    pie.Shadow().SetShadowVisible(false);
    pie.Border().SetBorderVisible(false);
    FillLabels(chart, 2);
    chart.Series().AddSeries(Series(QStringLiteral("Visits"), {30, 10}, false, false));
    // both sectors in one colour: the hint names the first
    chart.Series().SetColors({0x3366CC, 0x3366CC}, 1);
    chart.SetLegendHintStyle(lsLabel);
    chart.RenderToBitmap(300, 300);
    // The centre depends on the layout, which changes when the labels go, so it is read again from
    // the chart after later renders.
    const QPoint c = chart.PieCenter;
    EXPECT_EQ(chart.HintAt(c.x(), c.y() - 5), QString()) << "labels are shown: no pie hints";
    pie.SetLegendVisible(false);
    chart.RenderToBitmap(300, 300);
    EXPECT_EQ(chart.HintAt(chart.PieCenter.x() + 5, chart.PieCenter.y() + 5), QStringLiteral("1"));
    EXPECT_EQ(chart.HintAt(chart.PieCenter.x() - 5, chart.PieCenter.y() - 5), QStringLiteral("1"));
    EXPECT_EQ(chart.HintAt(1, 1), QString()) << "outside the ellipse";
    // With two different colours the pixel is enough to tell the sectors apart.
    chart.Series().SetColors({0x3366CC, 0x33CC66}, 1);
    chart.RenderToBitmap(300, 300);
    // the first 3/4 of the circle from the right, clockwise, is category 1; the last quarter category 2
    EXPECT_EQ(chart.HintAt(chart.PieCenter.x() + 20, chart.PieCenter.y() + 20), QStringLiteral("1"));
    // Category 1 has 30 of 40, three quarters of the circle. As y grows downwards, minus 20 is
    // above the centre, and the upper right quarter is what remains for category 2.
    EXPECT_EQ(chart.HintAt(chart.PieCenter.x() + 20, chart.PieCenter.y() - 20), QStringLiteral("2"));
}

TEST(ChartRender, HidingASectorRedistributesTheCircle)
{
    TOrvChart chart;
    chart.Legend().SetVisible(false);
    chart.ChartStylesSettings().PieSettings().SetChart3D(false);
    FillLabels(chart, 3);
    chart.Series().AddSeries(Series(QStringLiteral("Visits"), {10, 10, 20}, false, false));
    chart.RenderToBitmap(300, 300);
    // The render fills ItemShown with one flag for each category, and a caller hides a sector by
    // clearing its flag before the next render.
    ASSERT_EQ(chart.ItemShown, (QList<std::uint8_t>{1, 1, 1}));
    // The first sector has 10 of 40, a quarter of the circle.
    EXPECT_NEAR(chart.ItemAngles[0], M_PI / 2, 0.05);
    chart.ItemShown[2] = 0;
    chart.RenderToBitmap(300, 300);
    // Without the 20 the whole is 10 + 10, so each remaining sector takes half and the second ends
    // at a full turn.
    EXPECT_NEAR(chart.ItemAngles[0], M_PI, 0.05);
    EXPECT_NEAR(chart.ItemAngles[1], 2 * M_PI, 0.05);
    EXPECT_EQ(chart.ItemShown.size(), 3) << "kept over renders";
    // The flags outlive a render, so the cleared one at index 2 would hide the only value that is
    // not 0 in the new data.
    chart.ItemShown.clear(); // the window's reset
    chart.Series().SetSeries(0, Series(QStringLiteral("Visits"), {0, 0, 7}, false, false));
    chart.RenderToBitmap(300, 300);
    // Categories of value 0 add no angle, so the list has one entry and not three.
    EXPECT_EQ(chart.ItemAngles, (QList<double>{2 * M_PI})) << "a single sector is the whole ellipse";
}

TEST(ChartRender, StatusCaptionOfThreeLinesSitsInTheMiddle)
{
    QImage image(400, 300, QImage::Format_RGB32);
    TOrvPanelLook look;
    // Without a bevel the only black pixels are those of the text.
    look.BevelOuter = bvNone;
    look.Color = clWhite;
    look.Font = QFont(QStringLiteral("DejaVu Sans"));
    look.Font.setPixelSize(21);
    // Antialiased glyph edges would be grey and escape the exact comparison with black below.
    look.Font.setStyleStrategy(QFont::NoAntialias);
    look.FontColor = clBlack;
    look.Caption = QStringLiteral("The report could not be loaded. The data centre did not answer in time.");
    QPainter painter(&image);
    // The metrics are taken for the image as paint device, so that they agree with the font the
    // painter uses on it.
    const QFontMetrics metrics(look.Font, &image);
    // a width that takes three lines
    const int width = metrics.horizontalAdvance(QStringLiteral("The report could not be ")) + 4;
    const TChartRect caption = PaintOrvPanel(painter, width, 300, look);
    // A second painter is opened on the same image further down, and Qt allows one active painter
    // for a device at a time.
    painter.end();
    int firstInk = -1, lastInk = -1;
    // Only the columns up to width are scanned; the panel is narrower than the image, and the rest
    // was never painted.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < width; ++x)
            if (image.pixel(x, y) == qRgb(0, 0, 0)) {
                // Rows are visited from top to bottom, so the first hit is the top of the ink and
                // the last one overwrites until the bottom remains.
                if (firstInk < 0)
                    firstInk = y;
                lastInk = y;
            }
    const int block = 3 * metrics.lineSpacing();
    EXPECT_NEAR(caption.T, (300 - block) / 2, metrics.lineSpacing() / 2);
    // Ink over more than two line spacings cannot come from two lines, and ink of less than three
    // has no room for a fourth.
    EXPECT_GT(lastInk - firstInk, 2 * metrics.lineSpacing()) << "three lines of ink";
    EXPECT_LT(lastInk - firstInk, block);
    // Compares the free rows above the ink with those below it, 299 - lastInk. Glyphs do not fill
    // their line evenly, hence the tolerance of one line.
    EXPECT_NEAR(firstInk - 0, 300 - 1 - lastInk, metrics.lineSpacing()) << "the block is centred";

    // left aligned: one line, centred vertically
    look.Alignment = taLeftJustify;
    // The earlier text is still in the image, so this part checks only the returned rectangle and
    // no pixels.
    QPainter again(&image);
    const TChartRect line = PaintOrvPanel(again, width, 300, look);
    EXPECT_EQ(line.B - line.T, metrics.height());
    EXPECT_EQ(line.T, (300 - metrics.height()) / 2);
}

TEST(ChartPng, WritesPixelsAndTextChunks)
{
    QImage image(37, 23, QImage::Format_RGB32);
    // Red and green alone differ for each of the 37 * 23 = 851 pixels, so the picture has more
    // than 256 colours and is written without a palette.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) & 0xFF));
    QByteArray png;
    QString error;
    ASSERT_TRUE(EncodePng(image, {{QStringLiteral("Title"), QStringLiteral("Visits")},
                                  {QStringLiteral("Software"), QStringLiteral("Zembra")}},
                          png, &error))
        << qPrintable(error);
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "png");
    EXPECT_EQ(reader.text(QStringLiteral("Title")), QStringLiteral("Visits"));
    EXPECT_EQ(reader.text(QStringLiteral("Software")), QStringLiteral("Zembra"));
    // QImage compares formats as well as pixels, so what the reader returns is brought to the
    // format of the source first.
    const QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(back, image);

    struct {
        QImage image;
        TPngTexts texts;
    } failures[] = {
        {QImage(), {}},
        {image, {{QString(), QStringLiteral("x")}}},
        {image, {{QString(80, QLatin1Char('k')), QStringLiteral("x")}}},
    };
    for (const auto &f : failures) {
        // The output starts with a known content: on failure it must be left as it was, not
        // emptied or half written.
        QByteArray out("kept");
        // Cleared for each case, so that the message of the one before cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(EncodePng(f.image, f.texts, out, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(out, QByteArray("kept"));
    }
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("chart.png"));
    ASSERT_TRUE(SavePng(image, {}, target, &error));
    EXPECT_EQ(QImage(target).convertToFormat(QImage::Format_RGB32), image);
    // The directory does not exist, so the save fails, and the listing below must still show the
    // earlier file alone.
    EXPECT_FALSE(SavePng(image, {}, dir.filePath(QStringLiteral("missing/chart.png")), &error));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("chart.png")}) << "no temporary left";
}

TEST(ChartPng, PicturesOfAtMost256ColoursBecomePaletteImages)
{
    struct {
        int colours;
        bool palette;
    } cases[] = {{1, true}, {2, true}, {256, true}, {257, false}};
    for (const auto &c : cases) {
        QImage image(40, 30, QImage::Format_RGB32);
        // 1200 pixels are enough to use all 257 colours of the largest case.
        for (int i = 0; i < image.width() * image.height(); ++i) {
            const int k = i % c.colours; // colours that share a channel value often
            // Blue is k >> 8, which stays 0 up to k = 255 and becomes 1 at 256. That keeps the
            // last colour apart from the first, whose red and green it shares.
            image.setPixel(i % image.width(), i / image.width(), qRgb(k & 0xFF, (k * 3) & 0xFF, k >> 8));
        }
        QByteArray png;
        ASSERT_TRUE(EncodePng(image, {}, png)) << c.colours;
        QBuffer buffer(&png);
        QImageReader reader(&buffer, "png");
        const QImage back = reader.read();
        // The limit lies between 256 and 257, as one palette index is a byte. The pixels must come
        // back equal in either form.
        EXPECT_EQ(back.format() == QImage::Format_Indexed8, c.palette) << c.colours;
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image) << c.colours;
    }
}

TEST(ChartDescriptions, BadDescriptionsSayWhatIsWrong)
{
    struct {
        const char *json;
        const char *mentions;
    } cases[] = {
        {"[1, 2]", "not a JSON object"},
        {"{\"style\": \"donut\"}", "style"},
        {"{\"width\": 0}", "width"},
        {"{\"width\": 100000}", "width"},
        {"{\"height\": 8193}", "height"},
        {"{\"scheme\": 8}", "scheme"},
        {"{\"legend\": {\"position\": \"middle\"}}", "legend"},
        {"{\"series\": [", "JSON error"},
    };
    for (const auto &c : cases) {
        // A fresh chart for each case keeps settings taken from one bad description out of the
        // next.
        TOrvChart chart;
        TChartSize size;
        QString error;
        EXPECT_FALSE(LoadChartJson(chart, QByteArray(c.json), size, &error)) << c.json;
        // Only the name of the faulty key, or the kind of error, has to appear; the rest of the
        // wording is free to change.
        EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << c.json << " -> " << qPrintable(error);
    }
}

TEST(ChartDescriptions, AReportPacketBecomesLabelsAndSeries)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.xml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The sort column runs against the order of the rows: the first row, with 5 visits, has 1 and
    // the second, with 7, has 0. A loader that ignored it would give 5, 7.
    out.write("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
              "<FIELD attrname=\"number\" fieldtype=\"i4\"/><FIELD attrname=\"hour\" fieldtype=\"string\" WIDTH=\"10\"/>"
              "<FIELD attrname=\"Visits\" fieldtype=\"i4\"/><FIELD attrname=\"%\" fieldtype=\"i4\"/>"
              "<FIELD attrname=\"ColumnForDefaultSort\" fieldtype=\"i4\"/></FIELDS>"
              "<PARAMS min_stat_period=\"\" max_stat_period=\"\"/></METADATA><ROWDATA>"
              "<ROW number=\"1\" hour=\"1\" Visits=\"5\" ColumnForDefaultSort=\"1\"/>"
              "<ROW number=\"2\" hour=\"2\" Visits=\"7\" ColumnForDefaultSort=\"0\"/>"
              "</ROWDATA></DATAPACKET>");
    // Closing flushes the buffered text; before that the loader could find a short or empty file.
    out.close();
    TOrvChart chart;
    QString error;
    ASSERT_TRUE(LoadChartPacket(chart, file, true, &error)) << qPrintable(error);
    EXPECT_EQ(chart.Series().Labels(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // Of the five fields three become series, Visits and "%" first. The rows carry no "%"
    // attribute, and the series exists all the same because the field is declared.
    ASSERT_EQ(chart.Series().Count(), 3);
    EXPECT_EQ(chart.Series().GetSeries(0).Name, QStringLiteral("Visits"));
    EXPECT_EQ(chart.Series().GetSeries(0).Values, (QList<std::int32_t>{7, 5})) << "placed by the default order";
    EXPECT_TRUE(chart.Series().GetSeries(0).ShowBar);
    EXPECT_FALSE(chart.Series().GetSeries(1).TakesPart()) << "\"%\" stays hidden";
    EXPECT_FALSE(LoadChartPacket(chart, dir.filePath(QStringLiteral("none.xml")), true, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Golden images: the descriptions in golden/ rendered now against the PNG
// files kept beside them (made by zbchart from the same descriptions). Text is
// drawn in DejaVu Sans without antialiasing: with that font the images must
// match pixel for pixel; where another font stands in, up to 3 % of the
// pixels (the text) may differ.
TEST(ChartGolden, RenderedChartsMatchTheKeptImages)
{
    // QFont holds the family asked for; QFontInfo names the one really found on this machine, and
    // that decides how strict the comparison is.
    const bool sameFont = QFontInfo(QFont(QStringLiteral("DejaVu Sans"))).family() == QLatin1String("DejaVu Sans");
    for (const char *name : {"line", "bar_partial", "pie_other", "pie_3d"}) {
        const QString base = QStringLiteral(ZB_CHART_GOLDEN_DIR "/") + QLatin1String(name);
        QFile json(base + QStringLiteral(".json"));
        // An ASSERT ends the whole test, so a description that cannot be read also stops the names
        // after it, while a mere difference in pixels lets the loop go on.
        ASSERT_TRUE(json.open(QIODevice::ReadOnly)) << name;
        TOrvChart chart;
        TChartSize size;
        QString error;
        ASSERT_TRUE(LoadChartJson(chart, json.readAll(), size, &error)) << name << qPrintable(error);
        const QImage rendered = chart.RenderToBitmap(size.Width, size.Height).convertToFormat(QImage::Format_RGB32);
        const QImage kept = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        // Checked before the pixels are read, because the loop runs over the kept size. A PNG that
        // could not be loaded has size 0 by 0 and fails here.
        ASSERT_EQ(rendered.size(), kept.size()) << name;
        qint64 differing = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x)
                differing += rendered.pixel(x, y) != kept.pixel(x, y);
        // The cast comes first, so the product is formed in 64 bits. A picture of 600 by 400 may
        // differ in 240000 * 3 / 100 = 7200 pixels.
        const qint64 allowed = sameFont ? 0 : qint64(kept.width()) * kept.height() * 3 / 100;
        EXPECT_LE(differing, allowed) << name << ": " << differing << " pixels differ";
    }
}

namespace {

// The gradient as a one-pixel pen draws the plan's lines, in their order.
QImage PaintedGradient(TGradientStyle style, TColor start, TColor stop, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A line missing from the plan would leave black pixels behind.
    image.fill(Qt::black);
    QPainter p(&image);
    // Each line carries its two ends and its step out of Steps, from which GradientColor mixes the
    // two colours. Where lines overlap the later one wins, so the order is part of the result.
    for (const TGradientLine &line : GradientPlan(style, w, h)) {
        p.setPen(ToQColor(GradientColor(start, stop, line.Step, line.Steps)));
        p.drawLine(line.From, line.To);
    }
    return image;
}

} // namespace

// The background gradient, written into the picture's rows or columns, is
// the one the pen draws, pixel for pixel, in every style and at odd sizes.
TEST(ChartRender, TheGradientFillIsThePensGradient)
{
    const TGradientStyle styles[] = {gsHorizontal, gsVertical, gsHorizontalCenter, gsVerticalCenter};
    // The small sizes leave hardly any room for steps, and the centred styles meet odd as well as
    // even lengths.
    const QSize sizes[] = {{1, 1}, {2, 3}, {97, 61}, {400, 17}, {13, 256}};
    for (TGradientStyle style : styles) {
        for (const QSize size : sizes) {
            // The chart has no title text and no series, so its picture is the background alone
            // and can be compared as a whole.
            TOrvChart chart;
            chart.Fill().SetShowGradient(true);
            chart.Fill().SetGradientStyle(style);
            chart.Fill().SetGradientColorStart(clNavy);
            chart.Fill().SetGradientColorStop(clAqua);
            const QImage got = chart.RenderToBitmap(size.width(), size.height()).copy();
            const QImage want = PaintedGradient(style, clNavy, clAqua, size.width(), size.height());
            EXPECT_EQ(got, want) << "style " << int(style) << ", " << size.width() << "x" << size.height();
        }
    }
}
