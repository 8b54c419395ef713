/*
 * Turns numbers into text and text into numbers under a set of format settings. Floating-point
 * output starts in decimalOf(), which yields up to 18 decimal digits and an exponent; roundTo()
 * shortens them, and the text builders then only place digits. floatToStrF() chooses among fixed
 * layouts, formatFloat() follows a picture pattern, and formatArgs() expands percent
 * specifications, calling floatToStrF() for floating-point arguments. Among the parsers, the try
 * functions write their result only on success, and the others are wrappers that throw
 * ConvertError or return a default.
 */
#include "platform/text/Format.h"

#include "platform/text/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zb::platform {

// The base class gets the message as UTF-8 for what(), while m_message keeps the original QString.
ConvertError::ConvertError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

FormatSettings::FormatSettings()
{
    longMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                      QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                      QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                      QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    // The short names are built in the same order as the long ones, so one index serves both
    // lists.
    for (const QString &m : std::as_const(longMonthNames))
        shortMonthNames << m.left(3);
    // Sunday has to stay first: DateTimeWriter indexes the day names with dayOfWeek() % 7, where
    // Sunday is 0.
    longDayNames = {QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                    QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                    QStringLiteral("Saturday")};
    for (const QString &d : std::as_const(longDayNames))
        shortDayNames << d.left(3);
}

const FormatSettings &FormatSettings::defaults()
{
    // Built at the first call and shared from then on, so the returned reference stays valid until
    // the program exits.
    static const FormatSettings settings;
    return settings;
}

namespace {

// Largest width, precision or argument index that formatArgs() takes from a format or a "*"
// argument. It bounds the padding that one specification can produce.
constexpr int kMaxWidth = 100000;

// ---- Decimal digits of a double ------------------------------------------------------

// value = 0.d1 d2 d3 ... * 10^exponent; digits without trailing zeros; an
// empty digit string is zero.
struct Decimal
{
    // Also set for -0.0, whose digits are empty, so code that prints a minus must test for zero as
    // well.
    bool negative = false;
    std::string digits;
    // 123.5 is "1235" with exponent 3; 0.0625 is "625" with exponent -1.
    int exponent = 0;
    bool special = false; // NaN or infinity: text holds its spelling
    QString text;
};

Decimal decimalOf(double v)
{
    Decimal d;
    if (std::isnan(v)) {
        d.special = true;
        d.text = QStringLiteral("NAN");
        return d;
    }
    if (std::isinf(v)) {
        d.special = true;
        d.text = v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
        return d;
    }
    d.negative = std::signbit(v);
    if (v == 0)
        return d;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(v)); // 18 significant digits, exact rounding
    // "d.ddddddddddddddddde[+-]xx"
    std::string s(buf);
    const auto e = s.find('e');
    // The decimal point is skipped by position, so it does not matter which character the C locale
    // uses for it. printf puts one digit before the point and Decimal none, hence the + 1 below:
    // 1234.5 prints with e+03 and gets exponent 4.
    d.digits = s.substr(0, 1) + s.substr(2, e - 2);
    d.exponent = std::atoi(s.c_str() + e + 1) + 1;
    // Without trailing zeros the string's length is the number of significant digits, and
    // generalText() relies on it to decide whether a decimal separator is needed.
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Keeps `count` leading digits (count may be <= 0), rounding half away from zero.
void roundTo(Decimal &d, int count)
{
    if (count >= int(d.digits.size()))
        return;
    // A negative count means that the value is less than a tenth of the last place kept, so it
    // rounds to zero: 0.0004 at two decimals has exponent -3 and count -1.
    if (count < 0) {
        d.digits.clear();
        return;
    }
    // The first dropped digit decides alone. The digits are those of the stored double: 2.675 is
    // held as 2.67499999999999982 and gives 2.67 at two decimals.
    const bool up = d.digits[std::size_t(count)] >= '5';
    d.digits.resize(std::size_t(count));
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.digits[std::size_t(i)] == '9') {
            d.digits[std::size_t(i)] = '0';
            --i;
        }
        if (i < 0) {
            // Each kept digit was a 9 and is now 0, so the number grows by one place: 9.99 cut to
            // two digits turns "99" into "10" and exponent 1 into 2. With count 0 nothing is left
            // to carry into: 0.005 at two decimals becomes "1" with exponent -1, that is 0.01.
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.exponent;
            if (d.digits.empty())
                d.digits = "1";
        } else {
            ++d.digits[std::size_t(i)];
        }
    }
    // A carry or a cut can leave zeros at the end; removing them restores the form that Decimal
    // promises.
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

