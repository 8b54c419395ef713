#include "platform/files/Crc32.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <isa-l/crc.h>

#include <vector>

namespace zb::platform {

namespace {
constexpr qint64 kBlockSize = 64 * 1024;
constexpr std::uint32_t kFailed = 0xFFFFFFFFu;
} // namespace

// zlib's CRC-32 (the same polynomial, the same conditioning, chained the
// same way), computed by ISA-L several times faster: a session's save
// sums every byte it writes on the thread that writes them.
std::uint32_t crc32Update(std::uint32_t crc, const void *data, std::size_t size)
{
    if (size == 0)
        return crc;
    return crc32_gzip_refl(crc, static_cast<const unsigned char *>(data), size);
}

std::uint32_t crc32Of(const void *data, std::size_t size)
{
    return crc32Update(0, data, size);
}

std::uint32_t crc32Of(const QByteArray &bytes)
{
    return crc32Of(bytes.constData(), std::size_t(bytes.size()));
}

std::uint32_t crc32OfUtf16(const QString &text)
{
    std::uint32_t crc = 0;
    unsigned char pair[2];
    // Little-endian whatever the host order.
    for (QChar c : text) {
        pair[0] = static_cast<unsigned char>(c.unicode() & 0xFF);
        pair[1] = static_cast<unsigned char>(c.unicode() >> 8);
        crc = crc32Update(crc, pair, 2);
    }
    return crc;
}

std::uint32_t crc32OfDevice(QIODevice &device)
{
    std::vector<char> block(static_cast<std::size_t>(kBlockSize));
    std::uint32_t crc = 0;
    for (;;) {
        const qint64 got = device.read(block.data(), kBlockSize);
        if (got < 0)
            return kFailed;
        if (got == 0)
            return crc;
        crc = crc32Update(crc, block.data(), std::size_t(got));
    }
}

std::uint32_t crc32OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kFailed;
    return crc32OfDevice(file);
}

} // namespace zb::platform
