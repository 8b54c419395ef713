#pragma once
// Entry points that feed arbitrary bytes to the parsers of the HTTP unit:
// used by the clang fuzzers (fuzz/) and by the bounded randomized tests.
// Each answers 0; a fault shows as a crash or a sanitizer report.

#include <cstddef>
#include <cstdint>

int fuzzHttpDates(const std::uint8_t *data, std::size_t size);
int fuzzAddresses(const std::uint8_t *data, std::size_t size);
int fuzzHeaderLines(const std::uint8_t *data, std::size_t size);
