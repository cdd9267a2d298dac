/*
 * Takes an exclusive, non-blocking flock on the folder of each given path and keeps the folder
 * descriptors open until destruction, when closing them lets the locks go. Folders reached by
 * different paths are recognised by device and inode and locked once. On any failure every
 * descriptor opened so far is closed and the exception goes on.
 */
#include "daemon/data_files/data_folder_lock.h"

#include "daemon/data_files/data_file_path.h"
#include "daemon/data_files/save_failure.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace application {

namespace {

// Equal device and inode mean one folder however it was spelled; a descriptor that cannot be
// stated counts as another folder.
bool sameFolder(int one, int other)
{
    struct stat oneStatus {};
    struct stat otherStatus {};
    return ::fstat(one, &oneStatus) == 0 && ::fstat(other, &otherStatus) == 0 &&
           oneStatus.st_dev == otherStatus.st_dev && oneStatus.st_ino == otherStatus.st_ino;
}

} // namespace

DataFolderLock::DataFolderLock(const std::vector<std::string>& paths)
{
    try {
        for (const std::string& path : paths) {
            const std::string folder = folderOf(path);
            const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
            if (descriptor == -1)
                cannotSaveAt(path, errno);
            bool held = false;
            for (int locked : descriptors_)
                held = held || sameFolder(locked, descriptor);
            if (held) {
                // A second flock of this process on the folder would meet
                // its own first one.
                ::close(descriptor);
                continue;
            }
            // Stored before the flock so that a refused lock is closed by the catch below.
            descriptors_.push_back(descriptor);
            if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
                continue;
            // With LOCK_NB a lock held elsewhere gives EWOULDBLOCK; any other errno means the
            // folder could not be locked at all.
            if (errno != EWOULDBLOCK)
                cannotSaveAt(path, errno);
            throw std::runtime_error("data folder \"" + folder + "\" of \"" + path + "\" is locked by another qrvd");
        }
    } catch (...) {
        for (int descriptor : descriptors_)
            ::close(descriptor);
        throw;
    }
}

DataFolderLock::~DataFolderLock()
{
    for (int descriptor : descriptors_)
        ::close(descriptor);
}

} // namespace application
