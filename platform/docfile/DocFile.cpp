/*
 * Turns property trees or stored objects into the bytes of a document and back. Writing goes
 * through toBytes(), which builds the whole document in memory, or through FileWriter, which
 * streams one object to a device and fills in its length afterwards. Reading has two passes:
 * checkDocument() walks the bytes with Checker, and only what it accepts reaches TreeReader or, by
 * way of a DocIndex, DocFiler::read(). Neither of those tests lengths again, so a rule of the
 * format has to be enforced in Checker. A change of layout has to be made in DocBytes, Checker and
 * TreeReader together.
 */
#include "platform/docfile/DocFile.h"

#include "platform/docfile/DocBytes.h"
#include "platform/docfile/DocFiler.h"
#include "platform/docfile/DocIndex.h"
#include "platform/docfile/DocNames.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/Crc32.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QtEndian>

#include <zlib.h>

#include <cstring>

namespace zb::platform {

// ORs all the bytes together and looks at their top bits once at the end, so no byte costs a
// branch. Of 11 bytes the first loop takes 8 and the second the other 3; an empty run counts as
// ASCII.
bool docIsAscii(const char *p, qsizetype n)
{
    quint64 high = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        // Copied rather than read through a cast pointer, because p may have any alignment.
        std::memcpy(&word, p + i, sizeof word);
        high |= word;
    }
    for (; i < n; ++i)
        high |= quint8(p[i]);
    // The mask holds 0x80 for each of the eight bytes. A single byte such as 0xC3 anywhere leaves
    // its bit set, whatever the byte order; the tail bytes were gathered in the lowest byte.
    return (high & 0x8080808080808080ull) == 0;
}

QString docDecodeUtf8(const char *p, qsizetype n)
{
    if (n == 0)
        return {};
    // ASCII bytes mean the same in Latin-1 and UTF-8, so the plain widening conversion gives the
    // right text without a decoder.
    if (docIsAscii(p, n))
        return QString::fromLatin1(p, n);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(QByteArrayView(p, n));
}

namespace {

// There is no terminating zero, so it has to be written and compared by sizeof, not as a C string.
constexpr char kMagic[8] = {'Z', 'B', 'D', 'O', 'C', '\r', '\n', '\x1a'};
// Signature, version, flags and stream count: 16 bytes. With the trailer, the shortest document,
// one without streams, has 20.
constexpr qsizetype kHeaderSize = 8 + 2 + 2 + 4;
constexpr qsizetype kTrailerSize = 4;
static_assert(DocFile::kMaxFileSize <= DocIndex::kOffset, "an index must reach every byte of a file");

// ---- writing ---------------------------------------------------------------

using Writer = DocBytes;

// A document of one stream written straight into a file: the bytes go to the
// device as they come, with the checksum kept as they go; the stream's length
// is filled in at its place once the stream is written.
class FileWriter : public DocBytes
{
public:
    // The device is borrowed and must outlive the writer. It must be seekable and stand at its
    // start, since writeStream() uses the count of bytes written as a position in the device.
    explicit FileWriter(QIODevice *device) : m_device(device) {}

    void spill() override
    {
        // Below the threshold the bytes keep gathering, so small items do not each cost a write.
        // Emptying `out` inside an unfinished collection is fine: counts go before their entries,
        // and the stream's length is filled in on the device, not in `out`.
        if (out.size() >= kChunk)
            flush();
    }
    // Writes what is held; false when the device refused.
    bool flush()
    {
        // Nothing to write still answers for earlier writes, so a refusal is not forgotten.
        if (out.isEmpty())
            return m_ok;
        m_crc = crc32Update(m_crc, out.constData(), size_t(out.size()));
        m_written += out.size();
        // After a first refusal nothing more goes to the device, but `out` is still emptied below,
        // so a long encode does not pile up in memory.
        m_ok = m_ok && m_device->write(out) == out.size();
        out.truncate(0); // keeps the room
        return m_ok;
    }
    bool ok() const { return m_ok; }
    qint64 written() const { return m_written + out.size(); }

