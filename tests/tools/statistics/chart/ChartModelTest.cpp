/*
 * Checks the chart's settings model apart from how a picture looks: when a change is announced,
 * when the picture goes stale and when it is drawn anew. Settings objects report upward to the
 * chart, whose OnInvalidate the tests count, while RenderCount tells how many pictures were really
 * drawn; comparing the two separates notice from work. The later tests take the series container,
 * palette growth, colour arithmetic, number text, colour schemes and pie rules by themselves,
 * against expected values written out in tables.
 */
#include "tools/statistics/chart/ColourSchemes.h"
#include "tools/statistics/chart/OrvChart.h"

#include <gtest/gtest.h>

using namespace zb::chart;

namespace {

// The handler captures this, so an instance must stay where it was built; a copy's handler would
// go on counting into the old object.
struct CountingChart {
    TOrvChart chart;
    int invalidations = 0;
    CountingChart()
    {
        chart.SetBounds(200, 120);
        chart.OnInvalidate = [this] { ++invalidations; };
        chart.Paint(); // the first picture
        // Resizing and the first Paint are setup, so counting starts here, with a picture that is
        // already drawn.
        invalidations = 0;
    }
    // Five changes of different settings objects, each to a new value.
    void FiveChanges()
    {
        chart.Title().SetText(QStringLiteral("Visits"));
        chart.Legend().Font().SetSize(11);
        chart.ChartStylesSettings().PieSettings().SetMaxSectors(31);
        chart.Fill().SetShowGradient(true);
        chart.SetChartStyle(csLineBar);
    }
};

} // namespace

TEST(ChartModel, FiveChangesInsideTheLockRenderOnce)
{
    CountingChart c;
    // The constructor has already drawn once, so the test compares with a starting count and not
    // with zero.
    const int before = c.chart.RenderCount();
    c.chart.BeginUpdate();
    c.chart.BeginUpdate(); // a second lock is harmless
    c.FiveChanges();
    EXPECT_EQ(c.invalidations, 0);
    EXPECT_TRUE(c.chart.Paint().isNull()) << "nothing is painted while locked";
    EXPECT_TRUE(c.chart.HintAt(5, 5).isEmpty());
    c.chart.EndUpdate(); // the first EndUpdate ends both locks
    EXPECT_FALSE(c.chart.Locked());
    // EndUpdate draws the picture itself, before any further Paint, and the five changes held back
    // become one notice.
    EXPECT_EQ(c.chart.RenderCount(), before + 1);
    EXPECT_EQ(c.invalidations, 1);
    EXPECT_FALSE(c.chart.Stale());
    c.chart.Paint();
    EXPECT_EQ(c.chart.RenderCount(), before + 1) << "a fresh picture is not rendered again";
    // Bounds of 200 by 120 give a picture one pixel larger each way.
    EXPECT_EQ(c.chart.Bitmap().size(), QSize(201, 121));
}

TEST(ChartModel, FiveChangesWithoutTheLockInvalidateFiveTimesAndRenderOnceAtPaint)
{
    CountingChart c;
    const int before = c.chart.RenderCount();
    c.FiveChanges();
    EXPECT_EQ(c.invalidations, 5);
    // Unlocked changes only mark the picture stale; the first Paint then draws once for all five,
    // and the second finds it fresh.
    EXPECT_EQ(c.chart.RenderCount(), before);
    EXPECT_TRUE(c.chart.Stale());
    c.chart.Paint();
    c.chart.Paint();
    EXPECT_EQ(c.chart.RenderCount(), before + 1);
    // the same values again change nothing
    c.FiveChanges();
    EXPECT_EQ(c.invalidations, 5);
}

TEST(ChartModel, AnExportSizeLeavesItsPictureUntilTheChartChanges)
{
    CountingChart c;
    EXPECT_EQ(c.chart.RenderToBitmap(640, 480).size(), QSize(640, 480));
    EXPECT_EQ(c.chart.Paint().size(), QSize(640, 480)) << "not stale: the export picture is shown";
    c.chart.Title().SetText(QStringLiteral("x"));
    EXPECT_EQ(c.chart.Paint().size(), QSize(201, 121));
    // Each side is bounded on its own: 100000 is cut to kMaxBitmapSide and -5 is raised to 1.
    EXPECT_EQ(c.chart.RenderToBitmap(100000, -5).size(), QSize(kMaxBitmapSide, 1)) << "sizes are bounded";
}

