/*
 * Converts between Qt's date and time types and a day count held in a double, classifies field
 * types and builds the engine's exceptions. The sign of a date-time value belongs to its whole
 * days only, so toDateTimeValue, dateOfValue and timeOfValue must keep to the same convention for
 * a moment to survive the round trip.
 */
#include "platform/dataset/DataSetTypes.h"

#include <cmath>
#include <limits>

namespace zb::dataset {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String: return QStringLiteral("String");
    case FieldType::WideString: return QStringLiteral("WideString");
    case FieldType::Smallint: return QStringLiteral("Smallint");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::Word: return QStringLiteral("Word");
    case FieldType::Largeint: return QStringLiteral("Largeint");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::Currency: return QStringLiteral("Currency");
    case FieldType::BCD: return QStringLiteral("BCD");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::Memo: return QStringLiteral("Memo");
    case FieldType::WideMemo: return QStringLiteral("WideMemo");
    case FieldType::Blob: return QStringLiteral("Blob");
    case FieldType::AutoInc: return QStringLiteral("AutoInc");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

bool isStringType(FieldType t) { return t == FieldType::String || t == FieldType::WideString; }
bool isTextType(FieldType t) { return isStringType(t) || t == FieldType::Memo || t == FieldType::WideMemo; }
bool isIntegerType(FieldType t)
{
    return t == FieldType::Smallint || t == FieldType::Integer || t == FieldType::Word
        || t == FieldType::Largeint || t == FieldType::AutoInc;
}
bool integerFits(qint64 v, FieldType t)
{
    // 40000 fits Word but not Smallint. Integer and AutoInc are checked by the default, the 32-bit
    // range.
    switch (t) {
    case FieldType::Smallint: return v >= -32768 && v <= 32767;
    case FieldType::Word: return v >= 0 && v <= 65535;
    case FieldType::Largeint: return true;
    default: return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    }
}
bool isFloatType(FieldType t) { return t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD; }
bool isDateTimeType(FieldType t) { return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime; }
// Memo and WideMemo answer true both here and in isTextType, so a caller that tests for both must
// mind the order.
bool isBlobType(FieldType t) { return t == FieldType::Memo || t == FieldType::WideMemo || t == FieldType::Blob; }

double toDateValue(const QDate &date) { return double(kEpoch.daysTo(date)); }

// 18:00 is 64800000 ms and gives 0.75; an invalid time counts as midnight.
double toTimeValue(const QTime &time) { return time.isValid() ? time.msecsSinceStartOfDay() / kMsPerDay : 0.0; }

double toDateTimeValue(const QDateTime &dt) { return toDateTimeValue(dt.date(), dt.time()); }

double toDateTimeValue(const QDate &date, const QTime &time)
{
    // 1899-12-29 06:00 has days -1 and frac 0.25 and becomes -1.25; adding would give -0.75, which
    // reads back as 18:00 on 1899-12-30.
    const double days = toDateValue(date);
    const double frac = toTimeValue(time);
    // The fraction is the time of day also before the epoch.
    return days >= 0 ? days + frac : days - frac;
}

QDate dateOfValue(double value)
{
    // The bound, some 8200 years either way, also keeps the value well inside what the cast to
    // qint64 can hold.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return {};
    // Truncation goes towards zero, so -1.25 gives day -1; floor would give -2.
    return kEpoch.addDays(qint64(std::trunc(value)));
}

QTime timeOfValue(double value)
{
    if (!std::isfinite(value))
        return {};
    double frac = std::fabs(value - std::trunc(value));
    qint64 ms = qint64(std::llround(frac * kMsPerDay));
    // 0.9999999999 rounds up to a full 86400000 ms, which is no valid QTime. The date is taken
    // separately and gets no carry, so the last millisecond of the day is used.
    if (ms >= qint64(kMsPerDay))
        ms = qint64(kMsPerDay) - 1;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime fromDateTimeValue(double value)
{
    const QDate d = dateOfValue(value);
    if (!d.isValid())
        return {};
    return QDateTime(d, timeOfValue(value));
}

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

EReadError::EReadError() : Error(QStringLiteral("Stream read error")) {}
EWriteError::EWriteError() : Error(QStringLiteral("Stream write error")) {}

} // namespace zb::dataset
