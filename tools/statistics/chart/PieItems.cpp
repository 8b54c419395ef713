/*
 * Turns one series into the sectors of a pie. Positive categories are ranked by value, the
 * smallest are merged into one sum, and the rest are put in drawing order, labelled and coloured.
 * Ranking works on category positions, so labels and colours can still be looked up after sorting.
 * The merged sum goes last.
 */
#include "tools/statistics/chart/PieItems.h"

#include "tools/statistics/chart/Categories.h"

#include <algorithm>
#include <numeric>

namespace zb::chart {

int PieColorsNeeded(const TPieInput &in)
{
    return in.ColorSxemaTip == cstNormal1 || in.ColorSxemaTip == cstNormal2 ? int(in.Values.size()) : 0;
}

QList<TPieItem> BuildPieItems(const TPieInput &in, const QList<TColor> &palette)
{
    const QList<std::int32_t> &values = in.Values;
    std::int64_t max = 0, sum = 0;
    for (std::int32_t v : values) {
        max = std::max<std::int64_t>(max, v);
        sum += v;
    }
    // Positions by value, smallest first; stable, so ties keep category order.
    std::vector<int> order(size_t(values.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&values](int a, int b) { return values[a] < values[b]; });
    size_t first = 0;
    while (first < order.size() && values[order[first]] <= 0)
        ++first;
    const std::vector<int> ranked(order.begin() + std::ptrdiff_t(first), order.end());
    const int a = int(ranked.size());

    std::int64_t other = 0;
    size_t smallest = 0; // ranked[smallest..] remain
    const size_t maxSectors = size_t(std::max(1, in.MaxSectors));
    if (ranked.size() > maxSectors) {
        // Stops one short of the limit to leave room for the merged sector: 12 positive values
        // with MaxSectors 10 merge 3, and 9 plus the merged one make 10.
        while (ranked.size() - smallest > maxSectors - 1)
            other += values[ranked[smallest++]];
    }
    // A second pass by share, merging at most MaxVubrOtborValue more. Values ascend, so the first
    // share that reaches PercentOtborValue ends it; a threshold of 0 merges nothing here.
    for (int taken = 0; smallest < ranked.size() && taken < in.MaxVubrOtborValue; ++taken) {
        const double share = sum == 0 ? 0.0 : values[ranked[smallest]] * 100.0 / double(sum);
        if (!(share < in.PercentOtborValue))
            break;
        other += values[ranked[smallest++]];
    }

    QList<TColor> colors = palette;
    if (in.ColorSxemaTip == cstNormal1 || in.ColorSxemaTip == cstNormal2)
        colors = palette.mid(0, values.size());
    const qsizetype len = colors.size();
    auto colorAt = [&colors, len](std::int64_t index) {
        if (len == 0)
            return clBlack;
        // Clamping lets a short palette repeat its last colour and absorbs a computed index equal
        // to len.
        return colors[qsizetype(std::clamp<std::int64_t>(index, 0, len - 1))];
    };
    std::vector<int> rankOf(size_t(values.size()), 0);
    for (int r = 0; r < a; ++r)
        rankOf[size_t(ranked[size_t(r)])] = r;

    std::vector<int> sectors(ranked.begin() + std::ptrdiff_t(smallest), ranked.end());
    if (in.SortData)
        std::stable_sort(sectors.begin(), sectors.end(), [&values](int x, int y) { return values[x] > values[y]; });
    else
        std::sort(sectors.begin(), sectors.end());

    QList<TPieItem> items;
    items.reserve(qsizetype(sectors.size()) + 1);
    for (size_t k = 0; k < sectors.size(); ++k) {
        const int c = sectors[k];
        TPieItem item;
        item.Category = c;
        item.Value = values[c];
        item.Key = c < in.Labels.size() ? in.Labels[c] : QString();
        item.Label = PieSectorLabel(in.SerDataType, item.Key, in.MonthNo, in.WeekStartDayNo);
        switch (in.ColorSxemaTip) {
        case cstNormal1: item.Color = colorAt(c); break;
        case cstNormal2: item.Color = colorAt(std::int64_t(k)); break;
        case cstGrad1: {
            // Ranks count merged categories too. The largest value gets the first colour, the
            // smallest the last; with a = 4 and len = 16, ranks 0 to 3 take 15, 8, 4 and 0.
            const int r = rankOf[size_t(c)];
            if (r == a - 1 && a > 1)
                item.Color = colorAt(0);
            else if (r == 0)
                item.Color = colorAt(len - 1);
            else
                item.Color = colorAt(len - rnd(double(r + 1) * double(len) / a));
            break;
        }
        case cstGrad2:
            // The index follows the value itself: with max 50 and len 16, a value of 25 takes 16 -
            // 8 = 8. max is above 0 here, since every sector's value is.
            item.Color = item.Value == max ? colorAt(0) : colorAt(len - rnd(double(len) * double(item.Value) / double(max)));
            break;
        }
        items.append(item);
    }
    if (other > 0)
        items.append({in.OtherName, in.OtherName, other, clOtherSector, -1});
    return items;
}

} // namespace zb::chart
