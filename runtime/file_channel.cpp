/*
 * Opens, syncs and unlinks files, and turns each failed call into an exception through
 * throwOSError. openRegular builds on open: it opens non-blocking, checks with fstat that it got a
 * regular file, closes and throws otherwise, and then restores blocking mode.
 */
#include "runtime/file_channel.h"

#include "runtime/exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace io {

FileChannel::FileChannel(const std::string& path, int flags, int mode)
{
    open(path, flags, mode);
}

void FileChannel::open(const std::string& path, int flags, int mode)
{
    close();
    selected = false;
    adopt(::open(path.c_str(), flags, static_cast<mode_t>(mode)));
}

void FileChannel::openRegular(const std::string& path, int flags, int mode)
{
    // Built up front, so the ELOOP case and the fstat check throw the same message.
    const std::runtime_error notRegular("not a regular file: " + path);
    try {
        open(path, flags | O_NONBLOCK, mode);
    } catch (const AOSException& failure) {
        // O_NOFOLLOW refuses a link at the path with ELOOP.
        if ((flags & O_NOFOLLOW) != 0 && failure.code() == ELOOP)
            throw notRegular;
        throw;
    }
    struct stat status {};
    const bool statted = ::fstat(descriptor(), &status) == 0;
    // Saved right after fstat, since the close that follows may change errno.
    const int statError = errno;
    if (!statted || !S_ISREG(status.st_mode)) {
        try {
            close();
        } catch (const AOSException&) {
            // The descriptor is released either way; the first failure counts.
        }
        if (!statted)
            throwOSError(statError);
        throw notRegular;
    }
    if ((flags & O_NONBLOCK) == 0)
        setBlocking(true);
}

void FileChannel::sync(bool full)
{
    if ((full ? ::fsync(descriptor()) : ::fdatasync(descriptor())) == -1)
        throwOSError(errno);
}

void FileChannel::unlink(const std::string& path)
{
    if (::unlink(path.c_str()) == -1)
        throwOSError(errno);
}

} // namespace io
