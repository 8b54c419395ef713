#pragma once
// The wrapped dataset file: a dataset packet inside a small container with a
// magic ("ZBK CDS" and a zero byte), a version, the packet's offset and a
// CRC-32 of the packet, so that a damaged or foreign file is refused instead
// of loaded. Little-endian throughout.
//
//   header (18 bytes): magic[8], minor u8, major u8, data offset u32, CRC u32
//   version 2.0:  info record (20 bytes) at 18: packet size u32, dataset
//                 version u16, stamp[8], hook value u16, custom length u32;
//                 then the custom block, then the packet (offset 38 + custom)
//   version 1.1:  CRC at 14 is the data CRC; packet at the header's offset
//   version 1.2/1.3: user CRC at 14 (the host's), data CRC at 18, packet at 22
//   bare packet:  a file that starts with the binary packet signature
//                 96 19 E0 BD 01 00 is the packet itself (no CRC)
//
// A stored data CRC of 0xFFFFFFFF means "no CRC": the packet is not checked.
// A file with the magic but another version (major other than 1 and 2, or
// 2.x with x > 0) is refused like a foreign file.
//
// Loading sets the params VERSION_CDS (16-bit unsigned: the info record's
// dataset version, 0 for version 1.x and bare packets) and CRC32 (32-bit
// integer: the data CRC, -1 without one); saving sets CRC32 to the CRC
// written. Files are written whole to a temporary name, flushed and renamed
// over the old file, so that a failed or interrupted write leaves the old
// file as it was.
//
// Errors: EFOpenError/EFCreateError for files that cannot be opened or
// created, EReadError "Stream read error" for a file that ends inside the
// header, info record, custom block or packet, EDataCRCError "Data CRC error"
// for a CRC mismatch, EDatabaseError for a packet the engine cannot read. In
// each case the dataset is left as it was.

#include "platform/dataset/DataSet.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QIODevice;

