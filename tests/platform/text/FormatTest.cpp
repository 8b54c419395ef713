/*
 * Checks printf-style formatting with typed arguments, number patterns, and the parsing of
 * integers and floats from text. Successful formats are rows holding a callable whose result is
 * compared as text; failing ones must raise ConvertError with an exact message that quotes the
 * whole format string. Patterns and parsing use plain data tables. Integer parsing is checked in
 * three forms: a try function that returns a flag, a Def function that returns a fallback, and one
 * that throws.
 */
#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zb::platform;

namespace {

// make holds a call because each row passes its own number and types of arguments, and the types
// matter: under x, -1 prints as FFFFFFFF when it is an int and as sixteen F digits when it is a
// qint64. The call runs inside the loop, under the trace of its row.
struct Case
{
    const char *name;
    std::function<QString()> make;
    const char *expected;
};

} // namespace

TEST(Format, Specifiers)
{
    // An index also moves the sequence: in %1:s %s %0:s the first takes b, the next goes on to c,
    // and the last goes back to a. A star takes its own argument ahead of the value, so 4, 42
    // prints 42 in a width of 4, and 1, 2.25 prints 2.3 with one decimal.
    const Case cases[] = {
        {"plain", [] { return format(QStringLiteral("%d"), 42); }, "42"},
        {"width", [] { return format(QStringLiteral("[%5d]"), 42); }, "[   42]"},
        {"left", [] { return format(QStringLiteral("[%-5d]"), 42); }, "[42   ]"},
        {"precision pads digits after the sign", [] { return format(QStringLiteral("%.3d"), -5); }, "-005"},
        {"zero is part of the width", [] { return format(QStringLiteral("[%05d]"), 3); }, "[    3]"},
        {"width 0 precision 2", [] { return format(QStringLiteral("%0.2d:%2.2d"), 7, 9); }, "07:09"},
        {"int64", [] { return format(QStringLiteral("%d"), qint64(-9000000000)); }, "-9000000000"},
        {"u of a negative int", [] { return format(QStringLiteral("%u"), -1); }, "4294967295"},
        {"u of an unsigned", [] { return format(QStringLiteral("%4u"), 7u); }, "   7"},
        {"hex is upper case", [] { return format(QStringLiteral("%x %X"), 255, 171); }, "FF AB"},
        {"hex of a negative int", [] { return format(QStringLiteral("%x"), -1); }, "FFFFFFFF"},
        {"crc style", [] { return format(QStringLiteral("%.8x"), 0xCBF43926u); }, "CBF43926"},
        {"hex precision", [] { return format(QStringLiteral("%.8x|%.2x"), 255, 4095); }, "000000FF|FFF"},
        {"hex of a negative int64", [] { return format(QStringLiteral("%.4x"), qint64(-1)); }, "FFFFFFFFFFFFFFFF"},
        {"string", [] { return format(QStringLiteral("%s=%s"), QStringLiteral("URL"), "http://a"); }, "URL=http://a"},
        {"string precision truncates", [] { return format(QStringLiteral("%.2s"), "abc"); }, "ab"},
        {"string width", [] { return format(QStringLiteral("[%4s][%-4s]"), "ab", "cd"); }, "[  ab][cd  ]"},
        {"char as string", [] { return format(QStringLiteral("%s%s"), QChar(u'x'), 'y'); }, "xy"},
        {"fixed default", [] { return format(QStringLiteral("%f"), 1.5); }, "1.50"},
        {"fixed rounds half away", [] { return format(QStringLiteral("%.2f|%.0f|%.0f"), 0.125, 2.5, -2.5); }, "0.13|3|-3"},
        {"fixed of a binary fraction below half", [] { return format(QStringLiteral("%.2f"), 1.005); }, "1.00"},
        {"fixed carries", [] { return format(QStringLiteral("%4.1f|%5.1f"), 99.95, 3.14159); }, "100.0|  3.1"},
        {"negative zero drops the sign", [] { return format(QStringLiteral("%.1f"), -0.04); }, "0.0"},
        {"exponent", [] { return format(QStringLiteral("%e"), 1.5); }, "1.50000000000000E+000"},
        {"exponent precision", [] { return format(QStringLiteral("%.3e"), -12345.678); }, "-1.23E+004"},
        {"exponent small", [] { return format(QStringLiteral("%.2e"), 0.000123); }, "1.2E-004"},
        {"general", [] { return format(QStringLiteral("%g|%g|%g"), 0.5, 100.0, 1.0 / 3); }, "0.5|100|0.333333333333333"},
        {"general precision", [] { return format(QStringLiteral("%.3g"), 2.71828); }, "2.72"},
        {"number", [] { return format(QStringLiteral("%n"), 1234567.891); }, "1,234,567.89"},
        {"number no decimals", [] { return format(QStringLiteral("%.0n|%.0n"), 1234.5, 999.0); }, "1,235|999"},
        {"currency", [] { return format(QStringLiteral("%m|%m"), 1234.5, -0.5); }, "$1,234.50|($0.50)"},
        {"index", [] { return format(QStringLiteral("%1:s %0:s"), "a", "b"); }, "b a"},
        {"index then sequence", [] { return format(QStringLiteral("%1:s %s %0:s"), "a", "b", "c"); }, "b c a"},
        {"star width and precision", [] { return format(QStringLiteral("[%*d][%.*f][%-*d]"), 4, 42, 1, 2.25, 3, 7); }, "[  42][2.3][7  ]"},
        {"percent", [] { return format(QStringLiteral("100%% of %d%%"), 5); }, "100% of 5%"},
        {"no specifiers", [] { return format(QStringLiteral("plain text")); }, "plain text"},
        {"extra arguments ignored", [] { return format(QStringLiteral("%d"), 1, 2); }, "1"},
        {"upper-case types", [] { return format(QStringLiteral("%D %S"), 3, "x"); }, "3 x"},
        {"nan and infinity", [] { return format(QStringLiteral("%f %f"), std::nan(""), -HUGE_VAL); }, "NAN -INF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make().toStdString(), c.expected);
    }
}

TEST(Format, PointerIsFullWidthHex)
{
    const QString text = format(QStringLiteral("%p"), reinterpret_cast<const void *>(quintptr(0xABC)));
    EXPECT_EQ(text.size(), int(sizeof(void *) * 2));
    // The leading zero shows the padding whether a pointer has 8 digits or 16.
    EXPECT_TRUE(text.endsWith(QLatin1String("0ABC")));
    EXPECT_EQ(format(QStringLiteral("%p"), nullptr), QString(int(sizeof(void *) * 2), QLatin1Char('0')));
}

TEST(Format, MismatchesRaiseConvertError)
{
    struct Bad
    {
        const char *name;
        std::function<QString()> make;
        const char *message;
    };
    // No argument is converted to fit: an integer under %f is refused just like text under %d. The
    // argument taken by a star is checked too. Running out of arguments has its own message.
    const Bad cases[] = {
        {"d with text", [] { return format(QStringLiteral("%d"), "x"); }, "Format '%d' invalid or incompatible with argument"},
        {"s with number", [] { return format(QStringLiteral("n=%s"), 1); }, "Format 'n=%s' invalid or incompatible with argument"},
        {"f with integer", [] { return format(QStringLiteral("%f"), 1); }, "Format '%f' invalid or incompatible with argument"},
        {"x with float", [] { return format(QStringLiteral("%x"), 1.0); }, "Format '%x' invalid or incompatible with argument"},
        {"p with integer", [] { return format(QStringLiteral("%p"), 1); }, "Format '%p' invalid or incompatible with argument"},
        {"unknown type", [] { return format(QStringLiteral("%q"), 1); }, "Format '%q' invalid or incompatible with argument"},
        {"trailing percent", [] { return format(QStringLiteral("50%"), 1); }, "Format '50%' invalid or incompatible with argument"},
        {"star with text", [] { return format(QStringLiteral("%*d"), "w", 1); }, "Format '%*d' invalid or incompatible with argument"},
        {"missing", [] { return format(QStringLiteral("%d and %d"), 1); }, "No argument for format '%d and %d'"},
        {"index past the end", [] { return format(QStringLiteral("%3:s"), "a"); }, "No argument for format '%3:s'"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.make();
            ADD_FAILURE() << "no error";
        } catch (const ConvertError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
        }
    }
}

TEST(Format, HugeWidthIsBounded)
{
    // The width is capped at 100000 characters; without a bound this call would ask for about 2 GB
    // of UTF-16 text.
    EXPECT_EQ(format(QStringLiteral("%999999999d"), 1).size(), 100000);
}

TEST(FormatFloat, Patterns)
{
    // 0 forces a digit and # drops a missing one, so 0.5 under #.## is .5. Whole digits beyond the
    // placeholders are kept. Sections run positive, negative, zero; a negative section supplies
    // its own sign, giving (2.5), while a single section gets a minus before its literal text,
    // giving -$1,234. Literals among the digits keep their place: 000-0000 splits 5551234 into
    // 555-1234.
    const struct
    {
        const char *pattern;
        double value;
        const char *expected;
    } cases[] = {
        {"0.00", 3.14159, "3.14"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", 999, "999"},
        {"#.##", 0.5, ".5"},
        {"0.###", 2, "2"},
        {"0.###", 2.71828, "2.718"},
        {"000", 7, "007"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.0E-0", 0.00123, "1.2E-3"},
        {"0.0;(0.0);zero", -2.5, "(2.5)"},
        {"0.0;(0.0);zero", 0, "zero"},
        {"0.0;(0.0);zero", 1.25, "1.3"},
        {"$#,##0", -1234, "-$1,234"},
        {"\"Total: \"0", 5, "Total: 5"},
        {"000-0000", 5551234, "555-1234"},
        {"0", 123456, "123456"},
        {"", 1.5, "1.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.pattern), c.value).toStdString(), c.expected);
    }
    EXPECT_EQ(floatToStr(1e20), QStringLiteral("1E20"));
    EXPECT_EQ(floatToStr(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(floatToStr(123.456), QStringLiteral("123.456"));
    EXPECT_EQ(floatToStr(0.00001), QStringLiteral("0.00001"));
    EXPECT_EQ(floatToStr(0.000001), QStringLiteral("1E-6"));
}

TEST(ParseNumbers, IntegersAndFloats)
{
    // Leading blanks are accepted but trailing ones are not. Hex covers the full 32 bits, so
    // $FFFFFFFF wraps to -1, while decimal 2147483648, one past INT_MAX, is refused.
    const struct
    {
        const char *text;
        bool ok;
        int value;
    } ints[] = {
        {"12", true, 12},   {"  -7", true, -7},       {"+7", true, 7},
        {"$FF", true, 255}, {"0x1f", true, 31},        {"$FFFFFFFF", true, -1},
        {"12 ", false, 0},  {"", false, 0},            {"abc", false, 0},
        {"1.5", false, 0},  {"2147483648", false, 0},  {"-2147483648", true, INT_MIN},
        {"$", false, 0},    {"99999999999999999999", false, 0},
    };
    for (const auto &c : ints) {
        SCOPED_TRACE(c.text);
        int v = 12345;
        EXPECT_EQ(tryStrToInt(QString::fromUtf8(c.text), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        // -99 is no row's value, so the fallback cannot be mistaken for a parsed number.
        EXPECT_EQ(strToIntDef(QString::fromUtf8(c.text), -99), c.ok ? c.value : -99);
    }
    EXPECT_THROW(strToInt(QStringLiteral("x1")), ConvertError);
    EXPECT_EQ(strToInt64Def(QStringLiteral("9000000000"), 0), 9000000000LL);

    // Unlike the integers, a float may have blanks on both sides.
    EXPECT_DOUBLE_EQ(strToFloat(QStringLiteral(" 1.5e3 ")), 1500.0);
    EXPECT_DOUBLE_EQ(strToFloat(QStringLiteral("-.25")), -0.25);
    EXPECT_DOUBLE_EQ(strToFloatDef(QStringLiteral("1,5"), 9), 9);
    EXPECT_DOUBLE_EQ(strToFloatDef(QStringLiteral("1e"), 9), 9);
    EXPECT_DOUBLE_EQ(strToFloatDef(QStringLiteral("."), 9), 9);
    // Overflow gives the fallback, not infinity.
    EXPECT_DOUBLE_EQ(strToFloatDef(QStringLiteral("1e999"), 9), 9);
    EXPECT_THROW(strToFloat(QStringLiteral("nan")), ConvertError);
}
