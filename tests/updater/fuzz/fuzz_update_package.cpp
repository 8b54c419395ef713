// A compressed package on any bytes, as the update engine unpacks a
// downloaded one: its header, the block sizes, every zlib stream and the
// unpacked size are checked against what the file holds; a damaged package
// raises EUpdateError and leaves no output file, never a crash.
#include "tests/updater/fuzz/FuzzFiles.h"
#include "updater/engine/EngineRoutines.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString source = zb::testing::FuzzInputFile("package.zpk", data, size);
    const QString target = zb::testing::FuzzScratchPath("unpacked");
    QFile::remove(target);
    try {
        zb::updater::RetryDecompressFile(source, target, false);
    } catch (const zb::updater::EUpdateError &) {
    }
    QFile::remove(target);
    return 0;
}