    // The stream's length goes at At once the payload, from PayloadStart on,
    // is written: the checksum so far is that of the bytes before the length
    // (head) combined with the length's and then the payload's.
    bool writeStream(const QString &name, DocPersistent &object, const QString &objectName)
    {
        string(name);
        // Brings m_crc and m_written to exactly the bytes before the length. After the 16-byte
        // header, a stream name of 4 ASCII letters takes 8 bytes, so `at` is 24, the length fills
        // 24 to 27 and the payload starts at 28.
        if (!flush())
            return false;
        const quint32 head = m_crc;
        const qint64 at = m_written;
        u32(0);
        // The placeholder must be out before the checksum restarts, or its four zero bytes would
        // be counted as payload.
        if (!flush())
            return false;
        m_crc = 0;
        DocFiler::encode(object, objectName, *this);
        if (!flush())
            return false;
        // Of the bytes written since `at`, the first 4 are the length field itself.
        const qint64 length = m_written - at - 4;
        char bytes[4];
        qToLittleEndian(quint32(length), bytes);
        // `out` is empty here, so writing past it keeps the order of bytes. The second seek
        // returns to the end of the payload; without it the trailer would land on the payload's
        // first bytes.
        if (!m_device->seek(at) || m_device->write(bytes, 4) != 4 || !m_device->seek(at + 4 + length))
            return m_ok = false;
        // crc32_combine() needs the checksums of two adjoining runs and the length of the second.
        // The result is what one pass over the finished bytes would give, so later flushes can
        // carry on from it.
        m_crc = quint32(crc32_combine(crc32Update(head, bytes, 4), m_crc, z_off_t(length)));
        return true;
    }
    quint32 crc() const { return m_crc; }

private:
    // A threshold, not a limit: `out` passes it by whatever the last item added, and an object
    // without collections is held whole until the closing flush().
    static constexpr qsizetype kChunk = 256 * 1024;
    QIODevice *m_device;
    quint32 m_crc = 0;
    qint64 m_written = 0;
    bool m_ok = true;
};

// checkDocument() reads these fields back in the same order and refuses flags other than 0.
void putHeader(DocBytes &w, quint32 streams)
{
    w.out.append(kMagic, sizeof kMagic);
    w.u16(DocFile::kFormatVersion);
    w.u16(0);
    w.u32(streams);
}

// ---- reading ---------------------------------------------------------------

// Checks bytes the way every reader takes them. Every read checks the bytes
// left first; the first failure sticks and every later read answers a
// neutral value, so callers test ok() at the end of a step. With an index,
// the objects checked are recorded there.
class Checker
{
public:
    // `base` is the start of the document and `data` the start of the part to check, so offsets
    // recorded for a stream still count from the document's first byte. `index` may be null when
    // nothing is to be recorded.
    Checker(const char *base, const char *data, qsizetype size, DocIndex *index)
        : m_base(base), m_p(data), m_left(size), m_index(index)
    {
    }

    bool ok() const { return m_ok; }
    const QString &error() const { return m_error; }
    qsizetype left() const { return m_left; }
    const char *pos() const { return m_p; }

    void fail(const QString &why)
    {
        // The first reason is the cause; what fails after it is a consequence and must not replace
        // it.
        if (m_ok)
            m_error = why;
        m_ok = false;
        m_left = 0;
    }

    bool need(qsizetype n, const char *what)
    {
        // Compares n with the count left instead of forming m_p + n, which would be undefined for
        // a length that points beyond the data.
        if (Q_LIKELY(m_ok && n <= m_left))
            return true;
        return truncated(what);
    }

    template <typename T>
    T get(const char *what)
    {
        // A failed read gives 0, so a count that could not be read makes the loop behind it run no
        // times.
        if (!need(qsizetype(sizeof(T)), what))
            return 0;
        const T v = qFromLittleEndian<T>(m_p);
        skip(qsizetype(sizeof(T)));
        return v;
    }
    quint8 u8(const char *what) { return get<quint8>(what); }
    quint16 u16(const char *what) { return get<quint16>(what); }
    quint32 u32(const char *what) { return get<quint32>(what); }

    // A string: its length inside the data and its bytes valid UTF-8.
    // Answers where its bytes are (Length of them, Ascii when all are).
    const char *string(const char *what, quint32 &length, bool &ascii)
    {
        length = u32(what);
        // A length that could not be read comes back as 0, but the failure sticks and need() still
        // answers false, so it is not taken for an empty string.
        if (!need(qsizetype(length), what))
            return nullptr;
        const char *p = m_p;
        ascii = docIsAscii(p, qsizetype(length));
        if (!ascii) {
            // The decoded text is dropped; only the decoder's verdict counts. Stateless makes a
            // sequence cut off at the end an error instead of something kept for a next call.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = decoder.decode(QByteArrayView(p, qsizetype(length)));
            if (decoder.hasError()) {
                fail(QStringLiteral("invalid UTF-8 in %1").arg(QLatin1String(what)));
                return nullptr;
            }
        }
        skip(length);
        return p;
    }
    void string(const char *what)
    {
        quint32 length = 0;
        bool ascii = true;
        string(what, length, ascii);
    }

