// The chart's texts show whole: legends wrap into rows or columns inside
// the picture, sector labels stand apart around the pie, and a corner that
// a window covers with a panel of its own keeps free of them.
#include "tests/tools/statistics/chart/ChartTextCheck.h"
#include "tools/statistics/chart/ChartLayout.h"
#include "tools/statistics/chart/OrvChart.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetrics>

#include <gtest/gtest.h>

#include <numbers>
#include <numeric>

using namespace zb::chart;
using zb::testing::chartTextsCutShort;
using zb::testing::chartTextsStartingWith;

namespace {

// A chart of N categories named like the pages of a site (or numbered like
// the days of a month), with values falling from the first; a pie shows
// every one as its own sector.
void FillPages(TOrvChart &Chart, int N, TChartStyle Style, bool Days = false)
{
    Chart.SetChartStyle(Style);
    Chart.Title().SetText(QStringLiteral("Views"));
    TPieSettings &pie = Chart.ChartStylesSettings().PieSettings();
    pie.SetMaxSectors(N);
    pie.SetPercentOtborValue(0);
    pie.SetMaxVubrOtborValue(0);
    TSerRecord views;
    views.Name = QStringLiteral("Views");
    views.ShowLine = true;
    views.PointStyle = 2;
    for (int i = 0; i < N; ++i) {
        Chart.Series().AddLabel(Days ? QStringLiteral("Day %1").arg(i + 1)
                                     : QStringLiteral("/section-%1/pages/page-with-a-long-name-%1.html").arg(i + 1));
        views.Values.append(std::int32_t(4000 - 100 * i));
    }
    Chart.Series().AddSeries(views);
    if (Style == csLineBar) {
        // More series than one row of the legend holds.
        for (int s = 1; s < N; ++s) {
            TSerRecord more = views;
            more.Name = QStringLiteral("Visitors from the search engines %1").arg(s);
            Chart.Series().AddSeries(more);
        }
    }
}

} // namespace

