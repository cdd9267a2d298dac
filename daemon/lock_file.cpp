#include "daemon/lock_file.h"

#include "runtime/exceptions.h"
#include "runtime/file_channel.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace application {

void checkLockFileFree(const std::string& path)
{
    try {
        io::FileChannel file;
        file.openRegular(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
        if (::lockf(file.descriptor(), F_TEST, 0) == -1)
            throwOSError(errno);
    } catch (const AOSException& failure) {
        if (failure.code() != ENOENT)
            throw;
    }
}

void openLockFile(io::FileChannel& file, const std::string& path)
{
    file.openRegular(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0604);
}

void writeProcessId(io::ADataChannel& file, uint32_t pid)
{
    if (::ftruncate(file.descriptor(), 0) == -1)
        throwOSError(errno);
    char text[20];
    const int length = std::snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(pid));
    file.write(text, length < 19 ? length : 19);
}

} // namespace application
