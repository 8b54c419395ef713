/*
 * Turns QVariants of many source types into one stored form per field type, and writes, parses and
 * orders values of that form. Conversion is the gate: text goes through it on its way in, while
 * writing and comparing count on its result and do not check it again. Dates and times are handled
 * as day numbers held in doubles, with the time as the fraction of a day. Conversion also calls
 * the text writer, so that a date put into a text field reads as it would in a date field. Nothing
 * is shared between calls, and a value that does not convert raises EDatabaseError.
 */
#include "platform/dataset/Values.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>

namespace zb::dataset::values {

namespace {

// Both arguments go into a single arg call, so a "%2" inside the user's text is not taken for a
// placeholder. Being noreturn, it lets callers end a branch with it and return nothing.
[[noreturn]] void invalid(const QString &text, const char *what)
{
    throw EDatabaseError(QStringLiteral("'%1' is not a valid %2 value").arg(text, QLatin1String(what)));
}

const char *kindName(FieldType t)
{
    if (isIntegerType(t))
        return "integer";
    if (isFloatType(t))
        return "floating point";
    if (t == FieldType::Boolean)
        return "boolean";
    if (t == FieldType::Date)
        return "date";
    if (t == FieldType::Time)
        return "time";
    return "date and time";
}

QString floatText(double v)
{
    // Negative zero equals 0 too, so it is written "0" and not "-0".
    if (v == 0)
        return QStringLiteral("0");
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". The 'g' form changes to an
    // exponent for large values, so 1e15 becomes "1e+15".
    QString s = QString::number(v, 'g', 15);
    return s;
}

// Answers false, with out untouched, when the text does not match; convert then tries the text as
// a plain number.
bool parseDateTimeText(const QString &text, FieldType type, double &out)
{
    const QString t = text.trimmed();
    auto parseTime = [](const QString &s, double &frac) {
        for (const char *fmt : {"hh:mm:ss.zzz", "hh:mm:ss", "hh:mm", "h:mm:ss", "h:mm"}) {
            const QTime tm = QTime::fromString(s, QLatin1String(fmt));
            if (tm.isValid()) {
                frac = toTimeValue(tm);
                return true;
            }
        }
        return false;
    };
    // A Time takes a bare time only; text with a date in front fails here.
    if (type == FieldType::Time)
        return parseTime(t, out);
    int sep = t.indexOf(QLatin1Char('T'));
    if (sep < 0)
        sep = t.indexOf(QLatin1Char(' '));
    const QString datePart = sep < 0 ? t : t.left(sep);
    const QDate d = QDate::fromString(datePart, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return false;
    double frac = 0;
    // A Date also has its time part checked, although the result drops it: a valid date followed
    // by an unreadable time is refused.
    if (sep >= 0 && !parseTime(t.mid(sep + 1).trimmed(), frac))
        return false;
    const double days = toDateValue(d);
    // Before day 0 the fraction counts away from zero: day -2 at 06:00 is -2.25, not -1.75.
    // dateTimeNormal relies on this to get both parts back.
    out = type == FieldType::Date ? days : (days >= 0 ? days + frac : days - frac);
    return true;
}

// The result is a qlonglong for Largeint and an int for the other integer types, Smallint and Word
// included, because compare reads the variant's memory as exactly these types.
QVariant integerOf(qlonglong v, FieldType type, const QVariant &orig)
{
    if (type == FieldType::Largeint)
        return QVariant::fromValue<qlonglong>(v);
    // The range is tested before the cast to int, which would otherwise silently drop the high
    // bits.
    if (!integerFits(v, type))
        throw EDatabaseError(QStringLiteral("Value '%1' out of bounds").arg(orig.toString()));
    return QVariant(int(v));
}

} // namespace

// Truncates toward zero to suit negative day numbers: -2.25 gives the date -2 and the time 0.25,
// where rounding down would give -3 and 0.75.
double dateTimeNormal(double v, FieldType type)
{
    if (type == FieldType::Date)
        return std::trunc(v);
    if (type == FieldType::Time)
        return std::fabs(v - std::trunc(v));
    return v;
}

QVariant convert(const QVariant &value, FieldType type, int size)
{
    // Null strings and byte arrays are let through: in a text field they count as empty text, and
    // the number, boolean and date branches turn them into null themselves.
    if (!value.isValid()
        || (value.isNull() && value.metaType().id() != QMetaType::QString
            && value.metaType().id() != QMetaType::QByteArray))
        return {};
    const int id = value.metaType().id();
    // Values already in their canonical form are kept as they are.
    switch (type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::WideMemo:
        // Text longer than the field is not returned here but goes on to the second switch, which
        // cuts it.
        if (id == QMetaType::QString
            && (!isStringType(type) || size <= 0 || static_cast<const QString *>(value.constData())->size() <= size))
            return value;
        break;
    // Smallint and Word are left out on purpose: an int may be too big for them and still needs
    // the range check in integerOf.
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (id == QMetaType::Int)
            return value;
        break;
    case FieldType::Largeint:
        if (id == QMetaType::LongLong)
            return value;
        break;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::Boolean:
        if (id == (type == FieldType::Boolean ? int(QMetaType::Bool) : int(QMetaType::Double)))
            return value;
        break;
    // A double meant for a date or time type also goes on, since it may still need its day or its
    // fraction removed.
    default:
        break;
    }
    switch (type) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::WideMemo: {
        QString s;
        if (id == QMetaType::QString)
            s = value.toString();
        else if (id == QMetaType::QByteArray)
            s = QString::fromUtf8(value.toByteArray());
        else if (id == QMetaType::Bool)
            s = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else if (id == QMetaType::Double || id == QMetaType::Float)
            s = floatText(value.toDouble());
        else if (id == QMetaType::QDateTime)
            s = toText(toDateTimeValue(value.toDateTime()), FieldType::DateTime);
        else if (id == QMetaType::QDate)
            s = toText(toDateValue(value.toDate()), FieldType::Date);
        else if (id == QMetaType::QTime)
            s = toText(toTimeValue(value.toTime()), FieldType::Time);
        else
            s = value.toString();
        // The size counts UTF-16 units, as QString does, not bytes.
        if (isStringType(type) && size > 0 && s.size() > size)
            s.truncate(size);
        return s;
    }
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Largeint:
    case FieldType::AutoInc: {
        switch (id) {
        case QMetaType::Int: case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char:
        case QMetaType::UChar: case QMetaType::SChar: case QMetaType::Long: case QMetaType::LongLong:
            return integerOf(value.toLongLong(), type, value);
        case QMetaType::UInt: case QMetaType::ULong: case QMetaType::ULongLong: {
            const qulonglong u = value.toULongLong();
            // Without this test the cast would wrap: 18446744073709551615 would become -1.
            if (u > qulonglong(std::numeric_limits<qlonglong>::max()))
                throw EDatabaseError(QStringLiteral("Value '%1' out of bounds").arg(u));
            return integerOf(qlonglong(u), type, value);
        }
        case QMetaType::Bool:
            return integerOf(value.toBool() ? 1 : 0, type, value);
        case QMetaType::Double: case QMetaType::Float: {
            const double d = value.toDouble();
            // The limit lies just under 2^63 (about 9.223e18), so llround cannot overflow.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                throw EDatabaseError(QStringLiteral("Value '%1' out of bounds").arg(d));
            // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            return integerOf(std::llround(d), type, value);
        }
        default: {
            // Text must be a whole number in full: " 12 " gives 12, blank text gives null, and
            // "12.5" raises, although the double 12.5 would be rounded.
            const QString s = value.toString().trimmed();
            if (s.isEmpty())
                return {};
            bool ok = false;
            const qlonglong v = s.toLongLong(&ok);
            if (!ok)
                invalid(s, "integer");
            return integerOf(v, type, value);
        }
        }
    }
    case FieldType::Boolean: {
        if (id == QMetaType::Bool)
            return value.toBool();
        // Text is matched against fixed words only, so "2" raises, while the number 2 falls
        // through to the numeric test below and is true.
        if (id == QMetaType::QString || id == QMetaType::QByteArray) {
            const QString s = value.toString().trimmed();
            if (s.isEmpty())
                return {};
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
                return true;
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
                return false;
            invalid(s, "boolean");
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            invalid(value.toString(), "boolean");
        return d != 0;
    }
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD: {
        if (id == QMetaType::QString || id == QMetaType::QByteArray) {
            const QString s = value.toString().trimmed();
            if (s.isEmpty())
                return {};
            bool ok = false;
            const double d = s.toDouble(&ok);
            if (!ok)
                invalid(s, "floating point");
            return d;
        }
        // QVariant has no conversion from QDateTime to double, so the day number is made here.
        if (id == QMetaType::QDateTime)
            return toDateTimeValue(value.toDateTime());
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            invalid(value.toString(), "floating point");
        return d;
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        double d = 0;
        if (id == QMetaType::QDateTime) {
            // An invalid date or time object counts as null and raises no error; the two branches
            // below do the same.
            if (!value.toDateTime().isValid())
                return {};
            d = toDateTimeValue(value.toDateTime());
        } else if (id == QMetaType::QDate) {
            if (!value.toDate().isValid())
                return {};
            d = toDateValue(value.toDate());
        } else if (id == QMetaType::QTime) {
            if (!value.toTime().isValid())
                return {};
            d = toTimeValue(value.toTime());
        } else if (id == QMetaType::QString || id == QMetaType::QByteArray) {
            const QString s = value.toString().trimmed();
            if (s.isEmpty())
                return {};
            // The date format is tried first and a day number second, so "45000.5" is accepted for
            // a DateTime.
            if (!parseDateTimeText(s, type, d)) {
                bool ok = false;
                d = s.toDouble(&ok);
                if (!ok)
                    invalid(s, kindName(type));
            }
        } else {
            bool ok = false;
            d = value.toDouble(&ok);
            if (!ok)
                invalid(value.toString(), kindName(type));
        }
        if (!std::isfinite(d))
            invalid(value.toString(), kindName(type));
        return dateTimeNormal(d, type);
    }
    case FieldType::Blob:
        if (id == QMetaType::QByteArray)
            return value;
        // Anything but bytes is stored as the UTF-8 of its text form: the integer 5 becomes the
        // single byte "5".
        return convert(value, FieldType::Memo).toString().toUtf8();
    case FieldType::Unknown:
        break;
    }
    throw EDatabaseError(QStringLiteral("Field type not supported"));
}

QString toText(const QVariant &value, FieldType type)
{
    if (!value.isValid())
        return {};
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        return value.toString();
    case FieldType::Smallint: case FieldType::Integer: case FieldType::Word: case FieldType::AutoInc:
    case FieldType::Largeint:
        return QString::number(value.toLongLong());
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
        return floatText(value.toDouble());
    case FieldType::Date:
        return dateOfValue(value.toDouble()).toString(QStringLiteral("yyyy-MM-dd"));
    // Milliseconds appear only when they are not zero: 0.5 gives "12:00:00". parseDateTimeText
    // reads both forms back.
    case FieldType::Time: {
        const QTime t = timeOfValue(value.toDouble());
        return t.toString(t.msec() ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss"));
    }
    case FieldType::DateTime: {
        const double v = value.toDouble();
        const QTime t = timeOfValue(v);
        return dateOfValue(v).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
            + t.toString(t.msec() ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss"));
    }
    case FieldType::Blob:
        return QString::fromUtf8(value.toByteArray());
    case FieldType::Unknown:
        break;
    }
    return value.toString();
}

QVariant fromText(const QString &text, FieldType type, int size)
{
    // Text of blanks alone passes this test, but convert trims it and gives null for number,
    // boolean and date types.
    if (text.isEmpty() && !isTextType(type))
        return {};
    return convert(QVariant(text), type, size);
}

// Both values must already be in the canonical form of the type: the accessors below read raw
// memory, so an int passed as Largeint would be read with the wrong width.
int compare(const QVariant &a, const QVariant &b, FieldType type, bool caseInsensitive)
{
    const bool an = !a.isValid(), bn = !b.isValid();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo: {
        const QString &x = stringOf(a), &y = stringOf(b);
        // Letters of either case sort together; with case significant the
        // exact text breaks ties, so "apple" < "Banana" < "banana".
        const int c = x.compare(y, Qt::CaseInsensitive);
        // When case is ignored, "apple" and "Apple" are equal and the exact comparison is skipped.
        if (c != 0 || caseInsensitive)
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        const int e = x.compare(y, Qt::CaseSensitive);
        return e < 0 ? -1 : (e > 0 ? 1 : 0);
    }
    case FieldType::Smallint: case FieldType::Integer: case FieldType::Word: case FieldType::AutoInc: {
        const int x = intOf(a), y = intOf(b);
        // Compared, not subtracted, since the difference of two ints can overflow.
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Largeint: {
        const qlonglong x = longOf(a), y = longOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Boolean:
        return int(boolOf(a)) - int(boolOf(b));
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime: {
        const double x = doubleOf(a), y = doubleOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Blob: {
        const QByteArray &x = bytesOf(a), &y = bytesOf(b);
        // Only the common length is compared; if it matches, the shorter value sorts first, so
        // "ab" comes before "abc".
        const int c = std::memcmp(x.constData(), y.constData(), size_t(qMin(x.size(), y.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    case FieldType::Unknown:
        break;
    }
    return 0;
}

// With the mask "#,##0.00", 1234.5 has one required integer digit and two required decimals: the
// digits "1234.50" are grouped to "1,234.50".
QString formatNumber(double value, const QString &mask)
{
    const int dot = mask.indexOf(QLatin1Char('.'));
    const QString intMask = dot < 0 ? mask : mask.left(dot);
    const QString fracMask = dot < 0 ? QString() : mask.mid(dot + 1);
    const bool group = intMask.contains(QLatin1Char(','));
    const int minInt = int(intMask.count(QLatin1Char('0')));
    const int maxFrac = int(fracMask.count(QLatin1Char('0')) + fracMask.count(QLatin1Char('#')));
    const int minFrac = int(fracMask.count(QLatin1Char('0')));
    const bool negative = value < 0;
    // Works on the absolute value, so that a minus sign does not count as a digit in padding and
    // grouping; the sign is added at the end.
    QString digits = QString::number(std::fabs(value), 'f', maxFrac);
    QString intPart = digits, fracPart;
    const int p = digits.indexOf(QLatin1Char('.'));
    if (p >= 0) {
        intPart = digits.left(p);
        fracPart = digits.mid(p + 1);
    }
    // Removes zeros that only a '#' made room for: 1.5 with "0.0##" goes from "1.500" to "1.5".
    while (fracPart.size() > minFrac && fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    // Without a '0' before the point, a lone zero is dropped: 0.5 with "#.##" gives ".5", and 0
    // gives empty text.
    if (intPart == QLatin1String("0") && minInt == 0)
        intPart.clear();
    while (intPart.size() < minInt)
        intPart.prepend(QLatin1Char('0'));
    if (group) {
        // Goes from right to left so that insertions do not move the places still to come:
        // "1234567" becomes "1234,567", then "1,234,567". Stopping at 0 avoids a leading comma.
        for (int i = int(intPart.size()) - 3; i > 0; i -= 3)
            intPart.insert(i, QLatin1Char(','));
    }
    QString out = intPart;
    if (!fracPart.isEmpty())
        out += QLatin1Char('.') + fracPart;
    // The sign needs a nonzero digit in the rounded text, so -0.004 with "0.00" gives "0.00" and
    // not "-0.00".
    if (negative && !out.isEmpty() && out.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        out.prepend(QLatin1Char('-'));
    return out;
}

} // namespace zb::dataset::values
