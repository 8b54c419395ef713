#pragma once
// The fuzz entries of the tree (cmake/Fuzz.cmake lists them in a generated
// table) with the folder of committed inputs each replays in the tests.

#include <cstddef>
#include <cstdint>

namespace zb::testing {

struct FuzzEntry
{
    const char *name;                                // the target, fuzz_<name>
    int (*run)(const std::uint8_t *, std::size_t);   // its LLVMFuzzerTestOneInput
    const char *corpus;                              // tests/fuzz/corpus/<name>
};

// Ends with an entry whose name is null.
extern const FuzzEntry kFuzzEntries[];

} // namespace zb::testing
