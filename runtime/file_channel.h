#pragma once
// A file opened with the flags and mode its user passes unchanged.

#include "runtime/data_channel.h"

#include <string>

namespace io {

class FileChannel : public ADataChannel {
public:
    // Opens at once; a failure leaves the constructor with the OS exception.
    FileChannel(const std::string& path, int flags, int mode);

    // Closes the current descriptor, then opens the path; on failure the
    // channel stays closed.
    void open(const std::string& path, int flags, int mode);
    // fsync for full, else fdatasync.
    void sync(bool full);
    static void unlink(const std::string& path);
};

} // namespace io
