#include "platform/dataset/WrappedData.h"

#include "platform/dataset/Packet.h"
#include "platform/dataset/Record.h"
#include "platform/dataset/Values.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Crc32.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QTemporaryFile>
#include <QtCore/QtEndian>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>

#include <zlib.h>

namespace zb::dataset {

namespace {

QByteArray readExactly(QIODevice &stream, qint64 size)
{
    if (size < 0)
        throw EReadError();
    QByteArray out;
    if (size == 0)
        return out;
    // Grow as bytes arrive, so that a huge size in a short file fails
    // without a huge allocation.
    constexpr qint64 kChunk = 1 << 20;
    while (out.size() < size) {
        const qint64 want = qMin(kChunk, size - out.size());
        const QByteArray part = stream.read(want);
        if (part.isEmpty())
            throw EReadError();
        out.append(part);
    }
    return out;
}

template<typename T> T le(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

template<typename T> void put(QByteArray &out, T v)
{
    const T x = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&x), sizeof x);
}

void writeAll(QIODevice &stream, const QByteArray &bytes)
{
    if (!bytes.isEmpty() && stream.write(bytes) != bytes.size())
        throw EWriteError();
}

template<typename WriteBody> void writeFile(const QString &fileName, WriteBody body)
{
    zb::platform::AtomicFile file(fileName);
    if (!file.open())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    body(*file.device());
    if (!file.commit())
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

} // namespace

EDataCRCError::EDataCRCError() : Error(QStringLiteral("Data CRC error")) {}

quint32 WrappedCRC32(const QByteArray &bytes) { return zb::platform::crc32Of(bytes); }

TWrappedStamp WrappedTimeStamp(const QDateTime &time)
{
    const qint32 ms = time.time().msecsSinceStartOfDay();
    const qint32 day = qint32(QDate(1, 1, 1).daysTo(time.date()) + 1);
    TWrappedStamp stamp{};
    const qint32 a = qToLittleEndian(ms), b = qToLittleEndian(day);
    std::memcpy(stamp.data(), &a, 4);
    std::memcpy(stamp.data() + 4, &b, 4);
    return stamp;
}

bool ReadWrappedHeader(QIODevice &stream, TWrappedHeader &header, TWrappedInfo &info)
{
    const qint64 start = stream.pos();
    const QByteArray h = readExactly(stream, kWrappedHeaderSize);
    const qint64 total = stream.size();
    TWrappedHeader hd;
    TWrappedInfo in;
    if (std::memcmp(h.constData(), kWrappedMagic, 8) == 0) {
        std::memcpy(hd.Magic, h.constData(), 8);
        hd.MinorVersion = quint8(h[8]);
        hd.MajorVersion = quint8(h[9]);
        hd.DataOffset = le<quint32>(h.constData() + 10);
        const quint32 field14 = le<quint32>(h.constData() + 14);
        if (hd.MajorVersion == 1) {
            hd.DataCRC = field14;
            if (hd.MinorVersion == 2 || hd.MinorVersion == 3) {
                hd.UserCRC = field14;
                hd.DataCRC = le<quint32>(readExactly(stream, 4).constData());
            }
            const qint64 rest = total - (start + qint64(hd.DataOffset));
            if (rest < 0 || rest > 0xFFFFFFFFll || !stream.seek(start + hd.DataOffset))
                throw EReadError();
            in.PacketSize = quint32(rest);
        } else if (hd.MajorVersion == 2 && hd.MinorVersion == 0) {
            hd.DataCRC = field14;
            const QByteArray r = readExactly(stream, kWrappedInfoSize);
            in.PacketSize = le<quint32>(r.constData());
            in.DataSetVersion = le<quint16>(r.constData() + 4);
            std::memcpy(in.Stamp.data(), r.constData() + 6, 8);
            in.HookValue = le<quint16>(r.constData() + 14);
            in.CustomLength = le<quint32>(r.constData() + 16);
        } else {
            // A container of a version this reader does not know.
            stream.seek(start);
            return false;
        }
    } else if (std::memcmp(h.constData(), kBinaryPacketMagic, 6) == 0) {
        stream.seek(start);
        hd.DataOffset = quint32(start);
        hd.DataCRC = kWrappedNoCRC;
        const qint64 rest = total - start;
        if (rest > 0xFFFFFFFFll)
            throw EReadError();
        in.PacketSize = quint32(rest);
    } else {
        stream.seek(start);
        return false;
    }
    header = hd;
    info = in;
    return true;
}

Param *WrappedParam(FieldType type, const QString &name, DataSet &dataSet)
{
    Param *p = dataSet.Params().FindParam(name);
    if (!p)
        return dataSet.Params().CreateParam(type, name, ParamType::Unknown);
    p->SetDataType(type);
    return p;
}

void LoadWrappedBody(QIODevice &stream, quint32 storedCRC, quint32 packetSize, DataSet &dataSet,
                     quint16 dataSetVersion)
{
    const QByteArray packet = readExactly(stream, packetSize);
    if (storedCRC != kWrappedNoCRC && WrappedCRC32(packet) != storedCRC)
        throw EDataCRCError();
    dataSet.LoadFromBytes(packet);
    WrappedParam(FieldType::Word, QStringLiteral("VERSION_CDS"), dataSet)->SetValue(int(dataSetVersion));
    WrappedParam(FieldType::Integer, QStringLiteral("CRC32"), dataSet)->SetValue(qint32(storedCRC));
}

void SaveWrappedBody(QByteArray &buffer, DataSet &dataSet, PacketFormat format, quint32 &crc, quint32 &size)
{
    buffer = dataSet.SaveToBytes(format);
    if (quint64(buffer.size()) > 0xFFFFFFFFull)
        throw EWriteError(QStringLiteral("Data packet too large"));
    crc = WrappedCRC32(buffer);
    size = quint32(buffer.size());
    WrappedParam(FieldType::Integer, QStringLiteral("CRC32"), dataSet)->SetValue(qint32(crc));
}

void WriteWrappedHeader(QIODevice &stream, const TWrappedHeader &header, const TWrappedInfo &info)
{
    QByteArray out;
    out.append(kWrappedMagic, 8);
    put<quint16>(out, 0x0200);
    put<quint32>(out, quint32(kWrappedHeaderSize + kWrappedInfoSize) + info.CustomLength);
    put<quint32>(out, header.DataCRC);
    put<quint32>(out, info.PacketSize);
    put<quint16>(out, info.DataSetVersion);
    out.append(reinterpret_cast<const char *>(info.Stamp.data()), 8);
    put<quint16>(out, info.HookValue);
    put<quint32>(out, info.CustomLength);
    writeAll(stream, out);
}

void WriteWrappedStream(QIODevice &stream, DataSet &dataSet, PacketFormat format, quint16 hookValue,
                        const QByteArray &customBlock, const TWrappedStamp &stamp, quint16 dataSetVersion)
{
    QByteArray packet;
    quint32 crc = 0, size = 0;
    SaveWrappedBody(packet, dataSet, format, crc, size);
    TWrappedHeader header;
    std::memcpy(header.Magic, kWrappedMagic, 8);
    header.MajorVersion = 2;
    header.DataCRC = crc;
    TWrappedInfo info;
    info.PacketSize = size;
    info.DataSetVersion = dataSetVersion;
    info.Stamp = stamp;
    info.HookValue = hookValue;
    info.CustomLength = quint32(customBlock.size());
    header.DataOffset = quint32(kWrappedHeaderSize + kWrappedInfoSize) + info.CustomLength;
    WriteWrappedHeader(stream, header, info);
    writeAll(stream, customBlock);
    writeAll(stream, packet);
}

bool ReadWrappedData(const QString &fileName, DataSet &dataSet, const TWrappedLoadCheck &loadCheck)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    TWrappedHeader header;
    TWrappedInfo info;
    if (!ReadWrappedHeader(file, header, info))
        return false;
    if (loadCheck) {
        const QByteArray custom = readExactly(file, info.CustomLength);
        bool accept = true;
        loadCheck(header, info, custom, accept);
        if (!accept)
            return false;
    }
    if (file.pos() != qint64(header.DataOffset)
        && (qint64(header.DataOffset) > file.size() || !file.seek(header.DataOffset)))
        throw EReadError();
    LoadWrappedBody(file, header.DataCRC, info.PacketSize, dataSet, info.DataSetVersion);
    return true;
}