// An export at the size of the picture just drawn is that picture; after a
// change, or at another size, it is drawn again.
TEST(ChartModel, AnExportAtThePicturesSizeIsNotDrawnAgain)
{
    CountingChart c;
    c.chart.BeginUpdate();
    c.FiveChanges();
    c.chart.EndUpdate();
    const int drawn = c.chart.RenderCount();
    // A deep copy keeps these pixels for the comparisons, whatever the chart draws later.
    const QImage picture = c.chart.Bitmap().copy();
    EXPECT_EQ(c.chart.RenderToBitmap(201, 121), picture);
    EXPECT_EQ(c.chart.RenderCount(), drawn);
    c.chart.Title().SetText(QStringLiteral("changed"));
    EXPECT_NE(c.chart.RenderToBitmap(201, 121), picture);
    EXPECT_EQ(c.chart.RenderCount(), drawn + 1);
    // No setting changed since the last drawing, but the width is 300 instead of 201, and the size
    // alone forces a new picture.
    c.chart.RenderToBitmap(300, 121);
    EXPECT_EQ(c.chart.RenderCount(), drawn + 2);
    c.chart.BeginUpdate();
    c.chart.RenderToBitmap(300, 121); // while locked: drawn whatever it holds
    EXPECT_EQ(c.chart.RenderCount(), drawn + 3);
    c.chart.EndUpdate();
}

TEST(ChartModel, NotificationsChainFromDeepSettingsToTheChart)
{
    TOrvChart chart;
    int fired = 0;
    chart.OnInvalidate = [&fired] { ++fired; };
    chart.ChartStylesSettings().PieSettings().Shadow().SetShadowWidth(7);
    chart.ChartStylesSettings().LeftAxis().AxisBorder().SetStyle(psDash);
    chart.Title().Font().SetBold(false);
    TChartFont font(QStringLiteral("Arial"), 9, true, clBlack);
    chart.Legend().SetFont(font); // the default legend font has another colour only
    chart.Legend().SetFont(font); // a copy of the same font: nothing
    // The shadow width, the axis border style and the title font make three notices, and the first
    // SetFont makes the fourth.
    EXPECT_EQ(fired, 4);
    chart.SetBorderStyle(bsSingle); // the default: no notice, no window re-created
    EXPECT_EQ(fired, 4);
}

TEST(ChartModel, ConstructedDefaults)
{
    TOrvChart chart;
    EXPECT_EQ(chart.Width(), 185);
    EXPECT_EQ(chart.Height(), 100);
    EXPECT_EQ(chart.ChartStyle(), csPie);
    EXPECT_EQ(chart.Margins().MarginsStyle(), maPercent);
    EXPECT_EQ(chart.Title().Margins().MarginsStyle(), maValue);
    EXPECT_EQ(chart.Title().Font().Size(), 12);
    EXPECT_EQ(chart.ChartStylesSettings().LeftAxis().AxisBorder().BorderWidth(), 2);
    EXPECT_EQ(chart.ChartStylesSettings().LeftAxis().AxisBorder().BorderColor(), clNavy);
    EXPECT_EQ(chart.ChartStylesSettings().PieSettings().OtherName(), QStringLiteral("Other"));
    EXPECT_EQ(chart.Series().ColorCount(), 16);
}

TEST(ChartModel, SeriesAreCopiedAndOutOfRangeIndexesChangeNothing)
{
    TSeries series;
    int fired = 0;
    series.OnChange = [&fired](TChartObject *) { ++fired; };
    TSerRecord r;
    r.Name = QStringLiteral("a");
    r.Values = {1, 2};
    series.AddSeries(r);
    r.Values[0] = 99;
    EXPECT_EQ(series.GetSeries(0).Values[0], 1);
    // Only index 0 exists: writing at 5 is dropped without a notice, and reading at 7 yields a
    // record with an empty name.
    series.SetSeries(5, r);
    EXPECT_EQ(series.GetSeries(7).Name, QString());
    series.AddLabel(QStringLiteral("x")); // fires nothing
    series.SetActiveSeries(0);            // unchanged
    EXPECT_EQ(fired, 1);
    // Clear drops series and labels together but leaves the palette.
    series.Clear();
    EXPECT_EQ(series.Count(), 0);
    EXPECT_TRUE(series.Labels().isEmpty());
    EXPECT_EQ(series.ColorCount(), 16);
}

TEST(ChartModel, PaletteGrowsBySplittingTheWidestPairsInScanOrder)
{
    struct Case {
        int grow;
        QList<TColor> added;
    } cases[] = {
        {2, {0x8071C6, 0x4D7FDF}},            // pairs 12 and 13: the widest two
        {3, {0x8071C6, 0x4D7FDF, 0xB352A3}},  // then pair 1
    };
    for (const Case &c : cases) {
        QList<TColor> palette = DefaultPalette();
        // New colours are appended, and each choice builds on the one before: growing by 3 repeats
        // the two colours of growing by 2 and adds one.
        GenerateColors(palette, c.grow);
        ASSERT_EQ(palette.size(), 16 + c.grow);
        EXPECT_EQ(palette.mid(16), c.added) << c.grow;
    }
    // No pair that differs: black, then still black.
    QList<TColor> flat{0x123456, 0x123456};
    GenerateColors(flat, 2);
    // The first addition is 0. It differs from its neighbour 0x123456, so the second lies halfway
    // between them, each channel halved: 0x12 to 0x09, 0x34 to 0x1A, 0x56 to 0x2B.
    EXPECT_EQ(flat, (QList<TColor>{0x123456, 0x123456, 0, 0x091A2B}));
    TSeries series;
    // EnsureColors sets a minimum: 18 grows the palette of 16 by two, and 10 takes nothing away.
    series.EnsureColors(18);
    series.EnsureColors(10);
    EXPECT_EQ(series.ColorCount(), 18);
}

