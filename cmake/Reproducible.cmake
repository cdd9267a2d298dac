# The installed qrvd is the same, byte for byte, whatever the build folder is
# called, so that a distributor's builds can be compared.

# Debug information names the folder each file was compiled in, a folder of
# the build tree; named relative to the build folder it is the same in every
# one. (Given after a builder's own CMAKE_CXX_FLAGS, this map wins over a
# -ffile-prefix-map there, such as Debian's for the source tree.)
if(NOT CMAKE_BINARY_DIR STREQUAL CMAKE_SOURCE_DIR)
  add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
endif()

# A build with the tests runs qrvd from the build tree, which needs the run
# path to the stand-in library there; installing drops it but leaves its
# length behind in the string table. Without the tests nothing runs there:
# qrvd is linked with the run path it is installed with (none) and installed
# as it was built.
if(NOT BUILD_TESTING)
  set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
endif()
