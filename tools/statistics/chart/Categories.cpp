/*
 * Turns a category's label, read as a number, into the text shown for it under the chart's data
 * type, and tests dates for the weekend. Both label builders take the number from LabelNumber and
 * pass a day of the week through WeekdayOf; a type outside their switch returns the label
 * unchanged.
 */
#include "tools/statistics/chart/Categories.h"

#include <QtCore/QDate>
#include <QtCore/QLocale>

namespace zb::chart {

int LabelNumber(const QString &label, int fallback)
{
    bool ok = false;
    const int n = label.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

int WeekdayOf(int d, int weekStartDayNo)
{
    // Monday start: 1 -> 1; Sunday start: 1 -> 7 (Sunday), 2 -> 1 (Monday)
    const long long shifted = weekStartDayNo == 0 ? (long long)d - 1 : (long long)d + 5;
    // The second modulo brings a negative remainder back into 0..6: d = 0 with a Monday start
    // gives -1, then 6, so 7 (Sunday).
    return int(((shifted % 7) + 7) % 7) + 1;
}

QString PieSectorLabel(TSerDataType type, const QString &label, int monthNo, int weekStartDayNo)
{
    const int d = LabelNumber(label, 1);
    const QLocale locale;
    switch (type) {
    case sdtUnknown:
        return label;
    case sdtDay:
        // The number is the hour's end: 14 gives 13:00-14:00.
        return QString::asprintf("%.2d:00-%.2d:00", d - 1, d);
    case sdtWeek:
        return CapitalizeFirst(locale.dayName(WeekdayOf(d, weekStartDayNo), QLocale::LongFormat));
    case stdMonth:
        if (monthNo < 1 || monthNo > 12)
            return label;
        return CapitalizeFirst(locale.monthName(monthNo, QLocale::LongFormat) + QLatin1Char(' ') + QString::number(d));
    case stdYear:
        if (d < 1 || d > 12)
            return label;
        return CapitalizeFirst(locale.monthName(d, QLocale::LongFormat));
    }
    return label;
}

QString AxisCategoryLabel(TSerDataType type, const QString &label, int weekStartDayNo)
{
    const QLocale locale;
    switch (type) {
    case sdtUnknown:
        return label;
    case sdtDay:
    case stdMonth:
        return QString::number(LabelNumber(label, 0));
    case sdtWeek:
        return CapitalizeFirst(locale.dayName(WeekdayOf(LabelNumber(label, 0), weekStartDayNo), QLocale::ShortFormat));
    case stdYear: {
        const int m = LabelNumber(label, 0);
        // Unreadable text reads as 0, which is no month, so the label stays.
        return m >= 1 && m <= 12 ? CapitalizeFirst(locale.monthName(m, QLocale::ShortFormat)) : label;
    }
    }
    return label;
}

bool IsWeekendDay(int day, int monthNo, int yearNo)
{
    const QDate date(yearNo, monthNo, day);
    return date.isValid() && date.dayOfWeek() >= 6;
}

} // namespace zb::chart