TEST(ChartModel, ColourHelpers)
{
    // Each channel moves towards 255 by the given percentage of its distance: black at 40 gains
    // 102, which is 0x66, while white has no distance left.
    struct {
        TColor in;
        int percent;
        TColor out;
    } lighten[] = {
        {clBlack, 40, 0x666666}, {clWhite, 40, clWhite}, {0x0000FF, 50, 0x8080FF}, // 127.5 rounds away from zero
        {clTeal, 0, clTeal},     {clInfoBk, 100, clWhite},
    };
    for (const auto &c : lighten)
        EXPECT_EQ(LightenColor(c.in, c.percent), c.out) << std::hex << c.in;

    // rnd sends halves to the even neighbour, so 1.5 and 2.5 both give 2, unlike the rounding in
    // LightenColor.
    struct {
        double x;
        int r;
    } rounding[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4, 2}, {2.6, 3}};
    for (const auto &c : rounding)
        EXPECT_EQ(rnd(c.x), c.r) << c.x;

    EXPECT_EQ(CapitalizeFirst(QStringLiteral("monday")), QStringLiteral("Monday"));
    EXPECT_EQ(CapitalizeFirst(QString()), QString());
    // The minus sign does not count as a digit, so -1000 gets one separator, and 999 gets none.
    EXPECT_EQ(FormatThousands(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(FormatThousands(-1000), QStringLiteral("-1,000"));
    EXPECT_EQ(FormatThousands(999), QStringLiteral("999"));
}

TEST(ChartModel, ColourSchemesAndPieRules)
{
    EXPECT_EQ(ColourScheme(3)->size(), 24);
    EXPECT_EQ(ColourScheme(3)->at(9), 0xFBF8F2);  // day
    EXPECT_EQ(ColourScheme(3)->at(23), 0xBC903F); // night again
    EXPECT_EQ(ColourScheme(44)->mid(1), ColourScheme(4)->mid(0, 6)) << "scheme 4 turned by one place";
    EXPECT_EQ(ColourScheme(5)->size(), 31);
    EXPECT_FALSE(ColourScheme(7).has_value());

    TSeries series;
    // An unknown scheme is refused with the 16 default colours intact; a known one replaces the
    // whole palette, here with three colours.
    EXPECT_FALSE(SetColourScheme(series, 99));
    EXPECT_EQ(series.ColorCount(), 16);
    EXPECT_TRUE(SetColourScheme(series, 21));
    EXPECT_EQ(series.Colors(), (QList<TColor>{0xDE5A9C, 0x349901, 0x00FBFB}));

    EXPECT_EQ(TimeSlotPieRule(QStringLiteral("w"), 1)->NumColorSch, 44);
    EXPECT_EQ(TimeSlotPieRule(QStringLiteral("w"), 0)->NumColorSch, 4);
    EXPECT_EQ(TimeSlotPieRule(QStringLiteral("d"), 0)->MaxSector, 24);
    EXPECT_FALSE(TimeSlotPieRule(QStringLiteral("q"), 0).has_value());

    // The quotes hold the first entry's commas together; the comma after them begins the next
    // entry. A key has three parts, and all three must match: d and w both fit the letters "dw",
    // while m does not.
    const QString setup = QStringLiteral("\"dw:vr:f=OtherName=Rest,Sort=1,MaxSector=5,NumColorSch=6\",m:vt:n=MaxOtbr=3");
    struct {
        const char *period, *showBy, *analysis;
        bool applies;
    } views[] = {{"d", "vr", "f", true}, {"w", "vr", "f", true}, {"w", "vr", "n", false},
                 {"m", "vr", "f", false}, {"d", "vt", "f", false}};
    for (const auto &v : views) {
        TPieRule rule;
        EXPECT_EQ(ApplyPieViewSetup(setup, QLatin1String(v.period), QLatin1String(v.showBy), QLatin1String(v.analysis), rule),
                  v.applies)
            << v.period << v.showBy << v.analysis;
        if (v.applies) {
            EXPECT_EQ(rule.OtherName, QStringLiteral("Rest"));
            EXPECT_TRUE(rule.Sort);
            EXPECT_EQ(rule.MaxSector, 5);
            // The 3 given for MaxOtbr stands in the other entry and must not leak into this rule.
            EXPECT_EQ(rule.MaxOtbr, 0) << "absent settings take their defaults";
        }
    }
}
