/*
 * Converts log records and GUIDs to fixed little-endian bytes and back, whatever the host's byte
 * order. Nothing in the bytes marks a field, so toBytes and fromBytes must keep the same order and
 * offsets.
 */
#include "updater/service/LogRecord.h"

#include <QtCore/QtEndian>

namespace zb::updater {

void appendInt32(QByteArray &out, std::int32_t v)
{
    char b[4];
    qToLittleEndian<std::int32_t>(v, b);
    out.append(b, 4);
}

std::int32_t int32FromBytes(const char *p)
{
    return qFromLittleEndian<std::int32_t>(p);
}

void appendGuid(QByteArray &out, const QUuid &g)
{
    char b[16];
    qToLittleEndian<quint32>(g.data1, b);
    qToLittleEndian<quint16>(g.data2, b + 4);
    qToLittleEndian<quint16>(g.data3, b + 6);
    for (int i = 0; i < 8; ++i)
        b[8 + i] = static_cast<char>(g.data4[i]);
    out.append(b, 16);
}

QUuid guidFromBytes(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return QUuid(qFromLittleEndian<quint32>(p), qFromLittleEndian<quint16>(p + 4), qFromLittleEndian<quint16>(p + 6),
                 u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
}

QString guidText(const QUuid &g)
{
    // QUuid prints lower-case digits, hence toUpper.
    return g.toString(QUuid::WithBraces).toUpper();
}

QByteArray TLogRecord::toBytes() const
{
    QByteArray out;
    out.reserve(kLogRecordSize);
    appendGuid(out, id);
    appendInt32(out, code);
    appendGuid(out, DataID);
    return out;
}

TLogRecord TLogRecord::fromBytes(const QByteArray &bytes, qsizetype offset)
{
    // The length is not checked here: reading a second record at offset 36 needs a buffer of at
    // least 72 bytes.
    const char *p = bytes.constData() + offset;
    return TLogRecord{guidFromBytes(p), int32FromBytes(p + 16), guidFromBytes(p + 20)};
}

} // namespace zb::updater
