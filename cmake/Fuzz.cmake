# Fuzz targets, one call per reader of outside input:
#
#   zb_fuzz(NAME ENTRY <file> [SOURCES <helper> ...] [LINKS <target> ...])
#
# ENTRY defines LLVMFuzzerTestOneInput. Configured with ZB_FUZZ (clang;
# scripts/fuzz.sh does it in a build folder of its own) every target of the
# tree is built with the fuzzer's coverage and AddressSanitizer, and ENTRY
# becomes the libFuzzer program fuzz_NAME linked with LINKS, so that the
# readers in the libraries are instrumented where they are.
#
# In every build with tests, the test program test_fuzz_corpora replays the
# committed inputs of tests/fuzz/corpus/NAME/ through the same entry, one
# case per target (FuzzCorpus.NAME): a target that stops building, or an input
# that once crashed a reader, fails the tests. zb_fuzz_corpora(), called once
# after every folder, makes that program.

option(ZB_FUZZ "Build the libFuzzer programs fuzz_* (clang; everything instrumented)" OFF)
if(ZB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZB_FUZZ needs clang (scripts/fuzz.sh sets CC and CXX)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

function(zb_fuzz name)
  cmake_parse_arguments(A "" "ENTRY" "SOURCES;LINKS" ${ARGN})
  if(NOT A_ENTRY)
    message(FATAL_ERROR "zb_fuzz(${name}): ENTRY is required")
  endif()
  get_filename_component(_entry ${A_ENTRY} ABSOLUTE)
  set(_sources)
  foreach(s ${A_SOURCES})
    get_filename_component(_abs ${s} ABSOLUTE)
    list(APPEND _sources ${_abs})
  endforeach()
  if(ZB_FUZZ)
    add_executable(fuzz_${name} ${_entry} ${_sources})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE Qt6::Core ${A_LINKS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZB_FUZZ_NAMES ${name})
  set_property(GLOBAL PROPERTY ZB_FUZZ_ENTRY_${name} ${_entry})
  set_property(GLOBAL APPEND PROPERTY ZB_FUZZ_SOURCES ${_sources})
  set_property(GLOBAL APPEND PROPERTY ZB_FUZZ_LINKS ${A_LINKS})
endfunction()

function(zb_fuzz_corpora)
  if(NOT ZB_BUILD_TESTS)
    return()
  endif()
  get_property(_names GLOBAL PROPERTY ZB_FUZZ_NAMES)
  get_property(_sources GLOBAL PROPERTY ZB_FUZZ_SOURCES)
  get_property(_links GLOBAL PROPERTY ZB_FUZZ_LINKS)
  list(REMOVE_DUPLICATES _sources)
  list(REMOVE_DUPLICATES _links)
  set(_decls "")
  set(_rows "")
  set(_entries)
  foreach(n ${_names})
    get_property(_entry GLOBAL PROPERTY ZB_FUZZ_ENTRY_${n})
    list(APPEND _entries ${_entry})
    # Each entry keeps its own name in this one program.
    set_source_files_properties(${_entry} PROPERTIES COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=zbFuzzEntry_${n}")
    string(APPEND _decls "extern \"C\" int zbFuzzEntry_${n}(const std::uint8_t *, std::size_t);\n")
    string(APPEND _rows "    {\"${n}\", zbFuzzEntry_${n}, \"${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${n}\"},\n")
  endforeach()
  set(_table ${CMAKE_BINARY_DIR}/generated/FuzzEntries.cpp)
  file(CONFIGURE OUTPUT ${_table} CONTENT
"// Made by zb_fuzz_corpora(): every fuzz entry of the tree and its corpus.
#include \"testing/fuzz/FuzzEntries.h\"

${_decls}
const zb::testing::FuzzEntry zb::testing::kFuzzEntries[] = {
${_rows}    {nullptr, nullptr, nullptr},
};
")
  zb_test(test_fuzz_corpora SOURCES ${PROJECT_SOURCE_DIR}/testing/fuzz/CorpusReplay.cpp ${_table} ${_entries} ${_sources}
          LINKS ${_links})
endfunction()