namespace zb::dataset {

inline constexpr char kWrappedMagic[8] = {'Z', 'B', 'K', ' ', 'C', 'D', 'S', '\0'};
inline constexpr int kWrappedHeaderSize = 18;
inline constexpr int kWrappedInfoSize = 20;
inline constexpr quint32 kWrappedNoCRC = 0xFFFFFFFFu;

class EDataCRCError : public Error
{
public:
    EDataCRCError();
};

struct TWrappedHeader
{
    char Magic[8] = {};
    quint8 MinorVersion = 0;
    quint8 MajorVersion = 0;   // 0 for a bare packet
    quint32 DataOffset = 0;    // from the first byte of the header
    quint32 DataCRC = kWrappedNoCRC; // the CRC the packet is checked against
    quint32 UserCRC = 0;       // versions 1.2 and 1.3: the field at 14, not checked here
    quint16 Version() const { return quint16(MajorVersion << 8 | MinorVersion); }
};

using TWrappedStamp = std::array<quint8, 8>;

struct TWrappedInfo
{
    quint32 PacketSize = 0;
    quint16 DataSetVersion = 0;
    TWrappedStamp Stamp = {};
    quint16 HookValue = 0;
    quint32 CustomLength = 0;
};

// The stamp the tools write: milliseconds since midnight, then the day number
// counted from 1 January of year 1 as day 1, both signed 32-bit.
TWrappedStamp WrappedTimeStamp(const QDateTime &time);

// Called after the header was accepted, with the custom block read for the
// call; clearing accept refuses the file.
using TWrappedLoadCheck = std::function<void(const TWrappedHeader &header, const TWrappedInfo &info,
                                             const QByteArray &customBlock, bool &accept)>;
// Supplies the hook value and the custom block of a version 2.0 file; both
// are empty on entry.
using TWrappedSaveHook = std::function<void(quint16 &hookValue, QByteArray &customBlock)>;

// Reads and interprets the header at the stream's position. True: the stream
// stands at the custom block (2.0) or at the packet (1.x, bare packet) and
// header/info describe the file (info.PacketSize is the rest of the stream
// for 1.x and bare packets). False (neither container nor bare packet, or a
// container of an unknown version): the position is restored. Raises
// EReadError when the stream ends inside the header.
bool ReadWrappedHeader(QIODevice &stream, TWrappedHeader &header, TWrappedInfo &info);
// Reads packetSize bytes, checks them against storedCRC (unless it is
// 0xFFFFFFFF), loads the dataset and sets VERSION_CDS and CRC32.
void LoadWrappedBody(QIODevice &stream, quint32 storedCRC, quint32 packetSize, DataSet &dataSet,
                     quint16 dataSetVersion);
// The dataset's packet in the given form, its CRC and size; sets CRC32.
void SaveWrappedBody(QByteArray &buffer, DataSet &dataSet, PacketFormat format, quint32 &crc, quint32 &size);
// The dataset's param of that name, created with that type when missing (an
// existing one is given that type).
Param *WrappedParam(FieldType type, const QString &name, DataSet &dataSet);
// The 18-byte header of a version 2.0 file (offset 38 + info.CustomLength,
// header.DataCRC) and the 20-byte info record.
void WriteWrappedHeader(QIODevice &stream, const TWrappedHeader &header, const TWrappedInfo &info);
// A whole version 2.0 file to an open stream.
void WriteWrappedStream(QIODevice &stream, DataSet &dataSet, PacketFormat format, quint16 hookValue,
                        const QByteArray &customBlock, const TWrappedStamp &stamp, quint16 dataSetVersion);
// True when the dataset was loaded; false when the file is neither a
// container nor a bare packet, has an unknown version, or the load check
// refused it.
bool ReadWrappedData(const QString &fileName, DataSet &dataSet, const TWrappedLoadCheck &loadCheck = {});
void WriteWrappedData(const QString &fileName, DataSet &dataSet, quint16 dataSetVersion,
                      const TWrappedSaveHook &saveHook = {}, PacketFormat format = PacketFormat::Binary,
                      const TWrappedStamp &stamp = {});

class TWrappedRows;

// Rows in the binary form of a streamed packet (TWrappedRowWriter), given
// whole (AppendRow) or value by value in place (BeginRow ... EndRow).
class TWrappedRowEncoder
{
public:
    virtual ~TWrappedRowEncoder();
    TWrappedRowEncoder(const TWrappedRowEncoder &) = delete;
    TWrappedRowEncoder &operator=(const TWrappedRowEncoder &) = delete;

