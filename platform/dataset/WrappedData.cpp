#include "platform/dataset/WrappedData.h"

#include "platform/dataset/Packet.h"
#include "platform/dataset/Record.h"
#include "platform/dataset/Values.h"
#include "platform/core/Prefault.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Crc32.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>

#include <isa-l/igzip_lib.h>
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

} // namespace zb::dataset

// ISA-L runs each step of its deflate in the widest vector code the
// processor has. Its AVX-512 step, which writes the Huffman codes of a
// block's matches, makes the first processors with AVX-512 (Skylake and
// Cascade Lake servers) lower a core's clock for a while after each use, so
// the threads that deflate ran slower in all their work: a save of 301,657
// links took 97 ms and 590 ms of CPU against 91 ms and 544 ms with the AVX2
// step, which writes the same bits (four sets of six alternating saves).
// The library calls the step by its exported name, so this one is called in
// its place: the AVX2 step where the processor has AVX2 and BMI2 (which
// that step also uses), else the library's plain step, as its own choice
// would be on such a processor.
extern "C" {
struct deflate_icf;
struct BitBuf2;
struct hufftables_icf;
deflate_icf *encode_deflate_icf_04(deflate_icf *next, deflate_icf *end, BitBuf2 *bits, hufftables_icf *tables);
deflate_icf *encode_deflate_icf_base(deflate_icf *next, deflate_icf *end, BitBuf2 *bits, hufftables_icf *tables);
deflate_icf *encode_deflate_icf(deflate_icf *next, deflate_icf *end, BitBuf2 *bits, hufftables_icf *tables)
{
    static const auto encode = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")
                                   ? &encode_deflate_icf_04
                                   : &encode_deflate_icf_base;
    return encode(next, end, bits, tables);
}
}

namespace zb::dataset {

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

namespace {

// The columns of a streamed packet and how a row of them is encoded, shared
// by a writer and the rows encoded apart for it.
struct StreamShape
{
    std::vector<FieldDef> columns;
    record::Layout layout;
    // What a row written in place checks of each column, read at each value.
    struct Column
    {
        int integerBytes = 0;  // 2, 4 or 8 for an integer column, else 0
        qint64 lowest = 0, highest = 0;
        bool text = false;
        qint32 textLimit = 0;  // the most characters a string column takes; 0: any
    };
    std::vector<Column> checks;
};

// The rows of a deflating writer are deflated in blocks, each on its own
// (no dictionary: at 120 KiB a block the stream is about one per cent
// longer) and byte-aligned at its end (the last one finishes the stream).
// A block holds its rows until it is deflated, its deflated bytes until
// they are written.
struct DeflateBlock
{
    std::string in;  // rows; given back to the writer once deflated
    size_t inBytes = 0;
    bool last = false;
    // Deflated: the first outBytes bytes of out (its room past them is
    // kept as it is, for the next block given the buffer).
    std::string out;
    size_t outBytes = 0;
    uLong adler = 1;
    bool done = false;
    bool failed = false;
};

// What a writer waits on while its blocks are deflated.
struct WriterSync
{
    std::mutex lock;
    std::condition_variable changed;
};

// The room a block of Rows bytes is first deflated into.
size_t deflateRoom(size_t Rows) { return Rows / 4 + 4096; }

// Each block is deflated in one call by ISA-L's one-shot deflate of its
// fastest level: about five times faster than zlib's fastest level on a
// session's rows, and its output a few per cent shorter. It needs no state
// kept between blocks (no dictionary). A block that is not the last ends
// byte-aligned on an empty stored block, as a zlib sync flush would; the
// last one ends the stream. Raw deflate: the writer makes the stream's
// header and end.
void deflateBlock(DeflateBlock &b)
{
    // The deflate reads a few bytes past the rows, and its output depends
    // on them: rows followed by an earlier block's bytes were now and then
    // deflated a byte longer. Zeros follow them.
    const size_t inBytes = b.inBytes;
    b.in.resize(inBytes);
    b.in.append(64, '\0');
    // Rows shrink to an eighth or less: the output takes the room of the
    // worst case (the rows stored as they are) only when they do not,
    // rather than taking (and touching) it every time.
    const size_t worst = inBytes + inBytes / 64 + 1024;
    for (size_t room : {deflateRoom(inBytes), worst}) {
        // Every field zero first: the init leaves some (the history's
        // bound among them) as the stack had them, and the output depends
        // on them.
        isal_zstream z{};
        isal_deflate_stateless_init(&z);
        z.level = 1;
        z.flush = b.last ? NO_FLUSH : FULL_FLUSH;
        z.end_of_stream = b.last ? 1 : 0;
        if (b.out.size() < room)
            b.out.resize(room);
        z.next_in = reinterpret_cast<uint8_t *>(b.in.data());
        z.avail_in = uint32_t(inBytes);
        z.next_out = reinterpret_cast<uint8_t *>(b.out.data());
        z.avail_out = uint32_t(room);
        const int rc = isal_deflate_stateless(&z);
        if (rc == COMP_OK) {
            b.outBytes = room - z.avail_out;
            b.adler = isal_adler32(1, reinterpret_cast<const unsigned char *>(b.in.data()), inBytes);
            return;
        }
        if (rc != STATELESS_OVERFLOW || room >= worst)
            break;
    }
    b.failed = true;
}

// The process's threads that deflate writers' blocks: at most three, one
// less than the processors (more only took processors from the threads
// that encode the rows the blocks are made of), made as the first block
// comes and kept for the next writers, whichever thread those run on (a
// session save writes two files at once). Few and shared, so that a save's
// memory grows by a few blocks, not by a heap per thread of each writer. A
// task never waits for another.
class WriterThreads
{
public:
    static WriterThreads &instance()
    {
        static WriterThreads threads;
        return threads;
    }
    // How many run tasks (0 on one processor: the writer does all itself).
    unsigned count() const { return m_count; }
    void run(std::function<void()> Task)
    {
        bool wake = false;
        {
            std::lock_guard guard(m_lock);
            if (m_threads.empty()) {
                for (unsigned i = 0; i < m_count; ++i)
                    m_threads.emplace_back([this] { work(); });
            }
            m_waiting.push_back(std::move(Task));
            // A thread that deflates takes the next task as it ends its
            // own: an idle one is woken only for the tasks the busy ones
            // will not take. A wake holds the waker up (about 80 us on a
            // virtual machine), and the writer hands a block on every
            // 100 us or so.
            wake = m_waiting.size() > m_busy && m_busy < m_threads.size();
        }
        if (wake)
            m_changed.notify_one();
    }

private:
    WriterThreads() : m_count(std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1)) {}
    ~WriterThreads()
    {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    void work()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_changed.wait(guard, [this] { return !m_waiting.empty() || m_stop; });
            if (m_waiting.empty())
                return;
            std::function<void()> task = std::move(m_waiting.front());
            m_waiting.pop_front();
            ++m_busy;
            guard.unlock();
            task();
            task = nullptr;
            guard.lock();
            --m_busy;
        }
    }
    const unsigned m_count;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_waiting;
    size_t m_busy = 0;  // threads running a task
    std::vector<std::thread> m_threads;
    bool m_stop = false;
};

} // namespace

