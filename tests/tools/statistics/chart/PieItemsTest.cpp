/*
 * Checks how category counts become pie sectors: which categories stay, which merge into "Other",
 * in what order they are drawn and in which colour, and how their labels read. The sector tests
 * build a TPieInput from plain numbers, set the options under test and compare the values or
 * colours BuildPieItems returns, in drawing order. The label tests call the text helpers directly,
 * without building a pie.
 */
#include "tools/statistics/chart/Categories.h"
#include "tools/statistics/chart/PieItems.h"
#include "tools/statistics/chart/Series.h"

#include <gtest/gtest.h>

using namespace zb::chart;

namespace {

QList<std::int64_t> ValuesOf(const QList<TPieItem> &items)
{
    QList<std::int64_t> out;
    for (const TPieItem &i : items)
        out.append(i.Value);
    return out;
}

// Labels count from 1, so a sector's key tells the position of its value: in {0, 0, 5, 3, 9} the 5
// has the key "3", even after the zeros are dropped.
TPieInput Input(const QList<std::int32_t> &values)
{
    TPieInput in;
    in.Values = values;
    for (qsizetype i = 0; i < values.size(); ++i)
        in.Labels.append(QString::number(i + 1));
    return in;
}

} // namespace

TEST(PieItems, ZeroCategoriesDropAndSortingOrdersByValue)
{
    TPieInput in = Input({0, 0, 5, 3, 9});
    const QList<TPieItem> items = BuildPieItems(in, DefaultPalette());
    EXPECT_EQ(ValuesOf(items), (QList<std::int64_t>{5, 3, 9}));
    EXPECT_EQ(items[0].Key, QStringLiteral("3"));
    in.SortData = true;
    EXPECT_EQ(ValuesOf(BuildPieItems(in, DefaultPalette())), (QList<std::int64_t>{9, 5, 3}));
    EXPECT_TRUE(BuildPieItems(Input({0, 0, 0}), DefaultPalette()).isEmpty());
    EXPECT_TRUE(BuildPieItems(Input({-4, 0, -1}), DefaultPalette()).isEmpty()) << "no negative sectors";
}

