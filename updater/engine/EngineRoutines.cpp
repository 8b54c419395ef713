/*
 * Turns a compressed package into the finished target file. RetryDecompressFile checks the header,
 * then walks the blocks: each is read whole into a buffer the thread keeps, inflated piece by
 * piece through a second such buffer, and written out against a budget that shrinks with every
 * block. Damage found on the way raises through damaged(), and the routine's catch block closes
 * the descriptors and removes the partial target. Times, flush and attributes follow the last
 * block. Two small routines for the registry log lines and for error numbers stand beside it.
 */
#include "updater/engine/EngineRoutines.h"

#include "updater/service/ServiceFiles.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <zlib.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zb::updater {

namespace {

const QString kCommon = QStringLiteral("Common");

[[noreturn]] void damaged(const QString &source, const QString &what)
{
    RaiseUpdateError(QStringLiteral("The package '%1' is damaged: %2.").arg(source, what), -1);
}

// Reads exactly n bytes; fewer means the package ends early.
QByteArray readExactly(const QString &source, int fd, qint64 n)
{
    QByteArray b(n, Qt::Uninitialized);
    if (RetryReadFile(source, fd, b.data(), n) != n)
        damaged(source, QStringLiteral("it ends early"));
    return b;
}

// The same into a buffer that the thread keeps from block to block and from
// package to package: a fresh block-sized buffer each time costs its page
// faults again (hundreds of packages per update).
const QByteArray &readBlock(const QString &source, int fd, qint64 n)
{
    thread_local QByteArray b;
    // A kept buffer is used again while it holds n bytes and is no larger than four times n, with
    // n counted as at least 1 MiB. After a 64 MiB block, a block of 100 KiB drops the big buffer,
    // since the limit is then 4 MiB. The reference returned holds good until the next call on the
    // same thread.
    if (b.capacity() < n || b.capacity() > 4 * qMax<qint64>(n, 1 << 20))
        b = QByteArray(n, Qt::Uninitialized);
    else
        b.resize(n);
    if (RetryReadFile(source, fd, b.data(), n) != n)
        damaged(source, QStringLiteral("it ends early"));
    return b;
}

template<typename T>
T le(const QByteArray &b, int at)
{
    // Copied rather than cast, because a field at any offset of the buffer need not be aligned for
    // T.
    T v;
    std::memcpy(&v, b.constData() + at, sizeof v);
    return qFromLittleEndian(v);
}

// Inflates one complete zlib stream and writes it to the target; answers the bytes written.
qint64 inflateBlock(const QString &source, const QString &target, int out, const QByteArray &in, qint64 budget)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        damaged(source, QStringLiteral("no inflater"));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    // Room for a few times the block, so a compressed block unpacks in a few
    // writes (each a Retry routine with its log lines); 256 KiB to 4 MiB,
    // kept by the thread and only grown.
    constexpr qsizetype kMinOut = 256 * 1024, kMaxOut = 4 * 1024 * 1024;
    thread_local QByteArray buf;
    // Four times the block, rounded up to 256 bytes and held between the limits: 100000 bytes ask
    // for 400128, while 10000 bytes would ask for 40192 and get 262144.
    const qsizetype want = qBound(kMinOut, (in.size() * 4 + 255) / 256 * 256, kMaxOut);
    if (buf.size() < want)
        buf = QByteArray(want, Qt::Uninitialized);
    qint64 written = 0;
    int rc = Z_OK;
    try {
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf.data());
            z.avail_out = uInt(buf.size());
            rc = inflate(&z, Z_NO_FLUSH);
            // An empty block ends here too: with no input inflate makes no progress and answers
            // Z_BUF_ERROR.
            if (rc != Z_OK && rc != Z_STREAM_END)
                damaged(source, QStringLiteral("a block does not inflate"));
            const qint64 n = buf.size() - z.avail_out;
            written += n;
            // Tested before the write, so the target does not grow past the budget even by one
            // buffer.
            if (written > budget)
                damaged(source, QStringLiteral("it unpacks to more than %1 bytes").arg(MaxUnpackedSize));
            if (n > 0)
                RetryWriteFile(target, out, buf.constData(), n);
            // Input used up with output room to spare means the stream was cut short. If the
            // output is exactly full, more may be pending, so the loop goes round again.
            if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)
                damaged(source, QStringLiteral("a block ends before its stream"));
        } while (rc != Z_STREAM_END);
        if (z.avail_in != 0)
            damaged(source, QStringLiteral("a block holds more than its stream"));
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
    return written;
}

} // namespace

