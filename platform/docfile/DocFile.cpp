#include "platform/docfile/DocFile.h"

#include "platform/docfile/DocBytes.h"
#include "platform/docfile/DocFiler.h"
#include "platform/docfile/DocNames.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/Crc32.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zb::platform {

namespace {

constexpr char kMagic[8] = {'Z', 'B', 'D', 'O', 'C', '\r', '\n', '\x1a'};
constexpr qsizetype kHeaderSize = 8 + 2 + 2 + 4;
constexpr qsizetype kTrailerSize = 4;
constexpr size_t kReserveAhead = 16; // entries a count may reserve before they are read

// ---- writing ---------------------------------------------------------------

using Writer = DocBytes;

// A document of one stream written straight into a file: the bytes go to the
// device as they come, with the checksum kept as they go; the stream's length
// is filled in at its place once the stream is written.
class FileWriter : public DocBytes
{
public:
    explicit FileWriter(QIODevice *device) : m_device(device) {}

    void spill() override
    {
        if (out.size() >= kChunk)
            flush();
    }
    // Writes what is held; false when the device refused.
    bool flush()
    {
        if (out.isEmpty())
            return m_ok;
        m_crc = crc32Update(m_crc, out.constData(), size_t(out.size()));
        m_written += out.size();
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
        if (!flush())
            return false;
        const quint32 head = m_crc;
        const qint64 at = m_written;
        u32(0);
        if (!flush())
            return false;
        m_crc = 0;
        DocFiler::encode(object, objectName, *this);
        if (!flush())
            return false;
        const qint64 length = m_written - at - 4;
        char bytes[4];
        qToLittleEndian(quint32(length), bytes);
        if (!m_device->seek(at) || m_device->write(bytes, 4) != 4 || !m_device->seek(at + 4 + length))
            return m_ok = false;
        m_crc = quint32(crc32_combine(crc32Update(head, bytes, 4), m_crc, z_off_t(length)));
        return true;
    }
    quint32 crc() const { return m_crc; }

private:
    static constexpr qsizetype kChunk = 256 * 1024;
    QIODevice *m_device;
    quint32 m_crc = 0;
    qint64 m_written = 0;
    bool m_ok = true;
};

void putHeader(DocBytes &w, quint32 streams)
{
    w.out.append(kMagic, sizeof kMagic);
    w.u16(DocFile::kFormatVersion);
    w.u16(0);
    w.u32(streams);
}

// ---- reading ---------------------------------------------------------------

// True when the bytes are all ASCII (then Latin-1 decodes them as UTF-8 does).
bool isAscii(const char *p, qsizetype n)
{
    quint64 high = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        high |= word;
    }
    for (; i < n; ++i)
        high |= quint8(p[i]);
    return (high & 0x8080808080808080ull) == 0;
}

// Class and property names repeat from object to object: each spelling is
// decoded once and its string shared by every object that names it. A
// fixed table (a newer spelling takes the place of an older one of the same
// slot), so a file of many names costs no more than a miss each.
class NameCache
{
public:
    const QString *find(const char *p, quint32 n, quint32 &slot) const
    {
        // The length and the first and last (up to) eight bytes.
        quint64 head = 0, tail = 0;
        std::memcpy(&head, p, std::min<quint32>(n, 8));
        if (n > 8)
            std::memcpy(&tail, p + n - std::min<quint32>(n - 8, 8), std::min<quint32>(n - 8, 8));
        const quint64 h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ n;
        slot = quint32((h ^ (h >> 29)) % kSlots);
        const Entry &e = m_entries[slot];
        if (e.bytes.size() == qsizetype(n) && std::memcmp(e.bytes.constData(), p, n) == 0)
            return &e.text;
        return nullptr;
    }
    void put(quint32 slot, const char *p, quint32 n, const QString &text)
    {
        if (n <= kLongest)
            m_entries[slot] = {QByteArray(p, qsizetype(n)), text};
    }

private:
    static constexpr quint32 kSlots = 251;
    static constexpr quint32 kLongest = 64;
    struct Entry
    {
        QByteArray bytes;
        QString text;
    };
    Entry m_entries[kSlots];
};

// Every read checks the bytes left first; the first failure sticks and every
// later read answers a neutral value, so callers test ok() at the end of a step.
class Reader
{
public:
    Reader(const char *data, qsizetype size, NameCache *names) : m_p(data), m_left(size), m_names(names) {}