void WriteWrappedData(const QString &fileName, DataSet &dataSet, quint16 dataSetVersion,
                      const TWrappedSaveHook &saveHook, PacketFormat format, const TWrappedStamp &stamp)
{
    quint16 hookValue = 0;
    QByteArray custom;
    if (saveHook)
        saveHook(hookValue, custom);
    writeFile(fileName, [&](QIODevice &file) {
        WriteWrappedStream(file, dataSet, format, hookValue, custom, stamp, dataSetVersion);
    });
}

// ------------------------------------------------------------ row writer

struct TWrappedRowWriter::Impl
{
    explicit Impl(const QString &fileName) : file(fileName) {}
    zb::platform::AtomicFile file;
    QIODevice *out = nullptr;
    std::vector<FieldDef> columns;
    record::Layout layout;
    QByteArray head;  // the packet up to its row count
    TWrappedInfo info;
    std::string buffer;
    std::vector<QVariant> converted;
    // The row BeginRow opened: where it starts in the buffer and its next
    // column (-1: none open).
    size_t rowStart = 0;
    int column = -1;
    quint32 rowCrc = 0;
    quint64 rowBytes = 0;
    quint32 rows = 0;
    // Deflated rows: the stream, open from the first rows to Commit.
    bool deflate = false;
    z_stream z{};
    bool zOpen = false;
    std::string deflated;
    // While the rows of a deflating writer fit kRowBufferBytes they are
    // written as they are (a packet of version 1 if they stay so) and
    // deflated meanwhile into a temporary file; once they pass it, that
    // stream takes their place in the file and the rest goes through the
    // deflating thread. So the writer holds neither the rows of a whole
    // buffer nor their stream. rowBytes and rowCrc count the bytes in the
    // file, whichever they are.
    bool early = false;
    std::unique_ptr<QTemporaryFile> earlyOut;
    qint64 rowsAt = 0;  // where the rows begin in the file
    // Pieces of rows are deflated and written by a thread of the writer's
    // own while the next rows are encoded. Up to kQueuedPieces wait for it:
    // with one, each side waited for the other to wake at nearly every
    // piece, and a wake-up can cost as much as the piece's encoding. The
    // stream, the CRC and the file belong to that thread until it is
    // joined (Commit, or the writer going away).
    std::thread zThread;
    std::mutex zLock;
    std::condition_variable zChanged;
    std::deque<std::string> queued;  // oldest first
    std::vector<std::string> spare;  // deflated pieces, for the next rows
    bool zStop = false;
    std::exception_ptr zError;

