#pragma once
// The pie's sector table, built from one series before every pie render:
// zero categories dropped, the smallest grouped into one "Other" sector,
// labels by data type, colours by scheme.

#include "tools/statistics/chart/ChartSettings.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <cstdint>

namespace zb::chart {

struct TPieItem {
    QString Label;
    QString Key;           // the category text; OtherName for "Other"
    std::int64_t Value = 0;
    TColor Color = clBlack;
    int Category = -1;     // category position; -1 for "Other"
};

struct TPieInput {
    QList<std::int32_t> Values;
    QStringList Labels;
    int MaxSectors = 10;
    double PercentOtborValue = 0.0;
    int MaxVubrOtborValue = 5;
    bool SortData = false;
    QString OtherName = QStringLiteral("Other");
    TColorSxemaTip ColorSxemaTip = cstNormal2;
    TSerDataType SerDataType = sdtUnknown;
    int MonthNo = 0;
    int WeekStartDayNo = 0;
};

// How many palette colours BuildPieItems reads: the normal schemes need one
// per category, which the caller provides first (TSeries::EnsureColors).
int PieColorsNeeded(const TPieInput &in);

// The sectors in drawing order. Categories of value 0 or below never become
// sectors (a pie has no room for a negative share).
QList<TPieItem> BuildPieItems(const TPieInput &in, const QList<TColor> &palette);

} // namespace zb::chart
