#pragma once
// The values of the row being edited or inserted (internal to the engine),
// each held in its stored form (Record.h) so that a post writes the record
// as copies of bytes: fixed-width values in an eight-byte slot per column,
// texts and blobs (length in front) in a string per column whose room is
// kept from one row to the next, and the null bits as the record has them.
//
// The typed setters write a native value when it converts to the column's
// type exactly as values::convert converts it, without an error; otherwise
// they change nothing and answer false, and the caller takes the general
// conversion (which also raises its errors).

#include "platform/dataset/Record.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringView>
#include <QtCore/QVariant>

#include <string>
#include <vector>

namespace zb::dataset {

class EditBuffer
{
public:
    // Every column null, in the shape of the layout.
    void clear(const record::Layout &layout);
    // The values of a record of the layout.
    void load(const record::Layout &layout, const char *rec);

    bool isNull(int c) const { return record::isNull(m_mask.data(), c); }
    // Where column c's stored value starts; null for a null column.
    const char *at(int c) const;
    // The canonical value of column c.
    QVariant value(int c) const;

    void setNull(int c);
    // A canonical value of the column's type (Field.h); null when invalid.
    void setValue(int c, const QVariant &v);
    [[nodiscard]] bool setInteger(int c, qint64 v);
    [[nodiscard]] bool setFloat(int c, double v);
    [[nodiscard]] bool setBoolean(int c, bool v);
    // Text columns: cut to maxChars characters for String and WideString
    // when maxChars > 0. Blob columns: the text's UTF-8 bytes.
    [[nodiscard]] bool setText(int c, QStringView text, int maxChars);
    [[nodiscard]] bool setBytes(int c, const QByteArray &bytes); // Blob columns

    // One column's stored state, to put back a change that was refused.
    struct Saved
    {
        bool null = true;
        std::string bytes;
    };
    Saved save(int c) const;
    void restore(int c, const Saved &saved);

    // The record of the values: recordSize() bytes written to out.
    qsizetype recordSize() const;
    void write(char *out) const;

private:
    // The stored form of a text or blob column: room[0, size). The room only
    // grows, so that writing a value costs no allocation once rows of that
    // length have been seen.
    struct Var
    {
        std::string room;
        size_t size = 0;
    };
    void reshape(const record::Layout &layout);
    template<typename T> void setFixed(int c, T v);
    // Column c's value as n bytes to be written at the place returned.
    char *varBytes(int c, size_t n);
    void markSet(int c) { record::setNull(m_mask.data(), c, false); }

    std::vector<FieldType> m_types;
    std::vector<quint8> m_widths;
    std::string m_mask;
    std::string m_allNull; // the mask of a row of nulls
    std::vector<char> m_fixed; // column c at 8 * c
    std::vector<Var> m_var;
    std::string m_scratch;
    bool m_large = false; // some column holds more room than clear() keeps
};

} // namespace zb::dataset