char digitAt(const Decimal &d, int i)
{
    // Positions outside the string read as '0', so callers get the zeros between the point and the
    // first digit (negative i) and the padding at the end without tests of their own.
    return i >= 0 && i < int(d.digits.size()) ? d.digits[std::size_t(i)] : '0';
}

QString groupThousands(const QString &intPart, QChar sep)
{
    QString out;
    const int n = int(intPart.size());
    for (int i = 0; i < n; ++i) {
        // A separator goes in where the digits still to come are a multiple of three: in "1234567"
        // before the 2 and before the 5.
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += intPart[i];
    }
    return out;
}

// Integer and fraction digits of d rounded to `decimals` places.
void fixedParts(Decimal d, int decimals, QString &intPart, QString &fracPart, bool &isZero)
{
    // The exponent plus the decimals is the number of significant digits to keep. 0.0625 at three
    // decimals keeps -1 + 3 = 2 digits, "63", and the fraction reads positions -1, 0 and 1: "063".
    roundTo(d, d.exponent + decimals);
    // Decided after rounding, so callers can drop the minus of a value such as -0.001 that prints
    // as 0.00.
    isZero = d.digits.empty();
    intPart.clear();
    for (int i = 0; i < d.exponent; ++i)
        intPart += QLatin1Char(digitAt(d, i));
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    fracPart.clear();
    for (int i = 0; i < decimals; ++i)
        fracPart += QLatin1Char(digitAt(d, d.exponent + i));
}

QString exponentText(int exp, int minDigits, bool plusSign)
{
    QString s = exp < 0 ? QStringLiteral("-") : (plusSign ? QStringLiteral("+") : QString());
    QString n = QString::number(std::abs(exp));
    // minDigits is a lower limit: 5 with two digits becomes "05", while 100 stays as it is.
    while (n.size() < minDigits)
        n.prepend(QLatin1Char('0'));
    return s + n;
}

// number comes in without a sign; the format code places the symbol, the minus or the parentheses.
// With "$" and "5.00", negative format 1 gives "-$5.00" and 8 gives "-5.00 $". A code not listed
// takes the default branch, here "($5.00)".
QString applyCurrency(const QString &number, bool negative, const FormatSettings &s)
{
    const QString &c = s.currencyString;
    if (!negative) {
        switch (s.currencyFormat) {
        case 1: return number + c;
        case 2: return c + QLatin1Char(' ') + number;
        case 3: return number + QLatin1Char(' ') + c;
        default: return c + number;
        }
    }
    const QString n = number;
    switch (s.negCurrFormat) {
    case 1: return QLatin1Char('-') + c + n;
    case 2: return c + QLatin1Char('-') + n;
    case 3: return c + n + QLatin1Char('-');
    case 4: return QLatin1Char('(') + n + c + QLatin1Char(')');
    case 5: return QLatin1Char('-') + n + c;
    case 6: return n + QLatin1Char('-') + c;
    case 7: return n + c + QLatin1Char('-');
    case 8: return QLatin1Char('-') + n + QLatin1Char(' ') + c;
    case 9: return QLatin1Char('-') + c + QLatin1Char(' ') + n;
    case 10: return n + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11: return c + QLatin1Char(' ') + n + QLatin1Char('-');
    case 12: return c + QLatin1Char(' ') + QLatin1Char('-') + n;
    case 13: return n + QLatin1Char('-') + QLatin1Char(' ') + c;
    case 14: return QLatin1Char('(') + c + QLatin1Char(' ') + n + QLatin1Char(')');
    case 15: return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
    default: return QLatin1Char('(') + c + n + QLatin1Char(')');
    }
}

