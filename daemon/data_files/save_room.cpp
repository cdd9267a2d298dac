/*
 * Sums, per file system, what saving the data files needs at its peak. It throws ENOSPC, named
 * after that file system's first path, where statvfs shows less free. Paths are grouped by their
 * folder's st_dev, and each group's statvfs is taken once.
 */
#include "daemon/data_files/save_room.h"

#include "daemon/data_files/data_file_path.h"
#include "daemon/data_files/save_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace application {

namespace {

// What the saves of the data files on one file system need at their peak.
struct Need {
    std::string firstPath;
    dev_t device = 0;
    uint64_t inodes = 0; // each new file's, then each temporary copy's
    uint64_t blocks = 0; // each new file's first block, then each copy's
    struct statvfs room {};
};

uint64_t blocksFor(uint64_t bytes, uint64_t blockSize)
{
    // Rounds up, with at least one block: 4097 bytes on 4096-byte blocks gives 2.
    return std::max<uint64_t>(1, (bytes + blockSize - 1) / blockSize);
}

} // namespace

void checkRoomForSaves(const std::vector<std::string>& paths)
{
    std::vector<Need> needs;
    for (const std::string& path : paths) {
        struct stat folder {};
        if (::stat(folderOf(path).c_str(), &folder) == -1)
            cannotSaveAt(path, errno);
        auto need = std::find_if(needs.begin(), needs.end(), [&](const Need& n) { return n.device == folder.st_dev; });
        if (need == needs.end()) {
            needs.push_back(Need{path, folder.st_dev});
            need = needs.end() - 1;
            if (::statvfs(folderOf(path).c_str(), &need->room) == -1)
                cannotSaveAt(path, errno);
        }
        // f_bavail counts in f_frsize units, so f_bsize stands in for a zero, and 1 below stands
        // in for zero from both.
        const uint64_t blockSize = need->room.f_frsize != 0 ? need->room.f_frsize : need->room.f_bsize;
        struct stat file {};
        // An existing file needs only its copy: one inode and its size in blocks. A missing one
        // needs the file and its copy: two of each.
        if (::lstat(path.c_str(), &file) == 0) {
            need->inodes += 1;
            need->blocks += blocksFor(static_cast<uint64_t>(file.st_size), blockSize != 0 ? blockSize : 1);
        } else {
            need->inodes += 2;
            need->blocks += 2;
        }
    }
    for (const Need& need : needs) {
        // A zero total means the count is not reported, and that count never refuses.
        const bool inodesShort = need.room.f_files != 0 && need.room.f_favail < need.inodes;
        const bool blocksShort = need.room.f_blocks != 0 && need.room.f_bavail < need.blocks;
        if (inodesShort || blocksShort)
            cannotSaveAt(need.firstPath, ENOSPC);
    }
}

} // namespace application