    ~Impl()
    {
        stopDeflater(false);
        if (zOpen)
            deflateEnd(&z);
    }
    void write(const char *data, qint64 size)
    {
        if (size > 0 && out->write(data, size) != size)
            throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(file.path(), out->errorString()));
    }
    void writeRows(const char *data, size_t size)
    {
        rowCrc = zb::platform::crc32Update(rowCrc, data, size);
        rowBytes += size;
        write(data, qint64(size));
        startWriteback(size);
    }
    // The rows' pages start for the disk as they are written, so that the
    // commit's flush of a large file waits for its last part only. A hint:
    // the commit flushes the whole file all the same.
    size_t unsynced = 0;
    void startWriteback(size_t size)
    {
#ifdef SYNC_FILE_RANGE_WRITE
        unsynced += size;
        if (unsynced < kWritebackBytes)
            return;
        auto *device = qobject_cast<QFileDevice *>(out);
        if (device && device->handle() >= 0 && device->flush()) {
            const qint64 end = device->pos();
            const qint64 from = std::max<qint64>(0, end - qint64(unsynced));
            ::sync_file_range(device->handle(), from, end - from, SYNC_FILE_RANGE_WRITE);
        }
        unsynced = 0;
#else
        Q_UNUSED(size);
#endif
    }
    // Out: where the deflated bytes go; null: to the file.
    void deflateRows(std::string &rowBytesIn, bool last, QIODevice *Out = nullptr)
    {
        if (!zOpen) {
            // Level 1: texts repeated row after row shrink nearly as much as
            // at higher levels, for a fraction of the time. Memory level 6:
            // 160 KiB of state instead of 256, the full window kept (the
            // rows repeat within it), for a file a few per cent larger.
            if (deflateInit2(&z, 1, Z_DEFLATED, 15, 6, Z_DEFAULT_STRATEGY) != Z_OK)
                throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(file.path(), QStringLiteral("zlib")));
            zOpen = true;
        }
        z.next_in = reinterpret_cast<Bytef *>(rowBytesIn.data());
        z.avail_in = uInt(rowBytesIn.size());
        int rc = Z_OK;
        do {
            deflated.resize(kStreamBufferBytes);
            z.next_out = reinterpret_cast<Bytef *>(deflated.data());
            z.avail_out = uInt(deflated.size());
            rc = ::deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            const qint64 size = qint64(deflated.size() - z.avail_out);
            if (Out) {
                if (Out->write(deflated.data(), size) != size)
                    throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(earlyOut->fileName(), Out->errorString()));
            } else {
                writeRows(deflated.data(), size_t(size));
            }
        } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
        rowBytesIn.clear();
    }
    void deflaterMain()
    {
        std::unique_lock guard(zLock);
        for (;;) {
            zChanged.wait(guard, [this] { return !queued.empty() || zStop; });
            if (queued.empty())
                return;
            std::string piece = std::move(queued.front());
            queued.pop_front();
            guard.unlock();
            std::exception_ptr error;
            try {
                deflateRows(piece, false);
            } catch (...) {
                error = std::current_exception();
            }
            guard.lock();
            // A row far larger than a piece leaves its room to no later row.
            if (piece.capacity() <= 2 * kStreamBufferBytes)
                spare.push_back(std::move(piece));
            zChanged.notify_all();
            if (error) {
                zError = error;
                queued.clear();
                return;
            }
        }
    }
    // A piece of rows to the deflating thread; the rows go on in another.
    void handOff()
    {
        std::string next;
        {
            std::unique_lock guard(zLock);
            zChanged.wait(guard, [this] { return queued.size() < kQueuedPieces || zError; });
            if (zError)
                std::rethrow_exception(zError);
            queued.push_back(std::move(buffer));
            if (!spare.empty()) {
                next = std::move(spare.back());
                spare.pop_back();
            }
            if (!zThread.joinable())
                zThread = std::thread([this] { deflaterMain(); });
        }
        zChanged.notify_all();
        buffer = std::move(next);
        buffer.clear();
        buffer.reserve(kStreamBufferBytes + 4096);
    }
    // The stream of the rows while they may still fit one buffer.
    QIODevice *earlyStream()
    {
        if (!earlyOut) {
            earlyOut = std::make_unique<QTemporaryFile>();
            if (!earlyOut->open())
                throw EWriteError(QStringLiteral("Cannot create file \"%1\". %2").arg(earlyOut->fileTemplate(), earlyOut->errorString()));
        }
        return earlyOut.get();
    }
    // The rows gathered go on: in pieces of kStreamBufferBytes, and at once
    // when the rows of a deflating writer have just passed kRowBufferBytes.
    bool flushDue() const
    {
        return buffer.size() >= kStreamBufferBytes || (early && rowBytes + buffer.size() >= kRowBufferBytes);
    }
    // Rethrow: after the pieces handed off are written, what writing them
    // threw; else the pieces still waiting are dropped.
    void stopDeflater(bool Rethrow)
    {
        if (!zThread.joinable())
            return;
        {
            std::lock_guard guard(zLock);
            zStop = true;
            if (!Rethrow)
                queued.clear();
        }
        zChanged.notify_all();
        zThread.join();
        if (Rethrow && zError)
            std::rethrow_exception(zError);
    }
    void flushRows(bool last = false)
    {
        if (early && rowBytes + buffer.size() >= kRowBufferBytes) {
            // The rows pass one buffer: their deflated start replaces them.
            deflateRows(buffer, last, earlyStream());
            early = false;
            if (!out->seek(rowsAt))
                throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(file.path(), out->errorString()));
            if (!earlyOut->seek(0))
                throw EWriteError(QStringLiteral("Cannot read file \"%1\". %2").arg(earlyOut->fileName(), earlyOut->errorString()));
            rowCrc = 0;
            rowBytes = 0;
            for (qint64 n; (n = earlyOut->read(deflated.data(), qint64(deflated.size()))) != 0;) {
                if (n < 0)
                    throw EWriteError(QStringLiteral("Cannot read file \"%1\". %2").arg(earlyOut->fileName(), earlyOut->errorString()));
                writeRows(deflated.data(), size_t(n));
            }
            earlyOut.reset();
            return;
        }
        if (early) {
            if (!last) {
                // They may still pass it: written, and deflated meanwhile.
                writeRows(buffer.data(), buffer.size());
                deflateRows(buffer, false, earlyStream());
                return;
            }
            // Rows that fit one buffer stay as they are.
            early = false;
            deflate = false;
            earlyOut.reset();
            if (zOpen)
                deflateEnd(&z);
            zOpen = false;
        }
        if (!deflate) {
            writeRows(buffer.data(), buffer.size());
            buffer.clear();
            return;
        }
        if (!last) {
            handOff();
            return;
        }
        stopDeflater(true);
        deflateRows(buffer, true);
    }
    static constexpr size_t kRowBufferBytes = 1 << 20;
    static constexpr size_t kStreamBufferBytes = 32 << 10;
    static constexpr size_t kQueuedPieces = 2;
    static constexpr size_t kWritebackBytes = 1 << 20;
};

