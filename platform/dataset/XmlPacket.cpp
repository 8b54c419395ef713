// The XML data-packet form (layout in docs/dataset-packets.md).
#include "platform/dataset/Packet.h"

#include "platform/dataset/Record.h"
#include "platform/dataset/Values.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

namespace zb::dataset {

namespace {

// Turns a table of records, with its params and index definitions, into an XML data packet and
// reads such a packet back. writeXmlPacket lets a stream writer produce the metadata while
// RowWriter puts the rows directly into the same byte array; the columns of a text that XML cannot
// carry go as base64. readXmlPacket first tries a fast route, in which the stream reader handles
// the metadata and RowScanner takes the rows from the raw bytes. If the scanner meets something it
// does not take, FastMiss ends that attempt, its partial result is dropped and the whole packet is
// read again by the stream reader. Both routes share readXml's lambdas for finding columns,
// converting values and appending rows. Field definitions must come before the rows, because the
// table is built from them once.
struct TypeName
{
    FieldType type;
    // Three of these names serve more than one type: "r8" is Float or Currency, "i4" is Integer or
    // AutoInc, and "bin.hex" is one of the two memo types or a Blob. The subType is what tells
    // them apart again in typeOf().
    const char *fieldType;
    const char *subType; // null: none
};

// Written forms; the reader also takes the others listed in typeOf().
const TypeName kTypes[] = {
    {FieldType::String, "string", nullptr},       {FieldType::WideString, "string.uni", nullptr},
    {FieldType::Smallint, "i2", nullptr},         {FieldType::Integer, "i4", nullptr},
    {FieldType::Word, "ui2", nullptr},            {FieldType::Largeint, "i8", nullptr},
    {FieldType::Boolean, "boolean", nullptr},     {FieldType::Float, "r8", nullptr},
    {FieldType::Currency, "r8", "Money"},         {FieldType::BCD, "fixed", nullptr},
    {FieldType::Date, "date", nullptr},           {FieldType::Time, "time", nullptr},
    {FieldType::DateTime, "dateTime", nullptr},   {FieldType::Memo, "bin.hex", "Text"},
    {FieldType::WideMemo, "bin.hex", "WideText"}, {FieldType::Blob, "bin.hex", "Binary"},
    {FieldType::AutoInc, "i4", "Autoinc"},
};

// Linear lookup in the table of written forms. A type that has no entry gets the first one,
// "string", so the order of kTypes matters: its first entry is also the fallback.
const TypeName &nameOf(FieldType t)
{
    for (const TypeName &n : kTypes)
        if (n.type == t)
            return n;
    return kTypes[0];
}

// The inverse of nameOf(), without regard to case and wider than what is written. Narrow integers
// that have no type of their own go to one that holds their values: "ui1" to Smallint, "ui4" to
// Largeint. An unlisted subtype falls back to the plain type, and an unlisted name gives Unknown,
// which readXml turns into an error for fields and params.
FieldType typeOf(const QString &fieldType, const QString &subType)
{
    const QString ft = fieldType.toLower();
    const QString st = subType.toLower();
    if (ft == QLatin1String("string") || ft == QLatin1String("string.ansi"))
        return FieldType::String;
    if (ft == QLatin1String("string.uni"))
        return FieldType::WideString;
    if (ft == QLatin1String("i1") || ft == QLatin1String("i2") || ft == QLatin1String("ui1"))
        return FieldType::Smallint;
    if (ft == QLatin1String("ui2"))
        return FieldType::Word;
    if (ft == QLatin1String("i4"))
        return st == QLatin1String("autoinc") ? FieldType::AutoInc : FieldType::Integer;
    if (ft == QLatin1String("ui4") || ft == QLatin1String("i8") || ft == QLatin1String("ui8"))
        return FieldType::Largeint;
    if (ft == QLatin1String("boolean"))
        return FieldType::Boolean;
    if (ft == QLatin1String("r8") || ft == QLatin1String("r4"))
        return st == QLatin1String("money") ? FieldType::Currency : FieldType::Float;
    if (ft == QLatin1String("fixed") || ft == QLatin1String("fixedfmt"))
        return FieldType::BCD;
    if (ft == QLatin1String("date"))
        return FieldType::Date;
    if (ft == QLatin1String("time"))
        return FieldType::Time;
    if (ft == QLatin1String("datetime") || ft == QLatin1String("sqldatetime"))
        return FieldType::DateTime;
    if (ft == QLatin1String("bin.hex")) {
        if (st == QLatin1String("text"))
            return FieldType::Memo;
        if (st == QLatin1String("widetext"))
            return FieldType::WideMemo;
        return FieldType::Blob;
    }
    return FieldType::Unknown;
}

// Field names become row attribute names: characters a name may not hold
// are written as _xHHHH_ (and "_x" itself as _x005F_x).
QString encodeName(const QString &name)
{
    // Examples: "Unit Price" becomes "Unit_x0020_Price", "2nd" becomes "_x0032_nd" because a name
    // may not start with a digit, and "a_xb" becomes "a_x005F_xb" so that it cannot be mistaken
    // for an escape. The reader does not decode these names: it encodes its own field names in the
    // same way and compares the results, so a change here alters which attributes of existing
    // packets are found.
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool first = out.isEmpty();
        const bool ok = c.isLetter() || c == QLatin1Char('_')
            || (!first && (c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-')));
        const bool escapeUnderscore = c == QLatin1Char('_') && i + 1 < name.size() && name[i + 1] == QLatin1Char('x');
        // The number comes out in lower-case hex, so the whole escape is put in upper case and its
        // "_X" then set back to "_x". A surrogate pair is escaped as two units, one escape for
        // each half.
        if (ok && !escapeUnderscore && !c.isSurrogate())
            out += c;
        else
            out += QStringLiteral("_x%1_").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("_X"), QLatin1String("_x"));
    }
    return out;
}

// The same test on stored text (clean UTF-8): control characters and
// U+FFFE/U+FFFF (EF BF BE, EF BF BF).
bool needsEncoding(const char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = uchar(p[i]);
        // XML 1.0 does not allow these control characters even as character references, so
        // escaping cannot save them and base64 is the way out. Tab, line feed and carriage return
        // are allowed and are escaped by RowWriter instead.
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
            return true;
        if (c == 0xEF && i + 2 < n && uchar(p[i + 1]) == 0xBF && (uchar(p[i + 2]) == 0xBE || uchar(p[i + 2]) == 0xBF))
            return true;
    }
    return false;
}

bool needsEncoding(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF)
            return true;
        // UTF-16 text can also hold half a surrogate pair, which is no character at all. A
        // complete pair is stepped over as a unit, so that its low half is not taken for a stray
        // one.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode()))
                return true;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return true;
        }
    }
    return false;
}

// Zero-padded decimal digits of v (0 <= v < 10^width).
void putDigits(char *out, int &len, int v, int width)
{
    // Fills from the last digit backwards, so leading places become zeros: 7 in a width of 3 gives
    // "007". A value too large for the width would lose its leading digits without notice, hence
    // the range the callers must keep.
    for (int i = width - 1; i >= 0; --i, v /= 10)
        out[len + i] = char('0' + v % 10);
    len += width;
}

