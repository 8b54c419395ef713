/*
 * Checks the running CRC-32 over buffers and whole files, and the two-way mapping between error
 * numbers and HRESULTs. The buffer form updates a register that the caller presets to 0xFFFFFFFF
 * and complements at the end; the file form does both itself. Hence the file results are compared
 * with the complement of a register.
 */
#include "shared/zbcommon/CRC32.h"
#include "shared/zbcommon/uOle.h"

#include "platform/core/CorePath.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

namespace {

TEST(CRC32, RunningCrcOverBuffers)
{
    std::uint32_t crc = 0xFFFFFFFF;
    CalcCRC32("123456789", 9, crc);
    // 0xCBF43926 is the well-known CRC-32 check value for the digits 1 to 9.
    EXPECT_EQ(~crc, 0xCBF43926u);

    // Continuing in pieces gives the same register; sizes <= 0 leave it alone.
    std::uint32_t pieces = 0xFFFFFFFF;
    CalcCRC32("1234", 4, pieces);
    CalcCRC32("x", 0, pieces);
    CalcCRC32("x", -3, pieces);
    CalcCRC32("56789", 5, pieces);
    EXPECT_EQ(pieces, crc);
}

TEST(CRC32, Files)
{
    const QString dir = zb::platform::corePath();
    // A missing file is reported by this value and not by an exception, unlike the unreadable file
    // below.
    EXPECT_EQ(CalcCRC32ForFile(dir + "/missing.bin"), 0xFFFFFFFFu);

    QFile empty(dir + "/empty.bin");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // With no bytes read the register keeps its preset, and ~0xFFFFFFFF is 0.
    EXPECT_EQ(CalcCRC32ForFile(empty.fileName()), 0u);

    QFile nine(dir + "/nine.bin");
    ASSERT_TRUE(nine.open(QIODevice::WriteOnly));
    nine.write("123456789");
    // Closing flushes the buffered bytes, so the checksum reads all nine.
    nine.close();
    EXPECT_EQ(CalcCRC32ForFile(nine.fileName()), 0xCBF43926u);

    // Larger than one read block: the same as one pass over the buffer.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    // Each byte is i * 31 + 7 cut to eight bits: 7, 38, 69, and 30 at index 9 (286 - 256).
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + 7);
    QFile large(dir + "/large.bin");
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write(big);
    large.close();
    std::uint32_t whole = 0xFFFFFFFF;
    CalcCRC32(big.constData(), std::int32_t(big.size()), whole);
    EXPECT_EQ(CalcCRC32ForFile(large.fileName()), ~whole);

    QFile locked(dir + "/locked.bin");
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.write("x");
    locked.close();
    locked.setPermissions(QFileDevice::Permissions());
    if (!QFile(locked.fileName()).open(QIODevice::ReadOnly)) { // root reads anyway
        EXPECT_THROW(CalcCRC32ForFile(locked.fileName()), std::runtime_error);
    }
}

TEST(ErrorNumbers, MapToInterfaceRangeAndBack)
{
    struct Case { std::int32_t number; std::uint32_t hr; };
    // The code is 0x80040000 plus the number plus 512: 101 + 512 = 613 = 0x265. The numbers -512
    // and 65023 are the ends, giving low words 0x0000 and 0xFFFF.
    const Case cases[] = {{0, 0x80040200}, {5, 0x80040205}, {-512, 0x80040000},
                          {65023, 0x8004FFFF}, {101, 0x80040265}};
    for (const Case &c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(ErrorNumberToHResult(c.number)), c.hr) << c.number;
        EXPECT_EQ(HResultToErrorNumber(static_cast<HRESULT>(c.hr)), c.number) << c.number;
    }
}

} // namespace
