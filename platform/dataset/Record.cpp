/*
 * Turns field values into the bytes of a stored record and back, and compares stored values
 * without building a QVariant for each. A Layout knows the type and width of every column and
 * walks a record from its null mask to the value wanted; encode, decode and the comparisons then
 * switch on the column's type and must agree on its stored form. Texts take a fast path while they
 * are ASCII and go to the general text routines otherwise. The last two functions check and
 * measure UTF-8 bytes in place.
 */
#include "platform/dataset/Record.h"

#include "platform/dataset/Values.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zb::dataset::record {

namespace {

template<typename T> void store(std::string &out, T v)
{
    const T le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), sizeof(T));
}

void storeBytes(std::string &out, const char *p, qsizetype n)
{
    store<quint32>(out, quint32(n));
    out.append(p, size_t(n));
}

// Text of the general comparison, for the cases the byte loops hand over.
int compareTexts(const QString &x, const QString &y, bool caseInsensitive)
{
    return values::compare(QVariant(x), QVariant(y), FieldType::String, caseInsensitive);
}

// Folds ASCII capitals only; other bytes come back as they are.
inline uchar fold(uchar c) { return c >= 'A' && c <= 'Z' ? uchar(c + 32) : c; }

} // namespace

// The 0 for texts, blobs and Unknown makes Layout::sizeAt read a length prefix instead.
int fixedWidth(FieldType type)
{
    switch (type) {
    case FieldType::Smallint: case FieldType::Word: return 2;
    case FieldType::Integer: case FieldType::AutoInc: return 4;
    case FieldType::Boolean: return 1;
    case FieldType::Largeint: case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime:
        return 8;
    default:
        return 0;
    }
}

Layout::Layout(const std::vector<FieldDef> &columns)
{
    types.reserve(columns.size());
    widths.reserve(columns.size());
    for (const FieldDef &d : columns) {
        types.push_back(d.DataType);
        widths.push_back(quint8(fixedWidth(d.DataType)));
    }
    // Rounded up to whole bytes: 8 columns take 1 byte, 9 columns take (9 + 7) / 8 = 2.
    maskBytes = (int(columns.size()) + 7) / 8;
}

QVariant Layout::value(const char *rec, int c) const
{
    const char *p = find(rec, c);
    return p ? decode(p, types[size_t(c)]) : QVariant();
}

void Layout::encode(std::string &out, const std::vector<QVariant> &values) const
{
    // An offset, not a pointer: appending values may move the string's buffer before a later null
    // bit is set.
    const size_t maskAt = out.size();
    // The mask starts with no column null. Null columns then set their bit and append nothing, as
    // find() expects when it skips them.
    out.append(size_t(maskBytes), '\0');
    for (size_t c = 0; c < values.size(); ++c) {
        if (values[c].isValid())
            encodeValue(out, values[c], types[c]);
        else
            setNull(out.data() + maskAt, int(c), true);
    }
}

// The pointer must be at a value that is not null, as Layout::find returns it. Both 16-bit types
// come back as int, and the date and time types as their stored double.
QVariant decode(const char *p, FieldType type)
{
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        return QString::fromUtf8(p + 4, qsizetype(lengthAt(p)));
    case FieldType::Smallint: return int(load<qint16>(p));
    case FieldType::Word: return int(load<quint16>(p));
    case FieldType::Integer: case FieldType::AutoInc: return load<qint32>(p);
    case FieldType::Largeint: return QVariant::fromValue<qlonglong>(load<qint64>(p));
    case FieldType::Boolean: return *p != 0;
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime:
        return loadDouble(p);
    case FieldType::Blob: return QByteArray(p + 4, qsizetype(lengthAt(p)));
    case FieldType::Unknown: break;
    }
    return {};
}

bool narrowAscii(QStringView text, char *out)
{
    const char16_t *u = text.utf16();
    const qsizetype n = text.size();
    qsizetype k = 0;
#ifdef __SSE2__
    // Eight units a time: none may have a bit above the low seven.
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    // A unit such as 0x00E9 keeps bit 0x0080 after the mask and so fails the comparison with zero.
    // The move mask has two bits per unit, so 0xFFFF means that all eight are ASCII.
    for (; k + 8 <= n; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF)
            return false;
        // Packing narrows the units to bytes, and the low half stored is exactly eight bytes, so
        // nothing is written past the text's room.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(v, v));
    }