TEST(PieItems, TheSmallestCategoriesGroupIntoOther)
{
    // With ten sectors for twelve categories, nine stay and 3 + 2 + 1 make the 6 of "Other". In
    // the second row 3, 2 and 1 are all below 5 percent, but at most two may be grouped, so 1 + 2
    // merge and the 3 stays. With one sector the whole sum, 5 + 4 = 9, is "Other".
    struct Case {
        const char *what;
        QList<std::int32_t> values;
        int maxSectors;
        double percent;
        int maxGrouped;
        QList<std::int64_t> sectors; // the last is "Other" when other > 0
        bool hasOther;
    } cases[] = {
        {"twelve categories, ten sectors", {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 10, 0, 5,
         {12, 11, 10, 9, 8, 7, 6, 5, 4, 6}, true},
        {"1 2 3 94 percent, two at most", {94, 3, 2, 1}, 10, 5, 2, {94, 3, 3}, true},
        {"no share below the percent", {50, 50}, 10, 5, 2, {50, 50}, false},
        {"one sector at most", {5, 4}, 1, 0, 5, {9}, true},
        {"below one acts as one", {5, 4}, 0, 0, 5, {9}, true},
    };
    for (const Case &c : cases) {
        TPieInput in = Input(c.values);
        in.MaxSectors = c.maxSectors;
        in.PercentOtborValue = c.percent;
        in.MaxVubrOtborValue = c.maxGrouped;
        const QList<TPieItem> items = BuildPieItems(in, DefaultPalette());
        EXPECT_EQ(ValuesOf(items), c.sectors) << c.what;
        // An empty list has already failed the comparison above, and last() must not be called on
        // it.
        if (c.hasOther && !items.isEmpty()) {
            EXPECT_EQ(items.last().Key, QStringLiteral("Other")) << c.what;
            EXPECT_EQ(items.last().Color, 0xEBEBEB) << c.what;
            EXPECT_EQ(items.last().Category, -1) << c.what;
        }
    }
}

TEST(PieItems, SectorLabelsByDataType)
{
    // Day label n covers the hour from n - 1 to n. With weekStart 0 weekday 1 is Monday, with 1 it
    // is Sunday.
    struct Case {
        TSerDataType type;
        const char *label;
        int monthNo, weekStart;
        const char *expected;
    } cases[] = {
        {sdtDay, "1", 0, 0, "00:00-01:00"},
        {sdtDay, "14", 0, 0, "13:00-14:00"},
        {sdtDay, "x", 0, 0, "00:00-01:00"}, // not a number: day 1
        {sdtWeek, "1", 0, 0, "Monday"},
        {sdtWeek, "1", 0, 1, "Sunday"},
        {sdtWeek, "7", 0, 1, "Saturday"},
        {stdMonth, "5", 3, 0, "March 5"},
        {stdYear, "12", 0, 0, "December"},
        {sdtUnknown, "google", 0, 0, "google"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PieSectorLabel(c.type, QString::fromLatin1(c.label), c.monthNo, c.weekStart),
                  QString::fromLatin1(c.expected))
            << c.label;
    EXPECT_EQ(AxisCategoryLabel(sdtWeek, QStringLiteral("1"), 0), QStringLiteral("Mon"));
    EXPECT_EQ(AxisCategoryLabel(stdYear, QStringLiteral("2"), 0), QStringLiteral("Feb"));
    EXPECT_EQ(AxisCategoryLabel(sdtDay, QStringLiteral("07"), 0), QStringLiteral("7"));
    EXPECT_TRUE(IsWeekendDay(7, 3, 2026));   // a Saturday
    EXPECT_FALSE(IsWeekendDay(9, 3, 2026));  // a Monday
    EXPECT_FALSE(IsWeekendDay(31, 2, 2026)); // no such day
}

TEST(PieItems, ColourSchemesPickByPositionRankOrSize)
{
    const QList<TColor> palette{0x10, 0x20, 0x30, 0x40};
    TPieInput in = Input({1, 4, 2, 3});
    in.ColorSxemaTip = cstNormal1;
    in.SortData = true; // drawing order 4, 3, 2, 1
    // Captures the input by reference, so each call builds the pie with the scheme set just before
    // it.
    auto colours = [&] {
        QList<TColor> out;
        for (const TPieItem &i : BuildPieItems(in, palette))
            out.append(i.Color);
        return out;
    };
    // Value 4 is the second category and takes 0x20, value 3 the fourth and takes 0x40, wherever
    // sorting puts them.
    EXPECT_EQ(colours(), (QList<TColor>{0x20, 0x40, 0x30, 0x10})) << "colours follow the categories";
    in.ColorSxemaTip = cstNormal2;
    EXPECT_EQ(colours(), (QList<TColor>{0x10, 0x20, 0x30, 0x40})) << "colours follow the drawing order";
    in.ColorSxemaTip = cstGrad1;
    // largest colour 0, smallest the last; rank 2 (value 3): 4 - rnd(3 * 4 / 4) = 1; rank 1: 4 - rnd(2) = 2
    EXPECT_EQ(colours(), (QList<TColor>{0x10, 0x20, 0x30, 0x40}));
    in.ColorSxemaTip = cstGrad2;
    // value 3: 4 - rnd(3) = 1; value 2: 4 - rnd(2) = 2; value 1: 4 - rnd(1) = 3
    EXPECT_EQ(colours(), (QList<TColor>{0x10, 0x20, 0x30, 0x40}));
    TPieInput many = Input(QList<std::int32_t>(40, 1));
    EXPECT_EQ(PieColorsNeeded(many), 40);
    many.ColorSxemaTip = cstGrad2;
    // A gradient scheme asks for no colours per category, however many there are.
    EXPECT_EQ(PieColorsNeeded(many), 0);
}