    // Steps over bytes that need(n) has already vouched for.
    void advance(qsizetype n) { skip(n); }

    void object(int depth);
    // FirstItem: the object number of a collection's first item.
    void value(int depth, quint32 &firstItem);

private:
    void skip(qsizetype n)
    {
        m_p += n;
        m_left -= n;
    }
    Q_DECL_COLD_FUNCTION bool truncated(const char *what)
    {
        if (m_ok)
            fail(QStringLiteral("truncated %1").arg(QLatin1String(what)));
        return false;
    }

    const char *m_base; // where the index's offsets count from
    const char *m_p;
    qsizetype m_left;
    DocIndex *m_index;
    bool m_ok = true;
    QString m_error;
};

// Checks one object up to its last property; value() comes back here for the items of a
// collection. With an index, an object takes its number before its nested objects, and `end` is
// the number after the last of them. An object 0 with two plain items 1 and 2 gets end 3, and the
// items get 2 and 3.
void Checker::object(int depth)
{
    // Bounds the recursion. A stream's own object has depth 0, so depth 64 still passes and 65 is
    // refused.
    if (depth > DocFile::kMaxDepth) {
        fail(QStringLiteral("objects nested deeper than %1").arg(DocFile::kMaxDepth));
        return;
    }
    // A number, not a reference: nested objects are pushed onto the same vector and may move it.
    const size_t self = m_index ? m_index->objects.size() : 0;
    if (m_index)
        m_index->objects.push_back({DocIndex::kNone, 0});
    string("class name");
    string("object name");
    const quint32 count = u32("property count");
    DocNameSet names;
    // The property before this one, for linking. Nested objects put their properties into the same
    // vector in between, so neighbours in an object need not be neighbours there. The first
    // property hangs on the object, later ones on their predecessor.
    quint32 last = DocIndex::kNone;
    // The count is not measured against the bytes left; one that is too high ends the loop at the
    // first read that fails.
    for (quint32 i = 0; i < count && m_ok; ++i) {
        const char *at = m_p;
        quint32 length = 0;
        bool ascii = true;
        const char *name = string("property name", length, ascii);
        if (!m_ok)
            return;
        if (length == 0) {
            fail(QStringLiteral("empty property name"));
            return;
        }
        // With no name twice in an object, DocFiler::find() can stop at its first match.
        if (!names.add({name, length, ascii})) {
            fail(QStringLiteral("property %1 stored twice").arg(docDecodeUtf8(name, qsizetype(length))));
            return;
        }
        quint32 prop = DocIndex::kNone;
        if (m_index) {
            prop = quint32(m_index->props.size());
            // The offset leads to the length in front of the name, since `at` was taken before
            // string() moved on. It shares its 32 bits with the kNonAscii flag.
            m_index->props.push_back(
                {quint32(at - m_base) | (ascii ? 0 : DocIndex::kNonAscii), DocIndex::kNone, DocIndex::kNone});
            (last == DocIndex::kNone ? m_index->objects[self].first : m_index->props[last].next) = prop;
            last = prop;
        }
        quint32 firstItem = DocIndex::kNone;
        value(depth, firstItem);
        // Filled in by number after value() returns, because nested properties may have moved the
        // vector meanwhile.
        if (m_index)
            m_index->props[prop].items = firstItem;
    }
    if (m_index)
        m_index->objects[self].end = quint32(m_index->objects.size());
}

// Steps over one value by its type tag. firstItem is set for a collection and otherwise stays as
// the caller gave it.
void Checker::value(int depth, quint32 &firstItem)
{
    const quint8 tag = u8("value type");
    if (!m_ok)
        return;
    switch (tag) {
    case quint8(DocValue::Type::Boolean): {
        const quint8 b = u8("boolean");
        // Refusing other bytes leaves one encoding for each truth value, and readers may compare
        // with 1.
        if (m_ok && b > 1)
            fail(QStringLiteral("boolean value %1").arg(b));
        break;
    }
    case quint8(DocValue::Type::Integer):
        get<qint64>("integer");
        break;
    case quint8(DocValue::Type::Float):
    case quint8(DocValue::Type::DateTime):
        // Eight raw bytes; any bit pattern passes, NaN and infinities included.
        get<qint64>("float");
        break;
    case quint8(DocValue::Type::String):
    case quint8(DocValue::Type::Identifier):
        string("string");
        break;
    case quint8(DocValue::Type::StringList): {
        const quint32 count = u32("list count");
        for (quint32 i = 0; i < count && m_ok; ++i)
            string("list entry");
        break;
    }
    case quint8(DocValue::Type::Collection): {
        const quint32 count = u32("collection count");
        // Taken before the loop, when the next object pushed will be the first item. For an empty
        // collection the number belongs to some later object or to none, so readers have to go by
        // the count.
        if (m_index)
            firstItem = quint32(m_index->objects.size());
        for (quint32 i = 0; i < count && m_ok; ++i)
            object(depth + 1);
        break;
    }
    default:
        // The length of an unknown type is unknown too, so there is no stepping over it.
        fail(QStringLiteral("unknown value type %1").arg(tag));
        break;
    }
}

// The payload points into the checked bytes and is good only as long as they are.
struct StreamAt
{
    QString name;
    const char *payload;
};

// Checks a whole document (every byte, every stream) and answers why it is
// refused, or nothing. Streams: where each stream's object is. With Index,
// the objects of the stream named Want are recorded there and Wanted says
// which stream it is (-1: none of that name).
QString checkDocument(QByteArrayView data, std::vector<StreamAt> *streams, QStringView want = {},
                      DocIndex *index = nullptr, int *wanted = nullptr)
{
    // Makes the fixed reads of signature, header and trailer fall inside the data.
    if (data.size() < kHeaderSize + kTrailerSize)
        return QStringLiteral("not a document file: too short");
    if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return QStringLiteral("not a document file: wrong signature");
    const qsizetype bodySize = data.size() - kTrailerSize;
    const quint32 stored = qFromLittleEndian<quint32>(data.data() + bodySize);
    // Compared before the structure is looked at, so a flipped byte is reported as damage and not
    // as some odd length or type.
    if (stored != crc32Of(data.data(), std::size_t(bodySize)))
        return QStringLiteral("document file damaged: checksum mismatch");

    // Starts behind the signature and ends before the trailer, so a length that reaches into the
    // checksum counts as truncated.
    Checker r(data.data(), data.data() + sizeof kMagic, bodySize - qsizetype(sizeof kMagic), nullptr);
    const quint16 version = r.u16("header");
    const quint16 flags = r.u16("header");
    if (version != DocFile::kFormatVersion)
        return QStringLiteral("document file version %1 is not supported").arg(version);
    if (flags != 0)
        return QStringLiteral("document file flags %1 are not supported").arg(flags);
    const quint32 count = r.u32("stream count");
    DocNameSet names;
    if (wanted)
        *wanted = -1;
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        quint32 length = 0;
        bool ascii = true;
        const char *bytes = r.string("stream name", length, ascii);
        const quint32 payload = r.u32("stream length");
        // Covers the two reads above as well: if either failed, this answers false and `bytes`,
        // perhaps null, is not used.
        if (!r.need(qsizetype(payload), "stream"))
            break;
        if (length == 0) {
            r.fail(QStringLiteral("stream without a name"));
            break;
        }
        const QString name = docDecodeUtf8(bytes, qsizetype(length));
        if (!names.add({bytes, length, ascii})) {
            r.fail(QStringLiteral("stream %1 stored twice").arg(name));
            break;
        }
        // `wanted` is read whenever `index` is given, so a caller must pass both or neither.
        const bool indexed = index && *wanted < 0 && docSameName(name, want);
        // A checker of its own, limited to the payload, keeps an object from running on into the
        // next stream.
        Checker sub(data.data(), r.pos(), qsizetype(payload), indexed ? index : nullptr);
        sub.object(0);
        // The stored length must match the object exactly, not just be large enough.
        if (sub.ok() && sub.left() != 0)
            sub.fail(QStringLiteral("%1 bytes after the object").arg(sub.left()));
        if (!sub.ok()) {
            r.fail(QStringLiteral("stream %1: %2").arg(name, sub.error()));
            break;
        }
        if (indexed)
            *wanted = int(i);
        // r still stands at the payload here; advance() must come after.
        if (streams)
            streams->push_back({name, r.pos()});
        r.advance(qsizetype(payload));
    }
    if (r.ok() && r.left() != 0)
        r.fail(QStringLiteral("%1 bytes after the last stream").arg(r.left()));
    if (!r.ok())
        return QStringLiteral("document file damaged: %1").arg(r.error());
    return {};
}

