# Project functions: one line per target.
#
#   zb_library(NAME [STATIC] [WIDGETS] SOURCES ... [LINKS ...])  shared library (or static)
#   zb_com_module(NAME SOURCES ... [LINKS ...] [TEST_ONLY])        COM server module (.so)
#   zb_plugin(NAME SOURCES ... [LINKS ...])                        tool plug-in (a COM module)
#   zb_program(NAME SOURCES ... [LINKS ...] [NO_INSTALL])          program
#   zb_test(NAME SOURCES ... [LINKS ...] [WIDGETS])                GoogleTest executable under CTest
#   zb_bench(NAME SOURCES ... [LINKS ...])                         benchmark program, not run by CTest
#
# Every target gets the common warnings, the version record and (with
# ZB_USE_PCH) the precompiled Qt/standard headers; test-only modules pass TEST_ONLY so they are never installed.

set(ZB_PCH_HEADERS
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QVariant> <QtCore/QList>
  <QtCore/QHash> <QtCore/QMap> <QtCore/QObject> <QtCore/QUuid> <QtCore/QStringList>
  <memory> <vector> <string> <functional> <mutex> <atomic>)

string(TIMESTAMP ZB_BUILD_TIME "%Y-%m-%d %H:%M:%S" UTC)
if(NOT DEFINED ZB_FILE_VERSION)
  set(ZB_FILE_VERSION "${PROJECT_VERSION}.1")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_record.c.in ${CMAKE_BINARY_DIR}/generated/version_record.c @ONLY)
# What every binary carries of its own: the version record and the count of
# live objects behind DllCanUnloadNow.
add_library(zbbinary STATIC ${CMAKE_BINARY_DIR}/generated/version_record.c
                            ${CMAKE_CURRENT_LIST_DIR}/module_lock.cpp)
set_target_properties(zbbinary PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
target_include_directories(zbbinary PRIVATE ${PROJECT_SOURCE_DIR})

# Every installed target and nothing else: "--target zb_installed" builds what
# an installation holds, without the tests and benchmarks (scripts/run.sh).
add_custom_target(zb_installed)

function(_zb_common target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS_FOR_SIGNALS QT_USE_QSTRINGBUILDER)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  get_target_property(_type ${target} TYPE)
  if(NOT _type STREQUAL "STATIC_LIBRARY")
    # whole-archive keeps the record in binaries that never reference it
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zbbinary>")
  endif()
  if(ZB_USE_PCH)
    target_precompile_headers(${target} PRIVATE ${ZB_PCH_HEADERS})
  endif()
endfunction()

function(zb_library name)
  cmake_parse_arguments(A "STATIC;WIDGETS;TEST_ONLY" "" "SOURCES;LINKS;PUBLIC_LINKS" ${ARGN})
  if(A_STATIC)
    add_library(${name} STATIC ${A_SOURCES})
  else()
    add_library(${name} SHARED ${A_SOURCES})
  endif()
  _zb_common(${name})
  target_link_libraries(${name} PUBLIC Qt6::Core ${A_PUBLIC_LINKS} PRIVATE ${A_LINKS})
  if(A_WIDGETS)
    target_link_libraries(${name} PUBLIC Qt6::Widgets)
  endif()
  if(NOT A_STATIC AND NOT A_TEST_ONLY)
    install(TARGETS ${name} LIBRARY DESTINATION . RUNTIME DESTINATION .)
    add_dependencies(zb_installed ${name})
  endif()
endfunction()

function(zb_com_module name)
  cmake_parse_arguments(A "WIDGETS;TEST_ONLY" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  _zb_common(${name})
  # Only the entry points (ZB_COM_EXPORT) leave a module: its objects and
  # templates bind inside it and count in its own DllCanUnloadNow.
  set_target_properties(${name} PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE zbplatform ${A_LINKS})
  if(A_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  if(NOT A_TEST_ONLY)
    install(TARGETS ${name} LIBRARY DESTINATION .)
    add_dependencies(zb_installed ${name})
  endif()
endfunction()

function(zb_plugin name)
  zb_com_module(${name} WIDGETS ${ARGN})
endfunction()

function(zb_program name)
  cmake_parse_arguments(A "WIDGETS;TEST_ONLY" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _zb_common(${name})
  target_link_libraries(${name} PRIVATE Qt6::Core ${A_LINKS})
  if(A_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  if(NOT A_TEST_ONLY)
    install(TARGETS ${name} RUNTIME DESTINATION .)
    add_dependencies(zb_installed ${name})
  endif()
endfunction()

# Tests run with a fresh temporary core path (ZEMBRA_HOME) made by the common main,
# offscreen for widgets, and find built modules and programs in ZB_BIN_DIR.
function(zb_test name)
  if(NOT ZB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _zb_common(${name})
  target_link_libraries(${name} PRIVATE zbtestmain ${A_LINKS})
  target_compile_definitions(${name} PRIVATE ZB_BIN_DIR="${ZB_OUTPUT_DIR}"
                                             ZB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(_env "QT_QPA_PLATFORM=offscreen;ZB_BIN_DIR=${ZB_OUTPUT_DIR}")
  if(ZB_SANITIZE)
    # Leak checks on, leaks of Qt and system libraries suppressed (docs/sanitizers.md).
    list(APPEND _env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
                     "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
                     "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT}
               ENVIRONMENT "${_env}")
endfunction()

function(zb_bench name)
  if(NOT ZB_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _zb_common(${name})
  target_link_libraries(${name} PRIVATE Qt6::Core ${A_LINKS})
  target_compile_definitions(${name} PRIVATE ZB_BIN_DIR="${ZB_OUTPUT_DIR}")
endfunction()

# Adds every immediate sub-folder that has a CMakeLists.txt, in name order, so
# that a new folder joins the build without touching its parent.
macro(zb_add_subdirs)
  file(GLOB _zb_children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _zb_children)
  foreach(_zb_child ${_zb_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_zb_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_zb_child}/CMakeLists.txt)
      add_subdirectory(${_zb_child})
    endif()
  endforeach()
endmacro()
