#pragma once
// TLogRecord: the 36-byte record of the transaction log and of the history
// files. Layout, little-endian, no padding: id (16-byte GUID: Data1 u32,
// Data2 u16, Data3 u16, Data4 8 bytes), code (i32), DataID (GUID).

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>

namespace zb::updater {

inline constexpr int kLogRecordSize = 36;

struct TLogRecord
{
    QUuid id;
    std::int32_t code = 0;
    QUuid DataID;

    QByteArray toBytes() const;
    // bytes must hold at least kLogRecordSize bytes from offset.
    static TLogRecord fromBytes(const QByteArray &bytes, qsizetype offset = 0);
    bool operator==(const TLogRecord &) const = default;
};

// The 16-byte binary form of a GUID, and back (reads 16 bytes at p).
void appendGuid(QByteArray &out, const QUuid &g);
QUuid guidFromBytes(const char *p);
void appendInt32(QByteArray &out, std::int32_t v);
std::int32_t int32FromBytes(const char *p);
// Registry form: braces, upper-case hexadecimal digits.
QString guidText(const QUuid &g);

} // namespace zb::updater