    // The packet's columns (the shape's fields without internal calc ones);
    // -1 for a name the packet has not.
    int ColumnOf(const QString &name) const;
    int ColumnCount() const;
    // One row, a value per packet column; an invalid QVariant is null.
    void AppendRow(const std::vector<QVariant> &values);
    // One row written in place, with no QVariant a value: BeginRow, a value
    // per packet column in column order, then EndRow. Each is stored as
    // AppendRow stores the same value: a null text (QString()) as an empty
    // one, an integer checked against its column's range, a text cut to its
    // column's size. PutInt takes integer columns, PutText text columns. A
    // value that fails (EDatabaseError) drops its row whole.
    void BeginRow();
    void PutNull();
    void PutInt(qint64 value);
    void PutText(QStringView text);
    // A text given as UTF-8: stored as PutText stores its decoded text
    // (valid UTF-8 for a column of no fixed size without decoding it).
    void PutUtf8(QByteArrayView text);
    // A text of a byte a character: stored as PutText stores its text (as
    // it is when it is ASCII).
    void PutLatin1(QLatin1StringView text);
    // A number of a floating point or date column, stored as Put stores it.
    void PutDouble(double value);
    // A text of Size ASCII characters that the caller writes into the bytes
    // returned (valid until the next call on the encoder), with no copy of
    // its own: for long texts the caller makes up, such as lists of numbers.
    // A column of a fixed size must have room for them.
    char *PutAscii(qsizetype size);
    // Any value, converted as AppendRow converts it.
    void Put(const QVariant &value);
    void EndRow();
    quint32 RowCount() const;

protected:
    struct Rows;
    explicit TWrappedRowEncoder(std::unique_ptr<Rows> rows);
    // After each row given whole.
    virtual void RowEnded() = 0;
    std::unique_ptr<Rows> m_rows;
    friend class TWrappedRows;
};

// Threads lent to a writer's AppendRanges call while it runs: a caller
// whose own rows are encoded lends its encoding threads to another file's
// rows still under way (Offer). Most: the most that may join a call, which
// sizes its room for ranges held encoded. A call takes one of these at a
// time; an offer while none runs, or beyond Most, is let go. The threads of
// another call that have no range of their own to take meanwhile encode
// one of this call's at a time (Visit).
class TWrappedRangeHelpers
{
public:
    explicit TWrappedRangeHelpers(unsigned Most) : m_most(Most) {}
    TWrappedRangeHelpers(const TWrappedRangeHelpers &) = delete;
    TWrappedRangeHelpers &operator=(const TWrappedRangeHelpers &) = delete;
    unsigned Most() const { return m_most; }
    void Offer(unsigned Count);
    // Encodes one range of the running call on the calling thread, if the
    // call may take one now; false when it may not, or none runs.
    bool Visit();

private:
    friend class TWrappedRowWriter;
    const unsigned m_most;
    std::mutex m_lock;
    std::condition_variable m_visitorsLeft;
    // The running call's: makes up to N threads join it; encodes a range
    // for a visitor (m_visitors of them at it).
    std::function<void(unsigned)> m_join;
    std::function<bool()> m_visit;
    unsigned m_visitors = 0;
};

// A version 2.0 file in the binary form written row by row: each row goes to
// the file as it is given, so a table of any size is written without being
// held in memory. The file is the one WriteWrappedData writes for a dataset
// of the shape's fields, params and index definitions holding the same rows
// (values converted as a post converts them), byte for byte. Like
// WriteWrappedData it writes a temporary file and renames it over the target
// on Commit; a writer destroyed before Commit, or a failed Commit, leaves the
// target as it was. Errors: EFCreateError when the file cannot be created,
// EWriteError when a write fails or the packet passes 4 GiB.
//
// Rows may also be encoded apart, on other threads (TWrappedRows), and
// given to the writer in their order: the file is the same byte for byte.
class TWrappedRowWriter : public TWrappedRowEncoder
{
public:
    // Shape: an open dataset (its rows are not written). AutoInc columns are
    // refused: their numbering belongs to the dataset.
    // DeflateRows: rows beyond one buffer (1 MiB) make the packet one of
    // version 2, its rows one zlib stream (readers of this unit take both
    // versions); fewer rows are written as they are. The stream is deflated
    // in blocks on a few threads of the process (see WrappedData.cpp); its
    // bytes depend on the rows alone, never on the threads.
    TWrappedRowWriter(const QString &fileName, const DataSet &shape, quint16 dataSetVersion,
                      const TWrappedStamp &stamp = {}, bool deflateRows = false);
    ~TWrappedRowWriter() override;