namespace {

int columnOf(const std::vector<FieldDef> &columns, const QString &name)
{
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}

QByteArray littleEndian32(quint32 v)
{
    QByteArray out;
    put<quint32>(out, v);
    return out;
}

} // namespace

TWrappedRowWriter::TWrappedRowWriter(const QString &fileName, const DataSet &shape, quint16 dataSetVersion,
                                     const TWrappedStamp &stamp, bool deflateRows)
    : d(std::make_unique<Impl>(fileName))
{
    d->deflate = deflateRows;
    if (shape.RecordCount() != 0)
        throw EDatabaseError(QStringLiteral("The shape of a streamed file holds rows"));
    for (const FieldDef &def : shape.FieldDefs().items()) {
        if (def.InternalCalc)
            continue;
        if (def.DataType == FieldType::AutoInc)
            throw EDatabaseError(QStringLiteral("Field '%1': AutoInc columns are not streamed").arg(def.Name));
        d->columns.push_back(def);
    }
    d->layout = record::Layout(d->columns);
    // The empty dataset's packet ends with its row count (0); the rows go after it.
    d->head = shape.SaveToBytes(PacketFormat::Binary);
    if (d->head.size() < 4 || !d->head.endsWith(littleEndian32(0)))
        throw EDatabaseError(QStringLiteral("The shape of a streamed file holds rows"));
    d->head.chop(4);
    d->info.DataSetVersion = dataSetVersion;
    d->info.Stamp = stamp;
    if (!d->file.open())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, d->file.errorString()));
    d->out = d->file.device();
    // Header, info record and row count are written again on Commit.
    const QByteArray placeholder(kWrappedHeaderSize + kWrappedInfoSize, '\0');
    d->write(placeholder.constData(), placeholder.size());
    d->write(d->head.constData(), d->head.size());
    d->write(littleEndian32(0).constData(), 4);
    d->rowsAt = kWrappedHeaderSize + kWrappedInfoSize + d->head.size() + 4;
    d->early = deflateRows;
    d->buffer.reserve(Impl::kStreamBufferBytes + 4096);
}

