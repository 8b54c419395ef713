#pragma once
// The update engine's own routines beside the service's common ones: the
// unpacking of a compressed package file, the flush of the classes branch of
// the registry, and the reverse of the service's error-number rule.
//
// Compressed package file, little-endian: u32 block count N (at least 1), u32
// attributes (POSIX permission bits), the creation, last-access and last-write
// file times (i64 each), then N blocks of {u32 size S, S bytes of one zlib
// stream}; the file is the blocks inflated and joined in order.

#include <QtCore/QString>

#include <cstdint>

namespace zb::updater {

// Limits of what one package may hold: a damaged or hostile header cannot
// make the engine allocate or write without bound.
inline constexpr quint32 MaxPackageBlocks = 1u << 20;
inline constexpr quint32 MaxPackageBlockSize = 64u << 20;   // compressed bytes of one block
inline constexpr qint64 MaxUnpackedSize = qint64(16) << 30; // 16 GiB

// Unpacks source into target (replaced when it exists), with the header's
// attributes and last-access and last-write times. The file steps are Retry
// routines; a header, block or stream that is damaged (or past the limits)
// raises EUpdateError and deletes the partial target, so a failed unpacking
// never passes for a finished one. flush false: the caller makes the target
// durable itself (with others, before anything relies on it).
void RetryDecompressFile(const QString &source, const QString &target, bool flush = true);
// The registry store commits every write at once; this writes the log lines.
void RetryRegFlushAllCOM();
// (low 16 bits of hr, unsigned) - 512: 517 -> 5, 508 -> -4.
int ErrorNumberFromHResult(std::int32_t hr);

} // namespace zb::updater