// Builds the tree of a checked object: no checks left to make, and every
// count is backed by its entries.
class TreeReader
{
public:
    TreeReader(const char *data, DocTextCache *texts) : m_p(data), m_texts(texts) {}

    // Appends to o.properties, so the object must come in empty. The recursion through value() is
    // no deeper than the checker allowed.
    void object(DocObject &o)
    {
        o.className = string();
        o.name = string();
        const quint32 count = u32();
        o.properties.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            DocProperty &p = o.properties.emplace_back();
            p.name = string();
            value(p.value);
        }
    }

private:
    quint32 u32()
    {
        const quint32 v = qFromLittleEndian<quint32>(m_p);
        m_p += 4;
        return v;
    }
    qint64 i64()
    {
        const qint64 v = qFromLittleEndian<qint64>(m_p);
        m_p += 8;
        return v;
    }
    // Names and values that repeat from object to object are shared.
    QString string()
    {
        const quint32 n = u32();
        QString s = m_texts->text(m_p, n);
        m_p += n;
        return s;
    }
    void value(DocValue &v)
    {
        // The cast takes the tag as it is, as Checker::value() has refused unknown ones.
        v.type = DocValue::Type(quint8(*m_p++));
        switch (v.type) {
        case DocValue::Type::Boolean:
            v.boolean = *m_p++ == 1;
            break;
        case DocValue::Type::Integer:
            v.integer = i64();
            break;
        case DocValue::Type::Float:
        case DocValue::Type::DateTime: {
            const quint64 bits = quint64(i64());
            // Copies the bits instead of converting the number, so a NaN keeps its pattern.
            std::memcpy(&v.number, &bits, sizeof v.number);
            break;
        }
        case DocValue::Type::String:
        case DocValue::Type::Identifier:
            v.text = string();
            break;
        case DocValue::Type::StringList: {
            const quint32 count = u32();
            v.list.reserve(qsizetype(count));
            for (quint32 i = 0; i < count; ++i)
                v.list.append(string());
            break;
        }
        case DocValue::Type::Collection: {
            const quint32 count = u32();
            v.items.reserve(count);
            for (quint32 i = 0; i < count; ++i)
                object(v.items.emplace_back());
            break;
        }
        }
    }

    const char *m_p;
    DocTextCache *m_texts;
};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

