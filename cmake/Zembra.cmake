# Project functions: one line per target.
#
#   zb_library(NAME [STATIC] [WIDGETS] SOURCES ... [LINKS ...])  shared library (or static)
#   zb_com_module(NAME SOURCES ... [LINKS ...] [TEST_ONLY])        COM server module (.so)
#   zb_plugin(NAME SOURCES ... [LINKS ...])                        tool plug-in (a COM module)
#   zb_program(NAME SOURCES ... [LINKS ...] [NO_INSTALL] [LOADS_BROWSER_ENGINE])  program
#   zb_test(NAME SOURCES ... [LINKS ...] [WIDGETS])                GoogleTest executable under CTest
#   zb_bench(NAME SOURCES ... [LINKS ...])                         benchmark program, not run by CTest
#   zb_tool(TOOL ENGINE ... UI ... PLUGIN ... ...)                 a tool: engine, window, plug-in, tests, data
#
# Every target gets the common warnings, the version record and (with
# ZB_USE_PCH) the shared precompiled headers; test-only modules pass TEST_ONLY so they are never installed.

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
  # A batch #includes its sources, so GCC takes their anonymous namespaces for a header's: spurious here.
  target_compile_options(${target} PRIVATE
    "$<$<AND:$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>,$<COMPILE_LANG_AND_ID:CXX,GNU>>:-Wno-subobject-linkage>")
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS_FOR_SIGNALS QT_USE_QSTRINGBUILDER)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  get_target_property(_type ${target} TYPE)
  if(NOT _type STREQUAL "STATIC_LIBRARY")
    # whole-archive keeps the record in binaries that never reference it
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zbbinary>")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZB_PCH_USERS ${target})
endfunction()

# A library's, module's or program's sources compile in batches of
# ZB_UNITY_LIBS_BATCH (one translation unit each), like the test programs':
# the file-local names (anonymous namespaces, statics, macros) of one target's
# sources must differ. A source that cannot share a unit is marked
# SKIP_UNITY_BUILD_INCLUSION where its target is made.
function(_zb_unity target)
  if(ZB_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZB_UNITY_LIBS_BATCH})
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
  _zb_unity(${name})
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
  _zb_unity(${name})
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
    set_property(GLOBAL APPEND PROPERTY ZB_INSTALLED_MODULES ${name})
  endif()
endfunction()

# The test Modules.LoadAlone: every installed module loads in a process that
# links nothing of the suite, so a library it needs but does not link (which
# a test program that links it anyway would hide) fails here, not in an
# installation.
function(zb_check_modules_load)
  if(NOT ZB_BUILD_TESTS)
    return()
  endif()
  get_property(modules GLOBAL PROPERTY ZB_INSTALLED_MODULES)
  add_executable(zbmoduleload ${PROJECT_SOURCE_DIR}/testing/moduleload/main.cpp)
  target_link_libraries(zbmoduleload PRIVATE ${CMAKE_DL_LIBS})
  set(files)
  foreach(m ${modules})
    list(APPEND files $<TARGET_FILE:${m}>)
    add_dependencies(zbmoduleload ${m})
  endforeach()
  add_test(NAME Modules.LoadAlone COMMAND zbmoduleload ${files})
endfunction()

function(zb_plugin name)
  zb_com_module(${name} WIDGETS ${ARGN})
endfunction()

