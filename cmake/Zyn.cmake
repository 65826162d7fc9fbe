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
  add_test(NAME ${sub} COMMAND ${_exe} --gtest_brief=1)
  set_tests_properties(${sub} PROPERTIES LABELS ${sub}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZYN_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;ZYN_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZYN_BINARY_DIR=${CMAKE_BINARY_DIR};SDL_AUDIODRIVER=dummy")
endfunction()
