#pragma once
// Number and text formatting with the class library's rules, which the
// suite's texts, reports and files are written in:
//
//   format("%s: %d of %.8x", name, count, crc)
//
// Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, where index,
// width and precision may be "*" (taken from the next argument, an integer).
// Types (either case): d u x (integers; precision = minimum digits, zero
// padded; x is upper-case hexadecimal, negative 32-bit values as their 32-bit
// pattern), e f g n m (floating point; m is currency), s (text or character;
// precision = maximum characters), p (pointer). "%%" is "%". Width pads with
// blanks on the left, or on the right after "-"; a leading "0" is part of the
// width, not a fill character. An index moves the argument position; later
// specifiers go on from there. Unused arguments are ignored. Width and
// precision are limited to 100000.
//
// A specifier whose type does not match its argument, a missing argument or
// a malformed specifier throws ConvertError ("Format '...' invalid or
// incompatible with argument", "No argument for format '...'").
//
// Floating-point text is made from the value's 18 significant decimal digits
// and rounded half away from zero from there.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace zb::platform {

// The class library's EConvertError: a text that could not be converted or
// formatted.
class ConvertError : public std::runtime_error
{
public:
    explicit ConvertError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Locale-dependent texts of formatting and parsing. The suite formats with
// the fixed English (United States) settings of defaults(), so files and
// reports read the same on every machine.
struct FormatSettings
{
    QChar decimalSeparator = QLatin1Char('.');
    QChar thousandSeparator = QLatin1Char(',');
    QString currencyString = QStringLiteral("$");
    int currencyFormat = 0;   // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int negCurrFormat = 0;    // 0 "($1)" ... 15 "(1 $)", as the class library numbers them
    int currencyDecimals = 2;
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("M/d/yyyy");
    QString longDateFormat = QStringLiteral("dddd, MMMM d, yyyy");
    QString shortTimeFormat = QStringLiteral("h:mm AMPM");
    QString longTimeFormat = QStringLiteral("h:mm:ss AMPM");
    QString timeAMString = QStringLiteral("AM");
    QString timePMString = QStringLiteral("PM");
    QStringList shortMonthNames;  // January first
    QStringList longMonthNames;
    QStringList shortDayNames;    // Sunday first
    QStringList longDayNames;
    int twoDigitYearCenturyWindow = 50;

    FormatSettings();
    static const FormatSettings &defaults();
};

// One argument of format(); built implicitly from the argument's type.
class FormatArg
{
public:
    enum class Kind { Int32, Int64, UInt64, Float, String, Char, Pointer };

    template<std::integral T>
    FormatArg(T v)
    {
        if constexpr (std::is_same_v<T, bool>) {
            static_assert(!std::is_same_v<T, bool>, "format() has no specifier for bool");
        } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char16_t>) {
            m_kind = Kind::Char;
            m_char = QChar(char16_t(v));
        } else if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
            m_kind = Kind::Int32;
            m_int = v;
        } else if constexpr (std::is_unsigned_v<T> && sizeof(T) < 8) {
            m_kind = Kind::Int64;
            m_int = qint64(v);
        } else if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::Int64;
            m_int = qint64(v);
        } else {
            m_kind = Kind::UInt64;
            m_uint = quint64(v);
        }
    }
    template<typename T>
        requires std::is_enum_v<T>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v))
    {
    }
    template<std::floating_point T>
    FormatArg(T v) : m_kind(Kind::Float), m_float(double(v))
    {
    }
    FormatArg(const QString &v) : m_kind(Kind::String), m_string(v) {}
    FormatArg(const char *v) : m_kind(Kind::String), m_string(QString::fromUtf8(v)) {}
    FormatArg(const QByteArray &v) : m_kind(Kind::String), m_string(QString::fromUtf8(v)) {}
    FormatArg(const std::string &v) : m_kind(Kind::String), m_string(QString::fromStdString(v)) {}
    FormatArg(QChar v) : m_kind(Kind::Char), m_char(v) {}
    FormatArg(const void *v) : m_kind(Kind::Pointer), m_uint(quintptr(v)) {}
    FormatArg(std::nullptr_t) : m_kind(Kind::Pointer), m_uint(0) {}
    // String-like types (QLatin1String, QStringView, string builders).
    template<typename T>
        requires(std::is_convertible_v<const T &, QString> && !std::is_arithmetic_v<T>
                 && !std::is_pointer_v<T> && !std::is_same_v<T, QString>)
    FormatArg(const T &v) : m_kind(Kind::String), m_string(QString(v))
    {
    }

    Kind kind() const { return m_kind; }
    qint64 intValue() const { return m_int; }
    quint64 uintValue() const { return m_uint; }
    double floatValue() const { return m_float; }
    const QString &stringValue() const { return m_string; }
    QChar charValue() const { return m_char; }

private:
    Kind m_kind = Kind::Int32;
    qint64 m_int = 0;
    quint64 m_uint = 0;
    double m_float = 0;
    QString m_string;
    QChar m_char;
};

QString formatArgs(const QString &fmt, const FormatArg *args, std::size_t count,
                   const FormatSettings &settings = FormatSettings::defaults());

template<typename... Args>
QString format(const QString &fmt, const Args &...args)
{
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return formatArgs(fmt, list.data(), list.size());
}

// ---- Floating point ------------------------------------------------------------

enum class FloatFormat { General, Exponent, Fixed, Number, Currency };

// The class library's FloatToStrF: precision = significant digits (at most
// 18); digits = exponent digits (General, Exponent) or decimals (the others).
QString floatToStrF(double value, FloatFormat format, int precision, int digits,
                    const FormatSettings &settings = FormatSettings::defaults());
// FloatToStr: General, 15 significant digits, "1E20" style exponents.
QString floatToStr(double value, const FormatSettings &settings = FormatSettings::defaults());
// FormatFloat: sections "positive;negative;zero" built of "0" (digit), "#"
// (optional digit), "." (decimal point), "," (thousands grouping), "E+0"/"E-0"
// (exponent, also "e"), quoted literals and other literal characters.
QString formatFloat(const QString &pattern, double value,
                    const FormatSettings &settings = FormatSettings::defaults());

// ---- Parsing numbers -------------------------------------------------------------

// Decimal with an optional sign, or hexadecimal with "$" or "0x" (spelling
// the bit pattern: "$FFFFFFFF" is -1 for an int); leading blanks are
// allowed, trailing ones are not; out of range fails.
bool tryStrToInt(const QString &text, int &value);
bool tryStrToInt64(const QString &text, qint64 &value);
// Throws ConvertError "'<text>' is not a valid integer value".
int strToInt(const QString &text);
int strToIntDef(const QString &text, int defaultValue);
qint64 strToInt64Def(const QString &text, qint64 defaultValue);
// Decimal separator of settings, optional exponent, blanks around; no
// thousands separators. "'<text>' is not a valid floating point value".
bool tryStrToFloat(const QString &text, double &value,
                   const FormatSettings &settings = FormatSettings::defaults());
double strToFloat(const QString &text, const FormatSettings &settings = FormatSettings::defaults());
double strToFloatDef(const QString &text, double defaultValue,
                     const FormatSettings &settings = FormatSettings::defaults());

} // namespace zb::platform
