/*
 * Creates and locks the daemon's lock file and reports every failure as a runtime_error naming the
 * path. The check opens and locks the file, then lets both go when it returns. The take keeps the
 * channel and the lock in statics for the life of the process and writes its pid into the file.
 */
#include "daemon/lock_file.h"

#include "runtime/exceptions.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace application {

namespace {

std::runtime_error cannotLockAt(const std::string& path, const std::string& reason)
{
    return std::runtime_error("cannot lock at \"" + path + "\": " + reason);
}

// The check runs before the daemon clears its umask; the file it creates
// must have the mode the daemon's own would.
class NoUmask {
public:
    // umask(0) returns the previous mask, which the destructor restores, so the 0604 mode is
    // applied exactly as given.
    NoUmask() : previous_(::umask(0)) {}
    ~NoUmask() { ::umask(previous_); }
    NoUmask(const NoUmask&) = delete;
    NoUmask& operator=(const NoUmask&) = delete;

private:
    mode_t previous_;
};

} // namespace

void checkLockFileTakeable(const std::string& path)
{
    io::FileChannel file;
    openLockFile(file, path);
    const io::FileLock lock = lockLockFile(file, path);
}

void takeLockFile(const std::string& path)
{
    // Statics keep the descriptor and the lock alive after return; the lock is built only on the
    // first call.
    static io::FileChannel file;
    openLockFile(file, path);
    static const io::FileLock lock = lockLockFile(file, path);
    writeProcessId(file, path, static_cast<uint32_t>(::getpid()));
}

void openLockFile(io::FileChannel& file, const std::string& path)
{
    const NoUmask noUmask;
    try {
        // O_NOFOLLOW makes the open fail on a symbolic link at the path instead of locking its
        // target.
        file.openRegular(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0604);
    } catch (const AOSException& failure) {
        throw cannotLockAt(path, failure.what());
    } catch (const std::runtime_error&) {
        // openRegular's only other failure: anything but a regular file.
        throw cannotLockAt(path, "not a regular file");
    }
}

io::FileLock lockLockFile(io::FileChannel& file, const std::string& path)
{
    try {
        return io::FileLock(file, 0, true);
    } catch (const AOSException& failure) {
        throw cannotLockAt(path, failure.what());
    }
}

void writeProcessId(io::ADataChannel& file, const std::string& path, uint32_t pid)
{
    try {
        // Truncating first means a shorter pid leaves no digits of an earlier, longer one behind.
        if (::ftruncate(file.descriptor(), 0) == -1)
            throwOSError(errno);
        char text[20];
        const int length = std::snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(pid));
        // snprintf returns the length the full text would need, so it is capped at 19, the most
        // the 20-byte buffer holds before its terminator.
        file.write(text, length < 19 ? length : 19);
    } catch (const AOSException& failure) {
        throw cannotLockAt(path, failure.what());
    }
}

} // namespace application