#endif
    // Takes the last units, fewer than eight after the SSE2 loop, or the whole text without SSE2.
    for (; k < n; ++k) {
        if (u[k] >= 0x80)
            return false;
        out[k] = char(u[k]);
    }
    return true;
}

void encodeText(std::string &out, QStringView text)
{
    // ASCII goes straight in; anything else through the UTF-8 encoder.
    const size_t at = out.size();
    // The number of UTF-16 units is the byte length only if the text is ASCII, so this prefix is a
    // first guess. For a text of one unit 0x00E9 the guess is 1 but UTF-8 needs 2 bytes.
    store<quint32>(out, quint32(text.size()));
    out.resize(at + 4 + size_t(text.size()));
    if (!narrowAscii(text, out.data() + at + 4)) {
        // Drops the guessed length and the partly written bytes before the UTF-8 form goes in at
        // the same place.
        out.resize(at);
        const QByteArray b = text.toUtf8();
        storeBytes(out, b.constData(), b.size());
    }
}

// The width alone picks the form. A Word of 65535 goes through qint16 as FF FF, the same bytes
// that load<quint16> reads back as 65535. Types of width 8 get integer bits, so a type stored as a
// double must not come here.
void encodeInteger(std::string &out, qint64 value, FieldType type)
{
    switch (fixedWidth(type)) {
    case 2: store<qint16>(out, qint16(value)); break;
    case 4: store<qint32>(out, qint32(value)); break;
    case 8: store<qint64>(out, value); break;
    default: break;
    }
}

void encodeValue(std::string &out, const QVariant &v, FieldType type)
{
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        encodeText(out, values::stringOf(v));
        break;
    case FieldType::Smallint: store<qint16>(out, qint16(values::intOf(v))); break;
    case FieldType::Word: store<quint16>(out, quint16(values::intOf(v))); break;
    case FieldType::Integer: case FieldType::AutoInc: store<qint32>(out, values::intOf(v)); break;
    case FieldType::Largeint: store<qint64>(out, values::longOf(v)); break;
    case FieldType::Boolean: out.push_back(char(values::boolOf(v) ? 1 : 0)); break;
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime: {
        const double d = values::doubleOf(v);
        // The double is stored by its bit pattern, which goes through the same little-endian store
        // as the integers; loadDouble reverses it.
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        store<quint64>(out, bits);
        break;
    }
    case FieldType::Blob: {
        const QByteArray &b = values::bytesOf(v);
        storeBytes(out, b.constData(), b.size());
        break;
    }
    case FieldType::Unknown: break;
    }
}

namespace {

// Orders UTF-8 text with a text of units b (UTF-8 bytes or UTF-16) as the
// general comparison orders texts: letter case folded first, the exact text
// breaking ties. ASCII is compared in place; at the first other unit the
// whole texts go to QString (slow()).
template<typename Unit, typename Slow>
int compareAscii(const char *a, qsizetype an, const Unit *b, qsizetype bn, bool caseInsensitive, Slow slow)
{
    const qsizetype n = qMin(an, bn);
    // Remembers the first difference in letter case alone. For "aB" and "Ab" it becomes 1 at the
    // first letter, and the opposite difference at the second letter no longer changes it.
    int tie = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uint x = uchar(a[i]), y = uint(b[i]);
        // The general comparison starts again from the beginning of both texts, so a tie noted so
        // far is dropped.
        if (x >= 0x80 || y >= 0x80)
            return slow();
        if (x == y)
            continue;
        const uchar fx = fold(uchar(x)), fy = fold(uchar(y));
        if (fx != fy)
            return fx < fy ? -1 : 1;
        if (!tie)
            tie = x < y ? -1 : 1;
    }
    // The longer one's rest may be other than ASCII: it is the longer text
    // in UTF-16 all the same.
    if (an != bn)
        return an < bn ? -1 : 1;
    // Reached when both texts have the same length and match after folding, so case alone can
    // still tell them apart.
    return caseInsensitive ? 0 : tie;
}

int compareUtf8(const char *a, qsizetype an, const char *b, qsizetype bn, bool caseInsensitive)
{
    const auto *ub = reinterpret_cast<const uchar *>(b);
    return compareAscii(a, an, ub, bn, caseInsensitive, [&] {
        return compareTexts(QString::fromUtf8(a, an), QString::fromUtf8(b, bn), caseInsensitive);
    });
}

