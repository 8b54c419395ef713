#pragma once
// Category texts by the chart's data type: what a pie sector and the
// category axis show for a category label.

#include "tools/statistics/chart/ChartSettings.h"

#include <QtCore/QString>

namespace zb::chart {

// The label read as a decimal integer, or fallback when it is not one.
int LabelNumber(const QString &label, int fallback);

// Weekday number 1 (Monday) .. 7 (Sunday) of the d-th day of a week that
// starts on Monday (weekStartDayNo 0) or on Sunday (any other value).
int WeekdayOf(int d, int weekStartDayNo);

// A pie sector's label for category text label: "13:00-14:00", "Monday",
// "March 5", "March"; sdtUnknown keeps the label. A month or day number that
// names no month or day keeps the label.
QString PieSectorLabel(TSerDataType type, const QString &label, int monthNo, int weekStartDayNo);

// A category axis label: sdtDay and stdMonth the number again, sdtWeek the
// short weekday name, stdYear the short month name.
QString AxisCategoryLabel(TSerDataType type, const QString &label, int weekStartDayNo);

// Whether day of monthNo/yearNo is a valid date falling on a Saturday or Sunday.
bool IsWeekendDay(int day, int monthNo, int yearNo);

} // namespace zb::chart
