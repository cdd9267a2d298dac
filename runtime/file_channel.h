#pragma once
// A file opened with the flags and mode its user passes unchanged.

#include "runtime/data_channel.h"

#include <string>

namespace io {

class FileChannel : public ADataChannel {
public:
    // Closed; open or openRegular give it a file.
    FileChannel() = default;
    // Opens at once; a failure leaves the constructor with the OS exception.
    FileChannel(const std::string& path, int flags, int mode);

    // Closes the current descriptor, then opens the path; on failure the
    // channel stays closed.
    void open(const std::string& path, int flags, int mode);
    // Opens like open, for a file that must be a regular one. The open itself
    // does not wait (O_NONBLOCK), so that a FIFO or a device planted at the
    // path cannot hold the caller; anything but a regular file, and with
    // O_NOFOLLOW a symbolic link too, then throws std::runtime_error
    // "not a regular file: <path>" with the channel closed. O_NONBLOCK is
    // taken off again unless flags ask for it.
    void openRegular(const std::string& path, int flags, int mode);
    // fsync for full, else fdatasync.
    void sync(bool full);
    static void unlink(const std::string& path);
};

} // namespace io