// The answer points into m_streams: setStream(), removeStream(), clear() and a successful
// fromBytes() can leave it dangling.
const DocObject *DocFile::stream(QStringView name) const
{
    for (const auto &s : m_streams) {
        if (docSameName(s.first, name))
            return &s.second;
    }
    return nullptr;
}

void DocFile::setStream(const QString &name, DocObject object)
{
    for (auto &s : m_streams) {
        if (docSameName(s.first, name)) {
            // The stored name is left alone: setting "MAIN" where "Main" exists gives Main the new
            // tree.
            s.second = std::move(object);
            return;
        }
    }
    m_streams.emplace_back(name, std::move(object));
}

bool DocFile::removeStream(QStringView name)
{
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
        if (docSameName(it->first, name)) {
            m_streams.erase(it);
            return true;
        }
    }
    return false;
}

QStringList DocFile::streamNames() const
{
    QStringList names;
    for (const auto &s : m_streams)
        names.append(s.first);
    return names;
}

QByteArray DocFile::toBytes() const
{
    Writer w;
    putHeader(w, quint32(m_streams.size()));
    for (const auto &s : m_streams) {
        w.string(s.first);
        // The payload goes in place after its length, which is filled in
        // once it is written: no second buffer of the stream's size.
        const qsizetype at = w.out.size();
        // `at` is an offset because appending the object may move the buffer. If `at` is 24 and
        // the size ends up 124, the length stored is 96.
        w.u32(0);
        w.object(s.second);
        char length[4];
        qToLittleEndian(quint32(w.out.size() - at - 4), length);
        std::memcpy(w.out.data() + at, length, sizeof length);
    }
    // The checksum is taken before its own four bytes are appended, so it covers all but itself.
    w.u32(crc32Of(w.out));
    return w.out;
}