    bool ok() const { return m_ok; }
    const QString &error() const { return m_error; }
    qsizetype left() const { return m_left; }
    const char *pos() const { return m_p; }

    void fail(const QString &why)
    {
        if (m_ok)
            m_error = why;
        m_ok = false;
        m_left = 0;
    }

    bool need(qsizetype n, const char *what)
    {
        if (!ok())
            return false;
        if (n > m_left) {
            fail(QStringLiteral("truncated %1").arg(QLatin1String(what)));
            return false;
        }
        return true;
    }

    template <typename T>
    T get(const char *what)
    {
        if (!need(qsizetype(sizeof(T)), what))
            return 0;
        const T v = qFromLittleEndian<T>(m_p);
        skip(qsizetype(sizeof(T)));
        return v;
    }
    quint8 u8(const char *what) { return get<quint8>(what); }
    quint16 u16(const char *what) { return get<quint16>(what); }
    quint32 u32(const char *what) { return get<quint32>(what); }
    qint64 i64(const char *what) { return get<qint64>(what); }
    double f64(const char *what)
    {
        quint64 bits = quint64(i64(what));
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    QString string(const char *what)
    {
        const quint32 len = u32(what);
        if (!need(qsizetype(len), what))
            return {};
        QString s = decode(len, what);
        skip(len);
        return s;
    }
    // A class or property name: a string whose spelling is likely met before.
    QString name(const char *what)
    {
        const quint32 len = u32(what);
        if (!need(qsizetype(len), what))
            return {};
        quint32 slot = 0;
        if (const QString *known = m_names->find(m_p, len, slot)) {
            skip(len);
            return *known;
        }
        QString s = decode(len, what);
        if (ok())
            m_names->put(slot, m_p, len, s);
        skip(len);
        return s;
    }

    // Steps over bytes that need(n) has already vouched for.
    void advance(qsizetype n) { skip(n); }

    void object(DocObject &o, int depth);
    void value(DocValue &v, int depth);

private:
    void skip(qsizetype n)
    {
        m_p += n;
        m_left -= n;
    }
    // The next Len bytes (vouched for) as UTF-8.
    QString decode(quint32 len, const char *what)
    {
        if (len == 0)
            return {};
        if (isAscii(m_p, qsizetype(len)))
            return QString::fromLatin1(m_p, qsizetype(len));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = decoder.decode(QByteArrayView(m_p, qsizetype(len)));
        if (decoder.hasError()) {
            fail(QStringLiteral("invalid UTF-8 in %1").arg(QLatin1String(what)));
            return {};
        }
        return s;
    }

    const char *m_p;
    qsizetype m_left;
    NameCache *m_names;
    bool m_ok = true;
    QString m_error;
};

void Reader::object(DocObject &o, int depth)
{
    if (depth > DocFile::kMaxDepth) {
        fail(QStringLiteral("objects nested deeper than %1").arg(DocFile::kMaxDepth));
        return;
    }
    o.className = name("class name");
    o.name = string("object name");
    const quint32 count = u32("property count");
    // A few ahead at most: a forged count must not allocate.
    o.properties.reserve(std::min<size_t>(count, kReserveAhead));
    DocNameSet names;
    for (quint32 i = 0; i < count && ok(); ++i) {
        // Filled in place; a failure discards the whole tree.
        DocProperty &p = o.properties.emplace_back();
        p.name = name("property name");
        if (!ok())
            return;
        if (p.name.isEmpty()) {
            fail(QStringLiteral("empty property name"));
            return;
        }
        if (!names.add(p.name)) {
            fail(QStringLiteral("property %1 stored twice").arg(p.name));
            return;
        }
        value(p.value, depth);
    }
}

void Reader::value(DocValue &v, int depth)
{
    const quint8 tag = u8("value type");
    if (!ok())
        return;
    switch (tag) {
    case quint8(DocValue::Type::Boolean): {
        v.type = DocValue::Type::Boolean;
        const quint8 b = u8("boolean");
        if (ok() && b > 1)
            fail(QStringLiteral("boolean value %1").arg(b));
        v.boolean = b == 1;
        break;
    }
    case quint8(DocValue::Type::Integer):
        v.type = DocValue::Type::Integer;
        v.integer = i64("integer");
        break;
    case quint8(DocValue::Type::Float):
    case quint8(DocValue::Type::DateTime):
        v.type = DocValue::Type(tag);
        v.number = f64("float");
        break;
    case quint8(DocValue::Type::String):
    case quint8(DocValue::Type::Identifier):
        v.type = DocValue::Type(tag);
        v.text = string("string");
        break;
    case quint8(DocValue::Type::StringList): {
        v.type = DocValue::Type::StringList;
        const quint32 count = u32("list count");
        // a few ahead at most: a forged count must not allocate
        v.list.reserve(qsizetype(std::min<size_t>(count, kReserveAhead)));
        for (quint32 i = 0; i < count && ok(); ++i)
            v.list.append(string("list entry"));
        break;
    }
    case quint8(DocValue::Type::Collection): {
        v.type = DocValue::Type::Collection;
        const quint32 count = u32("collection count");
        v.items.reserve(std::min<size_t>(count, kReserveAhead));
        for (quint32 i = 0; i < count && ok(); ++i)
            object(v.items.emplace_back(), depth + 1);
        break;
    }
    default:
        fail(QStringLiteral("unknown value type %1").arg(tag));
        break;
    }
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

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
        w.u32(0);
        w.object(s.second);
        char length[4];
        qToLittleEndian(quint32(w.out.size() - at - 4), length);
        std::memcpy(w.out.data() + at, length, sizeof length);
    }
    w.u32(crc32Of(w.out));
    return w.out;
}