# In a sanitizer build the runtimes' defaults are compiled into each test
# program and each program (the tests start programs as their children), since
# what a program needs differs (docs/sanitizers.md): one that links the browser
# engine, directly or through a library's public links, also gets
# ZB_LOADS_BROWSER_ENGINE from Qt's target (top-level CMakeLists.txt).
function(_zb_sanitizer_defaults target)
  if(ZB_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/testing/gtest/SanitizerDefaults.cpp)
    target_compile_definitions(${target} PRIVATE ZB_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
    # Compiled alone: its defines are the program's own.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/testing/gtest/SanitizerDefaults.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# LOADS_BROWSER_ENGINE: a module the program loads at run time links the
# browser engine, which the program itself does not link.
function(zb_program name)
  cmake_parse_arguments(A "WIDGETS;TEST_ONLY;LOADS_BROWSER_ENGINE" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _zb_common(${name})
  _zb_unity(${name})
  target_link_libraries(${name} PRIVATE Qt6::Core ${A_LINKS})
  if(A_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  _zb_sanitizer_defaults(${name})
  if(ZB_SANITIZE AND A_LOADS_BROWSER_ENGINE)
    target_compile_definitions(${name} PRIVATE ZB_LOADS_BROWSER_ENGINE)
  endif()
  if(NOT A_TEST_ONLY)
    install(TARGETS ${name} RUNTIME DESTINATION .)
    add_dependencies(zb_installed ${name})
  endif()
endfunction()

# Tests run with a fresh temporary core path (ZEMBRA_HOME) made by the common main,
# offscreen for widgets, and find built modules and programs through the
# compile definition ZB_BIN_DIR. ENVIRONMENT adds variables (NAME=value) that
# CTest sets for that program's tests.
function(zb_test name)
  if(NOT ZB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "RUN_SERIAL" "TIMEOUT" "SOURCES;LINKS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _zb_common(${name})
  target_link_libraries(${name} PRIVATE zbtestmain ${A_LINKS})
  # A test's own code runs once and calls the optimised libraries: compiled
  # without optimisation it builds in half the time (a cold build's largest
  # part is the tests' sources).
  target_compile_options(${name} PRIVATE ${ZB_TEST_OPTIMIZE})
  # Its sources are compiled in batches (one translation unit each): the test
  # headers and GoogleTest's templates are then read and instantiated once a
  # batch, about a quarter of the compile time of one unit per source. So the
  # file-local names of one program's sources must differ.
  if(ZB_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  # The layering rules are for what ships; a test may drive a tool inside the host.
  set_target_properties(${name} PROPERTIES ZB_TEST_PROGRAM TRUE)
  target_compile_definitions(${name} PRIVATE ZB_BIN_DIR="${ZB_OUTPUT_DIR}"
                                             ZB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  _zb_sanitizer_defaults(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  if(ZB_SANITIZE)
    # Instrumented code and the leak check at exit take several times as long.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 5")
  endif()
  set(_env ${A_ENVIRONMENT} "QT_QPA_PLATFORM=offscreen")
  # The list reaches set_tests_properties in the generated *_tests.cmake only
  # after three more list expansions (gtest_discover_tests' arguments, its
  # call in *_include.cmake, the script that writes *_tests.cmake), and each
  # takes off a level of escaping: a bare or once-escaped ';' splits
  # ENVIRONMENT there, and every variable but the first becomes a property
  # name that nothing reads. A ';' escaped by seven backslashes (five are left
  # in *_include.cmake) arrives as one value "A=1;B=2" with CMake 3.25's
  # GoogleTestAddTests.cmake; test_testing_gtest fails when that changes.
  string(REPLACE ";" "\\\\\\\\\\\\\\;" _env "${_env}")
  # RUN_SERIAL: the cases run alone, after the parallel ones (windows whose
  # browser engine must start within their time-outs on a loaded machine).
  set(_serial FALSE)
  if(A_RUN_SERIAL)
    set(_serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT}
               RUN_SERIAL ${_serial}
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

# zb_tool(<tool> ENGINE <lib> UI <lib> PLUGIN <module> PLUGIN_SOURCES ...
#         [ENGINE_LINKS ...] [ENGINE_PRIVATE_LINKS ...] [UI_LINKS ...] [UI_PRIVATE_LINKS ...]
#         [ENGINE_TEST_LINKS ...] [UI_TEST_LINKS ...] [UI_TEST_DEPENDS ...] [UI_TESTS_SERIAL]
#         [DATA_DESTINATION <folder>] [DATA_EXCLUDE <file name> ...])
#
# One tool of the suite in one call (docs/tool-layout.md), from its folders:
# - tools/<tool>/engine/*.cpp: the engine library ENGINE (shared, no widgets),
#   linking ENGINE_LINKS publicly; the test <Tool>Engine.LinksNoWidgets
#   checks on the built library that nothing it needs is Qt Widgets;
# - tools/<tool>/ui/*.cpp but PLUGIN_SOURCES: the window library UI (static,
#   widgets), linking the engine and UI_LINKS publicly, so that the tests and
#   benchmarks drive the window the module serves;
# - PLUGIN_SOURCES: the plug-in module PLUGIN (the plug-in object);
# - tests/tools/<tool>/engine/*.cpp and ui/*.cpp: the test executables
#   test_tools_<tool>_engine and test_tools_<tool>_ui, when the folders have
#   sources; UI_TEST_DEPENDS are built before the window tests (modules they
#   load);
# - data/<tool>/: installed into the core path's DATA_DESTINATION folder, but
#   the files named in DATA_EXCLUDE (installed elsewhere by data/).
function(zb_tool tool)
  cmake_parse_arguments(A "UI_TESTS_SERIAL" "ENGINE;UI;PLUGIN;DATA_DESTINATION"
    "PLUGIN_SOURCES;ENGINE_LINKS;ENGINE_PRIVATE_LINKS;UI_LINKS;UI_PRIVATE_LINKS;ENGINE_TEST_LINKS;UI_TEST_LINKS;UI_TEST_DEPENDS;DATA_EXCLUDE"
    ${ARGN})
  if(NOT A_ENGINE)
    message(FATAL_ERROR "zb_tool(${tool}): ENGINE is required")
  endif()
  # A tool may come as its engine alone first; once it has a window it has
  # the plug-in too, so UI, PLUGIN and PLUGIN_SOURCES come together.
  if((A_UI OR A_PLUGIN OR A_PLUGIN_SOURCES) AND NOT (A_UI AND A_PLUGIN AND A_PLUGIN_SOURCES))
    message(FATAL_ERROR "zb_tool(${tool}): UI, PLUGIN and PLUGIN_SOURCES go together")
  endif()
  set(_src ${PROJECT_SOURCE_DIR}/tools/${tool})
  set(_tests ${PROJECT_SOURCE_DIR}/tests/tools/${tool})

  file(GLOB _engine CONFIGURE_DEPENDS ${_src}/engine/*.cpp)
  zb_library(${A_ENGINE} SOURCES ${_engine} PUBLIC_LINKS ${A_ENGINE_LINKS} LINKS ${A_ENGINE_PRIVATE_LINKS})
  if(ZB_BUILD_TESTS)
    string(SUBSTRING ${tool} 0 1 _first)
    string(SUBSTRING ${tool} 1 -1 _rest)
    string(TOUPPER ${_first} _first)
    add_test(NAME ${_first}${_rest}Engine.LinksNoWidgets
             COMMAND sh -c "! readelf -d \"$1\" | grep -q 'Qt6Widgets'" sh $<TARGET_FILE:${A_ENGINE}>)
  endif()

  if(A_UI)
  file(GLOB _ui CONFIGURE_DEPENDS ${_src}/ui/*.cpp)
  set(_plugin_sources)
  foreach(f ${A_PLUGIN_SOURCES})
    get_filename_component(_abs ${f} ABSOLUTE BASE_DIR ${_src}/ui)
    list(APPEND _plugin_sources ${_abs})
  endforeach()
  list(REMOVE_ITEM _ui ${_plugin_sources})
  zb_library(${A_UI} STATIC WIDGETS SOURCES ${_ui} PUBLIC_LINKS ${A_ENGINE} zbcommon zbplatform ${A_UI_LINKS}
             LINKS ${A_UI_PRIVATE_LINKS})
  zb_plugin(${A_PLUGIN} SOURCES ${_plugin_sources} LINKS ${A_UI})
  endif()

  file(GLOB _engine_tests CONFIGURE_DEPENDS ${_tests}/engine/*.cpp)
  if(_engine_tests)
    zb_test(test_tools_${tool}_engine SOURCES ${_engine_tests} LINKS ${A_ENGINE} ${A_ENGINE_TEST_LINKS})
  endif()
  file(GLOB _ui_tests CONFIGURE_DEPENDS ${_tests}/ui/*.cpp)
  if(_ui_tests AND A_UI)
    set(_serial)
    if(A_UI_TESTS_SERIAL)
      set(_serial RUN_SERIAL)
    endif()
    zb_test(test_tools_${tool}_ui ${_serial} SOURCES ${_ui_tests} LINKS ${A_UI} ${A_UI_TEST_LINKS})
    if(TARGET test_tools_${tool}_ui AND A_UI_TEST_DEPENDS)
      add_dependencies(test_tools_${tool}_ui ${A_PLUGIN} ${A_UI_TEST_DEPENDS})
    endif()
  endif()

  if(A_DATA_DESTINATION AND EXISTS ${PROJECT_SOURCE_DIR}/data/${tool})
    set(_exclude)
    foreach(f ${A_DATA_EXCLUDE})
      list(APPEND _exclude PATTERN ${f} EXCLUDE)
    endforeach()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/${tool}/ DESTINATION ${A_DATA_DESTINATION} ${_exclude})
  endif()
endfunction()

# Shared precompiled headers. Three headers are compiled once each, by targets
# of their own: the Qt core and standard headers most sources include, the
# same with Qt's widgets and painting, and that with GoogleTest. Every target
# of the suite reuses the largest one its compile line can read (the include
# folders and definitions its links give it), so a header is never parsed
# where it could not be included. Definitions a target adds of its own (export
# macros, ZB_BIN_DIR) are not read by these headers, so GCC accepts the shared
# header with them; where it would not, it warns (-Winvalid-pch) and reads
# the plain headers instead.
set(ZB_PCH_CORE
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QVariant> <QtCore/QList> <QtCore/QHash>
  <QtCore/QMap> <QtCore/QSet> <QtCore/QObject> <QtCore/QStringList> <QtCore/QFile>
  <QtCore/QDir> <QtCore/QFileInfo> <QtCore/QDateTime> <QtCore/QUrl> <QtCore/QTimer>
  <QtCore/QPointer> <QtCore/QRegularExpression> <QtCore/QThread> <QtCore/QCoreApplication>
  <QtCore/QUuid> <QtCore/QTemporaryDir> <QtCore/QProcess>
  <memory> <vector> <string> <functional> <mutex> <atomic> <algorithm> <optional>
  <thread> <stdexcept> <chrono> <cstdint> <cstring>)
set(ZB_PCH_WIDGETS ${ZB_PCH_CORE}
  <QtGui/QAction> <QtGui/QPainter> <QtGui/QKeyEvent> <QtWidgets/QWidget> <QtWidgets/QApplication>
  <QtWidgets/QLabel> <QtWidgets/QVBoxLayout> <QtWidgets/QHBoxLayout> <QtWidgets/QLineEdit>
  <QtWidgets/QPushButton> <QtWidgets/QToolButton> <QtWidgets/QCheckBox> <QtWidgets/QComboBox>
  <QtWidgets/QTreeWidget> <QtWidgets/QToolBar> <QtWidgets/QMenu> <QtWidgets/QDialog>
  <QtWidgets/QHeaderView> <QtWidgets/QMessageBox> <QtWidgets/QSplitter>)
set(ZB_PCH_TEST ${ZB_PCH_WIDGETS} <gtest/gtest.h>)

# Whether a target's compile line gets the usage requirements of goal: through
# what it links itself, then what those pass on publicly (not what they link
# privately, which never reaches its compile line).
function(_zb_compiles_with target goal out)
  set(_found FALSE)
  get_target_property(_first ${target} LINK_LIBRARIES)
  _zb_targets_named("${_first}" _queue)
  set(_seen ${_queue})
  while(_queue)
    list(POP_FRONT _queue _current)
    get_target_property(_aliased ${_current} ALIASED_TARGET)
    if(_aliased)
      set(_current ${_aliased})
    endif()
    if(_current STREQUAL goal)
      set(_found TRUE)
      break()
    endif()
    get_target_property(_entries ${_current} INTERFACE_LINK_LIBRARIES)
    if(NOT _entries)
      continue()
    endif()
    list(FILTER _entries EXCLUDE REGEX "LINK_ONLY")
    _zb_targets_named("${_entries}" _named)
    foreach(_name ${_named})
      if(NOT _name IN_LIST _seen)
        list(APPEND _seen ${_name})
        list(APPEND _queue ${_name})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

function(_zb_pch_target name)
  cmake_parse_arguments(A "" "" "HEADERS;LINKS" ${ARGN})
  file(WRITE ${CMAKE_BINARY_DIR}/generated/${name}.cpp "// The target that compiles the shared precompiled header ${name}.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS_FOR_SIGNALS QT_USE_QSTRINGBUILDER)
  target_link_libraries(${name} PRIVATE ${A_LINKS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  set(_headers)
  foreach(_header ${A_HEADERS})
    list(APPEND _headers "$<$<COMPILE_LANGUAGE:CXX>:${_header}>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${_headers})
endfunction()

function(zb_share_pch)
  if(NOT ZB_USE_PCH)
    return()
  endif()
  _zb_pch_target(zbpch_core HEADERS ${ZB_PCH_CORE} LINKS Qt6::Core)
  _zb_pch_target(zbpch_widgets HEADERS ${ZB_PCH_WIDGETS} LINKS Qt6::Widgets)
  if(ZB_BUILD_TESTS)
    _zb_pch_target(zbpch_test HEADERS ${ZB_PCH_TEST} LINKS Qt6::Widgets GTest::gtest)
    # Its users are the test programs: a header is read only where the
    # optimisation level matches.
    target_compile_options(zbpch_test PRIVATE ${ZB_TEST_OPTIMIZE})
  endif()
  get_property(_users GLOBAL PROPERTY ZB_PCH_USERS)
  foreach(_target ${_users})
    _zb_compiles_with(${_target} Qt6::Core _core)
    if(NOT _core)
      continue()
    endif()
    _zb_compiles_with(${_target} Qt6::Widgets _widgets)
    set(_test FALSE)
    get_target_property(_test_program ${_target} ZB_TEST_PROGRAM)
    if(ZB_BUILD_TESTS AND _test_program)
      _zb_compiles_with(${_target} GTest::gtest _test)
    endif()
    if(_widgets AND _test)
      target_precompile_headers(${_target} REUSE_FROM zbpch_test)
    elseif(_widgets)
      target_precompile_headers(${_target} REUSE_FROM zbpch_widgets)
    else()
      target_precompile_headers(${_target} REUSE_FROM zbpch_core)
    endif()
  endforeach()
endfunction()