QString generalText(const Decimal &src, int precision, int expDigits, const FormatSettings &s)
{
    Decimal d = src;
    roundTo(d, precision);
    // Returning before the sign is added makes -0.0 print as "0".
    if (d.digits.empty())
        return QStringLiteral("0");
    QString out = d.negative ? QStringLiteral("-") : QString();
    // With precision 15, 123456789012345 (exponent 15) is written out and 1E15 (exponent 16) is
    // not. At the small end 0.00001 (exponent -4) is still positional, while 0.000001 becomes
    // "1E-6".
    if (d.exponent > precision || d.exponent < -4) {
        out += QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1) {
            out += s.decimalSeparator;
            out += QString::fromLatin1(d.digits.c_str() + 1);
        }
        out += QLatin1Char('E') + exponentText(d.exponent - 1, expDigits, false);
        return out;
    }
    if (d.exponent <= 0) {
        out += QLatin1Char('0') + QString(s.decimalSeparator) + QString(-d.exponent, QLatin1Char('0'))
               + QString::fromLatin1(d.digits.c_str());
        return out;
    }
    // There may be fewer digits than integer places: 1200 is "12" with exponent 4, and digitAt()
    // supplies the two zeros. The separator follows only if digits remain beyond the exponent.
    for (int i = 0; i < d.exponent; ++i)
        out += QLatin1Char(digitAt(d, i));
    if (int(d.digits.size()) > d.exponent)
        out += s.decimalSeparator + QString::fromLatin1(d.digits.c_str() + d.exponent);
    return out;
}

QString exponentFormText(const Decimal &src, int precision, int expDigits, const FormatSettings &s)
{
    Decimal d = src;
    // Here precision counts all digits, one of them before the separator: 1234.5 with precision 4
    // and three exponent digits gives "1.235E+003".
    roundTo(d, precision);
    QString out = (d.negative && !d.digits.empty()) ? QStringLiteral("-") : QString();
    out += QLatin1Char(digitAt(d, 0));
    if (precision > 1) {
        out += s.decimalSeparator;
        for (int i = 1; i < precision; ++i)
            out += QLatin1Char(digitAt(d, i));
    }
    // Zero is stored with exponent 0, which would come out as -1 without this case.
    const int exp = d.digits.empty() ? 0 : d.exponent - 1;
    out += QLatin1Char('E') + exponentText(exp, expDigits, true);
    return out;
}

} // namespace

QString floatToStrF(double value, FloatFormat format, int precision, int digits,
                    const FormatSettings &s)
{
    const Decimal d = decimalOf(value);
    if (d.special)
        return d.text;
    // decimalOf() delivers no more than 18 digits, and generalText() needs at least one to start
    // its exponent form.
    precision = std::clamp(precision, 1, 18);
    switch (format) {
    // For General and Exponent, digits is the minimum number of exponent digits; for the three
    // formats below it is the number of decimals.
    case FloatFormat::General:
        return generalText(d, precision, std::clamp(digits, 0, 4), s);
    case FloatFormat::Exponent:
        return exponentFormText(d, precision, std::clamp(digits, 0, 4), s);
    case FloatFormat::Fixed:
    case FloatFormat::Number:
    case FloatFormat::Currency: {
        digits = std::clamp(digits, 0, 18);
        // In these formats precision serves only as the limit on integer digits: 1E20 has exponent
        // 21 and with precision 18 is written "1E20". Currency stays positional at any size.
        if (d.exponent > precision && format != FloatFormat::Currency)
            return generalText(d, precision, 0, s); // too wide for positional text
        QString intPart, fracPart;
        bool zero = false;
        fixedParts(d, digits, intPart, fracPart, zero);
        if (format != FloatFormat::Fixed)
            intPart = groupThousands(intPart, s.thousandSeparator);
        QString number = intPart;
        if (digits > 0)
            number += s.decimalSeparator + fracPart;
        const bool negative = d.negative && !zero;
        if (format == FloatFormat::Currency)
            return applyCurrency(number, negative, s);
        return negative ? QLatin1Char('-') + number : number;
    }
    }
    return QString();
}

