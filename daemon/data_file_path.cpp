#include "daemon/data_file_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace application {

namespace {

[[noreturn]] void cannotSaveAt(const std::string& path, int errorNumber)
{
    throw std::runtime_error("cannot save at \"" + path + "\": " + std::strerror(errorNumber));
}

// Creates a file as the save creates its temporary one and removes it again;
// the error of the first step that failed, or 0.
int tryNewFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (descriptor == -1)
        return errno;
    ::close(descriptor);
    return ::unlink(path.c_str()) == -1 ? errno : 0;
}

// The same with a name of its own beside path: mkstemp opens no file that is
// there already.
int tryNewFileBeside(const std::string& path)
{
    std::string name = path + "XXXXXX";
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor == -1)
        return errno;
    ::close(descriptor);
    return ::unlink(name.c_str()) == -1 ? errno : 0;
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
    } else if (S_ISDIR(status.st_mode)) {
        cannotSaveAt(path, EISDIR); // the error the save's rename would meet
    }

    // The trial takes the save's own name when it is free: it shows exactly
    // what the save will do, and a crash before its removal leaves only the
    // file that every save removes first. A leftover there is removed by the
    // save, not here; the trial then takes a name of its own beside it.
    const std::string temporary = path + ".tmp";
    int failure = 0;
    if (::lstat(temporary.c_str(), &status) == -1) {
        if (errno != ENOENT)
            cannotSaveAt(temporary, errno);
        failure = tryNewFile(temporary);
    } else if (S_ISDIR(status.st_mode)) {
        cannotSaveAt(temporary, EISDIR); // the save's removal of it fails
    } else {
        failure = tryNewFileBeside(temporary);
    }
    if (failure != 0)
        cannotSaveAt(path, failure);
}

} // namespace application
