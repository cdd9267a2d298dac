#include "daemon/data_file_path.h"

#include <gtest/gtest.h>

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

// The check writes nothing over what is there, the leftover of an
// interrupted save included, and its trial file leaves no trace.
TEST_F(DataFilePathTest, TheCheckLeavesTheFolderAsItWas)
{
    const std::map<std::string, std::string> before = {
        {"database", "QRVDB-1 a database"},
        {"database.tmp", "half a database"},
        {"queue", "QRVMQ-1 a queue"},
    };
    for (const auto& [name, content] : before)
        std::ofstream(file(name)) << content;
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
    EXPECT_EQ(before, after);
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
    }
}

} // namespace
} // namespace application