int compareUtf8To(const char *a, qsizetype an, const QString &s, bool caseInsensitive)
{
    return compareAscii(a, an, s.utf16(), s.size(), caseInsensitive,
                        [&] { return compareTexts(QString::fromUtf8(a, an), s, caseInsensitive); });
}

// Byte order first, then length: 01 02 comes before 01 02 00.
int compareBytes(const char *a, qsizetype an, const char *b, qsizetype bn)
{
    const int c = std::memcmp(a, b, size_t(qMin(an, bn)));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return an < bn ? -1 : (an > bn ? 1 : 0);
}

template<typename T> int order(T x, T y) { return x < y ? -1 : (x > y ? 1 : 0); }

} // namespace

// Both pointers must be at non-null values of this same type; callers settle nulls beforehand.
// Unknown has no stored value and compares equal.
int compareStored(const char *a, const char *b, FieldType type, bool caseInsensitive)
{
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        return compareUtf8(a + 4, lengthAt(a), b + 4, lengthAt(b), caseInsensitive);
    case FieldType::Smallint: return order(load<qint16>(a), load<qint16>(b));
    case FieldType::Word: return order(load<quint16>(a), load<quint16>(b));
    case FieldType::Integer: case FieldType::AutoInc: return order(load<qint32>(a), load<qint32>(b));
    case FieldType::Largeint: return order(load<qint64>(a), load<qint64>(b));
    // Any byte other than 0 counts as true, so 1 and 2 are equal here.
    case FieldType::Boolean: return int(*a != 0) - int(*b != 0);
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime:
        return order(loadDouble(a), loadDouble(b));
    case FieldType::Blob: return compareBytes(a + 4, lengthAt(a), b + 4, lengthAt(b));
    case FieldType::Unknown: break;
    }
    return 0;
}

int compareStoredTo(const char *a, const QVariant &v, FieldType type, bool caseInsensitive)
{
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        return compareUtf8To(a + 4, lengthAt(a), values::stringOf(v), caseInsensitive);
    // The stored value is widened rather than the other one narrowed. Against 70000 a stored 5000
    // is rightly smaller; cut to 16 bits, 70000 would become 4464 and the order would turn round.
    case FieldType::Smallint: return order(int(load<qint16>(a)), values::intOf(v));
    case FieldType::Word: return order(int(load<quint16>(a)), values::intOf(v));
    case FieldType::Integer: case FieldType::AutoInc: return order(load<qint32>(a), values::intOf(v));
    case FieldType::Largeint: return order(load<qint64>(a), values::longOf(v));
    case FieldType::Boolean: return int(*a != 0) - int(values::boolOf(v));
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime:
        return order(loadDouble(a), values::doubleOf(v));
    case FieldType::Blob: {
        const QByteArray &b = values::bytesOf(v);
        return compareBytes(a + 4, lengthAt(a), b.constData(), b.size());
    }
    case FieldType::Unknown: break;
    }
    return 0;
}

// Walks the bytes one character at a time and refuses whatever is not strict UTF-8, since such
// bytes would not survive a trip through QString. Empty input passes.
bool isCleanUtf8(const char *p, qsizetype n)
{
    const auto *s = reinterpret_cast<const uchar *>(p);
    // QString::fromUtf8 drops a byte order mark at the start.
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return false;
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            quint64 w;
            std::memcpy(&w, s + i, 8);
            // The constant picks the top bit of each of the eight bytes; all clear means all
            // ASCII, whatever the byte order of the machine.
            if (!(w & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        const uchar c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        char32_t cp;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
        // A continuation byte in lead position ends in the final else.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The bytes left include the lead byte, so a sequence with two more needs at least three;
        // a text cut inside a character fails here, before the loop reads on.
        if (n - i <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            const uchar t = s[i + k];
            if ((t & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
            cp = (cp << 6) | (t & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the end of Unicode. F4 90 80 80, for
        // one, has a permitted lead byte but comes to 0x110000.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += more + 1;
    }
    return true;
}

// Counts the bytes that begin a character and counts a four-byte lead twice. Characters of 1, 3
// and 4 bytes, 8 bytes in all, give 1 + 1 + 2 = 4 units. The result holds only for input that
// isCleanUtf8 accepts.
qsizetype utf16Length(const char *p, qsizetype n)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = uchar(p[i]);
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units; // a pair of surrogates
    }
    return units;
}

} // namespace zb::dataset::record