// "hh:mm:ssmmm"
void putTime(const QTime &t, char *out, int &len)
{
    putDigits(out, len, t.hour(), 2);
    out[len++] = ':';
    putDigits(out, len, t.minute(), 2);
    out[len++] = ':';
    putDigits(out, len, t.second(), 2);
    putDigits(out, len, t.msec(), 3);
}

// The written form of a date or time value: "yyyymmdd" (Date),
// "hh:mm:ssmmm" (Time), both joined by 'T' (DateTime). False for values
// the date form cannot hold and sub-millisecond times: those travel as the
// plain number. out holds at least 24 bytes.
bool dateTimeChars(double d, FieldType type, char *out, int &len)
{
    len = 0;
    // A value counts days, so this is its number of milliseconds. It has to lie within a
    // thousandth of a whole one, which leaves room for the rounding of a double: 0.5 gives
    // 43200000 and is written as "12:00:00000", while a value half a millisecond further on is
    // refused.
    const double ms = d * 86400000.0;
    if (!std::isfinite(ms) || std::fabs(ms - std::round(ms)) >= 1e-3)
        return false;
    // A Time is a fraction of one day. Values below 0 or from 1 upwards would lose their day part
    // in this form, so they are left to the plain number.
    if (type == FieldType::Time) {
        if (!(d >= 0 && d < 1))
            return false;
        putTime(timeOfValue(d), out, len);
        return true;
    }
    const QDate date = dateOfValue(d);
    // The form has exactly four places for the year, so years outside 1 to 9999 do not fit. All
    // refusals come before the first character is put down. The longest form, a DateTime such as
    // "20240131T12:30:45007", takes 20 characters of the buffer.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return false;
    putDigits(out, len, date.year(), 4);
    putDigits(out, len, date.month(), 2);
    putDigits(out, len, date.day(), 2);
    if (type == FieldType::DateTime) {
        out[len++] = 'T';
        putTime(timeOfValue(d), out, len);
    }
    return true;
}

// The shortest text that reads back as the same double, so a number survives the way through a
// packet unchanged. It may use an exponent, which plainDouble() accepts.
QString numberText(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

// The text of one value as a QVariant, used for params and for the types RowWriter has no direct
// form for. The base64 flag concerns text types alone; a Blob is base64 whatever the flag says,
// and parseValue() decodes it on the same terms. The result is not escaped yet.
QString valueText(const QVariant &v, FieldType type, bool base64)
{
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        return base64 ? QString::fromLatin1(values::stringOf(v).toUtf8().toBase64()) : values::stringOf(v);
    case FieldType::Boolean:
        return values::boolOf(v) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
        return numberText(values::doubleOf(v));
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime: {
        const double d = values::doubleOf(v);
        char text[24];
        int len;
        return dateTimeChars(d, type, text, len) ? QString::fromLatin1(text, len) : numberText(d);
    }
    case FieldType::Blob:
        return QString::fromLatin1(values::bytesOf(v).toBase64());
    default:
        return values::toText(v, type);
    }
}

// Reads exactly n digits at pos. The length is tested first, so a short text gives false and is
// not read past its end, and out is set on success alone.
bool digitsAt(const QString &s, qsizetype pos, qsizetype n, int &out)
{
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (qsizetype i = pos; i < pos + n; ++i) {
        if (!s[i].isDigit())
            return false;
        v = v * 10 + s[i].digitValue();
    }
    out = v;
    return true;
}

bool parseDate(const QString &s, qsizetype pos, QDate &d)
{
    int y, m, day;
    if (!digitsAt(s, pos, 4, y) || !digitsAt(s, pos + 4, 2, m) || !digitsAt(s, pos + 6, 2, day))
        return false;
    // The digits may still name a day that does not exist, such as "20230230"; QDate decides that,
    // and the caller then tries the other forms.
    d = QDate(y, m, day);
    return d.isValid();
}

bool parseTime(const QString &s, qsizetype pos, QTime &t)
{
    int h, m, sec, ms = 0;
    // The order of these tests matters: the size is checked before the separators are indexed, so
    // a text that ends early is refused and not read beyond its end.
    if (!digitsAt(s, pos, 2, h) || s.size() < pos + 8 || s[pos + 2] != QLatin1Char(':') || !digitsAt(s, pos + 3, 2, m)
        || s[pos + 5] != QLatin1Char(':') || !digitsAt(s, pos + 6, 2, sec))
        return false;
    // The time must run to the end of the text, with either no milliseconds or exactly three
    // digits of them: "12:30:45" and "12:30:45007" are taken, "12:30:4500" is not.
    qsizetype rest = s.size() - (pos + 8);
    if (rest == 3) {
        if (!digitsAt(s, pos + 8, 3, ms))
            return false;
    } else if (rest != 0) {
        return false;
    }
    t = QTime(h, m, sec, ms);
    return t.isValid();
}

// Converts the text of one attribute to the value of a field or param, for both reading routes. It
// tries the cheap number forms, then the packet's own date and base64 forms, and leaves the rest
// to values::convert. Bad input raises EDatabaseError without saying which field it was; the
// callers in readXml catch that and add the name.
QVariant parseValue(QStringView view, FieldType type, int size, bool base64)
{
    // Fast paths for the plain number forms; anything else goes through the
    // general conversion (which also gives its error texts).
    switch (type) {
    case FieldType::Integer: case FieldType::AutoInc: {
        bool ok = false;
        const int v = view.toInt(&ok);
        if (ok)
            return v;
        break;
    }
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD: {
        bool ok = false;
        const double v = view.toDouble(&ok);
        if (ok)
            return v;
        break;
    }
    case FieldType::Boolean:
        if (view == QLatin1String("TRUE"))
            return true;
        if (view == QLatin1String("FALSE"))
            return false;
        break;
    default:
        break;
    }
    const QString text = view.toString();
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo: {
        QString s = text;
        if (base64) {
            // Decoding stops at the first character that is not base64, so a damaged value is
            // reported and not loaded with part of its bytes missing.
            const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!r)
                throw EDatabaseError(QStringLiteral("bad base64 text"));
            s = QString::fromUtf8(r.decoded);
        }
        return values::convert(s, type, size);
    }
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime: {
        QDate d;
        QTime t;
        if (type == FieldType::Date && text.size() == 8 && parseDate(text, 0, d))
            return toDateValue(d);
        if (type == FieldType::Time && parseTime(text, 0, t))
            return toTimeValue(t);
        // 17 characters are eight for the date, the 'T', and eight for "hh:mm:ss"; the time
        // therefore starts at 9. A DateTime given as a bare eight-digit date is also taken, by the
        // next test, which must come before the number test below because eight digits would
        // convert as a day number too.
        if (type == FieldType::DateTime && text.size() >= 17 && text[8] == QLatin1Char('T') && parseDate(text, 0, d)
            && parseTime(text, 9, t))
            return toDateTimeValue(d, t);
        if (type == FieldType::DateTime && text.size() == 8 && parseDate(text, 0, d))
            return toDateValue(d);
        // A day number (what the date forms cannot hold): no date or time
        // text converts as a number, so the number is taken at once.
        bool ok = false;
        const double n = view.toDouble(&ok);
        if (ok && std::isfinite(n))
            return values::dateTimeNormal(n, type);
        return values::convert(text, type);
    }
    case FieldType::Blob: {
        const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            throw EDatabaseError(QStringLiteral("bad base64 data"));
        return r.decoded;
    }
    default:
        return values::convert(text, type, size);
    }
}

