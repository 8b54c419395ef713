#pragma once
// Value rules shared by fields, params, filters, indexes and packets
// (internal to the engine). Values are in the canonical form described in
// Field.h.

#include "platform/dataset/DataSetTypes.h"

#include <QtCore/QVariant>

namespace zb::dataset::values {

// Converts any value to the canonical form of the type; null stays null.
// Text is cut to size for String/WideString when size > 0. Raises
// EDatabaseError for a value that does not convert.
QVariant convert(const QVariant &value, FieldType type, int size = 0);
// Canonical value -> text: integers in decimal, floats with up to 15
// significant digits, booleans "True"/"False", dates "yyyy-MM-dd", times
// "hh:mm:ss" (".zzz" when not whole seconds), date-times both with a blank.
QString toText(const QVariant &value, FieldType type);
// Text -> canonical value; accepts what toText writes plus "T" between date
// and time, "true"/"false" in any case, "1"/"0"; empty text is null for
// non-text types.
QVariant fromText(const QString &text, FieldType type, int size = 0);
// The canonical form of a day number for a Date (whole days), Time (the
// fraction of the day) or DateTime (as it is) value.
double dateTimeNormal(double value, FieldType type);
// Orders two canonical values of one type; null sorts first.
int compare(const QVariant &a, const QVariant &b, FieldType type, bool caseInsensitive);
// Canonical accessors without checks (the value must be of the type's form).
inline int intOf(const QVariant &v) { return *static_cast<const int *>(v.constData()); }
inline qlonglong longOf(const QVariant &v) { return *static_cast<const qlonglong *>(v.constData()); }
inline double doubleOf(const QVariant &v) { return *static_cast<const double *>(v.constData()); }
inline bool boolOf(const QVariant &v) { return *static_cast<const bool *>(v.constData()); }
inline const QString &stringOf(const QVariant &v) { return *static_cast<const QString *>(v.constData()); }
inline const QByteArray &bytesOf(const QVariant &v) { return *static_cast<const QByteArray *>(v.constData()); }
// Formats a number by a mask of '#', '0', ',' and '.'.
QString formatNumber(double value, const QString &mask);

} // namespace zb::dataset::values
