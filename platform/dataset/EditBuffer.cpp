/*
 * Holds one row column by column in stored form, so that changing a value or writing the record
 * needs no conversion of the other columns. clear or load must come first, since they size the
 * buffer for the layout; then the setters change single columns, and recordSize and write turn the
 * row into one record. The null bits in m_mask decide what counts: storage behind a null bit may
 * still hold old bytes, which at, save, recordSize and write pass over. A width of 0 in m_widths
 * sends a column to m_var, any other width to its slot in m_fixed.
 */
#include "platform/dataset/EditBuffer.h"

#include "platform/dataset/Values.h"

#include <cmath>
#include <limits>

namespace zb::dataset {

namespace {

// A column whose room grew past this gives it back at the next clear(), so
// that one large value does not stay with the cursor.
constexpr size_t kKeptRoom = 64 * 1024;

// Copies a fixed-width value (1, 2, 4 or 8 bytes) with moves of its size.
inline void copyFixed(char *to, const char *from, size_t width)
{
    switch (width) {
    case 1: *to = *from; break;
    case 2: std::memcpy(to, from, 2); break;
    case 4: std::memcpy(to, from, 4); break;
    default: std::memcpy(to, from, 8); break;
    }
}

// Copies n bytes with moves of eight (overlapping at the end) when n is
// small, the common case of a field's text.
inline void copyBytes(char *to, const char *from, size_t n)
{
    if (n > 64) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        // For 13 bytes the loop copies 0 to 7 and the last move 5 to 12; for exactly 8 the loop
        // does nothing.
        for (size_t i = 0; i + 8 < n; i += 8)
            std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
        *to = *from;
    }
}

inline void putLength(char *p, size_t n)
{
    const quint32 le = qToLittleEndian(quint32(n));
    std::memcpy(p, &le, 4);
}

} // namespace

void EditBuffer::reshape(const record::Layout &layout)
{
    m_types = layout.types;
    m_widths = layout.widths;
    const size_t n = m_types.size();
    // Bits past the last column stay clear, as Layout::encode leaves them.
    m_allNull.assign(size_t(layout.maskBytes), '\0');
    for (size_t c = 0; c < n; ++c)
        record::setNull(m_allNull.data(), int(c), true);
    m_mask = m_allNull;
    m_fixed.resize(8 * n);
    m_var.resize(n);
}

void EditBuffer::clear(const record::Layout &layout)
{
    if (m_types != layout.types)
        reshape(layout);
    copyBytes(m_mask.data(), m_allNull.data(), m_mask.size());
    // The flag saves rows without a large value this walk over the columns, so varBytes has to set
    // it whenever a room grows past the limit.
    if (m_large) {
        for (Var &v : m_var)
            if (v.room.size() > kKeptRoom)
                v = Var();
        m_large = false;
    }
}

// Sets the size and clears the null bit before any byte is written, so the caller must fill all n
// bytes. The pointer holds only until the column is written again or the buffer is cleared, as
// either may move or free the room.
char *EditBuffer::varBytes(int c, size_t n)
{
    Var &v = m_var[size_t(c)];
    if (v.room.size() < n) {
        v.room.resize(n);
        m_large = m_large || n > kKeptRoom;
    }
    v.size = n;
    markSet(c);
    return v.room.data();
}

void EditBuffer::load(const record::Layout &layout, const char *rec)
{
    clear(layout);
    // Values follow the mask in column order without gaps; a null column takes no bytes, so p
    // moves on only past set ones.
    const char *p = rec + layout.maskBytes;
    for (int c = 0; c < layout.count(); ++c) {
        if (record::isNull(rec, c))
            continue;
        const qsizetype size = layout.sizeAt(p, c);
        if (m_widths[size_t(c)]) {
            copyFixed(&m_fixed[8 * size_t(c)], p, size_t(size));
            markSet(c);
        } else {
            std::memcpy(varBytes(c, size_t(size)), p, size_t(size));
        }
        p += size;
    }
}

const char *EditBuffer::at(int c) const
{
    if (isNull(c))
        return nullptr;
    return m_widths[size_t(c)] ? &m_fixed[8 * size_t(c)] : m_var[size_t(c)].room.data();
}

QVariant EditBuffer::value(int c) const
{
    const char *p = at(c);
    return p ? record::decode(p, m_types[size_t(c)]) : QVariant();
}

void EditBuffer::setNull(int c) { record::setNull(m_mask.data(), c, true); }

void EditBuffer::setValue(int c, const QVariant &v)
{
    if (!v.isValid()) {
        setNull(c);
        return;
    }
    m_scratch.clear();
    record::encodeValue(m_scratch, v, m_types[size_t(c)]);
    if (m_widths[size_t(c)]) {
        std::memcpy(&m_fixed[8 * size_t(c)], m_scratch.data(), m_scratch.size());
        markSet(c);
    } else {
        std::memcpy(varBytes(c, m_scratch.size()), m_scratch.data(), m_scratch.size());
    }
}

// sizeof(T) has to match the column's width in m_widths, as write copies that many bytes from the
// slot.
template<typename T> void EditBuffer::setFixed(int c, T v)
{
    const T le = qToLittleEndian(v);
    std::memcpy(&m_fixed[8 * size_t(c)], &le, sizeof(T));
    markSet(c);
}

// The bits travel as a quint64 so that the byte order is handled as for integers.
template<> void EditBuffer::setFixed<double>(int c, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    setFixed<quint64>(c, bits);
}

