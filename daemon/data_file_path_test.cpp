#include "daemon/data_file_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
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
    for (const char* name : {"missing", "damaged", "fifo", "link-to-folder", "dangling-link"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(checkDataFilePath(file(name)));
    }
    EXPECT_NO_THROW(checkDataFilePath("/dev/null"));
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

} // namespace
} // namespace application
