// An uninstall log on any bytes, as the update service reads the
// installation's log and its own: the header, its CRC and version, the
// blocks with their sizes and CRCs, the records and their strings; a corrupt
// file raises EUpdateError, never a crash. A log that reads is written again
// and must read back the same.
#include "tests/updater/fuzz/FuzzFiles.h"
#include "updater/service/Undo.h"
#include "updater/service/UpdateError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zb::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString file = zb::testing::FuzzInputFile("unins000.dat", data, size);
    TUninstallLog log;
    try {
        log.Read(file);
    } catch (const EUpdateError &) {
        return 0;
    }
    for (const TUninstallLog::Record &r : log.Records) {
        try {
            (void)TUninstallLog::Strings(r);
        } catch (const EUpdateError &) {
        }
    }
    const QString again = zb::testing::FuzzScratchPath("written.dat");
    try {
        log.Write(again);
    } catch (const EUpdateError &) {
        return 0; // a name the writer cannot hold
    }
    TUninstallLog back;
    back.Read(again);
    if (back.Records.size() != log.Records.size())
        std::abort();
    for (qsizetype i = 0; i < log.Records.size(); ++i)
        if (back.Records[i].type != log.Records[i].type || back.Records[i].data != log.Records[i].data)
            std::abort();
    return 0;
}
