# The libraries the daemon is built with, looked for before anything is built
# so that a missing one is named at once rather than as a compile error.

# Boost: shared_ptr and the string algorithms, headers only.
find_package(Boost QUIET)
if(NOT Boost_FOUND)
  message(FATAL_ERROR "Boost headers not found: install them (Debian: libboost-dev) or name their folder "
                      "with -DBOOST_INCLUDEDIR=...")
endif()

# TCLAP: the command line, headers only.
find_path(QRVD_TCLAP_INCLUDE_DIR tclap/CmdLine.h DOC "Folder that holds tclap/CmdLine.h")
if(NOT QRVD_TCLAP_INCLUDE_DIR)
  message(FATAL_ERROR "TCLAP headers not found: install them (Debian: libtclap-dev) or name their folder "
                      "with -DQRVD_TCLAP_INCLUDE_DIR=...")
endif()
add_library(qrvd_tclap INTERFACE)
target_include_directories(qrvd_tclap INTERFACE ${QRVD_TCLAP_INCLUDE_DIR})
