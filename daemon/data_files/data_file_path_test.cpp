#include "daemon/data_files/data_file_path.h"
#include "runtime/file_flags_for_tests.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace application {
namespace {

class DataFilePathTest : public ::testing::Test {
protected:
    DataFilePathTest()
    {
        char pattern[] = "/tmp/qrvd-data-path-test-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~DataFilePathTest() override { std::filesystem::remove_all(folder_); }

    std::string file(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};

// Both checks, in the order of the start.
void checkDataFilePath(const std::string& path)
{
    checkDataFileLookUp(path);
    checkDataFileSave(path);
}

// What the message says for a path that no save can ever write.
std::string refusal(const std::string& path, int errorNumber)
{
    return "cannot save at \"" + path + "\": " + std::strerror(errorNumber);
}

TEST_F(DataFilePathTest, WhatASaveReplacesOrCreatesPasses)
{
    std::ofstream(file("damaged")) << "not a database";
    ASSERT_EQ(0, ::mkfifo(file("fifo").c_str(), 0600));
    std::filesystem::create_directory(file("folder"));
    // The link is replaced by the save, not followed into the folder.
    ASSERT_EQ(0, ::symlink(file("folder").c_str(), file("link-to-folder").c_str()));
    ASSERT_EQ(0, ::symlink(file("nowhere").c_str(), file("dangling-link").c_str()));
    std::vector<std::string> names{"missing", "damaged", "fifo", "link-to-folder", "dangling-link"};
    // A device of its own in a folder the test may write; only root may make one.
    if (::mknod(file("device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0)
        names.push_back("device");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(checkDataFilePath(file(name)));
    }
}

// The check writes nothing over what is there and its trial files leave no
// trace; only the leftover of an interrupted save goes, as the save would
// remove it.
TEST_F(DataFilePathTest, TheCheckRemovesOnlyTheLeftoverTemporaryFile)
{
    const std::map<std::string, std::string> kept = {
        {"database", "QRVDB-1 a database"},
        {"queue", "QRVMQ-1 a queue"},
    };
    for (const auto& [name, content] : kept)
        std::ofstream(file(name)) << content;
    std::ofstream(file("database.tmp")) << "half a database";
    for (const char* name : {"database", "queue", "fresh"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(checkDataFilePath(file(name)));
    }

    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        std::ifstream in(entry.path());
        after[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(kept, after);
}

TEST_F(DataFilePathTest, WhatNoSaveCanEverReplaceIsRefusedWithTheErrorTheSaveWouldMeet)
{
    std::filesystem::create_directory(file("folder"));
    std::ofstream(file("plain")) << "a file";
    const struct {
        std::string path;
        int errorNumber;
    } rows[] = {
        {file("folder"), EISDIR},
        {file("missing") + "/", EISDIR},
        {"", ENOENT},
        {file("plain") + "/database", ENOTDIR},
        {file(std::string(300, 'x')), ENAMETOOLONG},
        // No folder to take the save's file: the commonest slip, a state
        // folder that was never made.
        {file("no-such-folder/database"), ENOENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        try {
            checkDataFilePath(row.path);
            ADD_FAILURE() << "passed";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(refusal(row.path, row.errorNumber), failure.what());
        }
    }
}

// The save first removes its temporary file, and no save can remove a folder
// there; the message names what is in the way.
TEST_F(DataFilePathTest, AFolderAtTheTemporaryFileIsRefusedUnderItsOwnName)
{
    std::ofstream(file("database")) << "a database";
    for (const char* name : {"database", "missing"}) {
        SCOPED_TRACE(name);
        const std::string temporary = file(name) + ".tmp";
        std::filesystem::create_directory(temporary);
        try {
            checkDataFilePath(file(name));
            ADD_FAILURE() << "passed";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(refusal(temporary, EISDIR), failure.what());
        }
        EXPECT_TRUE(std::filesystem::is_directory(temporary)) << "removed as a save would, not emptied";
    }
}

// A temporary file the save cannot remove, or a file it cannot rename over,
// fails every save; only root (CAP_LINUX_IMMUTABLE) may set these flags.
TEST_F(DataFilePathTest, AFileThatCannotBeRemovedOrReplacedIsRefused)
{
    const struct {
        const char* made;
        const char* checked;
        int flag;
    } rows[] = {
        {"database.tmp", "database", FS_IMMUTABLE_FL},
        {"database.tmp", "database", FS_APPEND_FL},
        {"database", "database", FS_IMMUTABLE_FL},
        {"database", "database", FS_APPEND_FL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.made) + " with flag " + std::to_string(row.flag));
        std::ofstream(file(row.made)) << "data";
        const testing_files::FileFlags flag(file(row.made), row.flag);
        if (!flag.isSet())
            GTEST_SKIP() << "file flags need root and a file system that has them";
        try {
            checkDataFilePath(file(row.checked));
            ADD_FAILURE() << "passed";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(refusal(file(row.made), EPERM), failure.what());
        }
    }
}

} // namespace
} // namespace application
