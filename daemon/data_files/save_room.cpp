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
    return std::max<uint64_t>(1, (bytes + blockSize - 1) / blockSize);
}

} // namespace

void checkRoomForSaves(const std::vector<std::string>& paths, const std::vector<uint64_t>& largestSizes)
{
    std::vector<Need> needs;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const uint64_t largest = i < largestSizes.size() ? largestSizes[i] : 0;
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
        const uint64_t reported = need->room.f_frsize != 0 ? need->room.f_frsize : need->room.f_bsize;
        const uint64_t blockSize = reported != 0 ? reported : 1;
        // The file at its largest and its copy, less what it takes already.
        struct stat file {};
        const bool present = ::lstat(path.c_str(), &file) == 0;
        const uint64_t size = present ? static_cast<uint64_t>(file.st_size) : 0;
        const uint64_t peak = 2 * blocksFor(std::max(size, largest), blockSize);
        need->inodes += present ? 1 : 2;
        need->blocks += present ? peak - blocksFor(size, blockSize) : peak;
    }
    for (const Need& need : needs) {
        const bool inodesShort = need.room.f_files != 0 && need.room.f_favail < need.inodes;
        const bool blocksShort = need.room.f_blocks != 0 && need.room.f_bavail < need.blocks;
        if (inodesShort || blocksShort)
            cannotSaveAt(need.firstPath, ENOSPC);
    }
}

} // namespace application
