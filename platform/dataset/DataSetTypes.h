#pragma once
// Basic types of the dataset engine: field types and kinds, cursor states,
// option sets, the packet forms, the engine's exceptions and the date-time
// value (days since 1899-12-30, the fraction being the time of day).
//
// The engine is not thread-safe: one table and its cursors belong to one
// thread at a time.

#include <QtCore/QDateTime>
#include <QtCore/QFlags>
#include <QtCore/QString>

#include <stdexcept>

namespace zb::dataset {

enum class FieldType : quint8 {
    Unknown = 0,
    String = 1,     // text of at most Size characters
    WideString = 2, // the same; kept apart for packets that tell them apart
    Smallint = 3,   // 16-bit signed
    Integer = 4,    // 32-bit signed
    Word = 5,       // 16-bit unsigned
    Largeint = 6,   // 64-bit signed
    Boolean = 7,
    Float = 8,
    Currency = 9,   // a float shown as money
    BCD = 10,       // a decimal of Size decimals, held as a float
    Date = 11,      // date-time value without fraction
    Time = 12,      // date-time value of the fraction only
    DateTime = 13,
    Memo = 14,      // text of any length
    WideMemo = 15,
    Blob = 16,      // bytes
    AutoInc = 17,   // 32-bit, numbered by the table on posting an insert
};

// Name of a field type as the packet documentation and tools print it
// ("String", "Integer", ...).
QString fieldTypeName(FieldType type);
bool isStringType(FieldType type);   // String, WideString
bool isTextType(FieldType type);     // String, WideString, Memo, WideMemo
bool isIntegerType(FieldType type);  // Smallint, Integer, Word, Largeint, AutoInc
// Whether an integer type's stored form holds the value (Smallint 16 bits,
// Word 0..65535, Largeint 64 bits, the others 32 bits).
bool integerFits(qint64 value, FieldType type);
bool isFloatType(FieldType type);    // Float, Currency, BCD
bool isDateTimeType(FieldType type); // Date, Time, DateTime
bool isBlobType(FieldType type);     // Memo, WideMemo, Blob

enum class FieldKind : quint8 {
    Data,         // stored in the table and in packets
    InternalCalc, // stored in the table (each row its own value), never in packets
    Calculated,   // computed by OnCalcFields for the record being read
    Lookup,       // looked up in another dataset through key fields
};

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields, Filter };

enum class LocateOption { CaseInsensitive = 1, PartialKey = 2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)

enum class IndexOption { Primary = 1, Unique = 2, Descending = 4, CaseInsensitive = 8 };
Q_DECLARE_FLAGS(IndexOptions, IndexOption)

enum class FilterOption { CaseInsensitive = 1, NoPartialCompare = 2 };
Q_DECLARE_FLAGS(FilterOptions, FilterOption)

enum class PacketFormat { Binary, Xml };

// The names the platform's code is written with.
inline constexpr FieldType ftUnknown = FieldType::Unknown, ftString = FieldType::String,
                           ftWideString = FieldType::WideString, ftSmallint = FieldType::Smallint,
                           ftInteger = FieldType::Integer, ftWord = FieldType::Word,
                           ftLargeint = FieldType::Largeint, ftBoolean = FieldType::Boolean,
                           ftFloat = FieldType::Float, ftCurrency = FieldType::Currency,
                           ftBCD = FieldType::BCD, ftDate = FieldType::Date, ftTime = FieldType::Time,
                           ftDateTime = FieldType::DateTime, ftMemo = FieldType::Memo,
                           ftWideMemo = FieldType::WideMemo, ftBlob = FieldType::Blob,
                           ftAutoInc = FieldType::AutoInc;
inline constexpr LocateOption loCaseInsensitive = LocateOption::CaseInsensitive,
                              loPartialKey = LocateOption::PartialKey;
inline constexpr IndexOption ixPrimary = IndexOption::Primary, ixUnique = IndexOption::Unique,
                             ixDescending = IndexOption::Descending,
                             ixCaseInsensitive = IndexOption::CaseInsensitive;
inline constexpr FilterOption foCaseInsensitive = FilterOption::CaseInsensitive,
                              foNoPartialCompare = FilterOption::NoPartialCompare;
inline constexpr PacketFormat dfBinary = PacketFormat::Binary, dfXML = PacketFormat::Xml;

// Date-time values: days since 1899-12-30 00:00 local time; 0 is that moment,
// negative values count back (the fraction is still the time of day).
double toDateTimeValue(const QDateTime &dt);
// The same of a date and a time of day (without making a QDateTime).
double toDateTimeValue(const QDate &date, const QTime &time);
double toDateValue(const QDate &date);
double toTimeValue(const QTime &time);
QDateTime fromDateTimeValue(double value); // invalid for values out of range
QDate dateOfValue(double value);
QTime timeOfValue(double value);           // rounded to the millisecond

// Every error of the engine; what() is the UTF-8 form of message().
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Misuse of a dataset, a rejected value, a missing field or index, a packet
// that cannot be read.
class EDatabaseError : public Error
{
public:
    using Error::Error;
};

// A stream that ended before the bytes a reader needed ("Stream read error"),
// or a write that failed.
class EReadError : public Error
{
public:
    EReadError();
    using Error::Error;
};
class EWriteError : public Error
{
public:
    EWriteError();
    using Error::Error;
};
// A file that could not be opened or created: 'Cannot open file "%s". %s'.
class EFOpenError : public Error
{
public:
    using Error::Error;
};
class EFCreateError : public Error
{
public:
    using Error::Error;
};

} // namespace zb::dataset

Q_DECLARE_OPERATORS_FOR_FLAGS(zb::dataset::LocateOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(zb::dataset::IndexOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(zb::dataset::FilterOptions)
