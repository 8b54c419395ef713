// The update engine's unpacking of compressed packages and its error numbers.
#include "updater/engine/EngineRoutines.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

using namespace zb::updater;

namespace {

// Counted in steps of 100 ns from 1601-01-01: 126227808000000000 / 10^7 = 12622780800 seconds,
// less the 11644473600 seconds up to 1970 gives 978307200, the st_mtime checked below.
constexpr qint64 kFileTime2001 = 126227808000000000LL; // 2001-01-01 00:00:00 UTC

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le64(qint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// compressBound gives the worst case, and compress then overwrites size with the length it used.
// The resize has to follow, or the zero bytes left at the end would be packed as part of the
// block.
QByteArray zstream(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                       uLong(data.size())),
              Z_OK);
    out.resize(qsizetype(size));
    return out;
}

// A package of the given blocks (each already a zlib stream, or damaged on purpose).
QByteArray package(const QList<QByteArray> &blocks, quint32 attrs = 0644, qint64 time = kFileTime2001)
{
    // Count, attributes and three times make a header of 32 bytes (4 + 4 + 3 * 8); each block
    // follows behind its own 4-byte length. The three times are equal, so the tests do not tell
    // which of them becomes the modification time.
    QByteArray p = le32(quint32(blocks.size())) + le32(attrs) + le64(time) + le64(time) + le64(time);
    for (const QByteArray &b : blocks)
        p += le32(quint32(b.size())) + b;
    return p;
}

class Unpacking : public ::testing::Test
{
protected:
    QString write(const QByteArray &bytes)
    {
        const QString p = m_dir.path() + "/pkg";
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return p;
    }
    // A missing file reads as "<missing>", so that it cannot pass for an empty one.
    QByteArray target() const
    {
        QFile f(m_dir.path() + "/out");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString out() const { return m_dir.path() + "/out"; }
    QTemporaryDir m_dir;
};

TEST_F(Unpacking, BlocksJoinInOrderWithTheStoredAttributesAndTimes)
{
    const QByteArray a(100000, 'a'), b = QByteArray("tail of the file");
    RetryDecompressFile(write(package({zstream(a), zstream(b)}, 0444)), out());
    EXPECT_EQ(target(), a + b);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u); // read-only, and still stamped
    EXPECT_EQ(st.st_mtime, 978307200);

    // An empty stream gives an empty file; an existing read-only target is replaced.
    RetryDecompressFile(write(package({zstream({})})), out());
    EXPECT_EQ(target(), "");
}

TEST_F(Unpacking, DamageFailsAndLeavesNoPartialFile)
{
    // The stream is 13 bytes long, so a package of it has 32 + 4 + 13 = 49 bytes, and the cut at
    // 40 falls inside the stream, after 4 of its bytes.
    const QByteArray good = zstream("hello");
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"not a stream", package({good, "garbage!"})},
        {"no blocks", package({})},
        {"a size past the end", package({good}).left(40)},
        {"a short header", QByteArray(20, '\1')},
        {"bytes after the last block", package({good}) + "x"},
        {"a cut stream", package({good.left(good.size() - 3)})},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(RetryDecompressFile(write(c.bytes), out()), EUpdateError) << c.what;
        EXPECT_FALSE(QFile::exists(out())) << c.what;
    }
}

TEST(EngineRoutines, ErrorNumberFromHResult)
{
    // The low 16 bits carry the number plus 512, which leaves room for negative numbers: 517 - 512
    // = 5 and 508 - 512 = -4.
    EXPECT_EQ(ErrorNumberFromHResult(std::int32_t(0x80040205u)), 5); // low 16 bits 517
    EXPECT_EQ(ErrorNumberFromHResult(std::int32_t(0x800401FCu)), -4); // 508
    for (int n : {-3, -1, 2, 5, 183})
        EXPECT_EQ(ErrorNumberFromHResult(ErrorCodeToHResult(n)), n);
}

} // namespace
