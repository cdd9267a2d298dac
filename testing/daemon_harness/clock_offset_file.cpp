#include "testing/daemon_harness/clock_offset_file.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace daemon_harness {

ClockOffsetFile::ClockOffsetFile(std::string path) : path_(std::move(path))
{
    descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor_ == -1)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path_);
    try {
        write();
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

ClockOffsetFile::~ClockOffsetFile()
{
    ::close(descriptor_);
}

void ClockOffsetFile::advance(uint64_t ms)
{
    offsetMs_ += ms;
    write();
}

void ClockOffsetFile::hold(bool held)
{
    held_ = held;
    write();
}

void ClockOffsetFile::write()
{
    uint8_t bytes[9];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(offsetMs_ >> (8 * i));
    bytes[8] = held_ ? 1 : 0;
    // One write of the whole file: a reader never meets a file shorter than
    // 9 bytes, and the mapping follows the page the write changes.
    const ssize_t written = ::pwrite(descriptor_, bytes, sizeof bytes, 0);
    if (written != static_cast<ssize_t>(sizeof bytes))
        throw std::system_error(written == -1 ? errno : EIO, std::generic_category(), "cannot write " + path_);
}

} // namespace daemon_harness