TWrappedRowWriter::~TWrappedRowWriter() = default;

int TWrappedRowWriter::ColumnOf(const QString &name) const { return columnOf(d->columns, name); }

int TWrappedRowWriter::ColumnCount() const { return int(d->columns.size()); }

quint32 TWrappedRowWriter::RowCount() const { return d->rows; }

void TWrappedRowWriter::AppendRow(const std::vector<QVariant> &values)
{
    if (d->column >= 0)
        throw EDatabaseError(QStringLiteral("A streamed row was given while another was open"));
    if (values.size() != d->columns.size())
        throw EDatabaseError(QStringLiteral("A streamed row has %1 values for %2 columns")
                                 .arg(values.size())
                                 .arg(d->columns.size()));
    if (d->rows == 0xFFFFFFFFu)
        throw EWriteError(QStringLiteral("Data packet too large"));
    d->converted.resize(values.size());
    for (size_t c = 0; c < values.size(); ++c)
        d->converted[c] = values::convert(values[c], d->columns[c].DataType, d->columns[c].Size);
    d->layout.encode(d->buffer, d->converted);
    ++d->rows;
    if (d->flushDue())
        d->flushRows();
}

void TWrappedRowWriter::BeginRow()
{
    if (d->column >= 0)
        throw EDatabaseError(QStringLiteral("A streamed row was begun before the last one ended"));
    if (d->rows == 0xFFFFFFFFu)
        throw EWriteError(QStringLiteral("Data packet too large"));
    d->rowStart = d->buffer.size();
    d->buffer.append(size_t(d->layout.maskBytes), '\0');
    d->column = 0;
}