bool DocFile::fromBytes(QByteArrayView data, QString *error)
{
    if (data.size() < kHeaderSize + kTrailerSize) {
        setError(error, QStringLiteral("not a document file: too short"));
        return false;
    }
    if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) {
        setError(error, QStringLiteral("not a document file: wrong signature"));
        return false;
    }
    const qsizetype bodySize = data.size() - kTrailerSize;
    const quint32 stored = qFromLittleEndian<quint32>(data.data() + bodySize);
    if (stored != crc32Of(data.data(), std::size_t(bodySize))) {
        setError(error, QStringLiteral("document file damaged: checksum mismatch"));
        return false;
    }

    NameCache names;
    Reader r(data.data() + sizeof kMagic, bodySize - qsizetype(sizeof kMagic), &names);
    const quint16 version = r.u16("header");
    const quint16 flags = r.u16("header");
    if (version != kFormatVersion) {
        setError(error, QStringLiteral("document file version %1 is not supported").arg(version));
        return false;
    }
    if (flags != 0) {
        setError(error, QStringLiteral("document file flags %1 are not supported").arg(flags));
        return false;
    }
    const quint32 count = r.u32("stream count");
    DocFile parsed;
    DocNameSet streamNames;
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        const QString name = r.string("stream name");
        const quint32 length = r.u32("stream length");
        if (!r.need(qsizetype(length), "stream"))
            break;
        if (name.isEmpty()) {
            r.fail(QStringLiteral("stream without a name"));
            break;
        }
        Reader sub(r.pos(), qsizetype(length), &names);
        auto &[streamName, object] = parsed.m_streams.emplace_back(name, DocObject());
        if (!streamNames.add(streamName)) {
            r.fail(QStringLiteral("stream %1 stored twice").arg(name));
            break;
        }
        sub.object(object, 0);
        if (sub.ok() && sub.left() != 0)
            sub.fail(QStringLiteral("%1 bytes after the object").arg(sub.left()));
        if (!sub.ok()) {
            r.fail(QStringLiteral("stream %1: %2").arg(name, sub.error()));
            break;
        }
        r.advance(qsizetype(length));
    }
    if (r.ok() && r.left() != 0)
        r.fail(QStringLiteral("%1 bytes after the last stream").arg(r.left()));
    if (!r.ok()) {
        setError(error, QStringLiteral("document file damaged: %1").arg(r.error()));
        return false;
    }
    m_streams = std::move(parsed.m_streams);
    return true;
}

bool DocFile::load(const QString &path, QString *error)
{
    // What a save killed half-way left beside the file goes when it is next read.
    removeStaleTemporaries(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return false;
    }
    if (file.size() > kMaxFileSize) {
        setError(error, QStringLiteral("%1 is too large for a document file").arg(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    QString why;
    if (!fromBytes(bytes, &why)) {
        setError(error, QStringLiteral("%1: %2").arg(path, why));
        return false;
    }
    return true;
}

bool DocFile::save(const QString &path, QString *error) const
{
    AtomicFile file(path);
    if (!file.open()) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
        return false;
    }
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
    putHeader(w, 1);
    const bool written = w.writeStream(streamName, object, objectName);
    if (written)
        w.u32(w.crc());
    if (!written || !w.flush() || !file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace zb::platform
