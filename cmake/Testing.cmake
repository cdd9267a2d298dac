# GoogleTest is built from Debian's sources for both the native and the armhf
# build, so that both run the same test framework with the same flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# GoogleTest's own sources do not build warning-free under -Werror.
set(_qrvd_saved_options "${CMAKE_CXX_FLAGS}")
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -Wno-error)
endforeach()

include(GoogleTest)

# qrvd_add_test(NAME name SOURCES files... LIBS libraries...)
# One test program per unit; ctest runs each test case on its own, through the
# cross-compiling emulator in the armhf build.
function(qrvd_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endfunction()

# qrvd_add_folder(TARGET name [SUBDIRS dirs...] LIBS libraries... [TEST_LIBS libraries...])
# A folder is one static library of its sources; every *_test.cpp beside them
# is a test program of its own.
function(qrvd_add_folder)
  cmake_parse_arguments(F "" "TARGET" "SUBDIRS;LIBS;TEST_LIBS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${F_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB all_sources CONFIGURE_DEPENDS ${patterns})
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  add_library(${F_TARGET} STATIC ${sources})
  target_link_libraries(${F_TARGET} PUBLIC ${F_LIBS})
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    qrvd_add_test(NAME ${F_TARGET}_${test_name} SOURCES ${test_source}
                  LIBS ${F_TARGET} ${F_TEST_LIBS})
  endforeach()
endfunction()
