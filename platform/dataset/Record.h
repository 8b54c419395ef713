#pragma once
// The stored form of a row (internal to the engine). A record is the binary
// packet's form of one row over all of a table's columns: a null bitmap of
// ceil(N/8) bytes (bit i set: column i is null), then the values of the
// non-null columns in column order at their packet widths, little-endian;
// texts (UTF-8) and blobs with a u32 byte length in front. A row read from
// a binary packet is kept as the packet's bytes and written back as they
// are; a field's value is made when it is read. Null columns cost one bit,
// so a table takes memory in proportion to the packet it came from.

#include "platform/dataset/FieldDefs.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringView>
#include <QtCore/QVariant>
#include <QtCore/QtEndian>

#include <cstring>
#include <string>
#include <vector>

namespace zb::dataset::record {

// Bytes of a value of a fixed-width type; 0 for texts and blobs.
int fixedWidth(FieldType type);

inline bool isNull(const char *rec, int column) { return (quint8(rec[column >> 3]) >> (column & 7)) & 1; }
// Sets or clears a column's null bit in a record's mask.
inline void setNull(char *rec, int column, bool null)
{
    const quint8 bit = quint8(1u << (column & 7)), byte = quint8(rec[column >> 3]);
    rec[column >> 3] = char(null ? byte | bit : byte & ~bit);
}

inline quint32 lengthAt(const char *p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return qFromLittleEndian(v);
}

template<typename T> T load(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return qFromLittleEndian(v);
}

inline double loadDouble(const char *p)
{
    const quint64 bits = load<quint64>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The shape of the records of one table.
struct Layout
{
    Layout() = default;
    explicit Layout(const std::vector<FieldDef> &columns);
    std::vector<FieldType> types;
    std::vector<quint8> widths; // fixedWidth() per column
    int maskBytes = 0;

    int count() const { return int(types.size()); }
    // Bytes of the (non-null) value of column c stored at p.
    qsizetype sizeAt(const char *p, int c) const { return widths[size_t(c)] ? widths[size_t(c)] : 4 + qsizetype(lengthAt(p)); }
    // Where column c's value starts; null when the column is null.
    const char *find(const char *rec, int c) const
    {
        if (isNull(rec, c))
            return nullptr;
        const char *p = rec + maskBytes;
        for (int i = 0; i < c; ++i)
            if (!isNull(rec, i))
                p += sizeAt(p, i);
        return p;
    }
    // Where every column's value starts (null for null columns), in one
    // pass over the record; at holds count() entries.
    void findAll(const char *rec, const char **at) const
    {
        const char *p = rec + maskBytes;
        for (int c = 0; c < count(); ++c) {
            if (isNull(rec, c)) {
                at[c] = nullptr;
            } else {
                at[c] = p;
                p += sizeAt(p, c);
            }
        }
    }
    QVariant value(const char *rec, int c) const;
    // Appends the record of canonical values (one per column).
    void encode(std::string &out, const std::vector<QVariant> &values) const;
};

// The canonical value stored at p.
QVariant decode(const char *p, FieldType type);
// Appends a non-null canonical value in its stored form.
void encodeValue(std::string &out, const QVariant &v, FieldType type);
// Appends a text in its stored form: its UTF-8 byte length and bytes.
void encodeText(std::string &out, QStringView text);
// Appends an integer in the stored form of an integer type (in its range).
void encodeInteger(std::string &out, qint64 value, FieldType type);
// Writes an all-ASCII text as its text.size() bytes to out; false (out then
// partly written) at a character that is not ASCII.
bool narrowAscii(QStringView text, char *out);

// Orders stored values (both non-null) as values::compare orders values.
int compareStored(const char *a, const char *b, FieldType type, bool caseInsensitive);
// Orders a stored value with a non-null canonical value.
int compareStoredTo(const char *a, const QVariant &v, FieldType type, bool caseInsensitive);

// True when the bytes read back unchanged through QString: UTF-8 without a
// byte order mark at the start, which QString::fromUtf8 would drop.
bool isCleanUtf8(const char *p, qsizetype n);
// UTF-16 code units of clean UTF-8.
qsizetype utf16Length(const char *p, qsizetype n);

} // namespace zb::dataset::record