namespace {

// The open row's next column; a row with none left, or none open, is dropped.
const FieldDef &nextColumn(std::string &buffer, size_t rowStart, int &column, const std::vector<FieldDef> &columns)
{
    if (column < 0)
        throw EDatabaseError(QStringLiteral("A streamed value comes before its row"));
    if (size_t(column) >= columns.size()) {
        buffer.resize(rowStart);
        column = -1;
        throw EDatabaseError(QStringLiteral("A streamed row has more values than its %1 columns").arg(columns.size()));
    }
    return columns[size_t(column)];
}

} // namespace

void TWrappedRowWriter::PutNull()
{
    nextColumn(d->buffer, d->rowStart, d->column, d->columns);
    record::setNull(d->buffer.data() + d->rowStart, d->column, true);
    ++d->column;
}

void TWrappedRowWriter::PutInt(qint64 value)
{
    const FieldDef &def = nextColumn(d->buffer, d->rowStart, d->column, d->columns);
    const bool integer = isIntegerType(def.DataType);
    if (!integer || !integerFits(value, def.DataType)) {
        d->buffer.resize(d->rowStart);
        d->column = -1;
        if (!integer)
            throw EDatabaseError(QStringLiteral("Field '%1' takes no integer").arg(def.Name));
        throw EDatabaseError(QStringLiteral("Value '%1' out of bounds").arg(value));
    }
    record::encodeInteger(d->buffer, value, def.DataType);
    ++d->column;
}

void TWrappedRowWriter::PutText(QStringView text)
{
    const FieldDef &def = nextColumn(d->buffer, d->rowStart, d->column, d->columns);
    if (!isTextType(def.DataType)) {
        d->buffer.resize(d->rowStart);
        d->column = -1;
        throw EDatabaseError(QStringLiteral("Field '%1' takes no text").arg(def.Name));
    }
    if (isStringType(def.DataType) && def.Size > 0 && text.size() > def.Size)
        text = text.left(def.Size);
    record::encodeText(d->buffer, text);
    ++d->column;
}

void TWrappedRowWriter::PutUtf8(QByteArrayView text)
{
    const FieldDef &def = nextColumn(d->buffer, d->rowStart, d->column, d->columns);
    bool ascii = isTextType(def.DataType);
    for (qsizetype i = 0; ascii && i < text.size(); ++i)
        ascii = uchar(text[i]) < 0x80;
    // ASCII is its own UTF-8 and UTF-16 (a unit a byte, for the size);
    // anything else goes as its decoded text does.
    if (!ascii || (isStringType(def.DataType) && def.Size > 0 && text.size() > def.Size)) {
        const QString decoded = QString::fromUtf8(text);
        PutText(decoded);
        return;
    }
    if (!text.isEmpty())
        std::memcpy(PutAscii(text.size()), text.data(), size_t(text.size()));
    else
        PutAscii(0);
}

char *TWrappedRowWriter::PutAscii(qsizetype size)
{
    const FieldDef &def = nextColumn(d->buffer, d->rowStart, d->column, d->columns);
    if (!isTextType(def.DataType) || size < 0 || (isStringType(def.DataType) && def.Size > 0 && size > def.Size)) {
        d->buffer.resize(d->rowStart);
        d->column = -1;
        throw EDatabaseError(QStringLiteral("Field '%1' takes no text of %2 characters").arg(def.Name).arg(size));
    }
    const size_t at = d->buffer.size();
    // A long text takes the room it needs, and a piece's more for the rest
    // of its row, not twice the row's.
    if (at + 4 + size_t(size) > d->buffer.capacity())
        d->buffer.reserve(at + 4 + size_t(size) + Impl::kStreamBufferBytes);
    d->buffer.resize(at + 4 + size_t(size));
    qToLittleEndian<quint32>(quint32(size), d->buffer.data() + at);
    ++d->column;
    return d->buffer.data() + at + 4;
}

void TWrappedRowWriter::Put(const QVariant &value)
{
    const FieldDef &def = nextColumn(d->buffer, d->rowStart, d->column, d->columns);
    QVariant converted;
    try {
        converted = values::convert(value, def.DataType, def.Size);
    } catch (...) {
        d->buffer.resize(d->rowStart);
        d->column = -1;
        throw;
    }
    if (converted.isValid())
        record::encodeValue(d->buffer, converted, def.DataType);
    else
        record::setNull(d->buffer.data() + d->rowStart, d->column, true);
    ++d->column;
}

