#pragma once
// A file of the fuzz target's own for the loaders that take a path: a private
// temporary folder made once per process and removed at its exit.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// The path of a file named name in the folder.
std::string scratchPath(const std::string& name);
// Replaces the file's contents by the bytes.
void writeScratchFile(const std::string& path, const uint8_t* data, size_t size);
// The whole file.
std::string readScratchFile(const std::string& path);

} // namespace fuzzing