namespace {

// A save's buffers are fresh memory: grown the usual way, each of their
// pages was faulted in as the bytes came (13 us a page on a virtual machine,
// against about 1 us mapped in one call), so they grow by reserveMapped.
using zb::platform::reserveMapped;

// The rows of a writer, encoded in place.
struct RowEncoder
{
    explicit RowEncoder(std::shared_ptr<const StreamShape> Shape)
        : shape(std::move(Shape)), checks(shape->checks.data()), columnCount(int(shape->checks.size()))
    {
    }
    std::shared_ptr<const StreamShape> shape;
    // The rows: the buffer's first Used bytes. The rest of the buffer is
    // room, written over as rows come: a value goes in with no call of the
    // string's own (a row is ten values or more, and the calls and the
    // zeroing of each value's bytes were a third of the rows' work).
    // Settled gives the buffer the rows' size before it is read or handed
    // on as a string.
    std::string buffer;
    size_t used = 0;
    const StreamShape::Column *checks;
    int columnCount;
    std::vector<QVariant> converted;
    // The row BeginRow opened: where it starts in the buffer and its next
    // column (-1: none open).
    size_t rowStart = 0;
    int column = -1;
    quint32 rows = 0;
    // How much a long text's row reserves beyond it.
    size_t roomAfterText = 32 << 10;
    // Rows held whole (TWrappedRows): their room grows by half again at
    // least, so that a range of long rows (a hub page's lists) is not
    // copied over at each.
    bool heldWhole = false;