void TWrappedRowWriter::EndRow()
{
    if (d->column < 0)
        throw EDatabaseError(QStringLiteral("A streamed row was ended before it began"));
    if (size_t(d->column) != d->columns.size()) {
        const int given = d->column;
        d->buffer.resize(d->rowStart);
        d->column = -1;
        throw EDatabaseError(QStringLiteral("A streamed row has %1 values for %2 columns")
                                 .arg(given)
                                 .arg(d->columns.size()));
    }
    d->column = -1;
    ++d->rows;
    if (d->flushDue())
        d->flushRows();
}

void TWrappedRowWriter::Commit()
{
    if (d->column >= 0)
        throw EDatabaseError(QStringLiteral("A streamed file was committed with a row open"));
    d->flushRows(true);
    if (d->zOpen) {
        const quint16 v = qToLittleEndian(kPacketVersionDeflatedRows);
        std::memcpy(d->head.data() + kPacketVersionAt, &v, sizeof v);
    }
    // Deflated rows may end before the rows first written as they were.
    const qint64 end = d->rowsAt + qint64(d->rowBytes);
    if (d->out->size() != end) {
        auto *written = qobject_cast<QFileDevice *>(d->out);
        if (!written || !written->resize(end))
            throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(d->file.path(), d->out->errorString()));
    }
    const QByteArray count = littleEndian32(d->rows);
    const quint64 packetSize = quint64(d->head.size()) + 4 + d->rowBytes;
    if (packetSize > 0xFFFFFFFFull)
        throw EWriteError(QStringLiteral("Data packet too large"));
    // The packet's CRC: that of its head and row count, continued over the rows.
    quint32 crc = zb::platform::crc32Update(0, d->head.constData(), size_t(d->head.size()));
    crc = zb::platform::crc32Update(crc, count.constData(), 4);
    crc = quint32(crc32_combine(uLong(crc), uLong(d->rowCrc), z_off_t(d->rowBytes)));
    TWrappedHeader header;
    header.DataCRC = crc;
    d->info.PacketSize = quint32(packetSize);
    if (!d->out->seek(0))
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(d->file.path(), d->out->errorString()));
    WriteWrappedHeader(*d->out, header, d->info);
    if (!d->out->seek(kWrappedHeaderSize + kWrappedInfoSize))
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(d->file.path(), d->out->errorString()));
    d->write(d->head.constData(), d->head.size());
    d->write(count.constData(), 4);
    if (!d->file.commit())
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(d->file.path(), d->file.errorString()));
}

// ------------------------------------------------------------ row reader

struct TWrappedRowReader::Impl
{
    Impl(QIODevice &stream, quint32 storedCRC, quint32 packetSize) : in(stream), stored(storedCRC), left(packetSize) {}
    QIODevice &in;
    quint32 stored;
    quint64 left;  // bytes of the packet not yet read from the stream
    QByteArray buffer;
    qsizetype pos = 0;
    quint32 crc = 0;
    std::vector<FieldDef> columns;
    record::Layout layout;
    quint32 rows = 0;
    quint32 read = 0;
    // A version 2 packet: the rows come from this stream, once the head is read.
    std::unique_ptr<RowInflater> inflater;

    static constexpr qint64 kBlock = 1 << 20;

    // Appends at least more bytes of the packet to the buffer (offsets into
    // it stay valid); false when the packet has none left. With deflated
    // rows, the bytes appended are those inflated from the next block.
    bool readMore(qint64 more)
    {
        if (left == 0)
            return false;
        const qint64 want = qint64(qMin<quint64>(left, quint64(qMax(more, kBlock))));
        const QByteArray part = readExactly(in, want);
        crc = zb::platform::crc32Update(crc, part.constData(), size_t(part.size()));
        left -= quint64(part.size());
        if (inflater)
            inflater->inflate(part.constData(), part.size(), buffer);
        else
            buffer.append(part);
        return true;
    }
    // True when n bytes stand in the buffer from at; false when the packet ends first.
    bool have(qsizetype at, quint64 n)
    {
        for (;;) {
            const quint64 available = quint64(buffer.size() - at);
            if (available >= n)
                return true;
            if (!inflater && n - available > left)
                return false;
            if (n - available > quint64(kMaxInflatedRows) || !readMore(qint64(n - available)))
                return false;
        }
    }
    [[noreturn]] void bad(const char *what) const
    {
        throw EDatabaseError(QStringLiteral("Invalid data packet (%1)").arg(QLatin1String(what)));
    }
};