// Ranges are checked before anything is written, so a refused value leaves the column as it was:
// 40000 is refused for Smallint but stored for Word. Text and blob columns are refused too.
bool EditBuffer::setInteger(int c, qint64 v)
{
    const FieldType type = m_types[size_t(c)];
    switch (type) {
    case FieldType::Smallint:
        if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
            return false;
        setFixed<qint16>(c, qint16(v));
        return true;
    case FieldType::Word:
        if (v < 0 || v > std::numeric_limits<quint16>::max())
            return false;
        setFixed<quint16>(c, quint16(v));
        return true;
    case FieldType::Integer: case FieldType::AutoInc:
        if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            return false;
        setFixed<qint32>(c, qint32(v));
        return true;
    case FieldType::Largeint:
        setFixed<qint64>(c, v);
        return true;
    case FieldType::Boolean:
        setFixed<quint8>(c, v != 0 ? 1 : 0);
        return true;
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime:
        setFixed<double>(c, values::dateTimeNormal(double(v), type));
        return true;
    default:
        return false;
    }
}

// Integer columns fall to the default and are refused, even for a whole number such as 3.0.
// Infinity and NaN are refused for date and time columns but stored in float columns.
bool EditBuffer::setFloat(int c, double v)
{
    const FieldType type = m_types[size_t(c)];
    switch (type) {
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
        setFixed<double>(c, v);
        return true;
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime:
        if (!std::isfinite(v))
            return false;
        setFixed<double>(c, values::dateTimeNormal(v, type));
        return true;
    case FieldType::Boolean:
        setFixed<quint8>(c, v != 0 ? 1 : 0);
        return true;
    default:
        return false;
    }
}

bool EditBuffer::setBoolean(int c, bool v)
{
    if (m_types[size_t(c)] != FieldType::Boolean)
        return false;
    setFixed<quint8>(c, v ? 1 : 0);
    return true;
}

bool EditBuffer::setText(int c, QStringView text, int maxChars)
{
    switch (m_types[size_t(c)]) {
    case FieldType::String: case FieldType::WideString:
        if (maxChars > 0 && text.size() > maxChars)
            text = text.left(maxChars);
        break;
    case FieldType::Memo: case FieldType::WideMemo: case FieldType::Blob:
        break;
    default:
        return false;
    }
    // ASCII goes straight in; anything else through the UTF-8 encoder.
    char *p = varBytes(c, 4 + size_t(text.size()));
    // The first call made room for one byte per UTF-16 unit. The text é is one unit but two UTF-8
    // bytes, so the second call asks for 6 bytes instead of 5, and p is taken anew because the
    // room may have moved.
    if (!record::narrowAscii(text, p + 4)) {
        const QByteArray utf8 = text.toUtf8();
        p = varBytes(c, 4 + size_t(utf8.size()));
        std::memcpy(p + 4, utf8.constData(), size_t(utf8.size()));
    }
    // The size includes the four length bytes, hence the 4 taken off. An empty text gets length 0
    // and is not null.
    putLength(p, m_var[size_t(c)].size - 4);
    return true;
}

bool EditBuffer::setBytes(int c, const QByteArray &bytes)
{
    if (m_types[size_t(c)] != FieldType::Blob)
        return false;
    char *p = varBytes(c, 4 + size_t(bytes.size()));
    putLength(p, size_t(bytes.size()));
    std::memcpy(p + 4, bytes.constData(), size_t(bytes.size()));
    return true;
}

EditBuffer::Saved EditBuffer::save(int c) const
{
    Saved saved;
    if (const char *p = at(c)) {
        saved.null = false;
        // For a text or blob the saved bytes include the length in front, so restore can copy them
        // back as they are.
        saved.bytes.assign(p, m_widths[size_t(c)] ? m_widths[size_t(c)] : m_var[size_t(c)].size);
    }
    return saved;
}

void EditBuffer::restore(int c, const Saved &saved)
{
    if (saved.null) {
        setNull(c);
    } else if (m_widths[size_t(c)]) {
        std::memcpy(&m_fixed[8 * size_t(c)], saved.bytes.data(), saved.bytes.size());
        markSet(c);
    } else {
        std::memcpy(varBytes(c, saved.bytes.size()), saved.bytes.data(), saved.bytes.size());
    }
}

qsizetype EditBuffer::recordSize() const
{
    // Has to add up exactly what write copies. A set Integer and the text abc add 4 and 7 bytes to
    // the mask, a null column none.
    size_t n = m_mask.size();
    for (size_t c = 0; c < m_types.size(); ++c)
        if (!isNull(int(c)))
            n += m_widths[c] ? m_widths[c] : m_var[c].size;
    return qsizetype(n);
}

// Columns go out in the order in which load reads them back. out must hold recordSize() bytes,
// asked for after the last change to the row.
void EditBuffer::write(char *out) const
{
    copyBytes(out, m_mask.data(), m_mask.size());
    char *p = out + m_mask.size();
    for (size_t c = 0; c < m_types.size(); ++c) {
        if (isNull(int(c)))
            continue;
        if (const size_t w = m_widths[c]) {
            copyFixed(p, &m_fixed[8 * c], w);
            p += w;
        } else {
            copyBytes(p, m_var[c].room.data(), m_var[c].size);
            p += m_var[c].size;
        }
    }
}

} // namespace zb::dataset
