#include "runtime/file_lock.h"

#include "runtime/data_channel.h"
#include "runtime/exceptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace io {

FileLock::FileLock(ADataChannel& channel, uint32_t length, bool tryOnly)
    : channel_(channel), length_(length), start_(::lseek(channel.descriptor(), 0, SEEK_CUR))
{
    if (start_ == -1)
        throwOSError(errno);
    if (::lockf(channel_.descriptor(), tryOnly ? F_TLOCK : F_LOCK, static_cast<off_t>(length_)) == -1)
        throwOSError(errno);
}

FileLock::~FileLock()
{
    // lockf's unlock would count from the position the owner's writes have
    // moved on to; the same lock taken through fcntl names the start itself.
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start_;
    range.l_len = static_cast<off_t>(length_);
    if (::fcntl(channel_.descriptor(), F_SETLK, &range) == 0 || errno == EBADF)
        return; // unlocked, or the descriptor and its locks are gone already
    // Nobody can be told from here, but closing the descriptor ends every
    // lock of this process on the file. A failing close(2) still closes it.
    try {
        channel_.close();
    } catch (const AOSException&) {
    }
}

} // namespace io
