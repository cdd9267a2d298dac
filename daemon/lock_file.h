#pragma once
// The lock file that keeps a second daemon from running and tells which
// process holds it.

#include "runtime/data_channel.h"
#include "runtime/file_channel.h"

#include <cstdint>
#include <string>

namespace application {

// Throws the OS error of lockf when another process holds a lock on the
// file at path; a file that does not exist is held by nobody. Anything at
// the path but a regular file, a symbolic link included, throws
// "not a regular file: <path>", so that the daemon would not take it.
void checkLockFileFree(const std::string& path);

// Opens the lock file for taking, creating it when missing: never through a
// symbolic link and never anything but a regular file (each throws "not a
// regular file: <path>"), so that a name planted at the path cannot make
// the daemon empty another file. Nothing is written here.
void openLockFile(io::FileChannel& file, const std::string& path);

// Makes the locked file hold exactly "<pid>\n": a longer text written by an
// earlier process must not trail behind the new line. Only for a file opened
// by openLockFile and locked: truncating comes first.
void writeProcessId(io::ADataChannel& file, uint32_t pid);

} // namespace application
