# GoogleTest: an installed one where find_package finds it (Debian's libgtest-dev
# and libgmock-dev natively), else built from its sources, which a cross build
# needs (Debian's libraries are for the build machine only).
set(QRVD_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built when no installed GoogleTest with GoogleMock is found")
find_package(GTest QUIET)
if(NOT TARGET GTest::gmock OR NOT TARGET GTest::gtest_main)
  if(NOT EXISTS ${QRVD_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest not found: install it (Debian: libgtest-dev, libgmock-dev and googletest), "
                        "name its sources with -DQRVD_GTEST_SOURCE_DIR=..., or configure with -DBUILD_TESTING=OFF")
  endif()
  message(STATUS "GoogleTest built from ${QRVD_GTEST_SOURCE_DIR}")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${QRVD_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own sources do not build warning-free under -Werror.
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -Wno-error)
  endforeach()
endif()

include(GoogleTest)

# qrvd_add_test(NAME name SOURCES files... LIBS libraries...)
# One test program per unit; ctest runs each test case on its own, through the
# cross-compiling emulator in the armhf build. Every test program has the
# clocks that tests can move (qrvd_test_clock, runtime/CMakeLists.txt).
function(qrvd_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE qrvd_test_clock ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endfunction()
