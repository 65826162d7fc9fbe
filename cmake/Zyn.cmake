# Precompiled headers (ZYN_PCH): the standard library and toolkit headers that nearly every file
# reads, parsed once instead of once per file; test suites add GoogleTest. FFmpeg and OpenCV stay
# out: few files read them, and forcing them into every file would cost more.
set(ZYN_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <string> <string_view> <thread>
  <unordered_map> <vector> <QImage> <QPainter> <QString> <QWidget>)
set(ZYN_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# With GCC, libraries (and suites) whose flags are those of everything they link share one header,
# built by an empty object library with the same usage requirements; a target with definitions of
# its own (GCC refuses a header built without them), and every target under clang, builds its own.
# Runs at the end of the target's folder (deferred), once its definitions are known; the shared
# header is built in that folder too (Qt's test library defines the folder's path).
function(zyn_precompile target kind)
  get_target_property(_defs ${target} COMPILE_DEFINITIONS)
  set(_headers ${ZYN_PCH_HEADERS})
  set(_base zyn_platform)
  if(kind STREQUAL "TESTS")
    list(APPEND _headers ${ZYN_PCH_TEST_HEADERS})
    set(_base zyn_testsupport)
  endif()
  if(_defs OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} PRIVATE ${_headers})
    return()
  endif()
  set(_donor zyn_pch_${kind})
  if(NOT TARGET ${_donor})
    add_library(${_donor} OBJECT ${CMAKE_SOURCE_DIR}/cmake/PchDonor.cpp)
    target_link_libraries(${_donor} PRIVATE ${_base})
    target_precompile_headers(${_donor} PRIVATE ${_headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_donor})
endfunction()

function(zyn_defer_precompile target kind)
  if(ZYN_PCH)
    # The arguments are expanded now: a deferred call reads variables when it runs.
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL zyn_precompile [[${target}]] [[${kind}]])")
  endif()
endfunction()

# Unity builds (ZYN_UNITY): a target's files compiled ZYN_UNITY_BATCH at a time, each batch one
# file that includes them, so the toolkit and test headers are read and their inline code generated
# once per batch. The batch includes its files by a path relative to itself (CMake's own unity
# builds use absolute ones), so ccache still hits across clones. A file whose file-local names
# clash with a neighbour's is compiled on its own: ZYN_UNITY_APART, paths from the source root.
option(ZYN_UNITY "Compile libraries and suites in batches of files" OFF)
set(ZYN_UNITY_BATCH 8 CACHE STRING "Files per batch of a unity build")
# CFAppFolders.cpp has a definition of its own (the product version); the others define file-local
# names that a neighbour defines too.
set(ZYN_UNITY_APART
  src/core/CFAppFolders.cpp
  src/core/CFHttp.cpp
  src/core/CFZonedTime.cpp
  src/events/MTEventTable.cpp
  src/export/ExportVideoTracking.cpp
  src/export/ExportVideoTranscode.cpp
  src/playback/MTBookmarkItem.cpp
  src/playback/MTTimebeltSlimInput.cpp
  src/ptz/CPTZToolDlg.cpp
  src/ptz/PTZPresetTourEditDlg.cpp
  src/thermal/XARTemperatureCsv.cpp
  src/video/stream/MTStreamReceiverClientLive.cpp
  src/video/stream/MTStreamTimeBuffer.cpp
  src/videoedit/ExportVideoEditHelpDlg.cpp
  tests/app/LivePageLogicTest.cpp
  tests/core/CFThreadTest.cpp
  tests/events/MTEventPicturesTest.cpp
  tests/events/MTEventSearchDlgTest.cpp
  tests/events/MTEventSearchResultListTest.cpp
  tests/events/MTEventTableTest.cpp
  tests/events/MTEventWindowsTest.cpp
  tests/export/ExportSessionTest.cpp
  tests/export/ExportVideoMainDlgTest.cpp
  tests/playback/TimebeltDrawTest.cpp
  tests/playback/TimebeltInputTest.cpp
  tests/playback/TimebeltSlimTest.cpp
  tests/server/CSetupDeviceGroupTest.cpp
  tests/server/ProtocolRecordsTest.cpp
  tests/sim/SimRecordingsTest.cpp
  tests/sim/SimServerTest.cpp
  tests/sim/SimTimelineTest.cpp
  tests/thermal/XARTimebeltGraphTest.cpp
)

# Sets <out> to the sources <target> compiles: the batches and the files kept apart.
function(zyn_unity_sources out target)
  if(NOT ZYN_UNITY)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(_dir ${CMAKE_BINARY_DIR}/unity/${target})
  set(_kept "")
  set(_batched "")
  foreach(_src ${ARGN})
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
    if(_rel IN_LIST ZYN_UNITY_APART)
      list(APPEND _kept ${_src})
    else()
      list(APPEND _batched ${_src})
    endif()
  endforeach()
  list(SORT _batched)
  set(_n 0)
  set(_content "")
  set(_count 0)
  list(LENGTH _batched _total)
  foreach(_src ${_batched})
    file(RELATIVE_PATH _rel ${_dir} ${_src})
    string(APPEND _content "#include \"${_rel}\"\n")
    math(EXPR _count "${_count} + 1")
    math(EXPR _total "${_total} - 1")
    if(_count EQUAL ZYN_UNITY_BATCH OR _total EQUAL 0)
      # Written only when changed, so a configure rebuilds nothing that stays the same.
      file(CONFIGURE OUTPUT ${_dir}/batch${_n}.cpp CONTENT "${_content}" @ONLY)
      list(APPEND _kept ${_dir}/batch${_n}.cpp)
      math(EXPR _n "${_n} + 1")
      set(_content "")
      set(_count 0)
    endif()
  endforeach()
  set(${out} ${_kept} PARENT_SCOPE)
endfunction()

# One static library per folder: every .cpp in it, picked up as files are added.
function(zyn_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _srcs)
    # A subsystem whose first code has not landed yet still passes on what it links.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  zyn_unity_sources(_srcs ${name} ${_srcs})
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
  zyn_defer_precompile(${name} LIBRARY)
endfunction()

# Sanitizer and fuzz trees: the tests' own code is checked unoptimised, which halves its compile
# time there (most of CI's build) while the code under test keeps -O1; it is never fuzzed, so it
# carries no coverage counters.
function(zyn_test_code_flags target)
  if(ZYN_SANITIZE OR ZYN_FUZZ)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(ZYN_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# One test executable per subsystem, registered with ctest under its label.
function(zyn_test_suite sub)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  set(_exe zyn_${sub}_tests)
  zyn_unity_sources(_srcs ${_exe} ${_srcs})
  add_executable(${_exe} ${_srcs})
  target_link_libraries(${_exe} PRIVATE zyn_testsupport ${ARGN} GTest::gtest GTest::gmock)
  zyn_test_code_flags(${_exe})
  zyn_defer_precompile(${_exe} TESTS)
  add_test(NAME ${sub} COMMAND ${_exe} --gtest_brief=1)
  set_tests_properties(${sub} PROPERTIES LABELS ${sub}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZYN_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;ZYN_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZYN_BINARY_DIR=${CMAKE_BINARY_DIR};SDL_AUDIODRIVER=dummy")
endfunction()
