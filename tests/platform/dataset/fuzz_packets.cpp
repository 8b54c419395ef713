// libFuzzer entry point for the packet and container readers.
#include "ReaderExercise.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!zb::dataset::testing::exerciseReaders(bytes))
        std::abort();
    return 0;
}
