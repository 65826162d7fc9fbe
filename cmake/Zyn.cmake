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
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
  zyn_defer_precompile(${name} LIBRARY)
endfunction()

# One test executable per subsystem, registered with ctest under its label.
function(zyn_test_suite sub)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  set(_exe zyn_${sub}_tests)
  add_executable(${_exe} ${_srcs})
  target_link_libraries(${_exe} PRIVATE zyn_testsupport ${ARGN} GTest::gtest GTest::gmock)
  zyn_defer_precompile(${_exe} TESTS)
  add_test(NAME ${sub} COMMAND ${_exe} --gtest_brief=1)
  set_tests_properties(${sub} PROPERTIES LABELS ${sub}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZYN_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;ZYN_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZYN_BINARY_DIR=${CMAKE_BINARY_DIR};SDL_AUDIODRIVER=dummy")
endfunction()
