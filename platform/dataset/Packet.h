#pragma once
// Packet forms of a table (internal to the engine): the binary form that
// begins with 96 19 E0 BD 01 00 and the XML data-packet form. Readers check
// every length against the bytes left and raise EDatabaseError for any
// input they cannot read; they build a new table and never touch a dataset.

#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/Params.h"
#include "platform/dataset/TableData.h"

#include <QtCore/QByteArray>

#include <memory>
#include <vector>

namespace zb::dataset {

struct PacketData
{
    std::vector<FieldDef> columns; // the stored columns, in order
    zb::dataset::IndexDefs indexDefs;
    zb::dataset::Params params;
    std::shared_ptr<TableData> table; // columns exactly as above
    qint64 nextAutoInc = 1;
};

// What a writer takes: the table's columns to write (by column number),
// the rows in the order to write them, and the table's companions.
struct PacketSource
{
    const TableData *table = nullptr;
    std::vector<int> columns;
    const std::vector<Row *> *rows = nullptr;
    const zb::dataset::Params *params = nullptr;
    const zb::dataset::IndexDefs *indexDefs = nullptr; // null: left out
};

inline constexpr unsigned char kBinaryPacketMagic[6] = {0x96, 0x19, 0xE0, 0xBD, 0x01, 0x00};
// The binary form's versions: 1 holds its rows as they are, 2 the same row
// bytes as one zlib stream after the row count (large tables of repeated
// texts, such as the audit's session files, written by TWrappedRowWriter).
inline constexpr quint16 kPacketVersionPlain = 1;
inline constexpr quint16 kPacketVersionDeflatedRows = 2;
// Where the version word stands in a binary packet.
inline constexpr qsizetype kPacketVersionAt = 6;
// Rows inflated from a version 2 packet: at most this many bytes (a bound
// for a damaged or hostile stream; zlib expands at most 1032 times).
inline constexpr qint64 kMaxInflatedRows = qint64(1) << 31;

bool isBinaryPacket(const QByteArray &bytes);
bool looksLikeXmlPacket(const QByteArray &bytes);
QByteArray writeBinaryPacket(const PacketSource &source);
QByteArray writeXmlPacket(const PacketSource &source);
PacketData readBinaryPacket(const QByteArray &bytes);
// The head of a binary packet (columns, params, index definitions; no
// table) and its row count; rowsAt: where the rows begin. EDatabaseError
// when the bytes end inside the head.
PacketData readBinaryPacketHead(const QByteArray &bytes, quint32 &rowCount, qsizetype &rowsAt,
                                quint16 *version = nullptr);
PacketData readXmlPacket(const QByteArray &bytes);
// Inflates zlib streams block by block, with their output bounded by
// kMaxInflatedRows; EDatabaseError for a damaged stream or one past it.
class RowInflater
{
public:
    RowInflater();
    ~RowInflater();
    RowInflater(const RowInflater &) = delete;
    RowInflater &operator=(const RowInflater &) = delete;
    // Appends what Input inflates to to Out; Input may be any part of the stream.
    void inflate(const char *Input, qsizetype Size, QByteArray &Out);
    bool finished() const { return m_finished; }

private:
    struct State;
    std::unique_ptr<State> d;
    qint64 m_total = 0;
    bool m_finished = false;
};

// Either form, told apart by the first bytes.
PacketData readPacket(const QByteArray &bytes);

} // namespace zb::dataset