    const std::vector<FieldDef> &columns() const { return shape->columns; }
    std::string &settled()
    {
        buffer.resize(used);
        return buffer;
    }
    // Values the record's encoders encode (to a string of their own: at
    // the rows' end they would make the room past it over again).
    std::string scratch;
    void appendScratch() { std::memcpy(extend(scratch.size()), scratch.data(), scratch.size()); }
    // Size bytes more at the rows' end, for the caller to fill.
    char *extend(size_t Size)
    {
        if (buffer.size() - used < Size)
            makeRoom(Size);
        char *at = buffer.data() + used;
        used += Size;
        return at;
    }
    // Room for Size bytes more. A long text takes the room it needs, and a
    // piece's more for the rest of its row, not twice the row's; rows held
    // whole grow by half again at least (heldWhole).
    [[gnu::noinline]] void makeRoom(size_t Size)
    {
        if (used + Size > buffer.capacity()) {
            settled();
            reserveMapped(buffer, std::max(used + Size + roomAfterText,
                                           heldWhole ? buffer.capacity() + buffer.capacity() / 2 : 0));
        }
        buffer.resize(buffer.capacity());
    }
    void appendRow(const std::vector<QVariant> &values)
    {
        if (column >= 0)
            throw EDatabaseError(QStringLiteral("A streamed row was given while another was open"));
        if (values.size() != columns().size())
            throw EDatabaseError(QStringLiteral("A streamed row has %1 values for %2 columns")
                                     .arg(values.size())
                                     .arg(columns().size()));
        if (rows == 0xFFFFFFFFu)
            throw EWriteError(QStringLiteral("Data packet too large"));
        converted.resize(values.size());
        for (size_t c = 0; c < values.size(); ++c)
            converted[c] = values::convert(values[c], columns()[c].DataType, columns()[c].Size);
        scratch.clear();
        shape->layout.encode(scratch, converted);
        appendScratch();
        ++rows;
    }
    void beginRow()
    {
        if (column >= 0)
            throw EDatabaseError(QStringLiteral("A streamed row was begun before the last one ended"));
        if (rows == 0xFFFFFFFFu)
            throw EWriteError(QStringLiteral("Data packet too large"));
        rowStart = used;
        const size_t mask = size_t(shape->layout.maskBytes);
        std::memset(extend(mask), 0, mask);
        column = 0;
    }
    // The open row's next column's checks; a row with none left, or none
    // open, is dropped.
    const StreamShape::Column &nextColumn()
    {
        if (unsigned(column) < unsigned(columnCount)) [[likely]]
            return checks[column];
        noColumn();
    }
    [[noreturn, gnu::noinline]] void noColumn()
    {
        if (column < 0)
            throw EDatabaseError(QStringLiteral("A streamed value comes before its row"));
        dropRow(QStringLiteral("A streamed row has more values than its %1 columns").arg(columns().size()));
    }
    [[noreturn, gnu::noinline]] void dropRow(const QString &Why)
    {
        used = rowStart;
        column = -1;
        throw EDatabaseError(Why);
    }
    const QString &columnName() const { return columns()[size_t(column)].Name; }
    void putNull()
    {
        nextColumn();
        record::setNull(buffer.data() + rowStart, column, true);
        ++column;
    }
    void putInt(qint64 value)
    {
        const StreamShape::Column &c = nextColumn();
        if (!c.integerBytes) [[unlikely]]
            dropRow(QStringLiteral("Field '%1' takes no integer").arg(columnName()));
        if (value < c.lowest || value > c.highest) [[unlikely]]
            dropRow(QStringLiteral("Value '%1' out of bounds").arg(value));
        // Little-endian, as record::encodeInteger stores it: eight bytes
        // written, the column's kept.
        const quint64 bits = qToLittleEndian(quint64(value));
        std::memcpy(extend(sizeof bits), &bits, sizeof bits);
        used -= sizeof bits - size_t(c.integerBytes);
        ++column;
    }
    void putText(QStringView text)
    {
        const StreamShape::Column &c = nextColumn();
        if (!c.text) [[unlikely]]
            dropRow(QStringLiteral("Field '%1' takes no text").arg(columnName()));
        if (c.textLimit > 0 && text.size() > c.textLimit)
            text = text.left(c.textLimit);
        // ASCII as it is (record::encodeText), anything else through it.
        const size_t at = used;
        char *out = extend(4 + size_t(text.size()));
        qToLittleEndian<quint32>(quint32(text.size()), out);
        if (!record::narrowAscii(text, out + 4)) {
            used = at;
            scratch.clear();
            record::encodeText(scratch, text);
            appendScratch();
        }
        ++column;
    }
    void putUtf8(QByteArrayView text)
    {
        const StreamShape::Column &c = nextColumn();
        // Eight bytes a step: none may have its high bit set.
        quint64 high = 0;
        qsizetype i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            quint64 word;
            std::memcpy(&word, text.data() + i, 8);
            high |= word;
        }
        for (; i < text.size(); ++i)
            high |= uchar(text[i]);
        const bool ascii = c.text && (high & 0x8080808080808080ull) == 0;
        // ASCII is its own UTF-8 and UTF-16 (a unit a byte, for the size).
        // Other valid UTF-8 is what its decoded text encodes to again, and
        // stored as it is where no size cuts the text; anything else goes
        // as its decoded text does.
        if (!ascii && c.text && c.textLimit == 0 && text.isValidUtf8()) {
            std::memcpy(putAscii(text.size()), text.data(), size_t(text.size()));
            return;
        }
        if (!ascii || (c.textLimit > 0 && text.size() > c.textLimit)) {
            const QString decoded = QString::fromUtf8(text);
            putText(decoded);
            return;
        }
        if (!text.isEmpty())
            std::memcpy(putAscii(text.size()), text.data(), size_t(text.size()));
        else
            putAscii(0);
    }
    void putLatin1(QLatin1StringView text)
    {
        const StreamShape::Column &c = nextColumn();
        if (c.text && (c.textLimit == 0 || text.size() <= c.textLimit)) {
            // Copied, then checked where it lies: ASCII is its own UTF-8.
            const size_t at = used;
            char *out = extend(4 + size_t(text.size()));
            qToLittleEndian<quint32>(quint32(text.size()), out);
            if (!text.isEmpty())
                std::memcpy(out + 4, text.data(), size_t(text.size()));
            if (QtPrivate::isAscii(QLatin1StringView(out + 4, text.size()))) {
                ++column;
                return;
            }
            used = at;
        }
        putText(QString(text));
    }
    char *putAscii(qsizetype size)
    {
        const StreamShape::Column &c = nextColumn();
        if (!c.text || size < 0 || (c.textLimit > 0 && size > c.textLimit)) [[unlikely]]
            dropRow(QStringLiteral("Field '%1' takes no text of %2 characters").arg(columnName()).arg(size));
        char *out = extend(4 + size_t(size));
        qToLittleEndian<quint32>(quint32(size), out);
        ++column;
        return out + 4;
    }
    void putDouble(double value)
    {
        nextColumn();
        const FieldType type = columns()[size_t(column)].DataType;
        const bool plain = type == FieldType::Float || type == FieldType::Currency || type == FieldType::BCD;
        const bool date = type == FieldType::Date || type == FieldType::Time || type == FieldType::DateTime;
        // Anything else (another column, a date out of range) as Put takes it.
        if (!plain && !(date && std::isfinite(value))) {
            put(QVariant(value));
            return;
        }
        const double stored = date ? values::dateTimeNormal(value, type) : value;
        quint64 bits;
        std::memcpy(&bits, &stored, sizeof bits);
        bits = qToLittleEndian(bits);
        std::memcpy(extend(sizeof bits), &bits, sizeof bits);
        ++column;
    }
    void put(const QVariant &value)
    {
        nextColumn();
        const FieldDef &def = columns()[size_t(column)];
        QVariant converted;
        try {
            converted = values::convert(value, def.DataType, def.Size);
        } catch (...) {
            used = rowStart;
            column = -1;
            throw;
        }
        if (converted.isValid()) {
            scratch.clear();
            record::encodeValue(scratch, converted, def.DataType);
            appendScratch();
        } else {
            record::setNull(buffer.data() + rowStart, column, true);
        }
        ++column;
    }
    void endRow()
    {
        if (column < 0)
            throw EDatabaseError(QStringLiteral("A streamed row was ended before it began"));
        if (column != columnCount) {
            const int given = column;
            used = rowStart;
            column = -1;
            throw EDatabaseError(QStringLiteral("A streamed row has %1 values for %2 columns")
                                     .arg(given)
                                     .arg(columns().size()));
        }
        column = -1;
        ++rows;
    }
};

} // namespace