// Plain decimal integers: "0" or an optional '-' and up to 18 digits
// without leading zeros (any other form takes the general conversion).
bool plainInteger(QByteArrayView t, qlonglong &v)
{
    const bool negative = !t.isEmpty() && t[0] == '-';
    const QByteArrayView digits = t.sliced(negative ? 1 : 0);
    // 18 digits stay below the limit of a 64-bit integer (about 9.2 * 10^18), so the loop below
    // needs no overflow test. "007" and "-0" are refused here and go to the general conversion.
    if (digits.isEmpty() || digits.size() > 18 || (digits[0] == '0' && (digits.size() > 1 || negative)))
        return false;
    qlonglong u = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        u = u * 10 + (c - '0');
    }
    v = negative ? -u : u;
    return true;
}

// Plain decimal numbers: -?digits(.digits)?([eE][+-]?digits)? within the
// range of a double.
bool plainDouble(QByteArrayView t, double &v)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    // Steps over a run of digits and tells whether there was at least one, so that "5.", ".5" and
    // "1e" are refused.
    auto digitsFrom = [&] {
        const qsizetype from = i;
        while (i < n && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < n && t[i] == '-')
        ++i;
    if (!digitsFrom())
        return false;
    if (i < n && t[i] == '.' && (++i, !digitsFrom()))
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (!digitsFrom())
            return false;
    }
    if (i != n)
        return false;
    // The form is checked by hand first because from_chars also takes words such as "inf" and
    // stops quietly at the first character it cannot use. What is left for it to refuse is a
    // number out of range, such as "1e999".
    const auto r = std::from_chars(t.data(), t.data() + n, v);
    return r.ec == std::errc() && r.ptr == t.data() + n && std::isfinite(v);
}

// The value of a number field given in a plain form, as parseValue would
// give it; false for any other form or type, and for integers out of the
// field's range (parseValue gives their errors).
bool parsePlainNumber(QByteArrayView t, FieldType type, QVariant &out)
{
    // out is assigned on success alone, so after false the caller's slot still holds what it held
    // before and the value can go through parseValue().
    switch (type) {
    case FieldType::Integer: case FieldType::AutoInc: case FieldType::Smallint: case FieldType::Word:
    case FieldType::Largeint: {
        qlonglong v;
        if (!plainInteger(t, v))
            return false;
        // plainInteger() yields at most 18 digits, which fit a Largeint without a further test.
        // The smaller types are stored as int once integerFits() has passed them.
        if (type == FieldType::Largeint) {
            out = QVariant::fromValue<qlonglong>(v);
            return true;
        }
        if (!integerFits(v, type))
            return false;
        out = int(v);
        return true;
    }
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD: {
        double v;
        if (!plainDouble(t, v))
            return false;
        out = v;
        return true;
    }
    default:
        return false;
    }
}

bool nameIs(QStringView name, const char *expected) { return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0; }

// The value of the first attribute of that name, without regard to case. A missing attribute gives
// a null string, which isEmpty() does not tell from an empty value; where that matters, hasAttr()
// is asked first.
QString attr(const QXmlStreamAttributes &attrs, const char *name)
{
    for (const QXmlStreamAttribute &a : attrs)
        if (nameIs(a.name(), name))
            return a.value().toString();
    return QString();
}

bool hasAttr(const QXmlStreamAttributes &attrs, const char *name)
{
    for (const QXmlStreamAttribute &a : attrs)
        if (nameIs(a.name(), name))
            return true;
    return false;
}

// Writes ROW elements straight into the packet's bytes: ` name="value"`
// per non-null column, values escaped as the stream writer escapes
// attribute values.
class RowWriter
{
public:
    // Holds references to the packet, the source and the base64 flags, so these must outlive it.
    // The ` name="` prefixes are made once here and then copied per row. Call reserve() before the
    // rows and flush() after the last one: write() empties its buffer into the packet only when it
    // has filled up.
    RowWriter(QByteArray &out, const PacketSource &src, const std::vector<QString> &attrNames,
              const std::vector<bool> &base64)
        : m_packet(out), m_src(src), m_layout(src.table->layout()), m_base64(base64), m_at(size_t(m_layout.count()))
    {
        for (const QString &n : attrNames)
            m_prefix.push_back(" " + n.toUtf8() + "=\"");
    }

    void write(const Row *row)
    {
        // Locates the columns of the record in one pass; a null pointer marks a null column, which
        // is written as no attribute. Two indexes are in play below: i is the place in the packet
        // (m_prefix, m_base64), c the table's column (m_at, the layout's types).
        m_layout.findAll(row->rec, m_at.data());
        m_out.append("<ROW", 4);
        for (size_t i = 0; i < m_src.columns.size(); ++i) {
            const int c = m_src.columns[i];
            const char *v = m_at[size_t(c)];
            if (!v)
                continue;
            m_out.append(m_prefix[i].constData(), size_t(m_prefix[i].size()));
            value(v, m_layout.types[size_t(c)], m_base64[i]);
            m_out.push_back('"');
        }
        m_out.append("/>", 2);
        if (m_out.size() >= kFlushBytes)
            flush();
    }