bool DocFile::fromBytes(QByteArrayView data, QString *error)
{
    std::vector<StreamAt> streams;
    const QString why = checkDocument(data, &streams);
    if (!why.isEmpty()) {
        setError(error, why);
        return false;
    }
    // One cache for the whole call, so texts are shared between streams too.
    DocTextCache texts;
    std::vector<std::pair<QString, DocObject>> parsed;
    // Builds apart from m_streams, which is replaced only once all trees are complete.
    parsed.reserve(streams.size());
    for (const StreamAt &s : streams) {
        auto &[name, object] = parsed.emplace_back(s.name, DocObject());
        TreeReader(s.payload, &texts).object(object);
    }
    m_streams = std::move(parsed);
    return true;
}

namespace {

// The whole file at Path, as a reader of documents takes it.
bool readFile(const QString &path, QByteArray &bytes, QString *error)
{
    // What a save killed half-way left beside the file goes when it is next read.
    removeStaleTemporaries(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Asked before reading, so an oversized file never gets into memory.
    if (file.size() > DocFile::kMaxFileSize) {
        setError(error, QStringLiteral("%1 is too large for a document file").arg(path));
        return false;
    }
    bytes = file.readAll();
    // readAll() returns what it got even when it failed, so the error state has to be asked.
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

bool DocFile::load(const QString &path, QString *error)
{
    QByteArray bytes;
    if (!readFile(path, bytes, error))
        return false;
    QString why;
    if (!fromBytes(bytes, &why)) {
        setError(error, QStringLiteral("%1: %2").arg(path, why));
        return false;
    }
    return true;
}

DocFile::LoadResult DocFile::loadObject(const QString &path, QStringView streamName, DocPersistent &object,
                                        QString *error)
{
    QByteArray bytes;
    if (!readFile(path, bytes, error))
        return LoadResult::Unreadable;
    QString why;
    const LoadResult result = objectFromBytes(bytes, streamName, object, &why);
    // Sets the error in all cases: after Loaded or NoStream `why` is empty and clears the caller's
    // text. The path is added when the file itself is at fault, not when a property does not fit.
    setError(error, result == LoadResult::Unreadable ? QStringLiteral("%1: %2").arg(path, why) : why);
    return result;
}

DocFile::LoadResult DocFile::objectFromBytes(QByteArrayView data, QStringView streamName, DocPersistent &object,
                                             QString *error)
{
    if (data.size() > kMaxFileSize) { // the index's offsets hold no more
        setError(error, QStringLiteral("too large for a document file"));
        return LoadResult::Unreadable;
    }
    DocIndex index;
    // Values are later read through this pointer, so the bytes must stay in place until
    // DocFiler::read() is done.
    index.data = data.data();
    int wanted = -1;
    const QString why = checkDocument(data, nullptr, streamName, &index, &wanted);
    if (!why.isEmpty()) {
        setError(error, why);
        return LoadResult::Unreadable;
    }
    // Reached only when the whole document passed, so a damaged file is not reported as one
    // lacking the stream.
    if (wanted < 0)
        return LoadResult::NoStream;
    // The index was empty when the stream's own object was recorded, so that object has number 0.
    return DocFiler::read(index, 0, object, error) ? LoadResult::Loaded : LoadResult::DoesNotFit;
}

bool DocFile::save(const QString &path, QString *error) const
{
    AtomicFile file(path);
    if (!file.open()) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
        return false;
    }
    // commit() is not reached after a failed write, so a partial file does not replace the target.
    if (!file.write(toBytes()) || !file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool DocFile::saveObject(const QString &path, const QString &streamName, DocPersistent &object,
                         const QString &objectName, QString *error)
{
    AtomicFile file(path);
    if (!file.open()) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
        return false;
    }
    FileWriter w(file.device());
    // Waits in `out` until the first flush in writeStream(), which brings it into the checksum.
    putHeader(w, 1);
    const bool written = w.writeStream(streamName, object, objectName);
    // writeStream() leaves `out` empty on success, so crc() covers all bytes so far. It is read
    // before the trailer is appended.
    if (written)
        w.u32(w.crc());
    // The trailer is still in `out`, so flush() has to come before commit().
    if (!written || !w.flush() || !file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace zb::platform