void RetryDecompressFile(const QString &source, const QString &target, bool flush)
{
    const qint32 id = nextCallId();
    PutDebugLine(id, kCommon, QStringLiteral("Begin"), QStringLiteral("RetryDecompressFile %1 %2").arg(source, target));
    int in = RetryCreateFile(source, O_RDONLY, Disposition::OpenExisting);
    int out = -1;
    try {
        const qint64 sourceSize = RetryGetFileSize(source, in);
        const QByteArray header = readExactly(source, in, 32);
        const quint32 blocks = le<quint32>(header, 0);
        if (blocks < 1 || blocks > MaxPackageBlocks)
            damaged(source, QStringLiteral("%1 blocks").arg(blocks));
        // Keeps the permission, set-id and sticky bits and drops whatever else the field holds.
        const quint32 attrs = le<quint32>(header, 4) & 07777;
        TFileTimes times;
        times.Creation = le<qint64>(header, 8);
        times.LastAccess = le<qint64>(header, 16);
        times.LastWrite = le<qint64>(header, 24);

        // The old target goes only after the header has passed its checks, so a damaged header
        // leaves it in place. The new file is opened for its owner alone until the header's
        // attributes are set at the end.
        RetryDeleteFile(target);
        out = RetryCreateFile(target, O_WRONLY, Disposition::CreateNew, 0600);
        qint64 pos = 32, unpacked = 0;
        for (quint32 b = 0; b < blocks; ++b) {
            const quint32 size = le<quint32>(readExactly(source, in, 4), 0);
            pos += 4;
            // Checked before the block is read, so a false size allocates nothing. In a file of
            // 100 bytes the first block starts at 36 and may claim at most 64.
            if (size > MaxPackageBlockSize || pos + size > sourceSize)
                damaged(source, QStringLiteral("block %1 claims %2 bytes").arg(b + 1).arg(size));
            unpacked += inflateBlock(source, target, out, readBlock(source, in, size), MaxUnpackedSize - unpacked);
            pos += size;
        }
        if (pos != sourceSize)
            damaged(source, QStringLiteral("%1 bytes follow the last block").arg(sourceSize - pos));
        // Set after the last write, which would otherwise move the last-write time again.
        RetrySetFileTime(target, out, times);
        RetryCloseFile(source, in);
        if (flush)
            RetryFlushFileBuffers(target, out);
        RetryCloseFile(target, out);
        RetrySetFileAttributes(target, attrs);
    } catch (...) {
        if (in >= 0)
            ::close(in);
        // out stays negative until the target has been created, so a failure before that unlinks
        // nothing.
        if (out >= 0) {
            ::close(out);
            ::unlink(QFile::encodeName(target).constData());
        }
        throw;
    }
    PutDebugLine(id, kCommon, QStringLiteral("End"), QStringLiteral("RetryDecompressFile"));
}

void RetryRegFlushAllCOM()
{
    const qint32 id = nextCallId();
    PutDebugLine(id, kCommon, QStringLiteral("Begin"), QStringLiteral("RetryRegFlushAllCOM"));
    PutDebugLine(id, kCommon, QStringLiteral("End"), QStringLiteral("RetryRegFlushAllCOM"));
}

int ErrorNumberFromHResult(std::int32_t hr)
{
    // The mask drops the severity and facility bits first: 0x80040205 leaves 0x0205, which is 517,
    // and gives 5.
    return int(quint32(hr) & 0xFFFFu) - 512;
}

} // namespace zb::updater
