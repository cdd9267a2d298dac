#include "daemon/data_file_path.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace application {

namespace {

[[noreturn]] void cannotSaveAt(const std::string& path, int errorNumber)
{
    // The error the save's rename would meet.
    throw std::runtime_error("cannot save at \"" + path + "\": " + std::strerror(errorNumber));
}

} // namespace

void checkDataFilePath(const std::string& path)
{
    if (path.empty())
        cannotSaveAt(path, ENOENT);
    if (path.back() == '/')
        cannotSaveAt(path, EISDIR);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == -1) {
        if (errno != ENOENT) // nothing there yet: the first save creates it
            cannotSaveAt(path, errno);
        return;
    }
    if (S_ISDIR(status.st_mode))
        cannotSaveAt(path, EISDIR);
}

} // namespace application
