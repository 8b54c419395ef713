#pragma once
// The CRC-32 that guards the suite's data files and the list synchronisation:
// the reflected CRC-32 of ISO 3309 / ITU-T V.42 (polynomial 0xEDB88320, the
// same as zlib's).

#include <QtCore/QString>

#include <cstdint>

// Continues a running CRC over Size bytes. It neither presets nor
// complements: start with 0xFFFFFFFF and complement the result yourself.
// A Size of 0 or less leaves CRC unchanged.
void CalcCRC32(const void *Data, std::int32_t Size, std::uint32_t &CRC);

// The finished CRC-32 of the whole file: 0xFFFFFFFF for a missing file, 0 for
// an empty one. A file that exists but cannot be read raises
// std::runtime_error.
std::uint32_t CalcCRC32ForFile(const QString &FileName);