// Encoders of one writer fill their rows on different threads: each on
// cache lines of its own (two lines, for processors that fetch lines in
// pairs), lest a thread's every value wait for a line another one wrote.
constexpr size_t kApart = 128;

struct alignas(kApart) TWrappedRowEncoder::Rows : RowEncoder
{
    using RowEncoder::RowEncoder;
};

struct TWrappedRowWriter::Impl
{
    Impl(const QString &fileName, RowEncoder &Rows) : file(fileName), shape(Rows.shape), rows(Rows)
    {
        rows.roomAfterText = kRoomAfterText;
    }
    zb::platform::AtomicFile file;
    QIODevice *out = nullptr;
    std::shared_ptr<const StreamShape> shape;
    QByteArray head;  // the packet up to its row count
    TWrappedInfo info;
    // The rows given and not yet passed on (the writer's own encoder);
    // rows.rows counts every row.
    RowEncoder &rows;
    quint32 rowCrc = 0;
    quint64 rowBytes = 0;

    // Deflated rows. The rows are cut into blocks: at the end of the row
    // that fills kBlockBytes and where they pass kRowBufferBytes. The blocks
    // are deflated side by side (DeflateBlock, WriterThreads) while the next
    // rows are encoded,
    // and written in their order after the zlib header; the Adler-32 of all
    // rows, combined from the blocks', ends the stream. So the file holds
    // one zlib stream of the rows that does not depend on the threads
    // (where a block ends depends on the rows alone), about one per cent
    // longer than one deflate call's, and a save is no longer as long as
    // deflating its rows on one thread.
    //
    // While the rows fit kRowBufferBytes they are written as they are (a
    // packet of version 1 if they stay so), their blocks deflated meanwhile
    // and kept; once they pass it, the kept blocks take their place in the
    // file. So the writer holds neither a buffer of all the rows nor their
    // stream, only the blocks on their way.
    bool deflate = false;
    bool early = false;
    bool streamed = false;  // the rows in the file are the stream (version 2)
    bool finished = false;  // Finish: the file is whole, no row may follow
    qint64 rowsAt = 0;      // where the rows begin in the file
    std::deque<std::shared_ptr<DeflateBlock>> blocks;  // in their order, not yet written
    std::shared_ptr<WriterSync> sync = std::make_shared<WriterSync>();
    uLong adler = 1;
    // Buffers of blocks written, for the next blocks: a block's buffers are
    // mapped for themselves (past the allocator's mmap threshold), and
    // mapping and unmapping them at each block cost page faults and a flush
    // of every thread's TLB.
    std::vector<std::string> spare;

