#pragma once
// The texts of what stops the data files' saves and wipe, each built here
// alone: the start's refusals name where a save would fail, a save under
// way and a wipe name the file they could not write or delete.

#include <stdexcept>
#include <string>

namespace application {

// "cannot save at \"<path>\": <reason>", the reason the C library's text for
// errorNumber or the one given.
std::runtime_error cannotSaveAt(const std::string& path, int errorNumber);
std::runtime_error cannotSaveAt(const std::string& path, const std::string& reason);
// "cannot save <path>: <reason>"
std::runtime_error cannotSave(const std::string& path, const std::string& reason);
// "cannot delete \"<path>\": <reason>"
std::runtime_error cannotDelete(const std::string& path, const std::string& reason);

} // namespace application
