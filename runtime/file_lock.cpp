#include "runtime/file_lock.h"

#include "runtime/data_channel.h"
#include "runtime/exceptions.h"

#include <unistd.h>

#include <cerrno>

namespace io {

FileLock::FileLock(ADataChannel& channel, uint32_t length, bool tryOnly)
    : channel_(channel), length_(length)
{
    if (::lockf(channel_.descriptor(), tryOnly ? F_TLOCK : F_LOCK, static_cast<off_t>(length_)) == -1)
        throwOSError(errno);
}

FileLock::~FileLock()
{
    ::lockf(channel_.descriptor(), F_ULOCK, static_cast<off_t>(length_));
}

} // namespace io