    void refuseIfFinished() const
    {
        if (finished)
            throw EDatabaseError(QStringLiteral("A row was given to a streamed file already finished"));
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
        // The file system's account of the pages written, synced
        // meanwhile: without a journal, the commit's sync of a file of 6 MB
        // written at a save's pace then waits 2.8 ms instead of 7.5 ms. A
        // failed sync fails the commit.
        file.syncAhead();
        unsynced = 0;
#else
        Q_UNUSED(size);
#endif
    }
    // The spare of the most room for the next rows (Rows), of the least
    // for a block's output: rows given the room of an output would be
    // mapped anew at their next block. Its bytes stay as they were: rows
    // and output are written over them, and only their own are read (a
    // block's rows are deflated with zeros after them). Emptied, each
    // block's room was zeroed again as it filled.
    std::string spareBuffer(bool Rows)
    {
        if (spare.empty())
            return {};
        auto chosen = spare.begin();
        for (auto it = spare.begin(); it != spare.end(); ++it)
            if (Rows ? it->capacity() > chosen->capacity() : it->capacity() < chosen->capacity())
                chosen = it;
        std::string b = std::move(*chosen);
        spare.erase(chosen);
        return b;
    }
    void keepSpare(std::string &&b)
    {
        // Room for the writer's next rows and blocks' output, a few: a block
        // far larger than the others leaves its room to no later one.
        if (b.capacity() >= kBlockBytes / 8 && b.capacity() <= 2 * kBlockBytes + 65536 && spare.size() < kSpares)
            spare.push_back(std::move(b));
    }
    // Rows as the next block.
    void handOff(std::string &&Rows, bool Last)
    {
        auto b = std::make_shared<DeflateBlock>();
        b->inBytes = Rows.size();
        b->last = Last;
        b->in = std::move(Rows);
        // The output's room is made here, on the thread that appends: made by
        // the deflating threads, it would come from their heaps, each
        // keeping its own free room between saves.
        b->out = spareBuffer(false);
        reserveMapped(b->out, deflateRoom(b->inBytes));
        blocks.push_back(b);
        WriterThreads &threads = WriterThreads::instance();
        if (threads.count() == 0) {
            deflateBlock(*b);
            b->done = true;
            return;
        }
        threads.run([b, sync = sync] {
            deflateBlock(*b);
            {
                std::lock_guard done(sync->lock);
                b->done = true;
            }
            sync->changed.notify_all();
        });
    }
    // Writes the blocks deflated so far, in their order, while more than
    // kBlocksOnTheirWay are; All: every block, waiting for each.
    void writeBlocks(bool All)
    {
        while (!blocks.empty()) {
            const std::shared_ptr<DeflateBlock> b = blocks.front();
            {
                std::unique_lock guard(sync->lock);
                if (!b->done && !All && blocks.size() <= onTheirWay)
                    return;
                sync->changed.wait(guard, [&b] { return b->done; });
            }
            blocks.pop_front();
            if (b->failed)
                throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2")
                                      .arg(file.path(), QStringLiteral("The rows could not be compressed.")));
            writeRows(b->out.data(), b->outBytes);
            adler = adler32_combine(adler, b->adler, z_off_t(b->inBytes));
            keepSpare(std::move(b->in));
            keepSpare(std::move(b->out));
        }
    }
    // The deflated blocks take the place of the rows written as they are.
    void startStream()
    {
        early = false;
        streamed = true;
        if (!out->seek(rowsAt))
            throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(file.path(), out->errorString()));
        rowCrc = 0;
        rowBytes = 0;
        // The header of a zlib stream of the fastest level, as deflateInit gives it.
        static const char header[2] = {'\x78', '\x01'};
        writeRows(header, sizeof header);
    }
    // Rows go on: to the file as they are, or as a block to deflate.
    void passOn(std::string &&Rows, bool Last)
    {
        if (!deflate) {
            writeRows(Rows.data(), Rows.size());
            Rows.clear();
            return;
        }
        if (early && rowBytes + Rows.size() < kRowBufferBytes) {
            writeRows(Rows.data(), Rows.size());
            if (Last) {
                // Rows that fit one buffer stay as they are.
                deflate = false;
                early = false;
                for (const std::shared_ptr<DeflateBlock> &b : blocks) {
                    std::unique_lock guard(sync->lock);
                    sync->changed.wait(guard, [&b] { return b->done; });
                }
                blocks.clear();
                Rows.clear();
                return;
            }
            // They may still pass it: written, and deflated meanwhile; the
            // blocks deflated so far keep their output only.
            handOff(std::move(Rows), false);
            for (const std::shared_ptr<DeflateBlock> &b : blocks) {
                bool done;
                {
                    std::lock_guard guard(sync->lock);
                    done = b->done;
                }
                if (done && !b->in.empty())
                    keepSpare(std::move(b->in)), b->in = std::string();
            }
            return;
        }
        if (early)
            startStream();
        handOff(std::move(Rows), Last);
        writeBlocks(Last);
        if (Last) {
            const char end[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
            writeRows(end, sizeof end);
        }
    }
    // The buffer's rows go on at the end of the row that fills a block,
    // and at once when the rows of a deflating writer have just passed
    // kRowBufferBytes.
    bool flushDue() const { return flushDueAt(rows.used); }
    // The same with that many bytes of rows in the buffer.
    bool flushDueAt(size_t Buffered) const
    {
        return Buffered >= kBlockBytes || (early && rowBytes + Buffered >= kRowBufferBytes);
    }
    void flushRows(bool Last = false)
    {
        std::string next = spareBuffer(true);
        reserveMapped(next, kBlockRoom);
        std::swap(next, rows.settled());
        rows.used = 0;
        passOn(std::move(next), Last);
    }
    ~Impl()
    {
        // Blocks still being deflated end on their own: they hold what they use.
        blocks.clear();
    }
    static constexpr size_t kRowBufferBytes = 1 << 20;
    // A block's rows and the room it is made with (the row that fills it
    // ends it): below the allocator's mapping threshold, so that the
    // buffers of a save's hundreds of blocks come from the heap and go back
    // to it. Mapped for themselves, each block's buffer cost a mapping and
    // an unmapping, and each unmapping stopped every processor running a
    // thread of the process: on a busy machine a fifth of a save.
    static constexpr size_t kBlockBytes = 120 << 10;
    static constexpr size_t kBlockRoom = kBlockBytes + 4096;
    static_assert(kBlockRoom + 64 < zb::platform::kMmapThreshold);
    // What a row with a long text reserves beyond it for the rest of itself.
    static constexpr size_t kRoomAfterText = 32 << 10;
    // Blocks on their way to the file before the rows wait for the first:
    // enough for the deflating threads to share two writers' blocks, so
    // that a block slower than the others (rows of long texts) holds up
    // neither the writer nor the threads. A block takes its rows and about
    // a quarter of them again, so a writer holds about 600 KB of them; six
    // made a save no faster and its peak 1 MB higher. Rows appended from
    // fewer threads (AppendRanges) keep fewer, at least two: a site of
    // 10,000 small pages, whose peak is in the save, saved as fast with two
    // a file on two threads each, and 0.5 MB lower.
    static constexpr size_t kBlocksOnTheirWay = 4;
    size_t onTheirWay = kBlocksOnTheirWay;
    // Buffers kept for the next blocks: a written block gives back its
    // rows' and its output's, and blocks are often written a few at once.
    static constexpr size_t kSpares = 4;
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

std::shared_ptr<const StreamShape> streamShape(const DataSet &shape)
{
    auto s = std::make_shared<StreamShape>();
    if (shape.RecordCount() != 0)
        throw EDatabaseError(QStringLiteral("The shape of a streamed file holds rows"));
    for (const FieldDef &def : shape.FieldDefs().items()) {
        if (def.InternalCalc)
            continue;
        if (def.DataType == FieldType::AutoInc)
            throw EDatabaseError(QStringLiteral("Field '%1': AutoInc columns are not streamed").arg(def.Name));
        s->columns.push_back(def);
    }
    s->layout = record::Layout(s->columns);
    for (const FieldDef &def : s->columns) {
        StreamShape::Column c;
        if (isIntegerType(def.DataType)) {
            switch (def.DataType) {
            case FieldType::Smallint: c = {2, -32768, 32767}; break;
            case FieldType::Word: c = {2, 0, 65535}; break;
            case FieldType::Largeint: c = {8, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}; break;
            default: c = {4, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()}; break;
            }
            Q_ASSERT(integerFits(c.lowest, def.DataType) && integerFits(c.highest, def.DataType));
        }
        c.text = isTextType(def.DataType);
        c.textLimit = c.text && isStringType(def.DataType) && def.Size > 0 ? def.Size : 0;
        s->checks.push_back(c);
    }
    return s;
}

} // namespace

