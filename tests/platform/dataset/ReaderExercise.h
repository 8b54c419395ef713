#pragma once
// Feeds arbitrary bytes to every packet and container reader, as the fuzz
// target and the bounded mutation test both do. A reader may refuse the
// input with the engine's errors; it must never crash, and a refused load
// must leave the dataset as it was.

#include "platform/dataset/DataSet.h"
#include "platform/dataset/WrappedData.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>

namespace zb::dataset::testing {

// Little-endian bytes of the integers of hand-made packets and headers.
inline QByteArray u16(quint16 v)
{
    const quint16 x = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&x), 2);
}
inline QByteArray u32(quint32 v)
{
    const quint32 x = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&x), 4);
}

// A small dataset that the readers load into; its packet is what a failed
// load must leave unchanged.
inline void fillSentinel(DataSet &ds)
{
    ds.FieldDefs().Add("K", ftInteger);
    ds.FieldDefs().Add("V", ftString, 8);
    ds.CreateDataSet();
    ds.AppendRecord({1, "one"});
    ds.Params().CreateParam(ftInteger, "P")->SetValue(7);
}

// Answers false when a refused load changed the dataset.
inline bool exerciseReaders(const QByteArray &bytes)
{
    DataSet ds;
    fillSentinel(ds);
    const QByteArray before = ds.SaveToBytes();
    try {
        ds.LoadFromBytes(bytes);
        ds.SaveToBytes(PacketFormat::Binary);
        ds.SaveToBytes(PacketFormat::Xml);
    } catch (const Error &) {
        if (ds.SaveToBytes() != before)
            return false;
    }
    DataSet wrapped;
    fillSentinel(wrapped);
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    try {
        TWrappedHeader header;
        TWrappedInfo info;
        if (ReadWrappedHeader(buffer, header, info)) {
            if (buffer.pos() != header.DataOffset) {
                if (qint64(header.DataOffset) > buffer.size())
                    throw EReadError();
                buffer.seek(header.DataOffset);
            }
            LoadWrappedBody(buffer, header.DataCRC, info.PacketSize, wrapped, info.DataSetVersion);
        }
    } catch (const Error &) {
        if (wrapped.SaveToBytes() != before)
            return false;
    }
    return true;
}

} // namespace zb::dataset::testing
