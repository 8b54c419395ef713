#pragma once
// The chart's series data: the palette, the category labels and the series
// records. Owned by the chart, which hooks OnChange.
//
//   TSerRecord r; r.Name = "Visits"; r.ShowLine = true; r.Values = {3, 5, 8};
//   chart.Series().AddLabel("Mon"); ...
//   chart.Series().AddSeries(r);        // a copy; OnChange fires
//
// Records are copied by value in and out. A series draws the categories from
// MinPeriod to MaxPeriod (1-based, -1 = unbounded); both 0 draws nothing.

#include "tools/statistics/chart/ChartSettings.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <cstdint>

namespace zb::chart {

struct TSerRecord {
    QString Name;
    QString TotalText;
    bool ShowLine = false;
    bool ShowBar = false;
    std::int32_t LineWidth = 0;
    std::int32_t PointStyle = 0;
    bool LineKind = false;
    QList<std::int32_t> Values;
    std::int32_t MinPeriod = -1;
    std::int32_t MaxPeriod = -1;

    bool TakesPart() const { return ShowLine || ShowBar; }
    // Value at category i; a value missing at the end counts as 0.
    std::int32_t ValueAt(qsizetype i) const { return i >= 0 && i < Values.size() ? Values[i] : 0; }
    // Whether period p (1-based) lies within the bounds (a bound of -1 does not limit).
    bool PeriodInside(int p) const
    {
        return (MinPeriod == -1 || p >= MinPeriod) && (MaxPeriod == -1 || p <= MaxPeriod);
    }
    bool PartialPeriod(int p) const { return p == MinPeriod || p == MaxPeriod; }
    bool DrawsNothing() const { return MinPeriod == 0 && MaxPeriod == 0; }
};

// The 16 colours of a new palette.
QList<TColor> DefaultPalette();

// Appends count colours to palette, each splitting the widest adjacent pair
// (plain 32-bit comparison) not split before in this call; ties go to the
// first in scan order; black when no pair qualifies.
void GenerateColors(QList<TColor> &palette, int count);

class TSeries : public TChartObject
{
public:
    TSeries();

    const QList<TColor> &Colors() const { return m_colors; }
    const QStringList &Labels() const { return m_labels; }
    const QList<TSerRecord> &Items() const { return m_items; }

    void AddSeries(const TSerRecord &record);
    void Clear();
    int Count() const { return int(m_items.size()); }
    // A copy of the record; an index out of range gives an empty record.
    TSerRecord GetSeries(int index) const;
    // An index out of range changes nothing.
    void SetSeries(int index, const TSerRecord &record);
    void AddLabel(const QString &text) { m_labels.append(text); }

    int ActiveSeries() const { return m_activeSeries; }
    void SetActiveSeries(int index);

    // Entries 0..highIndex of colours; a highIndex beyond the list takes the whole list.
    void SetColors(const QList<TColor> &colors, int highIndex);
    int ColorCount() const { return int(m_colors.size()); }
    void EnsureColors(int n);

private:
    QList<TColor> m_colors;
    QStringList m_labels;
    QList<TSerRecord> m_items;
    int m_activeSeries = 0;
};

} // namespace zb::chart