    // Room in the packet for about what the rows will take (reserved room
    // costs nothing until it is written).
    void reserve()
    {
        // An estimate that need not be exact, since the array grows if it falls short. The 8
        // covers "<ROW" and "/>", the 1 per column its closing quote. For columns ID and Name the
        // prefixes are 5 and 7 bytes, which gives 8 + 6 + 8 = 22 bytes a row besides the values,
        // counted at twice the record's size.
        size_t bytes = 0, prefixes = 8;
        for (const Row *row : *m_src.rows)
            bytes += row->size;
        for (const QByteArray &p : m_prefix)
            prefixes += size_t(p.size()) + 1;
        m_packet.reserve(m_packet.size() + qsizetype(bytes * 2 + m_src.rows->size() * prefixes));
        m_out.reserve(kFlushBytes + 4096);
    }
    void flush()
    {
        m_packet.append(m_out.data(), qsizetype(m_out.size()));
        m_out.clear();
    }

private:
    void escaped(const char *p, qsizetype n)
    {
        // Copies the stretches between special characters in one piece: a<b goes out as "a",
        // "&lt;" and "b". Working on bytes is sound for UTF-8, as the bytes of a multi-byte
        // character are all 0x80 or above and cannot match a case. Tab and line ends need
        // references because an XML reader turns raw ones in an attribute into blanks.
        qsizetype from = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char *rep;
            switch (p[i]) {
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '&': rep = "&amp;"; break;
            case '"': rep = "&quot;"; break;
            case '\t': rep = "&#9;"; break;
            case '\n': rep = "&#10;"; break;
            case '\r': rep = "&#13;"; break;
            default: continue;
            }
            m_out.append(p + from, size_t(i - from));
            m_out.append(rep);
            from = i + 1;
        }
        m_out.append(p + from, size_t(n - from));
    }
    // Appends by cutting each character to one byte, so it may be given Latin-1 text alone. It
    // does no escaping either; number texts need none.
    void latin1(const QString &s)
    {
        const size_t at = m_out.size();
        m_out.resize(at + size_t(s.size()));
        char *d = m_out.data() + at;
        for (qsizetype k = 0; k < s.size(); ++k)
            d[k] = char(s[k].unicode());
    }
    void integer(qint64 v)
    {
        char buf[24];
        char *e = buf + sizeof buf, *b = e;
        // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose
        // positive counterpart a qint64 cannot hold. The do loop makes sure that 0 yields a digit.
        // The longest result is 19 digits and a sign, within the 24 bytes.
        quint64 u = v < 0 ? 0 - quint64(v) : quint64(v);
        do {
            *--b = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0)
            *--b = '-';
        m_out.append(b, size_t(e - b));
    }
    // Writes a stored value without making a QVariant of it. A variable-length value is a 4-byte
    // length followed by its bytes, hence v + 4. The forms must agree with valueText() and
    // parseValue(): if one changes, the others have to follow.
    void value(const char *v, FieldType type, bool base64)
    {
        switch (type) {
        case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        case FieldType::Blob: {
            const qsizetype n = qsizetype(record::lengthAt(v));
            if (base64 || type == FieldType::Blob) {
                // The raw-data array borrows the record's bytes and copies nothing; it is used up
                // by toBase64() in the same expression, while the record is still there.
                const QByteArray b = QByteArray::fromRawData(v + 4, n).toBase64();
                m_out.append(b.constData(), size_t(b.size()));
            } else
                escaped(v + 4, n);
            return;
        }
        case FieldType::Smallint: integer(record::load<qint16>(v)); return;
        case FieldType::Word: integer(record::load<quint16>(v)); return;
        case FieldType::Integer: case FieldType::AutoInc: integer(record::load<qint32>(v)); return;
        case FieldType::Largeint: integer(record::load<qint64>(v)); return;
        case FieldType::Boolean:
            m_out.append(*v ? "TRUE" : "FALSE");
            return;
        case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
            latin1(numberText(record::loadDouble(v)));
            return;
        case FieldType::Date: case FieldType::Time: case FieldType::DateTime: {
            const double d = record::loadDouble(v);
            char text[24];
            int len;
            if (dateTimeChars(d, type, text, len))
                m_out.append(text, size_t(len));
            else
                latin1(numberText(d));
            return;
        }
        default: {
            // The general text of any other type (nothing to escape in the
            // forms the types above leave).
            latin1(valueText(record::decode(v, type), type, false));
            return;
        }
        }
    }

    // Small appends to a QByteArray are slow: the rows gather here first and
    // go to the packet a piece at a time (the piece stays in the cache).
    static constexpr size_t kFlushBytes = 64 * 1024;
    std::string m_out;
    QByteArray &m_packet;
    const PacketSource &m_src;
    const record::Layout &m_layout;
    const std::vector<bool> &m_base64;
    std::vector<QByteArray> m_prefix;
    std::vector<const char *> m_at;
};

// The rows of a packet as this writer (and most others) puts them down:
// <ROW name="value" .../> elements and blanks up to the end of ROWDATA and of
// the document. It reads what it takes exactly as the stream reader would
// (references resolved, the same names and values); for anything else
// (comments, other elements, text, attribute values the reader would
// normalise, names or characters outside plain ASCII and clean UTF-8) it
// answers false, and the packet goes to the stream reader.
class RowScanner
{
public:
    // The name and raw are views into the packet's bytes, so an Attr may not outlive them. Look at
    // plain first: when it is true, value is not set and may still hold the text of an earlier
    // row, because the objects are reused.
    struct Attr
    {
        QByteArrayView name; // ASCII
        QByteArrayView raw;  // the value's bytes when they are its text (plain ASCII, no references)
        bool plain = false;
        QString value;       // the value otherwise
    };
    using Attrs = std::vector<Attr>;

    RowScanner(const QByteArray &bytes, qint64 offset)
        : m_p(bytes.constData() + offset), m_end(bytes.constData() + bytes.size())
    {
    }

