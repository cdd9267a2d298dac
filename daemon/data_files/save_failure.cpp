/*
 * Builds the save and delete refusals as std::runtime_error values for callers to throw. It also
 * throws a save refusal from an errno value, using std::strerror's text.
 */
#include "daemon/data_files/save_failure.h"

#include <cstring>

namespace application {

std::runtime_error saveFailureAt(const std::string& path, const std::string& reason)
{
    return std::runtime_error("cannot save at \"" + path + "\": " + reason);
}

std::runtime_error deleteFailureAt(const std::string& path, const std::string& reason)
{
    return std::runtime_error("cannot delete \"" + path + "\": " + reason);
}

void cannotSaveAt(const std::string& path, int errorNumber)
{
    throw saveFailureAt(path, std::strerror(errorNumber));
}

} // namespace application
