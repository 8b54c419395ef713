// libFuzzer entry: any bytes as a TGA file.
#include "filemanager/controls/udxProc.h"

#include <cstddef>
#include <cstdint>

// Hands the raw input to the TGA loader and ignores the outcome, so only a crash or sanitizer
// report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so the handler is installed once per process.
    static const bool quiet = [] {
        SetTGAMessageHandler([](const QString &, const QString &) {});
        return true;
    }();
    (void)quiet;
    TDIB dib;
    LoadTGAFromBytes(QStringLiteral("fuzz"), QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), dib);
    return 0;
}