TEST(ChartTexts, LegendsAndSectorLabelsOfManyItemsShowWhole)
{
    const struct Case
    {
        const char *name;
        TChartStyle style;
        TLegendPosition position;
        int items, width, height;
        bool days = false;
        bool legend = true;
    } cases[] = {
        {"pie, legend above", csPie, psTop, 12, 800, 480},
        {"pie, legend below", csPie, psBottom, 12, 1100, 640},
        {"pie, legend left", csPie, psLeft, 12, 900, 520},
        {"pie of 31 days, legend right", csPie, psRight, 31, 900, 420, true},
        {"lines, legend above", csLineBar, psTop, 12, 760, 420},
        // Rows of long names that would leave the pie a strip: no legend.
        {"pie of 31 pages, no room for a legend", csPie, psRight, 31, 900, 420, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TOrvChart chart;
        FillPages(chart, c.items, c.style, c.days);
        chart.Legend().SetPosition(c.position);
        chart.Legend().SetLegendStyle(lsLabelValue);
        chart.RenderToBitmap(c.width, c.height);
        if (const QByteArray folder = qgetenv("ZB_SCREENSHOTS"); !folder.isEmpty())
            chart.Bitmap().save(QString::fromLocal8Bit(folder) + QStringLiteral("/chart-texts-%1.png").arg(&c - cases));
        const QStringList cut = chartTextsCutShort(chart);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        // Every item in the legend, and on a pie with its sector label too.
        for (int i = 0; i < c.items; ++i) {
            const QString name = c.style == csPie ? (c.days ? QStringLiteral("Day %1 ") : QStringLiteral("/section-%1/")).arg(i + 1)
                                 : i == 0       ? QStringLiteral("Views")
                                                : QStringLiteral("Visitors from the search engines %1").arg(i);
            const int expected = c.style == csPie && c.items <= 12 ? 2 : c.legend ? 1 : 0;
            EXPECT_GE(chartTextsStartingWith(chart, name), expected) << name.toStdString();
        }
        EXPECT_EQ(chart.PieRect.R > chart.PieRect.L + 100 || c.style != csPie, true) << "the pie keeps a size";
    }
}

// The label placement: right-half sectors right of the pie and left-half
// ones left of it, in the order of their angles, apart and inside the area;
// a side that cannot hold its labels hands the top and bottom ones over,
// then leaves out the smallest sectors'.
TEST(ChartTexts, SectorLabelsStandApartBesideThePie)
{
    const double right = 0, left = std::numbers::pi, down = std::numbers::pi / 2;
    const struct Case
    {
        const char *name;
        TChartRect area;
        QList<TPieLabelInput> labels;
        QList<int> sides; // 0 right, 1 left, -1 left out
    } cases[] = {
        {"one each side", {0, 0, 400, 300}, {{right, 60, 20, 5}, {left, 60, 20, 5}}, {0, 1}},
        {"a crowd on the right keeps apart",
         {0, 0, 400, 300},
         {{-0.1, 60, 30, 9}, {0, 60, 30, 8}, {0.05, 60, 30, 7}, {0.1, 60, 30, 6}},
         {0, 0, 0, 0}},
        {"too many on the right: the lowest goes left",
         {0, 0, 400, 100},
         {{-0.3, 60, 30, 9}, {0, 60, 30, 8}, {0.3, 60, 30, 7}, {down - 0.1, 60, 30, 6}},
         {0, 0, 0, 1}},
        {"too many for both sides: the smallest is left out",
         {0, 0, 400, 60},
         {{0, 60, 30, 9}, {0.2, 60, 30, 1}, {left, 60, 25, 8}, {left + 0.2, 60, 25, 7}},
         {0, -1, 1, 1}},
        {"too wide beside the pie: above or below it on its side",
         {0, 0, 300, 300},
         {{right, 120, 20, 5}, {left + 0.1, 110, 20, 4}},
         {0, 1}},
        {"wider than its half of the area: left out", {0, 0, 300, 300}, {{right, 160, 20, 9}, {left, 60, 20, 1}}, {-1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint centre((c.area.L + c.area.R) / 2, (c.area.T + c.area.B) / 2);
        const int rx = 60, ry = std::min(60, (c.area.B - c.area.T) / 2), lw = 10;
        const QList<TChartRect> boxes = PlacePieLabels(c.area, centre, rx, ry, lw, c.labels);
        ASSERT_EQ(boxes.size(), c.labels.size());
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            const TChartRect &b = boxes[i];
            if (c.sides[i] < 0) {
                EXPECT_LT(b.R, b.L) << "label " << i << " left out";
                continue;
            }
            ASSERT_GE(b.R, b.L) << "label " << i;
            EXPECT_EQ(b.R - b.L, c.labels[i].Width);
            EXPECT_EQ(b.B - b.T, c.labels[i].Height);
            EXPECT_TRUE(b.L >= c.area.L && b.R <= c.area.R && b.T >= c.area.T && b.B <= c.area.B) << "label " << i;
            if (c.sides[i] == 0)
                EXPECT_GE(b.L, centre.x()) << "label " << i;
            else
                EXPECT_LE(b.R, centre.x()) << "label " << i;
            // Clear of the ellipse grown by the leaders: the box's point
            // nearest the centre lies outside it.
            const double dx = (std::clamp(centre.x(), b.L, b.R) - centre.x()) / double(rx + lw);
            const double dy = (std::clamp(centre.y(), b.T, b.B) - centre.y()) / double(ry + lw);
            EXPECT_GE(dx * dx + dy * dy, 1.0) << "label " << i << " over the pie";
            for (qsizetype k = 0; k < i; ++k) {
                const TChartRect &o = boxes[k];
                if (o.R < o.L)
                    continue;
                const bool apart = b.B + 2 <= o.T || o.B + 2 <= b.T || b.R <= o.L || o.R <= b.L;
                EXPECT_TRUE(apart) << "labels " << k << " and " << i;
                // Down the side in the order of their angles.
                if (c.sides[k] == c.sides[i] && c.sides[i] == 0 && c.labels[k].Angle < c.labels[i].Angle) {
                    EXPECT_LT(o.T, b.T) << "labels " << k << " and " << i;
                }
            }
        }
    }
}

// Each label's frame is drawn a pixel outside its box: labels stand
// kPieLabelGap apart where their side has the room, so the frames keep
// blank pixels between them, and closer (down to 2, the frames touching)
// only where the side could not hold them all otherwise.
TEST(ChartTexts, SectorLabelsKeepAGapBetweenTheirFramesWhereTheSideHasRoom)
{
    const struct Case
    {
        const char *name;
        int height; // of the area; three labels 30 high on the right
        int apart;  // how far apart they stand
    } cases[] = {
        {"roomy", 300, kPieLabelGap},
        {"room for halfway", 90 + 2 * (kPieLabelGap + 2) / 2, (kPieLabelGap + 2) / 2},
        {"room only for the frames touching", 94, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TChartRect area{0, 0, 400, c.height};
        const QList<TPieLabelInput> labels{{-0.1, 60, 30, 9}, {0, 60, 30, 8}, {0.1, 60, 30, 7}};
        const QPoint centre(200, c.height / 2);
        const QList<TChartRect> boxes =
            PlacePieLabels(area, centre, 60, std::min(60, c.height / 2), 10, labels, 2, kPieLabelGap);
        ASSERT_EQ(boxes.size(), 3);
        int least = INT_MAX;
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            ASSERT_GE(boxes[i].R, boxes[i].L) << "label " << i << " kept";
            EXPECT_TRUE(boxes[i].T >= area.T && boxes[i].B <= area.B) << "label " << i;
            if (i > 0)
                least = std::min(least, boxes[i].T - boxes[i - 1].B);
        }
        EXPECT_EQ(least, c.apart);
    }
}

// The pie's place in its room (FitPie): as high as a wide, low room, its
// face no wider than MaxAspect lets it be (square when circled, as wide as
// its labels let it be without a limit); in a high room the labels may
// stand above and below a smaller pie; where no pie leaves room for every
// label, the largest sectors keep theirs. Every label kept stands inside
// the room, apart from the others and clear of the pie and its side.
TEST(ChartTexts, APieFitsItsRoomWithItsLabels)
{
    const struct Case
    {
        const char *name;
        TChartRect room;
        int labels;
        QSize label;
        double aspect;
        bool circled;
        int kept;        // at least
        bool fullHeight; // the pie as high as the room
    } cases[] = {
        {"a wide, low room", {0, 0, 700, 100}, 10, {120, 15}, 1.6, false, 10, true},
        {"too low for every label", {0, 0, 700, 60}, 12, {100, 15}, 1.6, false, 6, true},
        {"a high, narrow room", {0, 0, 300, 300}, 6, {110, 15}, 0, false, 6, false},
        {"circled", {0, 0, 700, 200}, 4, {80, 15}, 0, true, 4, true},
        {"no limit to the width", {0, 0, 700, 100}, 4, {80, 15}, 0, false, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPieFitInput in;
        in.Rooms = {c.room};
        in.LineWidth = 15;
        in.Depth = 20;
        in.MaxAspect = c.aspect;
        in.Circled = c.circled;
        QList<QSize> sizes;
        for (int i = 0; i < c.labels; ++i) {
            in.Values.append(1000 - 50 * i);
            in.Labelled.append(i);
            sizes.append(c.label);
        }
        in.Sum = std::accumulate(in.Values.begin(), in.Values.end(), std::int64_t(0));
        in.Wrappings = {sizes};
        const TPieFit fit = FitPie(in);
        ASSERT_EQ(fit.Room, 0);
        ASSERT_EQ(fit.Boxes.size(), c.labels);
        EXPECT_GE(fit.Kept, c.kept);
        EXPECT_GE(fit.Boxes[0].R, fit.Boxes[0].L) << "the largest sector's label";
        const TChartRect &o = fit.Outline, &f = fit.Face;
        EXPECT_TRUE(o.L >= c.room.L && o.R <= c.room.R && o.T >= c.room.T && o.B <= c.room.B);
        EXPECT_EQ(o.B - o.T == c.room.B - c.room.T, c.fullHeight) << o.B - o.T;
        if (c.aspect >= 1) {
            EXPECT_LE(f.R - f.L, c.aspect * (f.B - f.T) + 1);
        }
        if (c.circled) {
            EXPECT_EQ(o.R - o.L, o.B - o.T);
        }
        EXPECT_GE(o.R - o.L, o.B - o.T) << "never narrower than high";
        // The face and its side, grown by the leaders.
        const double cx = f.L + f.W() / 2, cy = f.T + f.H() / 2 + in.Depth / 2;
        const double ox = f.W() / 2 + in.LineWidth, oy = f.H() / 2 + in.Depth / 2 + in.LineWidth;
        int left = o.L, right = o.R;
        for (qsizetype i = 0; i < fit.Boxes.size(); ++i) {
            const TChartRect &b = fit.Boxes[i];
            if (b.R < b.L)
                continue;
            left = std::min(left, b.L);
            right = std::max(right, b.R);
            EXPECT_TRUE(b.L >= c.room.L && b.R <= c.room.R && b.T >= c.room.T && b.B <= c.room.B) << "label " << i;
            const double dx = (std::clamp(cx, double(b.L), double(b.R)) - cx) / ox;
            const double dy = (std::clamp(cy, double(b.T), double(b.B)) - cy) / oy;
            EXPECT_GE(dx * dx + dy * dy, 1.0) << "label " << i << " over the pie";
            for (qsizetype k = 0; k < i; ++k) {
                const TChartRect &a = fit.Boxes[k];
                if (a.R >= a.L) {
                    EXPECT_TRUE(b.B + 2 <= a.T || a.B + 2 <= b.T || b.R <= a.L || a.R <= b.L) << "labels " << k << " and " << i;
                }
            }
        }
        // Without a limit to its width the pie grows until its labels
        // reach the room's edge.
        if (c.aspect < 1 && !c.circled && c.fullHeight) {
            EXPECT_TRUE(left <= c.room.L + 3 || right >= c.room.R - 3) << left << ".." << right;
        }
    }
}

// A corner reserved for the window's panel: the title and the legend stand
// beside it, the plot and the pie below it; an export without the corner
// draws the picture as before.
TEST(ChartTexts, AReservedCornerKeepsFreeOfTextsAndOfThePlot)
{
    for (TChartStyle style : {csLineBar, csPie}) {
        SCOPED_TRACE(style == csPie ? "pie" : "lines");
        TOrvChart chart;
        FillPages(chart, 6, style);
        chart.Legend().SetPosition(psTop);
        chart.RenderToBitmap(700, 400);
        const QImage free = chart.Bitmap().copy();
        ASSERT_FALSE(chart.DrawnTexts.isEmpty());
        chart.SetReservedCorner(260, 34);
        chart.RenderToBitmap(700, 400);
        const QStringList cut = chartTextsCutShort(chart);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        if (style == csPie) {
            EXPECT_GE(chart.PieRect.T, 34);
        } else {
            for (const TChartRect &r : chart.ItemRects) {
                if (r.R >= r.L) {
                    EXPECT_GE(r.T, 34);
                }
            }
        }
        chart.SetReservedCorner(0, 0);
        chart.RenderToBitmap(700, 400);
        EXPECT_EQ(chart.Bitmap(), free);
    }
}

namespace {

// Page names as a site has them: short ones, long paths without a blank,
// and a title of several words.
QString PageName(int I)
{
    static const char *const names[] = {"/",
                                        "/index.html",
                                        "/support/manual/installing-on-a-second-computer.html",
                                        "/blog/how-to-read-the-traffic-of-a-small-site.html",
                                        "Search results for web site promotion and keyword research",
                                        "/products/desktop-suite/feature-comparison.html",
                                        "/prices.html"};
    const QString name = QLatin1String(names[I % std::size(names)]);
    return I < int(std::size(names)) ? name : name + QStringLiteral("?page=%1").arg(I);
}

} // namespace

// The category labels under lines and bars, level and turned, at the sizes
// of the statistics window's chart: each shows whole, or shortened with an
// ellipsis and named whole by its hint, or (where the slots are narrower
// than a label) every few categories have one; none is drawn over another,
// past the picture or into the axis caption.
TEST(ChartTexts, CategoryLabelsShowWholeOrShortenedAndNeverOverOneAnother)
{
    enum Kind { Pages, Days, Weeks };
    const struct Case
    {
        const char *name;
        Kind kind;
        int items;
        bool turned;
        int width, height;
        int labelled;  // at least this many categories have a label (-1: see below)
        int shortened; // labels shortened: 0 none, 1 some, -1 either
    } cases[] = {
        {"25 pages turned at 960 x 768", Pages, 25, true, 940, 330, 25, 1},
        {"25 pages level at 960 x 768", Pages, 25, false, 940, 330, 12, 1},
        {"12 pages turned at 1280 x 1024", Pages, 12, true, 1260, 520, 12, 1},
        {"12 pages level at 1280 x 1024", Pages, 12, false, 1260, 520, 12, 1},
        {"2 short pages level", Pages, 2, false, 1260, 520, 2, 0},
        {"31 days in a narrow chart", Days, 31, false, 360, 200, 8, 0},
        {"53 weeks turned", Weeks, 53, true, 940, 330, 18, -1},
        // Every few days: as many as a label's width and space, along half
        // of the axis at least (the axis' slots take a pixel or two each, as
        // the plot's width shares out among them).
        {"365 days", Days, 365, false, 800, 400, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TOrvChart chart;
        chart.SetChartStyle(csLineBar);
        chart.Legend().SetPosition(psRight);
        chart.ChartStylesSettings().SetBottomRotated(c.turned);
        chart.ChartStylesSettings().BottomAxisText().SetVisible(true);
        chart.ChartStylesSettings().BottomAxisText().SetText(QStringLiteral("Some Text"));
        TSerRecord views;
        views.Name = QStringLiteral("Views");
        views.ShowBar = true;
        QStringList whole;
        for (int i = 0; i < c.items; ++i) {
            whole << (c.kind == Pages  ? PageName(i)
                      : c.kind == Days ? QString::number(i + 1)
                                       : QDate(2026, 1, 5).addDays(7 * i).toString(Qt::ISODate));
            chart.Series().AddLabel(whole.last());
            views.Values.append(std::int32_t(100 + 7 * (i % 13)));
        }
        chart.Series().AddSeries(views);
        chart.RenderToBitmap(c.width, c.height);
        if (const QByteArray folder = qgetenv("ZB_SCREENSHOTS"); !folder.isEmpty())
            chart.Bitmap().save(QString::fromLocal8Bit(folder) + QStringLiteral("/chart-axis-%1.png").arg(&c - cases));

        const QStringList cut = chartTextsCutShort(chart);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(chart.CategoryLabels.size(), c.items);
        // The labels drawn: whole, or a beginning and an ellipsis.
        int labelled = 0, shortened = 0;
        for (int i = 0; i < c.items; ++i) {
            const TOrvChart::TCategoryLabel &label = chart.CategoryLabels[i];
            EXPECT_EQ(label.Text, whole[i]);
            const bool drawnShort = !label.Outline.isEmpty();
            labelled += label.Whole || drawnShort ? 1 : 0;
            if (!drawnShort)
                continue;
            ++shortened;
            const QPointF middle = label.Outline.boundingRect().center();
            EXPECT_EQ(chart.HintAt(int(middle.x()), int(middle.y())), whole[i]) << "the hint of a shortened label";
        }
        if (c.labelled >= 0) {
            EXPECT_GE(labelled, c.labelled);
        } else {
            const QFontMetrics fm(chart.ChartStylesSettings().BottomAxis().LabelsFont().ToQFont());
            const int widest = fm.horizontalAdvance(whole.last()) + 2;
            EXPECT_GE(2 * labelled * widest, chart.PlotRect.R - chart.PlotRect.L)
                << labelled << " labels " << widest << " wide along " << chart.PlotRect.R - chart.PlotRect.L;
        }
        if (c.shortened >= 0) {
            EXPECT_EQ(shortened > 0, c.shortened == 1);
        }
        int drawnLabels = 0;
        for (const auto &t : chart.DrawnTexts) {
            const bool isShort = t.Text.endsWith(QChar(0x2026));
            const QString begins = isShort ? t.Text.chopped(1) : t.Text;
            for (const QString &w : whole)
                if (isShort ? w.startsWith(begins) && w != begins : t.Text == w || QString(t.Text).replace(u'\n', u' ') == w) {
                    ++drawnLabels;
                    break;
                }
        }
        EXPECT_GE(drawnLabels, labelled) << "every label drawn is among the chart's texts";
        // A bar of a category without its whole label names the category first.
        for (qsizetype k = 0; k < chart.ItemRects.size(); ++k) {
            const TChartRect &r = chart.ItemRects[k];
            const int category = chart.ItemCategories.value(k, -1);
            if (r.R < r.L || category < 0)
                continue;
            const QString hint = chart.HintAt((r.L + r.R) / 2, (r.T + r.B) / 2);
            EXPECT_EQ(hint.startsWith(whole[category] + QStringLiteral("\r\n")), !chart.CategoryLabels[category].Whole)
                << hint.toStdString();
        }
    }
}

namespace {

enum class SectorNames { Short, Phrases, Pages };

// A pie of N sectors as the statistics window shows one: its title, the
// legend above it, sector labels with their values and an ellipse at most
// 1.6 times as wide as high; values falling from the first.
void FillWindowPie(TOrvChart &Chart, int N, SectorNames Names)
{
    static const char *const phrases[] = {"web site promotion", "rank checker", "search engine submission",
                                          "keyword research tool", "meta tag editor", "site audit",
                                          "traffic statistics", "seo software", "ftp uploader", "page analysis",
                                          "(not provided)", "free keyword density checker online"};
    Chart.SetChartStyle(csPie);
    Chart.Title().SetText(QStringLiteral("Views"));
    Chart.Legend().SetPosition(psTop);
    Chart.Legend().SetLegendStyle(lsLabelValue);
    TPieSettings &pie = Chart.ChartStylesSettings().PieSettings();
    pie.SetMaxSectors(N);
    pie.SetPercentOtborValue(0);
    pie.SetMaxVubrOtborValue(0);
    pie.SetChart3DWidth(20);
    pie.SetMaxAspect(1.6);
    TSerRecord views;
    views.Name = QStringLiteral("Views");
    for (int i = 0; i < N; ++i) {
        Chart.Series().AddLabel(Names == SectorNames::Short     ? QStringLiteral("Mon %1").arg(i + 1)
                                : Names == SectorNames::Phrases ? QLatin1String(phrases[i % std::size(phrases)])
                                                                : PageName(i));
        views.Values.append(std::int32_t(3000 - 200 * i));
    }
    Chart.Series().AddSeries(views);
}

} // namespace

// The pie takes the room its chart leaves it, at the sizes of the
// statistics window's chart (960 x 600, its table at 35 %, 960 x 768,
// 1280 x 1024: the panel's corner kept free) and of an export: it is as
// high as the room, or it and its labels reach across the room's width;
// its labels show whole beside it (around it in a high room), the largest
// sectors' first.
TEST(ChartTexts, APieTakesTheRoomItHasWithItsLabelsBesideIt)
{
    using enum SectorNames;
    const struct Case
    {
        const char *name;
        int width, height;
        bool corner, legend;
        SectorNames names;
        int sectors;
        int labelled; // at least this many sectors have their label
    } cases[] = {
        {"960 x 768 with the message log docked, 9 phrases", 682, 100, true, false, Phrases, 9, 4},
        {"960 x 600, 3 short", 700, 150, true, false, Short, 3, 3},
        {"960 x 600, 10 phrases", 700, 150, true, false, Phrases, 10, 9},
        {"960 x 600, 12 pages", 700, 150, true, false, Pages, 12, 5},
        {"960 x 600, 12 phrases and the legend", 700, 150, true, true, Phrases, 12, 9},
        {"960 x 600 at 35 %, 12 pages and the legend", 700, 210, true, true, Pages, 12, 9},
        {"960 x 600 at 35 %, 6 phrases and the legend", 700, 210, true, true, Phrases, 6, 6},
        {"960 x 768, 12 pages and the legend", 700, 280, true, true, Pages, 12, 11},
        {"960 x 768, 3 short and the legend", 700, 280, true, true, Short, 3, 3},
        {"1280 x 1024, 12 pages and the legend", 960, 430, true, true, Pages, 12, 12},
        {"1280 x 1024, 6 phrases", 960, 430, true, false, Phrases, 6, 6},
        {"export, 12 pages and the legend", 800, 400, false, true, Pages, 12, 11},
        {"export, 12 short", 800, 400, false, false, Short, 12, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TOrvChart chart;
        FillWindowPie(chart, c.sectors, c.names);
        chart.Legend().SetVisible(c.legend);
        if (c.corner)
            chart.SetReservedCorner(356, 34);
        chart.RenderToBitmap(c.width, c.height);
        if (const QByteArray folder = qgetenv("ZB_SCREENSHOTS"); !folder.isEmpty())
            chart.Bitmap().save(QString::fromLocal8Bit(folder) + QStringLiteral("/chart-pie-room-%1.png").arg(&c - cases));
        const QStringList cut = chartTextsCutShort(chart);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();

        const TChartRect room = chart.PieRoom, pie = chart.PieRect;
        ASSERT_GT(room.R, room.L);
        ASSERT_GT(room.B, room.T);
        const zb::testing::PieRoomTaken taken = zb::testing::pieRoomTaken(chart);
        EXPECT_TRUE(taken.Enough()) << "the pie takes " << taken.High << " of its room's height, with its labels "
                                    << taken.Across << " of its width";
        // The sector labels: the texts in the pie's room.
        QStringList labels;
        for (const TOrvChart::TChartText &t : chart.DrawnTexts)
            if (t.Box.L >= room.L && t.Box.R <= room.R && t.Box.T >= room.T && t.Box.B <= room.B)
                labels << t.Text;
        EXPECT_GE(labels.size(), c.labelled) << labels.join(QLatin1String(" | ")).toStdString();
        // The largest sectors have theirs.
        for (int i = 0; i < std::min(3, c.sectors); ++i)
            EXPECT_EQ(labels.filter(QRegularExpression(u'^' + QRegularExpression::escape(chart.ItemLabels.value(i)) + u' ')).size(), 1)
                << chart.ItemLabels.value(i).toStdString();
        // Clear of the corner the window keeps for its panel.
        if (c.corner) {
            EXPECT_TRUE(pie.L >= 356 || pie.T >= 34) << pie.L << "," << pie.T;
        }
    }
}
