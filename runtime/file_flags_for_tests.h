#pragma once
// Sets a file's inode flags (immutable, append-only) for a test and lifts
// them again when it goes; only root (CAP_LINUX_IMMUTABLE) may set them, so
// isSet() tells a test to skip.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace testing_files {

class FileFlags {
public:
    FileFlags(const std::string& path, int flags) : path_(path), set_(change(flags)) {}
    ~FileFlags()
    {
        if (set_)
            change(0);
    }
    FileFlags(const FileFlags&) = delete;
    FileFlags& operator=(const FileFlags&) = delete;

    bool isSet() const { return set_; }

private:
    bool change(int flags) const
    {
        const int descriptor = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        const bool done = descriptor != -1 && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        if (descriptor != -1)
            ::close(descriptor);
        return done;
    }

    std::string path_;
    bool set_;
};

} // namespace testing_files
