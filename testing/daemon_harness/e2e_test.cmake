# qrvd_add_e2e_test(NAME name SOURCES files... BINARY target [LIBS libraries...])
# A test program that starts the executable of BINARY as a process through the
# daemon harness. It learns the binary's path and the build's emulator prefix
# (qemu-arm and its options when cross-compiled, nothing natively) from
# compile definitions, read by testing/daemon_harness/program_under_test.h;
# the test program itself runs under the same emulator.
function(qrvd_add_e2e_test)
  cmake_parse_arguments(T "" "NAME;BINARY" "SOURCES;LIBS" ${ARGN})
  qrvd_add_test(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS qrvd_daemon_harness ${T_LIBS})
  set(emulator "")
  if(CMAKE_CROSSCOMPILING)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND emulator "\"${word}\",")
    endforeach()
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    "QRVD_E2E_BINARY=\"$<TARGET_FILE:${T_BINARY}>\""
    "QRVD_E2E_EMULATOR=${emulator}")
  add_dependencies(${T_NAME} ${T_BINARY})
endfunction()