    // Reads rows up to </rowData> and then </root> and the end of the
    // bytes, handing each row to take.
    template<typename Take> bool rows(QStringView rowData, QStringView root, Take take)
    {
        // One list serves the whole scan, so rows of the same shape reuse its entries. Rows are
        // handed to take as they are read, before it is known whether the rest can be scanned:
        // after false, whatever take has built must be thrown away.
        Attrs attrs;
        for (;;) {
            blanks();
            if (m_end - m_p < 2 || *m_p != '<')
                return false;
            if (m_p[1] == '/')
                break;
            ++m_p;
            const QByteArrayView element = name();
            // The element must be a ROW that closes itself with "/>". A ROW with a separate end
            // tag makes the scan give up at its '>', which is neither '/' nor preceded by the
            // blank an attribute needs.
            if (element.size() != 3 || QLatin1StringView(element).compare(QLatin1String("ROW"), Qt::CaseInsensitive) != 0)
                return false;
            size_t count = 0;
            for (;;) {
                const bool spaced = blanks();
                if (m_p == m_end)
                    return false;
                if (*m_p == '/') {
                    if (m_end - m_p < 2 || m_p[1] != '>')
                        return false;
                    m_p += 2;
                    break;
                }
                if (!spaced)
                    return false;
                if (count == attrs.size())
                    attrs.emplace_back();
                Attr &a = attrs[count];
                a.name = name();
                if (a.name.isEmpty())
                    return false;
                if (!firstTime(a.name, count, attrs))
                    return false; // the stream reader refuses it
                blanks();
                if (m_p == m_end || *m_p != '=')
                    return false;
                ++m_p;
                blanks();
                if (m_p == m_end || !value(a))
                    return false;
                ++count;
            }
            // Drops the entries a wider earlier row left behind, so that take sees this row's
            // attributes alone.
            attrs.resize(count);
            if (!take(attrs))
                return false;
        }
        // After the rows come the two end tags, and then nothing but blanks up to the last byte.
        // The commas run blanks() for its effect and ignore its answer, as blanks are optional
        // here.
        return endTag(rowData) && (blanks(), endTag(root)) && (blanks(), m_p == m_end);
    }

private:
    // Whether the name of attrs[count] is not among the row's earlier ones:
    // a scan of them for the usual rows, a hash set once a row is wide, so
    // that a row of n attributes costs n lookups and not n * n / 2.
    bool firstTime(QByteArrayView name, size_t count, const Attrs &attrs)
    {
        // Up to 32 earlier names are compared directly. The attribute at index 32 first empties
        // the set and fills it with the 32 names before it, and from there on the insertion itself
        // tells whether a name is new. This relies on being called once per attribute in order.
        // The set's views point into the packet, so they stay valid when attrs grows.
        constexpr size_t kScanned = 32;
        if (count < kScanned) {
            for (size_t k = 0; k < count; ++k)
                if (attrs[k].name == name)
                    return false;
            return true;
        }
        if (count == kScanned) {
            m_seen.clear();
            for (size_t k = 0; k < count; ++k)
                m_seen.insert(std::string_view(attrs[k].name.data(), size_t(attrs[k].name.size())));
        }
        return m_seen.insert(std::string_view(name.data(), size_t(name.size()))).second;
    }
    bool blanks()
    {
        const char *from = m_p;
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
        return m_p != from;
    }
    static bool nameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
    // The name at the current position, or an empty view when there is none or when a byte outside
    // ASCII follows; the callers treat empty as something they do not read.
    QByteArrayView name()
    {
        const char *from = m_p;
        if (m_p < m_end && nameStart(*m_p))
            while (++m_p < m_end && nameChar(*m_p)) {
            }
        // A name going on in other than ASCII is not ours to read.
        if (m_p < m_end && uchar(*m_p) >= 0x80)
            return {};
        return QByteArrayView(from, m_p - from);
    }
    bool endTag(QStringView expected)
    {
        if (m_end - m_p < 2 || m_p[0] != '<' || m_p[1] != '/')
            return false;
        m_p += 2;
        const QByteArrayView n = name();
        // The comparison is exact, case included, since XML wants an end tag to repeat its start
        // tag. For that reason the caller passes the names as they were written and not the
        // upper-case forms readXml works with.
        if (QLatin1StringView(n) != expected)
            return false;
        blanks();
        if (m_p == m_end || *m_p != '>')
            return false;
        ++m_p;
        return true;
    }
    // A quoted value with its references resolved.
    bool value(Attr &a)
    {
        // The caller has made sure that a byte is left to read. Either quote character may open
        // the value, and the same one has to close it.
        const char quote = *m_p++;
        if (quote != '"' && quote != '\'')
            return false;
        const char *from = m_p;
        bool plain = true;
        while (m_p < m_end && *m_p != quote) {
            const uchar c = uchar(*m_p);
            if (c == '<' || c < 0x20)
                return false; // refused, or normalised to a blank by the reader
            if (c == '&' || c >= 0x80)
                plain = false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        const char *to = m_p++;
        // Without a reference or a byte beyond ASCII the bytes are the text, so a view is enough
        // and number fields can be parsed with no string made at all.
        a.plain = plain;
        a.raw = QByteArrayView(from, to - from);
        if (plain)
            return true;
        QString &out = a.value;
        m_text.clear();
        // Builds the value as UTF-8 in m_text, copying bytes and replacing references.
        // "a&#x41;&amp;" becomes "aA&". An entity other than the five XML predefines is refused,
        // as it would need a declaration from the document.
        for (const char *q = from; q < to;) {
            if (*q != '&') {
                m_text.push_back(*q++);
                continue;
            }
            const char *semi = static_cast<const char *>(std::memchr(q, ';', size_t(to - q)));
            if (!semi)
                return false;
            const QByteArrayView ref(q + 1, semi - q - 1);
            q = semi + 1;
            char32_t cp = 0;
            if (ref == "lt")
                cp = '<';
            else if (ref == "gt")
                cp = '>';
            else if (ref == "amp")
                cp = '&';
            else if (ref == "quot")
                cp = '"';
            else if (ref == "apos")
                cp = '\'';
            else if (ref.size() > 1 && ref[0] == '#') {
                const bool hex = ref[1] == 'x';
                const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
                // Eight digits are the most that 32 bits can take in either base (FFFFFFFF in hex,
                // 99999999 in decimal), so cp cannot wrap round to a valid character. A reference
                // with more, be it only leading zeros, is left to the stream reader.
                if (digits.isEmpty() || digits.size() > 8)
                    return false;
                for (char d : digits) {
                    const int v = d >= '0' && d <= '9' ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
                    if (v < 0)
                        return false;
                    cp = cp * (hex ? 16 : 10) + char32_t(v);
                }
                const bool xmlChar = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF)
                    || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
                if (!xmlChar)
                    return false;
            } else {
                return false;
            }
            utf8(cp);
        }
        // What QString::fromUtf8 would change (text that is not clean
        // UTF-8) or the reader refuse (U+FFFE, U+FFFF) is left to the reader.
        if (!record::isCleanUtf8(m_text.data(), qsizetype(m_text.size())))
            return false;
        for (size_t i = 0; i + 2 < m_text.size(); ++i)
            if (uchar(m_text[i]) == 0xEF && uchar(m_text[i + 1]) == 0xBF && uchar(m_text[i + 2]) >= 0xBE)
                return false;
        out = QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));
        return true;
    }
    // Appends a character as one to four UTF-8 bytes: U+20AC becomes E2 82 AC. The caller has
    // already refused surrogates and numbers above 10FFFF, so the last branch is enough for the
    // rest.
    void utf8(char32_t cp)
    {
        if (cp < 0x80) {
            m_text.push_back(char(cp));
        } else if (cp < 0x800) {
            m_text.push_back(char(0xC0 | (cp >> 6)));
            m_text.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            m_text.push_back(char(0xE0 | (cp >> 12)));
            m_text.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            m_text.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            m_text.push_back(char(0xF0 | (cp >> 18)));
            m_text.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            m_text.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            m_text.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    const char *m_p;
    const char *m_end;
    std::string m_text;
    std::unordered_set<std::string_view> m_seen; // names of a wide row
};

// One name for both string views, so that the columnOf lambda in readXml can take attribute names
// from the stream reader and from the row scanner alike.
QString textOf(QStringView v) { return v.toString(); }
QString textOf(QLatin1StringView v) { return QString(v); }

// Attributes an element may have beyond one per field: a row's RowState and
// a few that name no field.
constexpr qint64 kSpareAttributes = 64;

// Thrown when the row scanner meets what it does not read.
struct FastMiss
{
};

// True when the bytes before offset (the stream reader's position in
// characters) are ASCII without carriage returns, so that the position is
// also a byte offset, and end a start tag that is not empty.
bool plainPrefix(const QByteArray &bytes, qint64 offset)
{
    // The scanner starts right after the '>' of the ROWDATA start tag, so that byte must be where
    // the reader says it is. After an empty "<ROWDATA/>" there are no rows to scan and the reader
    // goes on by itself.
    if (offset < 2 || offset > bytes.size() || bytes[offset - 1] != '>' || bytes[offset - 2] == '/')
        return false;
    // Line ends the reader normalises would move the position too.
    for (qint64 i = 0; i < offset; ++i)
        if (uchar(bytes[i]) >= 0x80 || bytes[i] == '\r')
            return false;
    return true;
}

} // namespace

bool looksLikeXmlPacket(const QByteArray &bytes)
{
    // Looks past a UTF-8 byte order mark and blanks for a '<', no further. A true answer means the
    // bytes are worth giving to the XML reader, not that they are a valid packet.
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < bytes.size() && bytes[i] == '<';
}