TWrappedRowEncoder::TWrappedRowEncoder(std::unique_ptr<Rows> rows) : m_rows(std::move(rows)) {}

TWrappedRowEncoder::~TWrappedRowEncoder() = default;

int TWrappedRowEncoder::ColumnOf(const QString &name) const { return columnOf(m_rows->columns(), name); }

int TWrappedRowEncoder::ColumnCount() const { return int(m_rows->columns().size()); }

quint32 TWrappedRowEncoder::RowCount() const { return m_rows->rows; }

void TWrappedRowEncoder::AppendRow(const std::vector<QVariant> &values)
{
    m_rows->appendRow(values);
    RowEnded();
}

void TWrappedRowEncoder::BeginRow() { m_rows->beginRow(); }
void TWrappedRowEncoder::PutNull() { m_rows->putNull(); }
void TWrappedRowEncoder::PutInt(qint64 value) { m_rows->putInt(value); }
void TWrappedRowEncoder::PutText(QStringView text) { m_rows->putText(text); }
void TWrappedRowEncoder::PutUtf8(QByteArrayView text) { m_rows->putUtf8(text); }
void TWrappedRowEncoder::PutLatin1(QLatin1StringView text) { m_rows->putLatin1(text); }
void TWrappedRowEncoder::PutDouble(double value) { m_rows->putDouble(value); }
char *TWrappedRowEncoder::PutAscii(qsizetype size) { return m_rows->putAscii(size); }
void TWrappedRowEncoder::Put(const QVariant &value) { m_rows->put(value); }

void TWrappedRowEncoder::EndRow()
{
    m_rows->endRow();
    RowEnded();
}

TWrappedRows::TWrappedRows(const TWrappedRowWriter &writer)
    : TWrappedRowEncoder(std::make_unique<Rows>(writer.m_rows->shape))
{
    m_rows->heldWhole = true;
}

TWrappedRows::~TWrappedRows() = default;

void TWrappedRows::Clear()
{
    m_rows->used = 0;
    m_rows->column = -1;
    m_rows->rows = 0;
    m_ends.clear();
}

void TWrappedRows::RowEnded() { m_ends.push_back(m_rows->used); }

TWrappedRowWriter::TWrappedRowWriter(const QString &fileName, const DataSet &shape, quint16 dataSetVersion,
                                     const TWrappedStamp &stamp, bool deflateRows)
    : TWrappedRowEncoder(std::make_unique<Rows>(streamShape(shape))), d(std::make_unique<Impl>(fileName, *m_rows))
{
    d->deflate = deflateRows;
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
    reserveMapped(d->rows.buffer, Impl::kBlockRoom);
}

TWrappedRowWriter::~TWrappedRowWriter() = default;

void TWrappedRowWriter::RowEnded()
{
    d->refuseIfFinished();
    if (d->flushDue())
        d->flushRows();
}

void TWrappedRowWriter::AppendRows(const TWrappedRows &rows)
{
    if (d->rows.column >= 0 || rows.m_rows->column >= 0)
        throw EDatabaseError(QStringLiteral("Streamed rows were given with a row open"));
    d->refuseIfFinished();
    if (rows.m_ends.size() > size_t(0xFFFFFFFFu - d->rows.rows))
        throw EWriteError(QStringLiteral("Data packet too large"));
    // The blocks are cut where the same rows given one by one cut them: at
    // the end of the first row at which a flush is due.
    const char *from = rows.m_rows->buffer.data();
    const std::vector<size_t> &ends = rows.m_ends;
    size_t at = 0;
    for (size_t row = 0; row < ends.size();) {
        size_t cut = row;
        while (cut < ends.size() && !d->flushDueAt(d->rows.used + (ends[cut] - at)))
            ++cut;
        const bool due = cut < ends.size();
        const size_t last = due ? cut : ends.size() - 1;
        // The row that fills a block may be far longer than the block's
        // room (a hub page's lists): the block takes what it needs.
        std::memcpy(d->rows.extend(ends[last] - at), from + at, ends[last] - at);
        d->rows.rows += quint32(last + 1 - row);
        at = ends[last];
        row = last + 1;
        if (due)
            d->flushRows();
    }
}

