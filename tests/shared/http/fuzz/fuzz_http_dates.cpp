// libFuzzer entry point (built with clang only).
#include "tests/shared/http/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) { return fuzzHttpDates(data, size); }
