#pragma once
// The lock file that keeps a second daemon from running and tells which
// process holds it.

#include "runtime/data_channel.h"

#include <cstdint>
#include <string>

namespace application {

// Throws the OS error of lockf when another process holds a lock on the
// file at path; a file that does not exist is held by nobody.
void checkLockFileFree(const std::string& path);

// Makes the locked file hold exactly "<pid>\n": a longer text written by an
// earlier process must not trail behind the new line.
void writeProcessId(io::ADataChannel& file, uint32_t pid);

} // namespace application
