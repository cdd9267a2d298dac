/*
 * Builds, without throwing them, the runtime_error messages for a path that cannot be saved at,
 * saved or deleted.
 */
#include "daemon/data_files/refusals.h"

#include <cstring>

namespace application {

// The reason is strerror's text for the number, the form the folder-lock test expects for ENOENT.
std::runtime_error cannotSaveAt(const std::string& path, int errorNumber)
{
    return cannotSaveAt(path, std::strerror(errorNumber));
}

std::runtime_error cannotSaveAt(const std::string& path, const std::string& reason)
{
    return std::runtime_error("cannot save at \"" + path + "\": " + reason);
}

// Unlike the other messages, this one shows the path without quotes.
std::runtime_error cannotSave(const std::string& path, const std::string& reason)
{
    return std::runtime_error("cannot save " + path + ": " + reason);
}

std::runtime_error cannotDelete(const std::string& path, const std::string& reason)
{
    return std::runtime_error("cannot delete \"" + path + "\": " + reason);
}

} // namespace application
