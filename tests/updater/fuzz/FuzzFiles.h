#pragma once
// The update path's file readers take a file name: the fuzz entries hand
// them the input as a file of this process's own temporary folder.

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

namespace zb::testing {

// Writes the bytes to <temporary folder>/<name> (the folder made once per
// process, removed at its end) and answers the file's path.
QString FuzzInputFile(const char *name, const std::uint8_t *data, std::size_t size);
// A further path in that folder (for a reader's output).
QString FuzzScratchPath(const char *name);

} // namespace zb::testing
