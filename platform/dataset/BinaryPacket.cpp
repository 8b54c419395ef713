// The binary packet form (layout in docs/dataset-packets.md). All integers
// little-endian; texts are UTF-8 with a length in front.
#include "platform/dataset/Packet.h"

#include "platform/dataset/Record.h"
#include "platform/dataset/Values.h"

#include <QtCore/QtEndian>

#include <cstring>

#include <zlib.h>

namespace zb::dataset {

namespace {

// Rows are written undeflated; the deflated form is only read here.
constexpr quint16 kFormatVersion = kPacketVersionPlain;
constexpr quint32 kFlagIndexDefs = 1;

// Appends to an array it does not own, so out must outlive it. Writing to out directly in between
// is allowed, as writeBinaryPacket does for the signature.
class Writer
{
public:
    explicit Writer(QByteArray &out) : m_out(out) {}
    template<typename T> void put(T v)
    {
        T le = qToLittleEndian(v);
        m_out.append(reinterpret_cast<const char *>(&le), sizeof(T));
    }
    void putDouble(double d)
    {
        // The bits travel as an integer, so a double gets the same byte order as the other
        // numbers.
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        put<quint64>(bits);
    }
    void putBytes32(const QByteArray &b)
    {
        put<quint32>(quint32(b.size()));
        m_out.append(b);
    }
    void putName(const QString &s)
    {
        // Cut to 65535 bytes, the most that the 16-bit length in front can state.
        const QByteArray b = s.toUtf8().left(0xFFFF);
        put<quint16>(quint16(b.size()));
        m_out.append(b);
    }

private:
    QByteArray &m_out;
};

// A cursor over the packet's bytes. It keeps a pointer and not the array, so the bytes must stay
// alive and unchanged while it is used. The get functions check the bytes left before they read;
// skip and at do not, so their callers check first.
class Reader
{
public:
    explicit Reader(const QByteArray &in) : m_p(in.constData()), m_n(in.size()) {}
    [[noreturn]] void bad(const char *what) const
    {
        throw EDatabaseError(QStringLiteral("Invalid data packet (%1 at byte %2)").arg(QLatin1String(what)).arg(m_pos));
    }
    void need(qsizetype k, const char *what) const
    {
        // Compared with what is left rather than by adding to the position, which could overflow:
        // at byte 16 of 20, k = 4 passes and k = 5 throws.
        if (k < 0 || m_n - m_pos < k)
            bad(what);
    }
    template<typename T> T get(const char *what)
    {
        need(sizeof(T), what);
        T v;
        // Values follow each other without padding, so the address may be unaligned for T and is
        // copied from, not dereferenced.
        std::memcpy(&v, m_p + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return qFromLittleEndian(v);
    }
    double getDouble(const char *what)
    {
        const quint64 bits = get<quint64>(what);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    QByteArray getBytes(qsizetype len, const char *what)
    {
        need(len, what);
        QByteArray b(m_p + m_pos, len);
        m_pos += len;
        return b;
    }
    QString getUtf8(qsizetype len, const char *what)
    {
        need(len, what);
        QString s = QString::fromUtf8(m_p + m_pos, len);
        m_pos += len;
        return s;
    }
    QString getText32(const char *what) { return getUtf8(qsizetype(get<quint32>(what)), what); }
    QString getName(const char *what) { return getUtf8(get<quint16>(what), what); }
    const char *at() const { return m_p + m_pos; }
    void skip(qsizetype k) { m_pos += k; }
    qsizetype left() const { return m_n - m_pos; }
    qsizetype position() const { return m_pos; }

private:
    const char *m_p;
    qsizetype m_n;
    qsizetype m_pos = 0;
};

// Used for parameter values; rows are copied in their stored form instead. The widths and cases
// must match getValue, or the reader loses its place in everything that follows.
void putValue(Writer &w, const QVariant &v, FieldType type)
{
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        w.putBytes32(values::stringOf(v).toUtf8());
        break;
    case FieldType::Smallint: w.put<qint16>(qint16(values::intOf(v))); break;
    case FieldType::Word: w.put<quint16>(quint16(values::intOf(v))); break;
    case FieldType::Integer: case FieldType::AutoInc: w.put<qint32>(values::intOf(v)); break;
    case FieldType::Largeint: w.put<qint64>(values::longOf(v)); break;
    case FieldType::Boolean: w.put<quint8>(values::boolOf(v) ? 1 : 0); break;
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime:
        w.putDouble(values::doubleOf(v));
        break;
    case FieldType::Blob: w.putBytes32(values::bytesOf(v)); break;
    case FieldType::Unknown: break;
    }
}

// The counterpart of putValue. It throws for Unknown, so readHead must ask for a value only where
// the null byte says one was written.
QVariant getValue(Reader &r, FieldType type)
{
    switch (type) {
    case FieldType::String: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
        return r.getText32("text");
    case FieldType::Smallint: return int(r.get<qint16>("smallint"));
    case FieldType::Word: return int(r.get<quint16>("word"));
    case FieldType::Integer: case FieldType::AutoInc: return int(r.get<qint32>("integer"));
    case FieldType::Largeint: return QVariant::fromValue<qlonglong>(r.get<qint64>("largeint"));
    case FieldType::Boolean: return r.get<quint8>("boolean") != 0;
    case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime:
        return r.getDouble("float");
    case FieldType::Blob: {
        const quint32 len = r.get<quint32>("blob");
        return r.getBytes(qsizetype(len), "blob");
    }
    case FieldType::Unknown: break;
    }
    r.bad("field type");
}

} // namespace

bool isBinaryPacket(const QByteArray &bytes)
{
    // The size is tested first, so that a short array is never read past its end.
    return bytes.size() >= 6 && std::memcmp(bytes.constData(), kBinaryPacketMagic, 6) == 0;
}

// Writes the head (columns, parameters, index definitions, row count) and then the rows. Rows are
// not encoded again: their records already have the packet's layout, a null mask followed by the
// values, so they are copied whole or column by column.
QByteArray writeBinaryPacket(const PacketSource &src)
{
    QByteArray out;
    out.reserve(256);
    Writer w(out);
    out.append(reinterpret_cast<const char *>(kBinaryPacketMagic), 6);
    w.put<quint16>(kFormatVersion);
    w.put<quint32>(src.indexDefs ? kFlagIndexDefs : 0);
    w.put<qint64>(src.table->nextAutoInc);
    const auto &cols = src.table->columns();
    w.put<quint16>(quint16(src.columns.size()));
    for (int c : src.columns) {
        const FieldDef &d = cols[size_t(c)];
        w.putName(d.Name);
        w.put<quint8>(quint8(d.DataType));
        w.put<qint32>(d.Size);
        w.put<quint8>(d.Required ? 1 : 0);
    }
    const int paramCount = src.params ? src.params->Count() : 0;
    w.put<quint16>(quint16(paramCount));
    for (int i = 0; i < paramCount; ++i) {
        const Param *p = src.params->Items(i);
        w.putName(p->Name());
        w.put<quint8>(quint8(p->DataType()));
        w.put<quint8>(quint8(p->GetParamType()));
        // A parameter of Unknown type goes out as null whatever it holds, because putValue writes
        // no bytes for that type and the reader refuses a value of it.
        const bool null = p->IsNull() || p->DataType() == FieldType::Unknown;
        w.put<quint8>(null ? 1 : 0);
        if (!null)
            putValue(w, p->Value(), p->DataType());
    }
    if (src.indexDefs) {
        w.put<quint16>(quint16(src.indexDefs->Count()));
        for (const IndexDef &d : src.indexDefs->items()) {
            w.putName(d.Name);
            w.putName(d.Fields);
            w.put<quint8>(quint8(d.Options.toInt()));
            w.putName(d.DescFields);
            w.putName(d.CaseInsFields);
        }
    }
    w.put<quint32>(quint32(src.rows->size()));
    const TableData &table = *src.table;
    const record::Layout &layout = table.layout();
    bool whole = int(src.columns.size()) == layout.count();
    // A record can be copied whole only if the chosen columns are all the table's columns in the
    // table's order, since both mask bits and values go by position.
    for (size_t i = 0; whole && i < src.columns.size(); ++i)
        whole = src.columns[i] == int(i);
    if (whole) {
        // The records are the packet's rows.
        qsizetype total = out.size();
        for (const Row *row : *src.rows)
            total += row->size;
        // The array is sized once for all rows and then filled, so no append has to grow it on the
        // way.
        qsizetype at = out.size();
        out.resize(total);
        char *d = out.data();
        for (const Row *row : *src.rows) {
            std::memcpy(d + at, row->rec, row->size);
            at += row->size;
        }
        return out;
    }
    // Some columns left out: each row's values are found in one pass and
    // the chosen ones copied.
    const qsizetype maskBytes = (qsizetype(src.columns.size()) + 7) / 8;
    qsizetype total = out.size();
    // The full size of the rows is the room reserved, though fewer columns are copied.
    for (const Row *row : *src.rows)
        total += row->size;
    out.reserve(total);
    std::vector<const char *> at(size_t(layout.count()));
    for (const Row *row : *src.rows) {
        layout.findAll(row->rec, at.data());
        // The mask is written as zeros first and its bits are set as nulls turn up. Bits count the
        // chosen columns, not the table's: if table column 9 is the second one chosen (i = 1) and
        // null, bit 1 of byte 0 is set.
        const qsizetype maskAt = out.size();
        out.append(maskBytes, '\0');
        for (size_t i = 0; i < src.columns.size(); ++i) {
            const int c = src.columns[i];
            if (const char *v = at[size_t(c)])
                out.append(v, layout.sizeAt(v, c));
            else
                out[maskAt + qsizetype(i / 8)] = char(quint8(out[maskAt + qsizetype(i / 8)]) | (1u << (i % 8)));
        }
    }
    return out;
}

namespace {

// Reads up to the row count and leaves the reader at the first byte of the rows. The order of the
// reads is the format itself, so each must match a put in writeBinaryPacket.
PacketData readHead(Reader &r, const QByteArray &bytes, quint32 &rowCount, quint16 &version)
{
    if (!isBinaryPacket(bytes))
        r.bad("signature");
    r.skip(6);
    version = r.get<quint16>("version");
    // The head is the same in both versions; only the rows after it differ.
    if (version != kPacketVersionPlain && version != kPacketVersionDeflatedRows)
        r.bad("version");
    const quint32 flags = r.get<quint32>("flags");
    PacketData data;
    data.nextAutoInc = r.get<qint64>("autoinc");
    const quint16 columnCount = r.get<quint16>("field count");
    // Holds the names seen so far, to refuse a repeated column and to check the fields of index
    // definitions.
    zb::dataset::FieldDefs names;
    for (quint16 i = 0; i < columnCount; ++i) {
        FieldDef d;
        d.Name = r.getName("field name");
        const quint8 type = r.get<quint8>("field type");
        // Checked before the cast below, so that DataType stays between String and AutoInc.
        // Unknown is refused for a column.
        if (type < quint8(FieldType::String) || type > quint8(FieldType::AutoInc))
            r.bad("field type");
        d.DataType = FieldType(type);
        d.Size = r.get<qint32>("field size");
        if (d.Size < 0)
            r.bad("field size");
        d.Required = r.get<quint8>("field flags") & 1;
        if (d.Name.trimmed().isEmpty() || names.IndexOf(d.Name) >= 0)
            r.bad("field name");
        names.Add(d.Name, d.DataType);
        data.columns.push_back(d);
    }
    const quint16 paramCount = r.get<quint16>("param count");
    for (quint16 i = 0; i < paramCount; ++i) {
        const QString name = r.getName("param name");
        const quint8 type = r.get<quint8>("param type");
        const quint8 paramType = r.get<quint8>("param kind");
        const bool null = r.get<quint8>("param null") != 0;
        // Unlike a column, a parameter may be of Unknown type, but then it must be null.
        if (type > quint8(FieldType::AutoInc) || paramType > quint8(ParamType::Result) || name.isEmpty()
            || data.params.FindParam(name))
            r.bad("param");
        Param *p = data.params.CreateParam(FieldType(type), name, ParamType(paramType));
        if (!null) {
            if (type == quint8(FieldType::Unknown))
                r.bad("param");
            p->SetValue(getValue(r, FieldType(type)));
        }
    }
    if (flags & kFlagIndexDefs) {
        const quint16 indexCount = r.get<quint16>("index count");
        for (quint16 i = 0; i < indexCount; ++i) {
            const QString name = r.getName("index name");
            const QString fields = r.getName("index fields");
            const quint8 options = r.get<quint8>("index options");
            const QString desc = r.getName("index fields");
            const QString ins = r.getName("index fields");
            // An index that repeats a name or uses an unknown field is dropped without failing the
            // packet. Its five parts have been read by now, so the next definition starts at the
            // right byte.
            bool valid = !name.isEmpty() && !splitFieldNames(fields).isEmpty() && data.indexDefs.IndexOf(name) < 0;
            for (const QString &f : splitFieldNames(fields))
                valid = valid && names.IndexOf(f) >= 0;
            if (valid)
                data.indexDefs.Add(name, fields, IndexOptions::fromInt(options & 0x0F), desc, ins);
        }
    }
    rowCount = r.get<quint32>("row count");
    return data;
}

} // namespace

PacketData readBinaryPacketHead(const QByteArray &bytes, quint32 &rowCount, qsizetype &rowsAt, quint16 *version)
{
    Reader r(bytes);
    quint16 v = 0;
    PacketData data = readHead(r, bytes, rowCount, v);
    // For a packet with deflated rows this is where the deflated stream starts.
    rowsAt = r.position();
    if (version)
        *version = v;
    return data;
}

struct RowInflater::State
{
    z_stream z{};
};

RowInflater::RowInflater() : d(std::make_unique<State>())
{
    if (inflateInit(&d->z) != Z_OK)
        throw EDatabaseError(QStringLiteral("Invalid data packet (rows cannot be inflated)"));
}

RowInflater::~RowInflater() { inflateEnd(&d->z); }

// Appends the inflated bytes to Out. The zlib stream and the total are kept between calls, so the
// rows may come in successive pieces. Input after the end of the stream is ignored.
void RowInflater::inflate(const char *Input, qsizetype Size, QByteArray &Out)
{
    const auto bad = [] { throw EDatabaseError(QStringLiteral("Invalid data packet (deflated rows)")); };
    z_stream &z = d->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Input));
    z.avail_in = uInt(Size);
    constexpr qsizetype kStep = 256 * 1024;
    while (z.avail_in > 0 && !m_finished) {
        const qsizetype at = Out.size();
        // Out grows by a full step and is cut back to what was produced. Its data may move when it
        // grows, so next_out is taken anew each time round.
        Out.resize(at + kStep);
        z.next_out = reinterpret_cast<Bytef *>(Out.data() + at);
        z.avail_out = uInt(kStep);
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = kStep - qsizetype(z.avail_out);
        Out.resize(at + produced);
        m_total += produced;
        // Z_BUF_ERROR only says that zlib could not go on; it counts as a failure when nothing was
        // produced and input is left.
        if (rc == Z_STREAM_END)
            m_finished = true;
        else if ((rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && produced == 0 && z.avail_in > 0))
            bad();
        // Checked after every step, so a small input that inflates without end is stopped within
        // one step of the limit.
        if (m_total > kMaxInflatedRows)
            bad();
    }
}

