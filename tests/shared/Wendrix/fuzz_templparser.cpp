// libFuzzer entry of the template parser (built with clang only).
#include "tests/shared/Wendrix/TemplParserFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zb::testing::fuzzTemplate(data, size);
    return 0;
}