    // Rows encoded apart for this writer, after those given so far, as if
    // they were given one by one. Neither may have a row open.
    void AppendRows(const TWrappedRows &rows);
    // Encodes the rows of Count items on up to Threads threads at once (the
    // caller's among them; never more than the processors) and appends them
    // in the items' order: the items are cut into ranges of RangeItems, each
    // encoded into rows of its own by an encoder of the thread that took it,
    // and at most two ranges per encoding thread are held encoded, so the
    // rows are never held whole. Each thread encodes; the caller appends the
    // ranges in their order as they are ready, and encodes one while the
    // next is not. MakeEncoder is called
    // once on each encoding thread, maybe on several at once; an encoder is
    // called for ranges in any order, by one thread at a time. What an encoder
    // or the writer throws ends the call once every thread has stopped, and
    // is thrown again (the rows of the ranges before it may have been
    // appended). Late: threads that may join while the call runs (up to
    // its Most, never more than the processors in all), each an encoding
    // thread like the others.
    // Partner: the helpers (Late) of another writer's call that runs beside
    // this one. This call's threads other than the caller, when they may
    // take no range of their own (those held encoded wait to be appended),
    // encode one of the partner's meanwhile; a call given Late is visited
    // so in turn, MakeEncoder then called on a visiting thread and its
    // encoder kept for the next visitor.
    using RangeEncoder = std::function<void(qsizetype first, qsizetype end, TWrappedRowEncoder &rows)>;
    void AppendRanges(qsizetype count, qsizetype rangeItems, unsigned threads,
                      const std::function<RangeEncoder()> &makeEncoder, TWrappedRangeHelpers *late = nullptr,
                      TWrappedRangeHelpers *partner = nullptr);
    // For rows known to pass one buffer (a deflating writer): deflated from
    // the first row, not first written as they are until they pass it. The
    // packet is then of version 2 even if they do not. Before any row.
    void DeflateFromStart();
    // Writes what is left of the file (its last rows, header and row count)
    // and syncs it to disk, so that Commit after it has only to put the file
    // in place: for a caller whose commit waits on others. No row may be
    // given after it.
    void Finish();
    void Commit();

private:
    void RowEnded() override;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Rows encoded for a writer's packet and held, to be given to it whole
// (TWrappedRowWriter::AppendRows), such as rows encoded on another thread
// than the writer's. An encoder of rows is used by one thread at a time; it
// is independent of its writer once made.
class TWrappedRows : public TWrappedRowEncoder
{
public:
    explicit TWrappedRows(const TWrappedRowWriter &writer);
    ~TWrappedRows() override;
    // No rows; the room taken is kept for the next ones.
    void Clear();

private:
    friend class TWrappedRowWriter;
    void RowEnded() override;
    // Where each row ends in the encoded bytes.
    std::vector<size_t> m_ends;
};

// The rows of a wrapped file's binary packet read one by one from the
// stream, for tables too large to hold as a whole: the packet is read in
// blocks and never held entirely. The values are those a dataset loaded from
// the packet gives. The CRC covers the whole packet, so it is checked when
// the last row has been read: a caller that must not act on a damaged file
// reads the rows twice (a first pass, then a reader on the rewound stream).
// Errors: EDatabaseError for a packet that is not in the binary form or is
// damaged, EReadError when the stream ends early, EDataCRCError after the
// last row when the CRC differs.
class TWrappedRowReader
{
public:
    // The stream stands at the packet (as ReadWrappedHeader and the custom
    // block leave it); packetSize and storedCRC as in LoadWrappedBody.
    TWrappedRowReader(QIODevice &stream, quint32 storedCRC, quint32 packetSize);
    ~TWrappedRowReader();
    TWrappedRowReader(const TWrappedRowReader &) = delete;
    TWrappedRowReader &operator=(const TWrappedRowReader &) = delete;

    // -1 for a name the packet has not.
    int ColumnOf(const QString &name) const;
    int ColumnCount() const;
    quint32 RowCount() const;
    // The next row, a value per column (invalid: null); false after the last.
    bool Next(std::vector<QVariant> &values);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The host's list files: version 1.3 with the caller's user CRC at 14 and
// the data CRC at 18, packet at 22. Return the data CRC written (also set
// as CRC32). The user CRC of a file read back is TWrappedHeader::UserCRC.
quint32 WriteWrappedListStream(QIODevice &stream, DataSet &dataSet, quint32 userCRC,
                               PacketFormat format = PacketFormat::Binary);
quint32 WriteWrappedListData(const QString &fileName, DataSet &dataSet, quint32 userCRC,
                             PacketFormat format = PacketFormat::Binary);

// CRC-32 (zlib's) of a buffer.
quint32 WrappedCRC32(const QByteArray &bytes);

} // namespace zb::dataset
