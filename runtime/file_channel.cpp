#include "runtime/file_channel.h"

#include "runtime/exceptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
