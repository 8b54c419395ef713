#pragma once
// Date-time values as the class library keeps them: a double counting days
// since 1899-12-30 00:00, the fraction being the time of day. For negative
// values the fraction is still the time of day taken as a positive amount:
// -1.25 is 1899-12-29 06:00. Values carry no time zone; conversions use the
// wall-clock fields of a QDateTime and are exact to the millisecond.
//
// formatDateTime() patterns (letters in either case):
//   y yy: two-digit year; yyy yyyy: four-digit year
//   m mm: month (minute right after an h or hh); mmm: short name; mmmm: long name
//   d dd: day; ddd: short day name; dddd: long day name;
//   ddddd: short date format; dddddd: long date format
//   h hh: hour (12-hour clock when an am/pm specifier follows before the next h)
//   n nn: minute; s ss: second; z: milliseconds; zzz: three-digit milliseconds
//   t: short time format; tt: long time format; c: short date, then the long
//   time unless the value is at midnight exactly
//   am/pm a/p: the letters as written; ampm: the settings' AM and PM texts
//   / and :: the settings' date and time separators
//   "..." '...': literal text; every other character is itself

#include "platform/text/Format.h"

#include <QtCore/QDateTime>

#include <cstdint>

namespace zb::platform {

using TDateTime = double;

// 1899-12-30 as a Julian day: TDateTime 0.
inline constexpr qint64 kDateTimeEpochJulianDay = 2415019;
inline constexpr qint64 kMSecsPerDay = 86400000;

TDateTime dateTimeOf(const QDateTime &dt);
TDateTime dateTimeOf(const QDate &date, const QTime &time = QTime(0, 0));
// Invalid for NaN, infinities and values outside the years 1..9999. spec
// LocalTime may move a time in a daylight-saving gap.
QDateTime toQDateTime(TDateTime value, Qt::TimeSpec spec = Qt::LocalTime);
QDate toQDate(TDateTime value);
QTime toQTime(TDateTime value);

// EncodeDate / EncodeTime: ConvertError "Invalid argument to date encode" /
// "Invalid argument to time encode" for values out of range.
TDateTime encodeDate(int year, int month, int day);
TDateTime encodeTime(int hour, int minute, int second, int msec);
bool tryEncodeDate(int year, int month, int day, TDateTime &value);
bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value);
void decodeDate(TDateTime value, int &year, int &month, int &day);
void decodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec);
// 1 = Sunday ... 7 = Saturday.
int dayOfWeek(TDateTime value);

// A local date and time as a packed file date-time: year-1980, month and
// day in the high 16 bits, hour, minute and second/2 in the low 16; years
// before 1980 count as 1980.
std::uint32_t packedFileDateTime(const QDateTime &localTime);

// The local date and time now; today at midnight.
TDateTime now();
TDateTime today();

QString formatDateTime(const QString &pattern, TDateTime value,
                       const FormatSettings &settings = FormatSettings::defaults());
QString formatDateTime(const QString &pattern, const QDateTime &value,
                       const FormatSettings &settings = FormatSettings::defaults());
// "c", "ddddd" and "tt".
QString dateTimeToStr(TDateTime value, const FormatSettings &settings = FormatSettings::defaults());
QString dateToStr(TDateTime value, const FormatSettings &settings = FormatSettings::defaults());
QString timeToStr(TDateTime value, const FormatSettings &settings = FormatSettings::defaults());

// Parsing in the order of the settings' short date format (month, day, year
// for the defaults), numbers separated by the date separator; two numbers
// mean the current year; a year of one or two digits falls in the window of
// twoDigitYearCenturyWindow years before now. Times: hour[:minute[:second
// [.msec]]] with an optional AM/PM. Blanks around the parts are allowed.
bool tryStrToDate(const QString &text, TDateTime &value,
                  const FormatSettings &settings = FormatSettings::defaults());
bool tryStrToTime(const QString &text, TDateTime &value,
                  const FormatSettings &settings = FormatSettings::defaults());
// A date, optionally followed by a time; or a time alone.
bool tryStrToDateTime(const QString &text, TDateTime &value,
                      const FormatSettings &settings = FormatSettings::defaults());
// ConvertError "'<text>' is not a valid date" (time, date and time).
TDateTime strToDate(const QString &text, const FormatSettings &settings = FormatSettings::defaults());
TDateTime strToTime(const QString &text, const FormatSettings &settings = FormatSettings::defaults());
TDateTime strToDateTime(const QString &text,
                        const FormatSettings &settings = FormatSettings::defaults());

} // namespace zb::platform
