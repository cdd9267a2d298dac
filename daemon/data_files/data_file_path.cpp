#include "daemon/data_files/data_file_path.h"

#include "daemon/data_files/save_failure.h"
#include "daemon/data_files/trial_leftovers.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace application {

namespace {

// Whether the process may remove or replace other users' files in a sticky
// folder.
bool mayOwnAnyFile()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// The error a rename over the file at path would meet for the file's own
// sake, or 0. Only a regular file is opened (read-only, never followed), so
// that a FIFO or a device is not woken; one this process may not read keeps
// its flags to itself, and its rename fails, if at all, in the save.
int replacingFails(const std::string& path, const struct stat& file)
{
    const std::string folder = folderOf(path);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) == -1)
        return errno;
    const uid_t self = ::geteuid();
    if ((folderStatus.st_mode & S_ISVTX) != 0 && file.st_uid != self && folderStatus.st_uid != self &&
        !mayOwnAnyFile())
        return EPERM;
    if (!S_ISREG(file.st_mode))
        return 0;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor == -1)
        return 0;
    int flags = 0;
    const bool known = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(descriptor);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0 ? EPERM : 0;
}

// What a save does with a file of its own, under a name nobody else uses
// (mkstemp opens no file that is there already): create, write, sync,
// rename within the folder and remove. The error of the first step that
// failed, or 0.
int trySaveBeside(const std::string& path)
{
    std::string name = trialFileTemplate(path);
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor == -1)
        return errno;
    int failure = 0;
    const ssize_t written = ::write(descriptor, "q", 1);
    if (written != 1)
        failure = written == -1 ? errno : ENOSPC;
    else if (::fsync(descriptor) == -1)
        failure = errno;
    if (::close(descriptor) == -1 && failure == 0)
        failure = errno;
    // A new name derived from the unique one: no other file has it.
    const std::string renamed = name + trialRenameSuffix;
    if (failure == 0 && ::rename(name.c_str(), renamed.c_str()) == -1)
        failure = errno;
    const std::string& left = failure == 0 ? renamed : name;
    if (::unlink(left.c_str()) == -1 && failure == 0)
        failure = errno;
    return failure;
}

} // namespace

void checkDataFileLookUp(const std::string& path)
{
    if (path.empty())
        cannotSaveAt(path, ENOENT);
    if (path.back() == '/')
        cannotSaveAt(path, EISDIR);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == -1) {
        if (errno != ENOENT) // nothing there yet: the first save creates it
            cannotSaveAt(path, errno);
    } else if (S_ISDIR(status.st_mode)) {
        cannotSaveAt(path, EISDIR); // the error the save's rename would meet
    }
    if (::stat(folderOf(path).c_str(), &status) == -1)
        cannotSaveAt(path, errno);
    if (!S_ISDIR(status.st_mode))
        cannotSaveAt(path, ENOTDIR);
}

void checkDataFileSave(const std::string& path)
{
    const std::string temporary = io::temporaryPathOf(path);
    struct stat status {};
    if (::lstat(temporary.c_str(), &status) == 0) {
        // A leftover of an interrupted save, which the next save removes:
        // what stops that removal stops every save.
        if (::unlink(temporary.c_str()) == -1)
            cannotSaveAt(temporary, errno);
    } else if (errno != ENOENT) {
        cannotSaveAt(temporary, errno);
    }
    if (::lstat(path.c_str(), &status) == 0) {
        if (const int failure = replacingFails(path, status))
            cannotSaveAt(path, failure);
    }
    if (const int failure = trySaveBeside(path))
        cannotSaveAt(path, failure);
}

} // namespace application
