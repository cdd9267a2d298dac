#pragma once
// A save that cannot be made, named after the data file it is for. The start's
// checks and a failed save while running or at the stop word it alike, so
// that whoever reads it sees the same form whenever the disk refuses.

#include <stdexcept>
#include <string>

namespace application {

// std::runtime_error "cannot save at \"<path>\": <reason>".
std::runtime_error saveFailureAt(const std::string& path, const std::string& reason);

// Throws saveFailureAt with the C library's text for errorNumber.
[[noreturn]] void cannotSaveAt(const std::string& path, int errorNumber);

// std::runtime_error "cannot delete \"<path>\": <reason>", for a wipe.
std::runtime_error deleteFailureAt(const std::string& path, const std::string& reason);

} // namespace application
