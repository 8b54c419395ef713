#pragma once
// CRC-32 (the reflected polynomial 0xEDB88320 of zlib, ISO 3309): the CRC of
// "123456789" is 0xCBF43926, of no bytes 0.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

class QIODevice;

namespace zb::platform {

// Continues a finished CRC (start with 0) over more bytes.
std::uint32_t crc32Update(std::uint32_t crc, const void *data, std::size_t size);
std::uint32_t crc32Of(const void *data, std::size_t size);
std::uint32_t crc32Of(const QByteArray &bytes);
// Of the text's UTF-16LE bytes.
std::uint32_t crc32OfUtf16(const QString &text);
// Of everything the device yields from its current position, read in
// blocks; 0xFFFFFFFF when reading fails.
std::uint32_t crc32OfDevice(QIODevice &device);
// Of the whole file, read in 64 KiB blocks: 0xFFFFFFFF for a missing or
// unreadable file (and for a read error part way), 0 for an empty one.
std::uint32_t crc32OfFile(const QString &path);

} // namespace zb::platform
