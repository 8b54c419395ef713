// libFuzzer entry point (built with clang only).
#include "tests/tools/statistics/engine/StatPacketFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) { return fuzzStatReaders(data, size); }