// Each row is walked once to find its end and to see whether its bytes can stay as they are. If so
// the record is appended unchanged, otherwise it is decoded and appended as values.
PacketData readBinaryPacket(const QByteArray &bytes)
{
    Reader r(bytes);
    quint32 rowCount = 0;
    quint16 version = 0;
    PacketData data = readHead(r, bytes, rowCount, version);
    if (version == kPacketVersionDeflatedRows) {
        // The plain packet of the same rows, read as such.
        QByteArray plain = bytes.left(r.position());
        // With the version changed to the plain one, the call below takes the plain path and does
        // not come back here.
        const quint16 v = qToLittleEndian(kPacketVersionPlain);
        std::memcpy(plain.data() + kPacketVersionAt, &v, sizeof v);
        RowInflater inflater;
        inflater.inflate(r.at(), r.left(), plain);
        // A stream that stops before its end mark is refused, even if whole rows came out of it.
        if (!inflater.finished())
            r.bad("deflated rows");
        // The table may keep these bytes as its rows: no room beyond them.
        plain.squeeze();
        return readBinaryPacket(plain);
    }
    const quint16 columnCount = quint16(data.columns.size());
    const qint64 nextAutoInc = data.nextAutoInc;
    const qsizetype maskBytes = (qsizetype(columnCount) + 7) / 8;
    // A row takes at least its mask, which bounds the count before anything is reserved: ten
    // columns make a 2-byte mask, so 100 bytes left allow 50 rows. Dividing keeps the test from
    // overflowing. Without columns there can be no rows.
    if (rowCount > 0 && (maskBytes == 0 || qsizetype(rowCount) > r.left() / maskBytes))
        r.bad("row count");
    auto table = std::make_shared<TableData>(data.columns);
    table->nextAutoInc = nextAutoInc;
    const record::Layout &layout = table->layout();
    // A row whose bytes are already in their stored form is kept as it is;
    // one that a reload would change (text that is not clean UTF-8 or longer
    // than its field, a boolean other than 0 or 1, set bits past the last
    // field) is read value by value.
    const quint8 spareBits = columnCount % 8 ? quint8(0xFF << (columnCount % 8)) : 0;
    // The rows stay in the packet's bytes where the array owns them.
    const bool inPlace = table->keep(bytes);
    table->reserveLoad(qsizetype(rowCount), inPlace ? 0 : r.left());
    std::vector<QVariant> values;
    for (quint32 i = 0; i < rowCount; ++i) {
        r.need(maskBytes, "row");
        const char *start = r.at();
        const char *mask = start;
        r.skip(maskBytes);
        // With ten columns spareBits is 0xFC: bits 2 to 7 of the second mask byte belong to no
        // column and must be clear.
        bool stored = !(quint8(mask[maskBytes - 1]) & spareBits);
        for (int c = 0; c < int(columnCount); ++c) {
            if (record::isNull(mask, c))
                continue;
            const FieldType type = layout.types[size_t(c)];
            const int width = layout.widths[size_t(c)];
            if (width) {
                r.need(width, "value");
                if (type == FieldType::Boolean && quint8(*r.at()) > 1)
                    stored = false;
                // The counter must lie past every number in use, whatever the head says: a head of
                // 5 and a row with 12 give 13. The sum is made in 64 bits, so the largest 32-bit
                // number does not wrap.
                if (type == FieldType::AutoInc) {
                    const qint64 v = record::load<qint32>(r.at());
                    if (v >= table->nextAutoInc)
                        table->nextAutoInc = v + 1;
                }
                r.skip(width);
                continue;
            }
            const qsizetype len = qsizetype(r.get<quint32>("text"));
            r.need(len, "text");
            if (isTextType(type)) {
                const int size = data.columns[size_t(c)].Size;
                // Size counts UTF-16 units. Text never has more units than UTF-8 bytes, so the
                // units are counted only when the bytes exceed the size: three two-byte letters, 6
                // bytes, still fit a size of 5. Memos have no such limit.
                if (!record::isCleanUtf8(r.at(), len)
                    || (isStringType(type) && size > 0 && len > size && record::utf16Length(r.at(), len) > size))
                    stored = false;
            }
            r.skip(len);
        }
        if (stored) {
            // The record's bytes are copied only when the table does not keep the packet's array.
            table->appendRecord(start, r.at() - start, !inPlace);
            continue;
        }
        values.assign(size_t(columnCount), QVariant());
        // The second walk over the row needs no checks of its own: the first one has found every
        // value inside the packet.
        const char *p = start + maskBytes;
        for (int c = 0; c < int(columnCount); ++c) {
            if (record::isNull(mask, c))
                continue;
            const FieldDef &d = data.columns[size_t(c)];
            QVariant v = record::decode(p, d.DataType);
            if (isStringType(d.DataType) && d.Size > 0 && values::stringOf(v).size() > d.Size)
                v = values::stringOf(v).left(d.Size);
            values[size_t(c)] = std::move(v);
            p += layout.sizeAt(p, c);
        }
        table->appendLoaded(values);
    }
    // Bytes after the rows are not the packet's (a trailer of the caller).
    data.table = std::move(table);
    return data;
}

PacketData readPacket(const QByteArray &bytes)
{
    if (isBinaryPacket(bytes))
        return readBinaryPacket(bytes);
    if (looksLikeXmlPacket(bytes))
        return readXmlPacket(bytes);
    throw EDatabaseError(QStringLiteral("Invalid data packet (unknown form)"));
}

} // namespace zb::dataset