void TWrappedRangeHelpers::Offer(unsigned Count)
{
    std::lock_guard guard(m_lock);
    if (m_join && Count > 0)
        m_join(Count);
}

bool TWrappedRangeHelpers::Visit()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_visit)
            return false;
        ++m_visitors;
    }
    // The call lets go of its visit only once no visitor is at it.
    const bool encoded = m_visit();
    {
        std::lock_guard guard(m_lock);
        --m_visitors;
    }
    m_visitorsLeft.notify_all();
    return encoded;
}

void TWrappedRowWriter::AppendRanges(qsizetype count, qsizetype rangeItems, unsigned threads,
                                     const std::function<RangeEncoder()> &makeEncoder, TWrappedRangeHelpers *late,
                                     TWrappedRangeHelpers *partner)
{
    if (count <= 0)
        return;
    rangeItems = std::max<qsizetype>(1, rangeItems);
    const qsizetype ranges = (count - 1) / rangeItems + 1;
    const auto rangeOf = [count, rangeItems](qsizetype range) {
        return std::pair(range * rangeItems, std::min(count, (range + 1) * rangeItems));
    };
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    threads = unsigned(std::min<qsizetype>(std::clamp(threads, 1u, processors), ranges));
    const unsigned mostLate =
        late ? unsigned(std::clamp<qsizetype>(std::min<qsizetype>(late->Most(), processors - threads), 0, ranges - threads))
             : 0;
    d->onTheirWay = std::clamp<size_t>(threads + mostLate, 2, Impl::kBlocksOnTheirWay);
    if (threads == 1 && !late) {
        TWrappedRows rows(*this);
        const RangeEncoder encode = makeEncoder();
        for (qsizetype range = 0; range < ranges; ++range) {
            rows.Clear();
            const auto [first, end] = rangeOf(range);
            encode(first, end, rows);
            AppendRows(rows);
        }
        return;
    }
    // A range is encoded into rows of a held slot no other range in
    // flight has (at most window are: range R is taken once range R -
    // window has been appended), so rows are never encoded where they are
    // being read. The slot last given back goes first: a thread that
    // encodes alone keeps its rows' room warm.
    struct alignas(kApart) Held
    {
        explicit Held(const TWrappedRowWriter &writer) : rows(writer) {}
        TWrappedRows rows;
    };
    struct Shared
    {
        std::mutex lock;
        // The helpers wait for room for a range, the caller for the next
        // range to append: each is woken only when its own turn may come.
        std::condition_variable room, nextReady;
        qsizetype taken = 0;     // ranges given to a thread
        qsizetype appended = 0;  // ranges appended
        std::vector<std::unique_ptr<Held>> held;
        std::vector<size_t> freeSlots;
        std::vector<size_t> slotOf;  // a range in flight's slot, at range % window
        std::vector<char> ready;     // the same way
        std::exception_ptr error;
        bool stop = false;
        unsigned joined = 0;  // helpers that came late
        std::vector<RangeEncoder> visitorEncoders;  // made for visitors, free
    } s;
    // Every thread encodes, the caller too: it appends the ranges ready in
    // their order, and encodes one while the next is not ready. A caller
    // that only appended slept while the next range was encoded, and on a
    // busy machine it waited for a processor once woken, while the others
    // waited for it (a fifth of a large save). The caller alone appends:
    // the blocks it hands on come from its heap (appended by each thread,
    // they came from each one's, and a save of 464,604 links peaked 1.5 MB
    // higher). Each thread may be two ranges ahead while the next is
    // appended: the window grows as threads join, and its room is made for
    // those that may.
    const qsizetype encoders = qsizetype(threads);
    const qsizetype window = 2 * (encoders + qsizetype(mostLate));
    for (qsizetype i = 0; i < window; ++i) {
        s.held.push_back(std::make_unique<Held>(*this));
        s.freeSlots.push_back(size_t(window - 1 - i));
    }
    s.slotOf.assign(size_t(window), 0);
    s.ready.assign(size_t(window), 0);
    // The next range to encode, its slot taken, or -1 (the lock held).
    const auto take = [&s, ranges, encoders, window] {
        if (s.stop || s.taken >= ranges || s.taken >= s.appended + 2 * (encoders + qsizetype(s.joined)))
            return qsizetype(-1);
        s.slotOf[size_t(s.taken % window)] = s.freeSlots.back();
        s.freeSlots.pop_back();
        return s.taken++;
    };
    // The range's rows (the lock held).
    const auto rowsOf = [&s, window](qsizetype range) -> TWrappedRows & {
        return s.held[s.slotOf[size_t(range % window)]]->rows;
    };
    const auto encodeRange = [&rangeOf](const RangeEncoder &encode, qsizetype range, TWrappedRows &rows) {
        rows.Clear();
        const auto [first, end] = rangeOf(range);
        encode(first, end, rows);
    };
    // A range encoded (the lock held; let go meanwhile).
    const auto markReady = [&s, window](qsizetype range, std::unique_lock<std::mutex> &guard) {
        s.ready[size_t(range % window)] = 1;
        // Woken with the lock let go: woken under it, the caller would only
        // wait for the lock in turn.
        if (range == s.appended) {
            guard.unlock();
            s.nextReady.notify_one();
            guard.lock();
        }
    };
    const auto fail = [&s] {
        if (!s.error)
            s.error = std::current_exception();
        s.stop = true;
        s.room.notify_all();
        s.nextReady.notify_all();
    };
    const auto helper = [&] {
        std::unique_lock guard(s.lock, std::defer_lock);
        try {
            const RangeEncoder encode = makeEncoder();
            guard.lock();
            for (;;) {
                qsizetype range = take();
                // No room for a range of its own: one of the partner's
                // meanwhile, if it has one to take.
                if (range < 0 && partner && !s.stop && s.taken < ranges) {
                    guard.unlock();
                    const bool visited = partner->Visit();
                    guard.lock();
                    if (visited)
                        continue;
                }
                if (range < 0) {
                    s.room.wait(guard, [&] {
                        range = take();
                        return range >= 0 || s.stop || s.taken == ranges;
                    });
                }
                if (range < 0)
                    return;
                TWrappedRows &rows = rowsOf(range);
                guard.unlock();
                encodeRange(encode, range, rows);
                guard.lock();
                markReady(range, guard);
            }
        } catch (...) {
            if (!guard.owns_lock())
                guard.lock();
            fail();
        }
    };
    // The helpers stop and are joined however the call ends.
    struct Helpers
    {
        Shared &s;
        std::vector<std::thread> threads;
        ~Helpers()
        {
            {
                std::lock_guard guard(s.lock);
                s.stop = true;
            }
            s.room.notify_all();
            for (std::thread &t : threads)
                t.join();
        }
    } helpers{s, {}};
    for (unsigned i = 1; i < threads; ++i)
        helpers.threads.emplace_back(helper);
    // Threads lent meanwhile join while ranges are left to take; none
    // joins once the call has let go of the lender, before its helpers
    // are joined.
    struct Lent
    {
        TWrappedRangeHelpers *late = nullptr;
        ~Lent()
        {
            if (!late)
                return;
            std::unique_lock guard(late->m_lock);
            late->m_join = nullptr;
            late->m_visitorsLeft.wait(guard, [this] { return late->m_visitors == 0; });
            late->m_visit = nullptr;
        }
    } lent;
    // A call visited meanwhile encodes a range on the visitor's thread
    // with an encoder made for visitors.
    if (late) {
        std::lock_guard guard(late->m_lock);
        if (!late->m_visit) {
            lent.late = late;
            late->m_visit = [&]() {
                std::unique_lock sharedGuard(s.lock);
                const qsizetype range = take();
                if (range < 0)
                    return false;
                RangeEncoder encode;
                if (!s.visitorEncoders.empty()) {
                    encode = std::move(s.visitorEncoders.back());
                    s.visitorEncoders.pop_back();
                }
                TWrappedRows &rows = rowsOf(range);
                sharedGuard.unlock();
                try {
                    if (!encode)
                        encode = makeEncoder();
                    encodeRange(encode, range, rows);
                } catch (...) {
                    sharedGuard.lock();
                    fail();
                    return false;
                }
                sharedGuard.lock();
                s.visitorEncoders.push_back(std::move(encode));
                markReady(range, sharedGuard);
                return true;
            };
            if (mostLate > 0) {
                late->m_join = [&](unsigned more) {
                    std::lock_guard sharedGuard(s.lock);
                    for (; more > 0 && s.joined < mostLate && !s.stop && s.taken < ranges; --more, ++s.joined) {
                        try {
                            helpers.threads.emplace_back(helper);
                        } catch (const std::system_error &) {
                            break;  // no thread to be had: the others go on
                        }
                    }
                    // The window has grown: helpers waiting for room may take more.
                    s.room.notify_all();
                };
            }
        }
    }
    const RangeEncoder encode = makeEncoder();
    std::unique_lock guard(s.lock);
    while (s.appended < ranges && !s.error) {
        const size_t next = size_t(s.appended % window);
        if (s.ready[next]) {
            const size_t slot = s.slotOf[next];
            guard.unlock();
            AppendRows(s.held[slot]->rows);
            guard.lock();
            s.ready[next] = 0;
            s.freeSlots.push_back(slot);
            ++s.appended;
            guard.unlock();
            s.room.notify_one();
            guard.lock();
            continue;
        }
        // The next range to append is not ready: the caller encodes one.
        if (const qsizetype range = take(); range >= 0) {
            TWrappedRows &rows = rowsOf(range);
            guard.unlock();
            encodeRange(encode, range, rows);
            guard.lock();
            s.ready[size_t(range % window)] = 1;
            continue;
        }
        s.nextReady.wait(guard, [&] { return s.ready[next] || s.error; });
    }
    if (s.error)
        std::rethrow_exception(s.error);
}

void TWrappedRowWriter::DeflateFromStart()
{
    if (d->rows.rows > 0 || d->rows.column >= 0)
        throw EDatabaseError(QStringLiteral("A streamed file was told to deflate its rows after the first"));
    if (d->early)
        d->startStream();
}

void TWrappedRowWriter::Finish()
{
    if (d->finished)
        return;
    if (d->rows.column >= 0)
        throw EDatabaseError(QStringLiteral("A streamed file was committed with a row open"));
    d->flushRows(true);
    if (d->streamed) {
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
    const QByteArray count = littleEndian32(d->rows.rows);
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
    d->finished = true;
    if (!d->file.sync())
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(d->file.path(), d->file.errorString()));
}

void TWrappedRowWriter::Commit()
{
    Finish();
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