QByteArray writeXmlPacket(const PacketSource &src)
{
    QByteArray out;
    // The stream writer and RowWriter both write to out: the first through this buffer, the second
    // directly. They must take turns, and the buffer's position has to be moved along after the
    // rows.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("METADATA"));
    w.writeStartElement(QStringLiteral("FIELDS"));
    const auto &cols = src.table->columns();
    std::vector<bool> base64(src.columns.size(), false);
    std::vector<QString> attrNames;
    for (size_t i = 0; i < src.columns.size(); ++i) {
        const FieldDef &d = cols[size_t(src.columns[i])];
        // One value that XML cannot carry switches its whole column to base64, because the
        // encoding is declared on the FIELD and not on a row. This has to be known before the
        // FIELD is written, so the rows are gone through here first; the search ends at the first
        // such value.
        if (isTextType(d.DataType))
            for (const Row *row : *src.rows) {
                const char *v = src.table->layout().find(row->rec, src.columns[i]);
                if (v && needsEncoding(v + 4, record::lengthAt(v))) {
                    base64[i] = true;
                    break;
                }
            }
        const TypeName &tn = nameOf(d.DataType);
        w.writeStartElement(QStringLiteral("FIELD"));
        w.writeAttribute(QStringLiteral("attrname"), d.Name);
        w.writeAttribute(QStringLiteral("fieldtype"), QLatin1String(tn.fieldType));
        if (d.DataType == FieldType::String)
            w.writeAttribute(QStringLiteral("WIDTH"), QString::number(d.Size));
        else if (d.DataType == FieldType::WideString)
            w.writeAttribute(QStringLiteral("WIDTH"), QString::number(qint64(d.Size) * 2));
        else if (d.DataType == FieldType::BCD) {
            w.writeAttribute(QStringLiteral("WIDTH"), QStringLiteral("32"));
            w.writeAttribute(QStringLiteral("DECIMALS"), QString::number(d.Size));
        }
        if (tn.subType)
            w.writeAttribute(QStringLiteral("SUBTYPE"), QLatin1String(tn.subType));
        if (d.Required)
            w.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
        if (base64[i])
            w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        w.writeEndElement();
        // Kept in the order of src.columns, the same order as base64, since RowWriter matches both
        // to the columns by position.
        attrNames.push_back(encodeName(d.Name));
    }
    w.writeEndElement(); // FIELDS
    w.writeStartElement(QStringLiteral("PARAMS"));
    w.writeAttribute(QStringLiteral("AUTOINCVALUE"), QString::number(src.table->nextAutoInc));
    if (src.params)
        for (int i = 0; i < src.params->Count(); ++i) {
            const Param *p = src.params->Items(i);
            w.writeStartElement(QStringLiteral("PARAM"));
            w.writeAttribute(QStringLiteral("Name"), p->Name());
            if (p->DataType() != FieldType::Unknown) {
                const TypeName &tn = nameOf(p->DataType());
                w.writeAttribute(QStringLiteral("fieldtype"), QLatin1String(tn.fieldType));
                if (tn.subType)
                    w.writeAttribute(QStringLiteral("SUBTYPE"), QLatin1String(tn.subType));
            }
            if (p->GetParamType() != ParamType::Unknown)
                w.writeAttribute(QStringLiteral("ParamType"), QString::number(int(p->GetParamType())));
            // A null param gets no Value attribute, whereas an empty text gets an empty one; the
            // reader keeps them apart by asking whether the attribute is there. A param of unknown
            // type has its value left out, as there is no form to write it in.
            if (!p->IsNull() && p->DataType() != FieldType::Unknown) {
                const bool b64 = isTextType(p->DataType()) && needsEncoding(values::stringOf(p->Value()));
                if (b64)
                    w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
                w.writeAttribute(QStringLiteral("Value"), valueText(p->Value(), p->DataType(), b64));
            }
            w.writeEndElement();
        }
    w.writeEndElement(); // PARAMS
    if (src.indexDefs && src.indexDefs->Count() > 0) {
        w.writeStartElement(QStringLiteral("INDEXDEFS"));
        for (const IndexDef &d : src.indexDefs->items()) {
            w.writeStartElement(QStringLiteral("INDEX"));
            w.writeAttribute(QStringLiteral("Name"), d.Name);
            w.writeAttribute(QStringLiteral("Fields"), d.Fields);
            w.writeAttribute(QStringLiteral("Options"), QString::number(d.Options.toInt()));
            if (!d.DescFields.isEmpty())
                w.writeAttribute(QStringLiteral("DescFields"), d.DescFields);
            if (!d.CaseInsFields.isEmpty())
                w.writeAttribute(QStringLiteral("CaseInsFields"), d.CaseInsFields);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // METADATA
    w.writeStartElement(QStringLiteral("ROWDATA"));
    if (!src.rows->empty()) {
        // The rows are written here, in one pass over each record, as the
        // stream writer would write them; the writer closes the start tag
        // first and goes on after them.
        w.writeCharacters(QString());
        RowWriter rows(out, src, attrNames, base64);
        rows.reserve();
        for (const Row *row : *src.rows)
            rows.write(row);
        rows.flush();
        // RowWriter has lengthened out behind the buffer's back. Without this step the end tags
        // would be written over the first rows, at the position where the buffer last stopped.
        buffer.seek(out.size());
    }
    w.writeEndElement(); // ROWDATA
    w.writeEndElement(); // DATAPACKET
    w.writeEndDocument();
    return out;
}

namespace {

// One attempt at the whole packet. With fast set it may throw FastMiss, and as everything it
// builds is local, a second attempt starts clean. Errors in the data raise EDatabaseError on
// either route and are not tried again.
PacketData readXml(const QByteArray &bytes, bool fast)
{
    // A byte order mark lies outside ASCII, so plainPrefix() would turn the packet away in any
    // case; it goes to the stream reader in one piece from the start.
    fast = fast && !bytes.startsWith("\xEF\xBB\xBF");
    auto bad = [](const QString &why) -> EDatabaseError {
        return EDatabaseError(QStringLiteral("Invalid data packet (%1)").arg(why));
    };
    PacketData data;
    // For the row scanner the stream reader gets the bytes a piece at a
    // time, so that it does not decode the rows it will not read.
    QXmlStreamReader r;
    constexpr qsizetype kPiece = 64 * 1024;
    qsizetype fed = fast ? 0 : bytes.size();
    if (!fast)
        r.addData(bytes);
    QStringList stack;
    bool root = false;
    std::vector<bool> base64;
    QHash<QString, int> byAttr;
    std::vector<QString> encodedNames;
    std::vector<int> lastOrder;
    std::vector<QVariant> rowValues; // the row being read
    std::vector<int> touched;        // its columns that are not null
    std::shared_ptr<TableData> table;
    qint64 autoInc = 1;
    zb::dataset::FieldDefs names;
    // Builds the table from the fields read so far, once; later calls do nothing. It is called at
    // ROWDATA, at a ROW and at the end, so a packet without rows still gets a table with its
    // columns. Attribute names are looked up in their encoded, lower-case form.
    auto makeTable = [&]() {
        if (table)
            return;
        table = std::make_shared<TableData>(data.columns);
        rowValues.assign(data.columns.size(), QVariant());
        for (size_t i = 0; i < data.columns.size(); ++i) {
            encodedNames.push_back(encodeName(data.columns[i].Name));
            byAttr.insert(encodedNames.back().toLower(), int(i));
        }
    };
    // Rows repeat the attribute order: the column of the same place in the
    // previous row is tried before the hash.
    auto columnOf = [&](qsizetype ai, auto attrName) -> int {
        // If the first row gives ID and then Name, lastOrder becomes {0, 1}, and the next row
        // finds both by a single comparison each. A remembered -1 does not count as a match, so an
        // attribute that names no field goes through the hash in each row.
        if (ai < qsizetype(lastOrder.size()) && lastOrder[size_t(ai)] >= 0
            && attrName.compare(encodedNames[size_t(lastOrder[size_t(ai)])], Qt::CaseInsensitive) == 0)
            return lastOrder[size_t(ai)];
        const auto it = byAttr.constFind(textOf(attrName).toLower());
        const int col = it != byAttr.cend() ? *it : -1; // -1: RowState and attributes of no field
        if (ai >= qsizetype(lastOrder.size()))
            lastOrder.resize(size_t(ai) + 1, -1);
        lastOrder[size_t(ai)] = col;
        return col;
    };
    // To be called after a slot has been filled: it notes the column for endRow to clear and keeps
    // the next automatic number above those loaded. With autoInc at 10, a row holding 41 moves it
    // to 42. A column noted twice does no harm, as clearing it again changes nothing.
    auto taken = [&](int col) {
        const QVariant &slot = rowValues[size_t(col)];
        touched.push_back(col);
        if (data.columns[size_t(col)].DataType == FieldType::AutoInc && slot.isValid() && values::intOf(slot) >= autoInc)
            autoInc = qint64(values::intOf(slot)) + 1;
    };
    auto takeValue = [&](int col, QStringView value) {
        const FieldDef &d = data.columns[size_t(col)];
        QVariant &slot = rowValues[size_t(col)];
        try {
            slot = parseValue(value, d.DataType, d.Size, base64[size_t(col)]);
        } catch (const EDatabaseError &e) {
            throw bad(QStringLiteral("value of '%1': %2").arg(d.Name, e.message()));
        }
        taken(col);
    };
    // Numbers in their plain forms straight from the bytes; false leaves the
    // value to takeValue.
    auto takePlain = [&](int col, QByteArrayView raw) {
        if (!parsePlainNumber(raw, data.columns[size_t(col)].DataType, rowValues[size_t(col)]))
            return false;
        taken(col);
        return true;
    };
    // Absent attributes are null and cost a bit each: rows of many fields
    // and few values are bounded by the packet's size all the same.
    const qint64 maskLimit = qint64(8) * bytes.size() + (qint64(16) << 20);
    qint64 maskTotal = 0;
    auto endRow = [&] {
        // The total is checked before the row is appended, so the limit holds before the memory is
        // taken. Afterwards only the slots this row filled are cleared, which keeps the cost tied
        // to the values present and not to the number of fields; a slot left uncleared would show
        // up in the next row.
        maskTotal += table->layout().maskBytes;
        if (maskTotal > maskLimit)
            throw bad(QStringLiteral("more rows than its size can hold"));
        table->appendLoaded(rowValues);
        for (int c : touched)
            rowValues[size_t(c)] = QVariant();
        touched.clear();
    };
    QString rootName;
    bool utf8 = true;
    bool fastDone = false;
    for (;;) {
        if (r.atEnd()) {
            // In the fast route, running out of input is reported as a premature end, which means
            // that another piece is due; the first piece is due before there is an error at all.
            // 150,000 bytes go in as 65536, 65536 and 18928. Any other error ends the loop and is
            // reported below it. When the packet was given whole, fed equals its size and this
            // branch is not taken.
            if (fed < bytes.size() && (fed == 0 || r.error() == QXmlStreamReader::PrematureEndOfDocumentError)) {
                const qsizetype n = std::min(kPiece, bytes.size() - fed);
                r.addData(bytes.mid(fed, n));
                fed += n;
                continue;
            }
            break;
        }
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartDocument) {
            const QStringView encoding = r.documentEncoding();
            // The row scanner reads the bytes as UTF-8, so a document that declares another
            // encoding must stay with the stream reader. No declaration means UTF-8.
            utf8 = encoding.isEmpty() || encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (token == QXmlStreamReader::EndElement) {
            if (!stack.isEmpty())
                stack.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = r.name().toString().toUpper();
        // The parent is taken before the element itself is pushed. The stack holds upper-case
        // names, which makes the element names of the packet independent of case.
        const QString parent = stack.isEmpty() ? QString() : stack.last();
        stack.append(name);
        const QXmlStreamAttributes attrs = r.attributes();
        if (stack.size() == 1) {
            if (name != QLatin1String("DATAPACKET"))
                throw bad(QStringLiteral("no DATAPACKET"));
            root = true;
            rootName = r.name().toString();
        } else if (name == QLatin1String("FIELD") && parent == QLatin1String("FIELDS")) {
            // The table's columns, the row slots and the name lookup are fixed by makeTable(), so
            // a field that came later would have no place in them.
            if (table)
                throw bad(QStringLiteral("FIELD after ROWDATA"));
            FieldDef d;
            d.Name = attr(attrs, "attrname");
            d.DataType = typeOf(attr(attrs, "fieldtype"), attr(attrs, "SUBTYPE"));
            if (d.Name.trimmed().isEmpty() || names.IndexOf(d.Name) >= 0)
                throw bad(QStringLiteral("field name '%1'").arg(d.Name));
            if (d.DataType == FieldType::Unknown)
                throw bad(QStringLiteral("field type of '%1'").arg(d.Name));
            bool ok = true;
            // A missing WIDTH counts as 0, while one that is not a number or is negative is an
            // error. A missing or unreadable DECIMALS counts as 0.
            const QString width = attr(attrs, "WIDTH");
            if (d.DataType == FieldType::String)
                d.Size = width.isEmpty() ? 0 : width.toInt(&ok);
            else if (d.DataType == FieldType::WideString)
                d.Size = width.isEmpty() ? 0 : width.toInt(&ok) / 2;
            else if (d.DataType == FieldType::BCD)
                d.Size = attr(attrs, "DECIMALS").toInt();
            if (!ok || d.Size < 0)
                throw bad(QStringLiteral("width of '%1'").arg(d.Name));
            d.Required = attr(attrs, "required").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            names.Add(d.Name, d.DataType);
            data.columns.push_back(d);
            base64.push_back(attr(attrs, "encoding").compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0);
        } else if (name == QLatin1String("PARAMS") && parent == QLatin1String("METADATA")) {
            const QString ai = attr(attrs, "AUTOINCVALUE");
            if (!ai.isEmpty()) {
                bool ok = false;
                autoInc = ai.toLongLong(&ok);
                if (!ok)
                    throw bad(QStringLiteral("AUTOINCVALUE"));
            }
        } else if (name == QLatin1String("PARAM") && parent == QLatin1String("PARAMS")) {
            const QString pname = attr(attrs, "Name");
            if (pname.isEmpty() || data.params.FindParam(pname))
                throw bad(QStringLiteral("param name '%1'").arg(pname));
            const QString ft = attr(attrs, "fieldtype");
            const FieldType type = ft.isEmpty() ? FieldType::Unknown : typeOf(ft, attr(attrs, "SUBTYPE"));
            if (!ft.isEmpty() && type == FieldType::Unknown)
                throw bad(QStringLiteral("param type of '%1'").arg(pname));
            const int kind = attr(attrs, "ParamType").toInt();
            // Checked before the number is cast, so that ParamType does not get a value outside
            // its range.
            if (kind < 0 || kind > int(ParamType::Result))
                throw bad(QStringLiteral("param kind of '%1'").arg(pname));
            Param *p = data.params.CreateParam(type, pname, ParamType(kind));
            if (hasAttr(attrs, "Value") && type != FieldType::Unknown) {
                try {
                    const QString value = attr(attrs, "Value");
                    p->SetValue(parseValue(value, type, 0,
                                           attr(attrs, "encoding").compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0));
                } catch (const EDatabaseError &e) {
                    throw bad(QStringLiteral("param '%1': %2").arg(pname, e.message()));
                }
            }
        } else if (name == QLatin1String("INDEX") && parent == QLatin1String("INDEXDEFS")) {
            const QString iname = attr(attrs, "Name");
            const QString fields = attr(attrs, "Fields");
            // An index definition without a name or fields, with a name already used or with a
            // field not yet declared is left out without an error, unlike a bad field or param:
            // the rows can be loaded without it. The fields must have been read by now, which
            // holds for packets that put FIELDS first, as the writer does.
            bool valid = !iname.isEmpty() && !splitFieldNames(fields).isEmpty() && data.indexDefs.IndexOf(iname) < 0;
            for (const QString &f : splitFieldNames(fields))
                valid = valid && names.IndexOf(f) >= 0;
            // Only the low four bits of the options are taken over, so 19 is read as 3.
            if (valid)
                data.indexDefs.Add(iname, fields, IndexOptions::fromInt(attr(attrs, "Options").toInt() & 0x0F),
                                   attr(attrs, "DescFields"), attr(attrs, "CaseInsFields"));
        } else if (name == QLatin1String("ROWDATA")) {
            makeTable();
            // The scanner expects the end of ROWDATA, the end of the root and then the end of the
            // bytes, which fits only a ROWDATA directly below the root, hence the depth of 2. If
            // one of these conditions fails, the stream reader simply carries on and the ROW
            // branch below takes the rows.
            if (fast && utf8 && stack.size() == 2 && plainPrefix(bytes, r.characterOffset())) {
                // The rows and the end of the document in one pass over the
                // bytes; anything that pass does not take sends the whole
                // packet to the stream reader.
                RowScanner scan(bytes, r.characterOffset());
                if (!scan.rows(r.name(), rootName, [&](const RowScanner::Attrs &attrs) {
                        // Too wide a row: the stream reader's check refuses it.
                        if (qint64(attrs.size()) > qint64(data.columns.size()) + kSpareAttributes)
                            return false;
                        for (size_t ai = 0; ai < attrs.size(); ++ai) {
                            const RowScanner::Attr &a = attrs[ai];
                            const int col = columnOf(qsizetype(ai), QLatin1StringView(a.name));
                            if (col < 0)
                                continue;
                            // A number in a plain form is converted straight from the bytes. Other
                            // plain values become a string here, for which Latin-1 is exact
                            // because plain values are ASCII.
                            if (!a.plain)
                                takeValue(col, a.value);
                            else if (!takePlain(col, a.raw))
                                takeValue(col, QString::fromLatin1(a.raw));
                        }
                        endRow();
                        return true;
                    }))
                    throw FastMiss();
                fastDone = true;
                break;
            }
        } else if (name == QLatin1String("ROW") && parent == QLatin1String("ROWDATA")) {
            makeTable();
            for (qsizetype ai = 0; ai < attrs.size(); ++ai) {
                const QXmlStreamAttribute &a = attrs[ai];
                const int col = columnOf(ai, a.name());
                if (col >= 0)
                    takeValue(col, a.value());
            }
            endRow();
        }
    }
    // After a successful scan the stream reader has seen just part of the document, so its state
    // says nothing about the packet; the scanner has checked the rest up to the last byte.
    if (!fastDone && r.hasError())
        throw bad(QStringLiteral("XML: %1 at line %2").arg(r.errorString()).arg(r.lineNumber()));
    if (!root)
        throw bad(QStringLiteral("no DATAPACKET"));
    makeTable();
    // Set last, as rows may have raised the number above the AUTOINCVALUE the packet gave.
    table->nextAutoInc = autoInc;
    data.table = std::move(table);
    return data;
}

// The stream reader checks each attribute's name against the element's
// earlier ones, one by one: a row of n attributes costs it n * n / 2
// comparisons (100,000 attributes took 21 s). Before a packet goes to it, a
// pass over the bytes counts the attributes of each element and the FIELD
// elements; an element with more attributes than a row of every field, its
// RowState and a few of no field could have is refused.
void checkAttributeCounts(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    auto skipPast = [&](const char *from, const char *marker) {
        // Without the marker the result is the end of the bytes, which makes the search for the
        // next '<' come up empty and ends the main loop.
        const qsizetype at = bytes.indexOf(marker, from - bytes.constData());
        return at < 0 ? end : bytes.constData() + at + qsizetype(std::strlen(marker));
    };
    qint64 fields = 0;
    qint64 widest = 0;
    while ((p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p))))) {
        ++p;
        if (p < end && *p == '?') {
            p = skipPast(p, "?>");
            continue;
        }
        // Comments, CDATA sections and declarations may hold '<', '=' and quotes that are no
        // markup, so they are passed over as a whole and do not add to the counts.
        if (p < end && *p == '!') {
            p = end - p >= 3 && p[1] == '-' && p[2] == '-' ? skipPast(p, "-->")
                : end - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0 ? skipPast(p, "]]>") : skipPast(p, ">");
            continue;
        }
        // The character after the name is tested so that FIELDS is not counted as a FIELD.
        if (end - p >= 6 && qstrnicmp(p, "FIELD", 5) == 0 && (p[5] == ' ' || p[5] == '\t' || p[5] == '\n' || p[5] == '\r' || p[5] == '/'))
            ++fields;
        qint64 count = 0;
        char quote = 0;
        // Counts the '=' signs outside quotes up to the closing '>', one per attribute. A '>' or
        // '=' inside a quoted value is ignored, and text between elements is not looked at, as the
        // outer loop jumps to the next '<'.
        for (; p < end; ++p) {
            if (quote) {
                if (*p == quote)
                    quote = 0;
            } else if (*p == '"' || *p == '\'') {
                quote = *p;
            } else if (*p == '=') {
                ++count;
            } else if (*p == '>') {
                break;
            }
        }
        widest = std::max(widest, count);
    }
    // Compared after the whole pass, when the number of fields is known. With 20 fields an element
    // may have up to 84 attributes; 85 are refused.
    if (widest > fields + kSpareAttributes)
        throw EDatabaseError(QStringLiteral("Invalid data packet (an element of %1 attributes where rows have %2 fields)")
                                 .arg(widest)
                                 .arg(fields));
}

} // namespace

PacketData readXmlPacket(const QByteArray &bytes)
{
    try {
        return readXml(bytes, true);
    } catch (const FastMiss &) {
        // Must come before the second attempt, which hands the rows to the stream reader: this is
        // where a row too wide for the scanner's own check is refused with a proper message.
        checkAttributeCounts(bytes);
        return readXml(bytes, false);
    }
}

} // namespace zb::dataset