QString floatToStr(double value, const FormatSettings &s)
{
    // Fifteen digits hide the binary remainder: 0.1 is held as 0.100000000000000006 and prints as
    // "0.1".
    return floatToStrF(value, FloatFormat::General, 15, 0, s);
}

// ---- format() ------------------------------------------------------------------------

namespace {

// formatArgs() relies on this call and missingArgument() not coming back: the code after them uses
// the argument as if the check had passed.
[[noreturn]] void invalidFormat(const QString &fmt)
{
    throw ConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

[[noreturn]] void missingArgument(const QString &fmt)
{
    throw ConvertError(QStringLiteral("No argument for format '%1'").arg(fmt));
}

QString hexDigits(quint64 v)
{
    return QString::number(v, 16).toUpper();
}

QString padDigits(QString digits, int precision)
{
    // A precision of -1, which stands for none given, is below any size and so adds nothing.
    if (precision > digits.size())
        digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
    return digits;
}

} // namespace

QString formatArgs(const QString &fmt, const FormatArg *args, std::size_t count,
                   const FormatSettings &settings)
{
    QString out;
    out.reserve(fmt.size() + 16);
    const qsizetype n = fmt.size();
    // Position of the next argument, shared by values, "*" numbers and explicit indexes.
    std::size_t argIndex = 0;

    auto nextArg = [&]() -> const FormatArg & {
        // The bound is tested at the moment of use, so an explicit index that is too large ends
        // here as well.
        if (argIndex >= count)
            missingArgument(fmt);
        return args[argIndex++];
    };
    qsizetype i = 0;
    // A number, "*" (an integer argument) or nothing (-1).
    auto number = [&]() -> int {
        if (i < n && fmt[i] == QLatin1Char('*')) {
            ++i;
            const FormatArg &a = nextArg();
            if (a.kind() != FormatArg::Kind::Int32 && a.kind() != FormatArg::Kind::Int64)
                invalidFormat(fmt);
            // A negative argument is clamped to -1 and so counts as not given.
            return int(std::clamp<qint64>(a.intValue(), -1, kMaxWidth));
        }
        // isDigit() is also true for digits of other scripts; the second test leaves only 0 to 9.
        if (i >= n || !fmt[i].isDigit() || fmt[i].unicode() > '9')
            return -1;
        qint64 v = 0;
        while (i < n && fmt[i].unicode() >= '0' && fmt[i].unicode() <= '9') {
            // The cap is applied after each digit, so a long run of digits cannot overflow.
            v = std::min<qint64>(v * 10 + (fmt[i].unicode() - '0'), kMaxWidth);
            ++i;
        }
        return int(v);
    };

    while (i < n) {
        const QChar c = fmt[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < n && fmt[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // What this number means is known only from the next character: before a colon it is an
        // argument index, otherwise the width. "%1:s" picks args[1], while "%5d" is five wide.
        int first = number();
        if (i < n && fmt[i] == QLatin1Char(':')) {
            ++i;
            // Later specifications go on from this index: "%1:s %s" prints arguments 1 and 2,
            // counted from 0. A colon without a number goes back to argument 0.
            argIndex = std::size_t(std::max(first, 0));
            first = -1;
        }
        bool left = false;
        if (first < 0 && i < n && fmt[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        const int width = first >= 0 ? first : number();
        int precision = -1;
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            // A point without a number means precision 0, whereas no point at all leaves -1 and
            // with it the default of the type.
            precision = std::max(number(), 0);
        }
        if (i >= n)
            invalidFormat(fmt);
        const char16_t type = fmt[i].toUpper().unicode();
        ++i;

        QString text;
        // Taken after any "*" numbers, so "%*.*f" uses its arguments in the order width,
        // precision, value.
        const FormatArg &a = nextArg();
        using K = FormatArg::Kind;
        const bool isInt = a.kind() == K::Int32 || a.kind() == K::Int64 || a.kind() == K::UInt64;
        switch (type) {
        case u'D':
        case u'U': {
            if (!isInt)
                invalidFormat(fmt);
            bool negative = false;
            quint64 magnitude;
            if (a.kind() == K::UInt64) {
                magnitude = a.uintValue();
            } else if (a.intValue() >= 0) {
                magnitude = quint64(a.intValue());
            } else if (type == u'U') {
                // Going through quint32 keeps a negative 32-bit argument at its own size: -1
                // prints as 4294967295, not as the 64-bit pattern.
                magnitude = a.kind() == K::Int32 ? quint64(quint32(qint32(a.intValue())))
                                                 : quint64(a.intValue());
            } else {
                negative = true;
                // Subtracting in unsigned arithmetic also works for the smallest qint64, whose
                // negation does not fit a qint64.
                magnitude = quint64(0) - quint64(a.intValue());
            }
            // The zeros are added before the sign so that they follow it: "%.5d" with -42 gives
            // "-00042".
            text = padDigits(QString::number(magnitude), precision);
            if (negative)
                text.prepend(QLatin1Char('-'));
            break;
        }
        case u'X': {
            if (!isInt)
                invalidFormat(fmt);
            quint64 v = a.kind() == K::UInt64 ? a.uintValue() : quint64(a.intValue());
            // Cutting to 32 bits removes the sign extension: an Int32 of -1 prints as eight F, not
            // sixteen.
            if (a.kind() == K::Int32)
                v = quint32(qint32(a.intValue()));
            text = padDigits(hexDigits(v), precision);
            break;
        }
        case u'E':
        case u'F':
        case u'G':
        case u'N':
        case u'M': {
            if (a.kind() != K::Float)
                invalidFormat(fmt);
            const double v = a.floatValue();
            if (type == u'E' || type == u'G') {
                // the precision counts significant digits
                const FloatFormat f = type == u'E' ? FloatFormat::Exponent : FloatFormat::General;
                // The 3 is the minimum number of exponent digits: "%e" with 1234.5 gives
                // "1.23450000000000E+003" and "%g" with 1E20 gives "1E020".
                text = floatToStrF(v, f, precision < 0 ? 15 : precision, 3, settings);
            } else {
                // the precision counts decimals
                const FloatFormat f = type == u'F'   ? FloatFormat::Fixed
                                      : type == u'N' ? FloatFormat::Number
                                                     : FloatFormat::Currency;
                const int decimals = type == u'M' ? settings.currencyDecimals : 2;
                text = floatToStrF(v, f, 18, precision < 0 ? decimals : precision, settings);
            }
            break;
        }
        case u'S':
            if (a.kind() == K::String)
                text = a.stringValue();
            else if (a.kind() == K::Char)
                text = QString(a.charValue());
            else
                invalidFormat(fmt);
            // For strings the precision is a maximum length.
            if (precision >= 0 && precision < text.size())
                text.truncate(precision);
            break;
        case u'P':
            if (a.kind() != K::Pointer)
                invalidFormat(fmt);
            // Padded to the full size of a pointer, which is 16 digits where pointers take 8
            // bytes.
            text = padDigits(hexDigits(a.uintValue()), int(sizeof(void *) * 2));
            break;
        default:
            invalidFormat(fmt);
        }
        // The width is a minimum, so longer text is not cut.
        if (width > text.size()) {
            const QString pad(width - text.size(), QLatin1Char(' '));
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

// ---- FormatFloat -----------------------------------------------------------------------

namespace {

// What analyse() learns about one section. For "#,##0.00" it holds intPlaces 4, intZeros 1, both
// decimal counts 2 and thousands set.
struct FloatSection
{
    QString text;        // the section's characters, quotes kept
    int intZeros = 0;    // "0" placeholders before the decimal point, from the first "0"
    int intPlaces = 0;   // "0" and "#" placeholders before the decimal point
    int minDecimals = 0; // "0" placeholders after the decimal point
    int maxDecimals = 0; // "0" and "#" placeholders after the decimal point
    bool hasPoint = false;
    bool thousands = false;
    bool scientific = false;
    bool expPlus = false;
    // The number of zeros after the sign, used as a minimum: "E+00" prints an exponent of 5 as
    // +05.
    int expDigits = 0;
};

QStringList splitSections(const QString &pattern)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        // A semicolon inside quotes does not split. The quotes are kept because analyse() and
        // render() have to recognise the literals again.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            current += c;
        } else if (c == QLatin1Char(';')) {
            sections << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last section is added even when it is empty, so the list has at least one entry.
    sections << current;
    return sections;
}

FloatSection analyse(const QString &text)
{
    FloatSection s;
    s.text = text;
    QChar quote;
    bool seenZero = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        // The zeros after "E+" belong to the exponent and must not be counted as digit
        // placeholders.
        if (s.scientific)
            break;
        switch (c.unicode()) {
        case '"':
        case '\'':
            quote = c;
            break;
        case '0':
        case '#':
            if (s.hasPoint) {
                ++s.maxDecimals;
                // The minimum jumps to the position of the last 0, so a # before it is required
                // too: ".#0#" has a minimum of 2 and a maximum of 3.
                if (c == QLatin1Char('0'))
                    s.minDecimals = s.maxDecimals;
            } else {
                ++s.intPlaces;
                if (c == QLatin1Char('0'))
                    seenZero = true;
                // From the first 0 on, a # also forces a digit: "0##" prints 7 as "007".
                if (seenZero)
                    ++s.intZeros;
            }
            break;
        case '.':
            s.hasPoint = true;
            break;
        case ',':
            // One comma before the point turns on grouping for the whole integer part; where it
            // stands makes no difference.
            if (!s.hasPoint)
                s.thousands = true;
            break;
        case 'E':
        case 'e':
            if (i + 1 < text.size() && (text[i + 1] == QLatin1Char('+') || text[i + 1] == QLatin1Char('-'))) {
                s.scientific = true;
                s.expPlus = text[i + 1] == QLatin1Char('+');
                for (qsizetype j = i + 2; j < text.size() && text[j] == QLatin1Char('0'); ++j)
                    ++s.expDigits;
            }
            break;
        default:
            break;
        }
    }
    return s;
}

// Lays the number's digits into the section's placeholders: the first integer
// placeholder takes every digit beyond the placeholders' count; literals
// stay where they stand.
QString render(const FloatSection &s, Decimal d, const FormatSettings &settings, bool withSign)
{
    int exponent = 0;
    if (s.scientific && !d.digits.empty()) {
        // The mantissa fills the integer placeholders. For 12345 and "0.00E+00", three digits are
        // kept, the exponent becomes 5 - 1 = 4 and the result is "1.23E+04". Rounding comes first
        // because a carry raises the exponent: 9.999 gives "1.00E+01".
        const int intCount = std::max(s.intPlaces, 1);
        roundTo(d, intCount + s.maxDecimals);
        exponent = d.exponent - intCount;
        d.exponent = intCount;
    }
    QString intDigits, fracDigits;
    bool zero = false;
    fixedParts(d, s.maxDecimals, intDigits, fracDigits, zero);
    // Zeros in optional places are dropped: 1.5 with "0.00#" has the fraction "500", which is cut
    // to "50".
    while (fracDigits.size() > s.minDecimals && fracDigits.endsWith(QLatin1Char('0')))
        fracDigits.chop(1);
    // A lone zero is removed so that "#.##" prints 0.5 as ".5"; the padding below puts it back for
    // "0.##".
    if (intDigits == QLatin1String("0"))
        intDigits.clear();
    if (intDigits.size() < s.intZeros)
        intDigits.prepend(QString(s.intZeros - intDigits.size(), QLatin1Char('0')));

    QString out;
    // The minus goes in front of leading literals as well: "$0" with -5 gives "-$5".
    if (withSign && d.negative && !zero)
        out += QLatin1Char('-');
    const qsizetype total = intDigits.size();
    qsizetype next = 0;
    auto emitUpTo = [&](qsizetype last) { // emits intDigits[next..last]
        for (; next <= last && next < total; ++next) {
            out += intDigits[next];
            // Grouping is done digit by digit, not with groupThousands(), because literals may
            // stand between the digits.
            if (s.thousands && next < total - 1 && (total - 1 - next) % 3 == 0)
                out += settings.thousandSeparator;
        }
    };
    int placeholder = 0;
    bool pointDone = false;
    int fracIndex = 0;
    QChar quote;
    const QString &t = s.text;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            continue;
        }
        if (s.scientific && (c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < t.size()
            && (t[i + 1] == QLatin1Char('+') || t[i + 1] == QLatin1Char('-'))) {
            // Integer digits not yet written must come out before the exponent. The sign and zeros
            // after the E are then skipped, since exponentText() has already written them.
            emitUpTo(total - 1);
            out += c + exponentText(exponent, s.expDigits, s.expPlus);
            ++i;
            while (i + 1 < t.size() && t[i + 1] == QLatin1Char('0'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!pointDone) {
                ++placeholder;
                // Leaves one digit for each placeholder still to come. 1234 with "0-00" has three
                // placeholders: the first emits "12", the others "3" and "4", giving "12-34". With
                // fewer digits than placeholders the first ones emit nothing.
                emitUpTo(total - (s.intPlaces - placeholder) - 1);
            } else {
                if (fracIndex < fracDigits.size())
                    out += fracDigits[fracIndex];
                ++fracIndex;
            }
            continue;
        }
        if (c == QLatin1Char('.')) {
            if (!pointDone) {
                // Also covers a section without integer placeholders: ".00" prints 12.5 as
                // "12.50". The separator is left out when no fraction digits remain, so "0.##"
                // prints 3 as "3".
                emitUpTo(total - 1);
                if (!fracDigits.isEmpty())
                    out += settings.decimalSeparator;
                pointDone = true;
            }
            continue;
        }
        if (c == QLatin1Char(','))
            continue;
        out += c;
    }
    // The condition keeps digits out of sections that consist of literal text alone.
    if (s.intPlaces > 0 || s.hasPoint || s.scientific)
        emitUpTo(total - 1);
    return out;
}

} // namespace

QString formatFloat(const QString &pattern, double value, const FormatSettings &settings)
{
    const Decimal d = decimalOf(value);
    if (d.special)
        return d.text;
    if (pattern.isEmpty())
        return floatToStr(value, settings);
    const QStringList sections = splitSections(pattern);
    auto sectionAt = [&](int k) -> QString {
        return k < sections.size() && !sections[k].isEmpty() ? sections[k] : QString();
    };
    const bool isZero = d.digits.empty();
    // The value itself is tested, before any rounding: 0.001 with "0.00;;none" is not zero, uses
    // the first section and prints "0.00".
    if (isZero && !sectionAt(2).isEmpty())
        return render(analyse(sectionAt(2)), d, settings, false);
    // The second section has to show the sign itself: "0.00;(0.00)" turns -5 into "(5.00)". If it
    // is missing or empty, the first section is used with a minus in front.
    if (d.negative && !isZero && !sectionAt(1).isEmpty())
        return render(analyse(sectionAt(1)), d, settings, false);
    const FloatSection first = analyse(sections.value(0));
    if (first.intPlaces == 0 && first.maxDecimals == 0 && !first.scientific
        && !sections.value(0).isEmpty()) {
        // A section without placeholders is literal text.
        return render(first, d, settings, false);
    }
    return render(first, d, settings, true);
}

// ---- Parsing numbers ---------------------------------------------------------------

bool tryStrToInt64(const QString &text, qint64 &value)
{
    // Only the left side is trimmed, so a trailing blank reaches the digit loop and makes the call
    // fail.
    const QString trimmed = trimLeft(text);
    QStringView v(trimmed);
    bool negative = false;
    if (!v.isEmpty() && (v[0] == QLatin1Char('-') || v[0] == QLatin1Char('+'))) {
        negative = v[0] == QLatin1Char('-');
        v = v.mid(1);
    }
    int base = 10;
    if (v.startsWith(QLatin1Char('$'))) {
        base = 16;
        v = v.mid(1);
    } else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        v = v.mid(2);
    }
    if (v.isEmpty())
        return false;
    quint64 magnitude = 0;
    for (QChar c : v) {
        int digit;
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return false;
        // Tested before multiplying, so that magnitude * base + digit cannot pass the 64-bit
        // maximum and wrap.
        if (magnitude > (std::numeric_limits<quint64>::max() - quint64(digit)) / quint64(base))
            return false;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    if (base == 16 && !negative) {
        // Hexadecimal spells the bit pattern: $FFFFFFFFFFFFFFFF is -1.
        value = qint64(magnitude);
        return true;
    }
    // The negative range reaches one further: -9223372036854775808 is accepted, the same number
    // without the minus is not. Hexadecimal with a minus is checked here too, so "-$10" is -16.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return false;
    value = negative ? qint64(quint64(0) - magnitude) : qint64(magnitude);
    return true;
}

bool tryStrToInt(const QString &text, int &value)
{
    qint64 v = 0;
    if (!tryStrToInt64(text, v))
        return false;
    const QStringView t(text);
    // The text has already passed tryStrToInt64(), so a "$" or "0x" found anywhere in it can only
    // be the prefix.
    const bool hex = t.contains(QLatin1Char('$')) || t.contains(QLatin1String("0x"), Qt::CaseInsensitive);
    if (hex && v >= 0 && v <= 0xFFFFFFFFLL)
        v = qint32(quint32(v)); // $FFFFFFFF is -1 for a 32-bit integer
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

int strToInt(const QString &text)
{
    int v = 0;
    if (!tryStrToInt(text, v))
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

int strToIntDef(const QString &text, int defaultValue)
{
    int v = 0;
    // The default is returned for numbers out of range as well as for malformed text.
    return tryStrToInt(text, v) ? v : defaultValue;
}

qint64 strToInt64Def(const QString &text, qint64 defaultValue)
{
    qint64 v = 0;
    return tryStrToInt64(text, v) ? v : defaultValue;
}

bool tryStrToFloat(const QString &text, double &value, const FormatSettings &settings)
{
    const QString trimmed = trim(text);
    const QStringView v(trimmed);
    if (v.isEmpty())
        return false;
    // Collects the accepted characters with '.' in place of the settings' separator, the form
    // handed to strtod().
    QByteArray ascii;
    ascii.reserve(v.size());
    qsizetype i = 0;
    // Reading past the end gives a null character, which matches no digit or sign, so the loops
    // need no bounds tests.
    auto at = [&](qsizetype k) { return k < v.size() ? v[k] : QChar(); };
    if (at(i) == QLatin1Char('+') || at(i) == QLatin1Char('-'))
        ascii += char(v[i++].unicode());
    bool digits = false;
    while (at(i).unicode() >= '0' && at(i).unicode() <= '9') {
        ascii += char(v[i++].unicode());
        digits = true;
    }
    if (at(i) == settings.decimalSeparator) {
        ascii += '.';
        ++i;
        while (at(i).unicode() >= '0' && at(i).unicode() <= '9') {
            ascii += char(v[i++].unicode());
            digits = true;
        }
    }
    // Digits on one side of the separator are enough: "5." and ".5" pass, a lone separator does
    // not.
    if (!digits)
        return false;
    if (at(i) == QLatin1Char('e') || at(i) == QLatin1Char('E')) {
        ascii += 'e';
        ++i;
        if (at(i) == QLatin1Char('+') || at(i) == QLatin1Char('-'))
            ascii += char(v[i++].unicode());
        bool expDigits = false;
        while (at(i).unicode() >= '0' && at(i).unicode() <= '9') {
            ascii += char(v[i++].unicode());
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    // Anything unread, such as a thousand separator or an inner blank, makes the text invalid.
    if (i != v.size())
        return false;
    char *end = nullptr;
    const double d = std::strtod(ascii.constData(), &end);
    // Spellings such as "inf" have been refused by the scan above; the finite test rejects numbers
    // that overflow, such as 1e999.
    if (end != ascii.constData() + ascii.size() || !std::isfinite(d))
        return false;
    value = d;
    return true;
}

double strToFloat(const QString &text, const FormatSettings &settings)
{
    double v = 0;
    if (!tryStrToFloat(text, v, settings))
        throw ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

double strToFloatDef(const QString &text, double defaultValue, const FormatSettings &settings)
{
    double v = 0;
    return tryStrToFloat(text, v, settings) ? v : defaultValue;
}

} // namespace zb::platform
