/*
 * Converts between a list of typed records and an uninstall log on disk. Read checks the header,
 * joins the blocks' data into one stream and cuts that into records, so a record may begin in one
 * block and end in another. Write does the reverse through a pending buffer and puts the final
 * header in last, because count and end offset are known only then. Strings and EncodeStrings
 * handle the text inside a record's data, which Read and Write treat as plain bytes.
 */
#include "updater/service/Undo.h"

#include "updater/service/ServiceFiles.h"
#include "updater/service/UpdateError.h"

#include "platform/files/Crc32.h"

#include <QtCore/QtEndian>

#include <cstring>

namespace zb::updater {

namespace {

const QByteArray kIdentification("Inno Setup Uninstall Log (b)");
constexpr quint32 kNoHeaderCrc = 0x11111111u;
constexpr int kMaxVersion = 4;
constexpr int kMaxStrings = 11;

[[noreturn]] void corrupt(const QString &fileName)
{
    throw EUpdateError(QStringLiteral("The uninstall log '%1' is damaged.").arg(fileName), -1);
}

template<typename T>
T le(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return le<quint32>(b.constData() + at);
}

void put32(QByteArray &b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// The size counts UTF-8 bytes, not characters, and at least one zero ends the field: with size
// 128, a text of 130 bytes is cut to 127 and gets one zero.
QByteArray fixedText(const QString &text, int size)
{
    QByteArray t = text.toUtf8().left(size - 1);
    t.append(QByteArray(size - t.size(), '\0'));
    return t;
}

QString textOf(const QByteArray &header, int at, int size)
{
    const QByteArray raw = header.mid(at, size);
    const qsizetype nul = raw.indexOf('\0');
    // A field filled to its last byte has no zero and is taken whole.
    return QString::fromUtf8(nul < 0 ? raw : raw.left(nul));
}

// The record stream of a file: its blocks' data, checked.
QByteArray readBlocks(FileHandle &f, const QString &fileName, quint32 endOffset, bool checkCrc)
{
    QByteArray stream;
    // Needs f positioned right behind the header; pos only mirrors the sequential reads so that
    // they can be compared with endOffset.
    qint64 pos = TUninstallLog::HeaderSize;
    while (pos < endOffset) {
        if (pos + 12 > endOffset)
            corrupt(fileName);
        const QByteArray head = f.read(12);
        const quint32 size = u32(head, 0);
        // Checked before the data is read, so a damaged head cannot ask for more than 4096 bytes.
        // The sum is 64-bit and does not wrap.
        if (u32(head, 4) != ~size || size > quint32(TUninstallLog::MaxBlock) || pos + 12 + size > endOffset)
            corrupt(fileName);
        const QByteArray data = f.read(size);
        if (checkCrc && zb::platform::crc32Of(data) != u32(head, 8))
            corrupt(fileName);
        stream += data;
        pos += 12 + size;
    }
    return stream;
}

} // namespace

QByteArray TUninstallLog::EncodeStrings(const QStringList &strings)
{
    QByteArray out;
    for (const QString &s : strings) {
        const QByteArray t = s.toUtf8();
        // The prefix counts UTF-8 bytes. A text of 252 bytes gets the single byte 252; one of 300
        // bytes gets 253, 0x2C, 0x01, since 253 to 255 are taken as markers.
        if (t.size() <= 252) {
            out.append(char(t.size()));
        } else if (t.size() <= 65535) {
            out.append(char(253));
            char n[2];
            qToLittleEndian(quint16(t.size()), n);
            out.append(n, 2);
        } else {
            out.append(char(254));
            char n[4];
            qToLittleEndian(quint32(t.size()), n);
            out.append(n, 4);
        }
        out.append(t);
    }
    out.append(char(255));
    return out;
}

QStringList TUninstallLog::Strings(const Record &record)
{
    QStringList out;
    const QByteArray &d = record.data;
    qsizetype i = 0;
    const auto fail = [] { throw EUpdateError(QStringLiteral("A record of the uninstall log is damaged."), -1); };
    // Returns after eleven strings without looking for the end byte; with fewer, running out of
    // data before the 255 raises.
    while (out.size() < kMaxStrings) {
        if (i >= d.size())
            fail();
        const quint8 lead = quint8(d[i++]);
        if (lead == 255)
            return out;
        quint32 len = lead;
        if (lead == 253 || lead == 254) {
            const int width = lead == 253 ? 2 : 4;
            if (i + width > d.size())
                fail();
            const QByteArray n = d.mid(i, width);
            len = width == 2 ? le<quint16>(n.constData()) : le<quint32>(n.constData());
            i += width;
        }
        // Compares with the bytes left, which is never negative because i stays within d, instead
        // of adding a 32-bit length from the data to i.
        if (len > quint32(d.size() - i))
            fail();
        out << QString::fromUtf8(d.constData() + i, qsizetype(len));
        i += len;
    }
    return out;
}

void TUninstallLog::Add(quint16 type, const QStringList &strings, quint32 extra)
{
    Records.append({type, extra, EncodeStrings(strings)});
    // Only ever raised, so a higher version taken over by Read survives.
    NeedsVersion = qMax(NeedsVersion, kMaxVersion);
}

void TUninstallLog::Read(const QString &fileName)
{
    FileHandle f(fileName, FileHandle::Mode::Read);
    const qint64 fileSize = f.size();
    if (fileSize < HeaderSize)
        corrupt(fileName);
    const QByteArray header = f.read(HeaderSize);
    const quint32 crc = u32(header, 444);
    // The checksum covers the bytes before its own field at 444; the special value switches the
    // test off.
    if (crc != kNoHeaderCrc && crc != zb::platform::crc32Of(header.constData(), 444))
        corrupt(fileName);
    if (header.left(64) != fixedText(QString::fromLatin1(kIdentification), 64))
        corrupt(fileName);
    const qint32 version = qint32(u32(header, 320));
    if (version > kMaxVersion)
        throw EUpdateError(QStringLiteral("The uninstall log '%1' needs a newer version.").arg(fileName), -1);
    const quint32 count = u32(header, 324);
    const quint32 endOffset = u32(header, 328);
    // Bytes behind endOffset are tolerated and never read, which lets Write put new blocks there
    // before the header counts them.
    if (endOffset < quint32(HeaderSize) || endOffset > fileSize)
        corrupt(fileName);
    // Members change from here on, so an exception from the block or record checks below leaves
    // the object partly filled.
    AppId = textOf(header, 64, 128);
    AppName = textOf(header, 192, 128);
    Flags = quint8(header[332]);
    NeedsVersion = version;

    // Flag bit 2 turns off the block checksums only; the size checks still apply.
    const QByteArray stream = readBlocks(f, fileName, endOffset, !(Flags & 2));
    Records.clear();
    qsizetype at = 0;
    // The header's count decides how many records are cut; a stream too short for them raises, and
    // bytes left over are ignored.
    for (quint32 n = 0; n < count; ++n) {
        if (at + 10 > stream.size())
            corrupt(fileName);
        Record r;
        r.type = le<quint16>(stream.constData() + at);
        r.extra = u32(stream, at + 2);
        const quint32 size = u32(stream, at + 6);
        at += 10;
        if (size > quint32(stream.size() - at))
            corrupt(fileName);
        r.data = stream.mid(at, size);
        at += size;
        Records.append(r);
    }
}

void TUninstallLog::Write(const QString &fileName, bool append, bool replaceNames) const
{
    FileHandle f(fileName, append ? FileHandle::Mode::ReadWrite : FileHandle::Mode::CreateNew, 0644);
    QByteArray header(HeaderSize, '\0');
    quint32 count = 0;
    qint64 pos = HeaderSize;
    if (append) {
        TUninstallLog old;
        // Uses a handle of its own, so f still stands at the start for the header read that
        // follows.
        old.Read(fileName); // checks the file before anything is written to it
        header = f.read(HeaderSize);
        count = u32(header, 324);
        pos = u32(header, 328);
    } else {
        // Reserves the header's place with zeros. Until the real header replaces them, Read
        // refuses the file for its missing identification.
        f.write(header);
    }
    f.seek(pos);

    QByteArray pending;
    const auto flushBlock = [&](qsizetype size) {
        const QByteArray data = pending.left(size);
        QByteArray head(12, '\0');
        put32(head, 0, quint32(data.size()));
        put32(head, 4, ~quint32(data.size()));
        put32(head, 8, zb::platform::crc32Of(data));
        f.write(head + data);
        pos += 12 + data.size();
        pending.remove(0, size);
    };
    for (const Record &r : Records) {
        char rh[10];
        qToLittleEndian(r.type, rh);
        qToLittleEndian(r.extra, rh + 2);
        qToLittleEndian(quint32(r.data.size()), rh + 6);
        pending.append(rh, 10);
        pending.append(r.data);
        // Blocks are cut by size alone. A record with 5000 data bytes makes 5010 pending bytes:
        // one block of 4096 goes out and 914 wait for the next record or the final flush.
        while (pending.size() >= MaxBlock)
            flushBlock(MaxBlock);
        ++count;
    }
    if (!pending.isEmpty())
        flushBlock(pending.size());

    header.replace(0, 64, fixedText(QString::fromLatin1(kIdentification), 64));
    if (!append || replaceNames) {
        header.replace(64, 128, fixedText(AppId, 128));
        header.replace(192, 128, fixedText(AppName, 128));
    }
    // An appended file keeps its own needed version when that is higher than this object's.
    put32(header, 320, quint32(qMax(qint32(u32(header, 320)), NeedsVersion)));
    put32(header, 324, count);
    put32(header, 328, quint32(pos));
    // Flags are added to those in the file; appending never clears one.
    header[332] = char(quint8(header[332]) | Flags);
    // Must come after the other header changes, since the checksum covers them.
    put32(header, 444, zb::platform::crc32Of(header.constData(), 444));
    // Removes whatever an existing file held behind the new end.
    f.truncate(pos);
    f.seek(0);
    f.write(header);
    f.flush();
    f.close();
}

} // namespace zb::updater