TWrappedRowReader::TWrappedRowReader(QIODevice &stream, quint32 storedCRC, quint32 packetSize)
    : d(std::make_unique<Impl>(stream, storedCRC, packetSize))
{
    // The head is read from a first block, grown until it holds the head.
    qint64 block = 64 * 1024;
    for (;;) {
        d->readMore(block - d->buffer.size());
        try {
            qsizetype rowsAt = 0;
            quint16 version = 0;
            const PacketData head = readBinaryPacketHead(d->buffer, d->rows, rowsAt, &version);
            d->columns = head.columns;
            d->pos = rowsAt;
            if (version == kPacketVersionDeflatedRows) {
                // What was read past the head is the start of the stream.
                const QByteArray rest = d->buffer.mid(rowsAt);
                d->buffer.clear();
                d->pos = 0;
                d->inflater = std::make_unique<RowInflater>();
                d->inflater->inflate(rest.constData(), rest.size(), d->buffer);
            }
            break;
        } catch (const EDatabaseError &) {
            if (d->left == 0)
                throw;
        }
        block *= 4;
    }
    d->layout = record::Layout(d->columns);
}

TWrappedRowReader::~TWrappedRowReader() = default;

int TWrappedRowReader::ColumnOf(const QString &name) const { return columnOf(d->columns, name); }

int TWrappedRowReader::ColumnCount() const { return int(d->columns.size()); }

quint32 TWrappedRowReader::RowCount() const { return d->rows; }

bool TWrappedRowReader::Next(std::vector<QVariant> &values)
{
    if (d->read == d->rows) {
        // The rest of the packet (bytes after the rows are not the packet's
        // rows, but its CRC covers them).
        do {
            d->buffer.clear();
            d->pos = 0;
        } while (d->readMore(Impl::kBlock));
        if (d->stored != kWrappedNoCRC && d->crc != d->stored)
            throw EDataCRCError();
        return false;
    }
    if (d->pos >= Impl::kBlock) {
        d->buffer.remove(0, d->pos);
        d->pos = 0;
    }
    const record::Layout &layout = d->layout;
    const int count = layout.count();
    if (!d->have(d->pos, quint64(layout.maskBytes)))
        d->bad("row");
    // The row's size, its bytes read in as needed.
    qsizetype end = d->pos + layout.maskBytes;
    for (int c = 0; c < count; ++c) {
        if (record::isNull(d->buffer.constData() + d->pos, c))
            continue;
        if (const int width = layout.widths[size_t(c)]) {
            if (!d->have(end, quint64(width)))
                d->bad("value");
            end += width;
            continue;
        }
        if (!d->have(end, 4))
            d->bad("text");
        const quint32 length = record::lengthAt(d->buffer.constData() + end);
        if (!d->have(end, 4 + quint64(length)))
            d->bad("text");
        end += 4 + qsizetype(length);
    }
    values.assign(size_t(count), QVariant());
    const char *rec = d->buffer.constData() + d->pos;
    const char *p = rec + layout.maskBytes;
    for (int c = 0; c < count; ++c) {
        if (record::isNull(rec, c))
            continue;
        const FieldDef &def = d->columns[size_t(c)];
        QVariant v = record::decode(p, def.DataType);
        // As a loaded dataset gives it: a string no longer than its field.
        if (isStringType(def.DataType) && def.Size > 0 && values::stringOf(v).size() > def.Size)
            v = values::stringOf(v).left(def.Size);
        values[size_t(c)] = std::move(v);
        p += layout.sizeAt(p, c);
    }
    d->pos = end;
    ++d->read;
    return true;
}

quint32 WriteWrappedListStream(QIODevice &stream, DataSet &dataSet, quint32 userCRC, PacketFormat format)
{
    QByteArray packet;
    quint32 crc = 0, size = 0;
    SaveWrappedBody(packet, dataSet, format, crc, size);
    QByteArray out;
    out.append(kWrappedMagic, 8);
    put<quint16>(out, 0x0103);
    put<quint32>(out, 22);
    put<quint32>(out, userCRC);
    put<quint32>(out, crc);
    writeAll(stream, out);
    writeAll(stream, packet);
    return crc;
}

quint32 WriteWrappedListData(const QString &fileName, DataSet &dataSet, quint32 userCRC, PacketFormat format)
{
    quint32 crc = 0;
    writeFile(fileName, [&](QIODevice &file) { crc = WriteWrappedListStream(file, dataSet, userCRC, format); });
    return crc;
}

} // namespace zb::dataset
