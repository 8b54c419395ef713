#pragma once
// The fixed colour schemes of the statistics charts, by scheme index, and
// the pie settings that a report's period or custom setup chooses.

#include "tools/statistics/chart/Series.h"

#include <optional>

namespace zb::chart {

// The colours of scheme index, or nothing when no scheme has that index.
std::optional<QList<TColor>> ColourScheme(int index);

// Sets the series palette to scheme index; another index leaves it unchanged.
// Returns whether the palette was set.
bool SetColourScheme(TSeries &series, int index);

// The pie limits a report chooses: from its catalogue row, its period (time
// slot rows) or an entry of its custom setup text.
struct TPieRule {
    QString OtherName = QStringLiteral("Other");
    bool Sort = false;
    int MaxSector = 31;
    double ProcOtbr = 0.0;
    int MaxOtbr = 0;
    int TipColorSch = 0; // 0..3: cstNormal1 .. cstGrad2; another value leaves the scheme type
    int NumColorSch = 0; // colour scheme index
};

// Rows that are time slots: period "d", "w", "m" or "y"; weekStartDay 1
// (weeks start on the other day) turns the week scheme by one place.
// Another period gives nothing.
std::optional<TPieRule> TimeSlotPieRule(const QString &period, int weekStartDay);

// Applies, in order, every entry "periods:showby:analysis=settings" of the
// comma list text whose three name parts contain the view's codes (period
// "d"/"w"/"m"/"y", show-by "vr"/"vt"/"vs", analysis "f"/"n"); an applying
// entry sets every setting, absent ones to their defaults. Entries and
// settings are comma lists; an entry holding commas is written in double
// quotes (a quote inside doubled). Returns whether an entry applied.
bool ApplyPieViewSetup(const QString &text, const QString &periodCode, const QString &showByCode,
                       const QString &analysisCode, TPieRule &rule);

// Puts a rule into the pie settings and the palette.
void ApplyPieRule(const TPieRule &rule, TPieSettings &pie, TSeries &series);

// A comma list: items split at commas outside double quotes, trimmed,
// quotes removed ("" stands for one quote).
QStringList SplitCommaText(const QString &text);

} // namespace zb::chart
