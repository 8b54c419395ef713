// libFuzzer entry of the document reader (built with clang only).
#include "tests/platform/docfile/DocFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zb::testing::fuzzDocReader(data, size);
    return 0;
}
