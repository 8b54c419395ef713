#include "tools/statistics/chart/Series.h"

#include <algorithm>
#include <cstdlib>
#include <queue>
#include <vector>

namespace zb::chart {

QList<TColor> DefaultPalette()
{
    return {0xFCAA3B, 0xFBAAEB, 0x6AFA5C, 0xAAFBEB, 0x9999FF, 0xCC9999, 0x66CC66, 0x99CCFF,
            0xFF9999, 0xFFCC99, 0xCCCCFF, 0xB5FAB5, 0xFFE3CC, 0x00FFC0, 0x99FFFF, 0xFFFFB6};
}

void GenerateColors(QList<TColor> &palette, int count)
{
    // A heap of the adjacent pairs, widest first and the lowest position on
    // ties, gives the scan's choice in O(log n) per colour; pairs used in this
    // call are dropped when they come up. A new colour adds the pair it forms
    // with the colour before it.
    using Pair = std::pair<std::int64_t, qsizetype>; // (difference, -position)
    std::priority_queue<Pair> pairs;
    auto pushPair = [&](qsizetype j) {
        const std::int64_t diff = std::llabs(std::int64_t(palette[j]) - std::int64_t(palette[j + 1]));
        if (diff > 0)
            pairs.push({diff, -j});
    };
    for (qsizetype j = 0; j + 1 < palette.size(); ++j)
        pushPair(j);
    std::vector<bool> used(size_t(palette.size() + std::max(count, 0)) + 1, false);
    for (int added = 0; added < count; ++added) {
        while (!pairs.empty() && used[size_t(-pairs.top().second)])
            pairs.pop();
        if (pairs.empty()) {
            palette.append(clBlack);
            used[0] = true;
        } else {
            const auto [diff, negJ] = pairs.top();
            const qsizetype j = -negJ;
            pairs.pop();
            used[size_t(j)] = true;
            const std::int64_t low = std::min<std::int64_t>(palette[j], palette[j + 1]);
            palette.append(TColor(low + diff / 2));
        }
        if (palette.size() >= 2)
            pushPair(palette.size() - 2);
    }
}

TSeries::TSeries() : m_colors(DefaultPalette()) {}

void TSeries::AddSeries(const TSerRecord &record)
{
    m_items.append(record);
    Changed();
}

void TSeries::Clear()
{
    m_items.clear();
    m_labels.clear();
    Changed();
}

TSerRecord TSeries::GetSeries(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : TSerRecord{};
}

void TSeries::SetSeries(int index, const TSerRecord &record)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index] = record;
    Changed();
}

void TSeries::SetActiveSeries(int index)
{
    Store(m_activeSeries, index);
}

void TSeries::SetColors(const QList<TColor> &colors, int highIndex)
{
    m_colors = colors.mid(0, std::max(0, std::min<int>(highIndex + 1, int(colors.size()))));
    Changed();
}

void TSeries::EnsureColors(int n)
{
    if (m_colors.size() < n)
        GenerateColors(m_colors, int(n - m_colors.size()));
}

} // namespace zb::chart
