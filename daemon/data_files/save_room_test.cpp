/*
 * Tests checkRoomForSaves against small tmpfs mounts under a fresh /tmp folder, one mount per
 * case. Their inode and size limits make the peak need just fit or fall one short. refusal turns
 * the thrown text into a string, which is empty when nothing is thrown.
 */
#include "daemon/data_files/save_room.h"

#include "testing/daemon_rig/device_namespace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace application {
namespace {

constexpr size_t page = 4096; // tmpfs counts its room in pages

class SaveRoomTest : public ::testing::Test {
protected:
    SaveRoomTest()
    {
        char pattern[] = "/tmp/qrvd-save-room-test-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~SaveRoomTest() override
    {
        // The memory file systems are released before their folders are removed.
        memories_.clear();
        std::filesystem::remove_all(folder_);
    }

    // A small memory file system at folder/name.
    std::string smallFolder(const std::string& name, const std::string& options)
    {
        const std::string path = folder_ + "/" + name;
        std::filesystem::create_directory(path);
        memories_.push_back(std::make_unique<daemon_e2e::MemoryFolder>(path, "mode=0755," + options));
        return path;
    }

    static std::string refusal(const std::vector<std::string>& paths)
    {
        try {
            checkRoomForSaves(paths);
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        return "";
    }

    std::string folder_;
    std::vector<std::unique_ptr<daemon_e2e::MemoryFolder>> memories_;
};

std::string noSpaceAt(const std::string& path)
{
    return "cannot save at \"" + path + "\": " + std::strerror(ENOSPC);
}

// Each row on a file system of its own: its root folder takes an inode.
TEST_F(SaveRoomTest, BothFilesAndTheCopiesOfBothMustFitTogether)
{
    const struct {
        const char* what;
        const char* options;
        size_t databaseBytes; // 0: no database yet
        bool fits;
    } rows[] = {
        {"four inodes free, both files new", "nr_inodes=5", 0, true},
        {"three inodes free, both files new", "nr_inodes=4", 0, false},
        {"three inodes free, the database there", "nr_inodes=5", 1, true},
        {"two inodes free, the database there", "nr_inodes=4", 1, false},
        {"five pages free for a new queue, its copy and a copy of three", "size=32k", 3 * page, true},
        {"four pages free for a new queue, its copy and a copy of three", "size=28k", 3 * page, false},
    };
    int made = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string data = smallFolder("data" + std::to_string(++made), row.options);
        const std::string database = data + "/database";
        if (row.databaseBytes != 0)
            std::ofstream(database) << std::string(row.databaseBytes, 'q');
        EXPECT_EQ(row.fits ? "" : noSpaceAt(database), refusal({database, data + "/queue"}));
    }
}

// Two free inodes take one new file and its later copies, not two files.
TEST_F(SaveRoomTest, EachFileSystemNeedsRoomForItsOwnFilesOnly)
{
    const std::string one = smallFolder("one", "nr_inodes=3");
    const std::string other = smallFolder("other", "nr_inodes=3");
    EXPECT_EQ("", refusal({one + "/database", other + "/queue"}));
    // With nr_inodes=3 each mount has two inodes free, so one new file fits. Both files on one
    // need four, and the refusal names one/database though other/queue comes first.
    EXPECT_EQ(noSpaceAt(one + "/database"), refusal({other + "/queue", one + "/database", one + "/queue"}))
        << "named by the first path on the file system that is short";
}

} // namespace
} // namespace application
